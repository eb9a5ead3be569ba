# cmake -DGAME=<game folder> -DHOME_DIR=<scratch folder> -DTEXGEN=<texgen> [-DSANITIZER_OPTIONS=<NAME=value>]
#       -P SampleBillboards.cmake
# Runs the assembled sample headless once to photograph its billboard atlas into the game's folder
# (textures/billboards.tga, .norm.tga and the index billboards.ini), the way a level designer runs
# the generation inside the game; the run's home is a scratch folder of its own. The two pictures
# then ship as DXT5 (textures/billboards.dds and .norm.dds, which the renderer finds before the
# pictures of the same name): as pictures, the realm's loading converted 32 MB of them, filtered
# their chains and packed the normals every time the sample started, and kept both four times as
# large. After a new photograph, convert it the same way.
file(REMOVE_RECURSE ${HOME_DIR} ${GAME}/textures)
file(MAKE_DIRECTORY ${HOME_DIR}/run ${HOME_DIR}/data ${HOME_DIR}/config)
file(CHMOD ${HOME_DIR}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{HOME} ${HOME_DIR})
set(ENV{XDG_RUNTIME_DIR} ${HOME_DIR}/run)
set(ENV{XDG_DATA_HOME} ${HOME_DIR}/data)
set(ENV{XDG_CONFIG_HOME} ${HOME_DIR}/config)
set(ENV{SDL_VIDEODRIVER} offscreen)
set(ENV{ALSOFT_DRIVERS} null)
set(ENV{ENGINE_HEADLESS} 1)
set(ENV{VELTRANA_SMOKE} 1)
set(ENV{VELTRANA_BILLBOARDS} 1)
if(SANITIZER_OPTIONS)
  string(REGEX MATCH "^[A-Z_]+" name "${SANITIZER_OPTIONS}")
  string(REGEX REPLACE "^[A-Z_]+=" "" value "${SANITIZER_OPTIONS}")
  set(ENV{${name}} "${value}")
endif()
execute_process(COMMAND ${GAME}/VeltranaOnline WORKING_DIRECTORY ${GAME} RESULT_VARIABLE status TIMEOUT 120)
# The run is the build's first start of the game: a start-up script that does not compile ends it,
# and its error lines end the build.
if(NOT status EQUAL 0)
  file(GLOB logs ${HOME_DIR}/data/VeltranaOnline/logs/*.log)
  set(errors "")
  foreach(log ${logs})
    file(STRINGS ${log} lines REGEX "Error|error")
    list(JOIN lines "\n" text)
    string(APPEND errors "${text}\n")
  endforeach()
  message(FATAL_ERROR "The sample's run ended with status ${status}:\n${errors}Its log is in ${HOME_DIR}/data")
endif()
foreach(file billboards.ini billboards.tga billboards.norm.tga)
  if(NOT EXISTS ${GAME}/textures/${file})
    message(FATAL_ERROR "The sample's run left no textures/${file} (status ${status}); its log is in ${HOME_DIR}/data")
  endif()
endforeach()
foreach(conversion "dxt5;billboards" "normal-dxt5;billboards.norm")
  list(GET conversion 0 kind)
  list(GET conversion 1 name)
  execute_process(COMMAND ${TEXGEN} ${kind} ${GAME}/textures/${name}.tga ${GAME}/textures/${name}.dds
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "textures/${name}.tga could not be converted (status ${status})")
  endif()
  file(REMOVE ${GAME}/textures/${name}.tga)
endforeach()
file(REMOVE_RECURSE ${HOME_DIR})
