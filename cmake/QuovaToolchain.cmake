# Compiler, linker and cache settings shared by every target.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# One compiler cache for every checkout on the machine: paths below the source tree are hashed relative to it and
# the build folder is left out of the hash, so two worktrees share their objects. The precompiled header is
# cacheable only with the sloppiness below, since it is rebuilt with a new time stamp in every build folder.
find_program(QUOVA_CCACHE ccache)
if(QUOVA_CCACHE)
  if(DEFINED ENV{CCACHE_DIR})
    set(QUOVA_CCACHE_DIR "$ENV{CCACHE_DIR}")
  else()
    set(QUOVA_CCACHE_DIR "$ENV{HOME}/.cache/quova-ccache")
  endif()
  set(QUOVA_CCACHE_LAUNCHER
    "${CMAKE_COMMAND}" -E env
    "CCACHE_DIR=${QUOVA_CCACHE_DIR}"
    "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
    CCACHE_NOHASHDIR=1
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    "${QUOVA_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${QUOVA_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUOVA_CCACHE_LAUNCHER})
endif()

find_program(QUOVA_MOLD mold)
if(QUOVA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Light debug information keeps cold builds and links quick; -g1 still gives file and line in backtraces.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1")

set(QUOVA_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_definitions(_GLIBCXX_ASSERTIONS)

set(QUOVA_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(QUOVA_SANITIZE)
  add_compile_options(-fsanitize=${QUOVA_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUOVA_SANITIZE})
  # GCC's flow analysis reads through the thread sanitizer's instrumentation poorly and calls fully built values
  # (a variant moved into a vector) maybe uninitialised; the other builds keep the warning.
  if(QUOVA_SANITIZE MATCHES "thread")
    list(APPEND QUOVA_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()
