# One static library per source folder, one test program per test folder, each declared in the
# folder's own CMakeLists.txt. Sources are globbed so that adding a file needs no build edit;
# CONFIGURE_DEPENDS re-runs the glob when files come and go.

# engine_library(<target> [SUBDIRS <subfolders>...] [DEPS <engine libraries and imported targets>...])
# A large folder groups its files into SUBDIRS that stay one library: its files call each other
# across the subfolders both ways, so libraries of their own would form cycles. A subfolder with a
# CMakeLists.txt of its own is a library of its own instead, and is not named here.
function(engine_library target)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(subdir IN LISTS ARG_SUBDIRS)
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${subdir} OR EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/CMakeLists.txt)
      message(FATAL_ERROR "${target}: SUBDIRS ${subdir} is not a plain subfolder of ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ENGINE_LIBRARIES ${target})
endfunction()

# engine_link_whole(<program>): the program takes every member of every engine library it links, not
# only the members it references. Units that register themselves by a static object (persistent
# classes, settings, debug categories, statistics senders, script exports) are referenced by nothing
# else, and the linker leaves such a member of a static archive out. Call it once every library is
# defined (cmake_language(DEFER)).
function(engine_link_whole program)
  get_property(libraries GLOBAL PROPERTY ENGINE_LIBRARIES)
  foreach(library IN LISTS libraries)
    set_property(TARGET ${program} PROPERTY LINK_LIBRARY_OVERRIDE_${library} WHOLE_ARCHIVE)
  endforeach()
endfunction()

# engine_tests(<target> [SHARDS <n>] [DEPS ...]): one test program from the folder's sources, linked
# with gtest_main unless a source of the folder defines main itself (then list GTest::gtest, not
# gtest_main, in DEPS). Tests run with the headless settings CI uses, each program in a fresh folder of
# its own that is also its HOME (tests/support/TestFolder.cpp), however it is started. A program too
# long for one test's time limit under the sanitizers runs as SHARDS tests <target>_1 .. _<n>, each a
# share of its cases, side by side. ${target}_TESTS names the tests.
function(engine_tests target)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock test_folder)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(NOT ARG_SHARDS)
    add_test(NAME ${target} COMMAND ${target})
    engine_test_environment(${target} "${ARG_DEPS}")
    set(${target}_TESTS ${target} PARENT_SCOPE)
    return()
  endif()
  set(tests "")
  foreach(shard RANGE 1 ${ARG_SHARDS})
    set(test ${target}_${shard})
    add_test(NAME ${test} COMMAND ${target})
    engine_test_environment(${test} "${ARG_DEPS}")
    math(EXPR index "${shard} - 1")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    list(APPEND tests ${test})
  endforeach()
  set(${target}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# Races inside system libraries (GL driver, audio, network) are not ours to fix; the suppressions
# file says why each one is there.
set(ENGINE_TSAN_OPTIONS
    "allocator_may_return_null=1:halt_on_error=0:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp")

# The headless settings CI uses and the sanitizers' options.
function(engine_test_environment test deps)
  set(environment "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null;ENGINE_HEADLESS=1")
  if(ENGINE_SANITIZE)
    # Tests check that impossible allocations fail with null. Programs that open the display load
    # the GL driver, which leaks a little and is unloaded before the leak check can name it.
    set(asan "allocator_may_return_null=1")
    if("${deps}" MATCHES "plat_window|plat_gfx|plat_fx|ksl_term|kr_|src_app")
      string(APPEND asan ":detect_leaks=0")
    elseif("${deps}" MATCHES "xtra_host")
      # The utilities plug-in asks the GL loader for a context; the driver the loader brings in keeps
      # a block from its one-time setup and is unloaded with the context, so the block is lost each
      # time. Unwound in full, its stack passes through the loader, which lsan.supp names; the quick
      # unwinder stops inside the driver.
      string(APPEND asan ":fast_unwind_on_malloc=0")
    endif()
    list(APPEND environment "ASAN_OPTIONS=${asan}" "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
  if(ENGINE_TSAN)
    # The software GL driver starts a rasterizer thread per core in every program that opens the
    # display; eight such programs side by side, each slowed by the sanitizer, starve each other past
    # the time limits. Two threads each keep the pictures the same and the cores shared.
    list(APPEND environment "TSAN_OPTIONS=${ENGINE_TSAN_OPTIONS}" "LP_NUM_THREADS=2")
  endif()
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# engine_fuzz_target(<name> [DEPS ...]): a fuzz target made of the folder's sources (one defines
# LLVMFuzzerTestOneInput) with its stored corpus in corpus/. Built with -DENGINE_FUZZ=ON and clang
# it is a libFuzzer program; otherwise the replay driver runs the corpus and mutations of it for
# ENGINE_FUZZ_SECONDS as a test, so every build fuzzes a little.
function(engine_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target fuzz_${name})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  if(ENGINE_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  target_link_libraries(${target} PRIVATE fuzz_replay test_folder)
  add_test(NAME ${target} COMMAND ${target} -seconds=${ENGINE_FUZZ_SECONDS} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  engine_test_environment(${target} "${ARG_DEPS}")
endfunction()
