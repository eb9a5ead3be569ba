# cmake -DENGINE_ROOT=<source tree> -DWORK=<scratch folder> -DGENERATOR=<generator> -P RemovedInputTest.cmake
# A project whose one step copies its folder content/ whole into the build's folder copy/, as the
# sample game is assembled: built, then built again after content/gone.txt is removed, after which
# copy/gone.txt must be gone and copy/kept.txt still there.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/project/content/deeper)
file(WRITE ${WORK}/project/content/kept.txt "kept\n")
file(WRITE ${WORK}/project/content/deeper/gone.txt "gone\n")
file(WRITE ${WORK}/project/CMakeLists.txt "
cmake_minimum_required(VERSION 3.20)
project(RemovedInput NONE)
include(${ENGINE_ROOT}/cmake/FolderInputs.cmake)
engine_folder_inputs(\${CMAKE_SOURCE_DIR}/content \${CMAKE_BINARY_DIR}/content-files.txt content_inputs)
add_custom_command(
  OUTPUT \${CMAKE_BINARY_DIR}/copy.done
  COMMAND \${CMAKE_COMMAND} -E rm -rf \${CMAKE_BINARY_DIR}/copy.new
  COMMAND \${CMAKE_COMMAND} -E copy_directory \${CMAKE_SOURCE_DIR}/content \${CMAKE_BINARY_DIR}/copy.new
  COMMAND \${CMAKE_COMMAND} -DFROM=\${CMAKE_BINARY_DIR}/copy.new -DTO=\${CMAKE_BINARY_DIR}/copy
          -P ${ENGINE_ROOT}/cmake/ReplaceFolder.cmake
  COMMAND \${CMAKE_COMMAND} -E touch \${CMAKE_BINARY_DIR}/copy.done
  DEPENDS \${content_inputs}
  VERBATIM)
add_custom_target(copy ALL DEPENDS \${CMAKE_BINARY_DIR}/copy.done)
")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -G ${GENERATOR} -S ${WORK}/project -B ${WORK}/build)
run(${CMAKE_COMMAND} --build ${WORK}/build)
set(copy ${WORK}/build/copy)
if(NOT EXISTS ${copy}/kept.txt OR NOT EXISTS ${copy}/deeper/gone.txt)
  message(FATAL_ERROR "the first build did not copy the folder")
endif()

file(REMOVE ${WORK}/project/content/deeper/gone.txt)
run(${CMAKE_COMMAND} --build ${WORK}/build)
if(EXISTS ${copy}/deeper/gone.txt)
  message(FATAL_ERROR "a file removed from the folder is still in its copy after the next build")
endif()
if(NOT EXISTS ${copy}/kept.txt)
  message(FATAL_ERROR "the next build lost a file that is still in the folder")
endif()
