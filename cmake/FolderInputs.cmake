# engine_folder_inputs(<folder> <names file> <variable>)
# Sets <variable> to the inputs of a step that copies <folder> whole: every file below it, and
# <names file>, which lists their names and is rewritten only when the names change. A file removed
# from the folder changes no remaining file's time, so without the list the step would not run again
# and the copy would keep the removed file. The list is taken again at every build.
function(engine_folder_inputs folder names_file variable)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  list(JOIN files "\n" names)
  file(CONFIGURE OUTPUT ${names_file} CONTENT "${names}\n" @ONLY)
  set(${variable} ${files} ${names_file} PARENT_SCOPE)
endfunction()
