# quova_package(NAME [DEPS target...] [TEST_DEPS target...] [PCH])
#
# Declares the package in the current folder of src/: one static library of every .cpp below it (folders that hold
# a package of their own excepted), and, when tests/<same path> exists, one GoogleTest program NAME_tests that ctest
# runs. DEPS are linked publicly, since a package's headers name its dependencies' types.
function(quova_package name)
  cmake_parse_arguments(PKG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")

  _quova_package_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(${name} PRIVATE ${QUOVA_WARNINGS})
    target_link_libraries(${name} PUBLIC ${PKG_DEPS})
    target_precompile_headers(${name} REUSE_FROM quova_pch)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${PKG_DEPS})
  endif()

  set(test_dir "${PROJECT_SOURCE_DIR}/tests/${rel}")
  if(EXISTS "${test_dir}")
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${test_dir}/*.cpp")
    if(test_sources)
      add_executable(${name}_tests ${test_sources})
      target_include_directories(${name}_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests")
      target_compile_options(${name}_tests PRIVATE ${QUOVA_WARNINGS})
      target_link_libraries(${name}_tests PRIVATE ${name} ${PKG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_precompile_headers(${name}_tests REUSE_FROM quova_pch_exe)
      target_compile_definitions(${name}_tests PRIVATE
        QUOVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUOVA_BINARY_DIR="${PROJECT_BINARY_DIR}")
      include(GoogleTest)
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QUOVA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endfunction()

# Every .cpp below DIR that does not lie in a nested package's folder.
function(_quova_package_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB_RECURSE nested_lists "${dir}/*/CMakeLists.txt")
  set(result "")
  foreach(file ${all})
    set(keep TRUE)
    foreach(list ${nested_lists})
      get_filename_component(nested_dir "${list}" DIRECTORY)
      string(FIND "${file}" "${nested_dir}/" at)
      if(at EQUAL 0)
        set(keep FALSE)
      endif()
    endforeach()
    if(keep)
      list(APPEND result "${file}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# add_subdirectory for every folder below ROOT that holds a CMakeLists.txt, in a stable order.
function(quova_add_packages root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${root}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list ${lists})
    get_filename_component(dir "${list}" DIRECTORY)
    add_subdirectory("${dir}")
  endforeach()
endfunction()

# quova_executable(NAME SOURCES... DEPS target...)
function(quova_executable name)
  cmake_parse_arguments(EXE "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${EXE_SOURCES})
  target_compile_options(${name} PRIVATE ${QUOVA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${EXE_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
endfunction()

# The standard headers almost every file includes, compiled once and shared: once for libraries (-fPIC) and once
# for programs (-fPIE), since a precompiled header serves only code built with its own settings.
set(QUOVA_PCH_HEADERS
  <algorithm> <array> <cstddef> <cstdint> <expected> <functional> <map> <memory> <optional> <span> <string>
  <string_view> <utility> <variant> <vector>)
file(WRITE "${PROJECT_BINARY_DIR}/quova_pch.cpp" "")
file(WRITE "${PROJECT_BINARY_DIR}/quova_pch_main.cpp" "int main() { return 0; }\n")
add_library(quova_pch STATIC "${PROJECT_BINARY_DIR}/quova_pch.cpp")
target_compile_options(quova_pch PRIVATE ${QUOVA_WARNINGS})
target_precompile_headers(quova_pch PRIVATE ${QUOVA_PCH_HEADERS})
add_executable(quova_pch_exe "${PROJECT_BINARY_DIR}/quova_pch_main.cpp")
target_compile_options(quova_pch_exe PRIVATE ${QUOVA_WARNINGS})
target_precompile_headers(quova_pch_exe PRIVATE ${QUOVA_PCH_HEADERS})
set_target_properties(quova_pch_exe PROPERTIES EXCLUDE_FROM_ALL FALSE)
