option(ENGINE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Flags every target shares. Integer wrap-around and exact float evaluation are part of the
# engine's behaviour (peers must compute bit for bit alike), so they are not optimisation choices.
# The engine's own code writes every wrap it means in unsigned arithmetic (KSL/core/crWrapInt.h),
# so the sanitizer build leaves -fwrapv out and a signed overflow or a shift past the width is
# reported there; only the script core and the third-party libraries, whose rules assume the wrap,
# keep it through ENGINE_WRAPV.
if(ENGINE_SANITIZE)
  set(ENGINE_WRAPV -fwrapv)
else()
  add_compile_options(-fwrapv)
  set(ENGINE_WRAPV "")
endif()
add_compile_options(-ffp-contract=off -Wall -Wextra)
# Script errors unwind as C++ exceptions, also through the C units of the script core and its
# libraries that stand between a binding and the protected call, so C gets unwind tables too.
add_compile_options($<$<COMPILE_LANGUAGE:C>:-fexceptions>)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(ENGINE_SANITIZE)
  # GCC leaves float-to-integer conversions out of "undefined": outside bytes reach such conversions.
  # "undefined" takes in signed-integer-overflow and shift; they are named to say that they count.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow,signed-integer-overflow,shift
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# The sanitizers' builds check the engine's lock order as they run (KSL/core/crSync.h); other
# builds can ask for the check.
option(ENGINE_LOCK_RANKS "Abort when a thread takes the engine's big locks out of their order" OFF)

# The sanitizer builds keep full debug information for their reports; compressed, a clean clone's
# builds fit a disk that other builds share.
if(ENGINE_SANITIZE OR ENGINE_TSAN)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# Data races: kept apart from the option above because the two runtimes cannot share a program.
option(ENGINE_TSAN "Build with ThreadSanitizer" OFF)
if(ENGINE_TSAN)
  if(ENGINE_SANITIZE)
    message(FATAL_ERROR "ENGINE_TSAN and ENGINE_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
