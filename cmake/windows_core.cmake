# The Windows check build (VELMOR_WINDOWS_CORE, cmake/mingw-w64.cmake): the
# pure core and the unit tests of tests/unit/ as Windows executables, with
# GoogleTest built from Debian's sources for the target. Included from the
# top CMakeLists.txt once velmor_core is defined.
if(NOT WIN32)
  message(FATAL_ERROR "VELMOR_WINDOWS_CORE builds for Windows: configure with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake")
endif()

# nlohmann-json is header-only, but its package points at the host's
# /usr/include, whose C library headers must not reach the Windows
# compiler: give it a folder that holds only its own headers.
get_target_property(_velmor_json_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
list(GET _velmor_json_dirs 0 _velmor_json_dir)
set(_velmor_json_only ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${_velmor_json_only})
if(NOT EXISTS ${_velmor_json_only}/nlohmann)
  file(CREATE_LINK ${_velmor_json_dir}/nlohmann ${_velmor_json_only}/nlohmann SYMBOLIC)
endif()
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_velmor_json_only})

# GoogleTest from source (Debian's googletest package).
set(VELMOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${VELMOR_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${VELMOR_GOOGLETEST_SOURCE} (Debian: apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELMOR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Optimising GoogleTest's one big source file for the target takes longer
# than building everything else; the tests do not need it fast.
target_compile_options(gtest PRIVATE -O0 -g0)
target_compile_options(gtest_main PRIVATE -O0 -g0)

# The test backend's JSON value, which the unit tests check too.
add_library(velmor_peer_json STATIC ${CMAKE_SOURCE_DIR}/peer/json.cpp)
target_include_directories(velmor_peer_json PUBLIC ${CMAKE_SOURCE_DIR}/peer/include)
target_link_libraries(velmor_peer_json PRIVATE velmor_core)

# Tests whose fixtures are POSIX themselves (socket pairs, say) end in
# _posix_test.cpp and stay out.
file(GLOB VELMOR_WINDOWS_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
list(FILTER VELMOR_WINDOWS_UNIT_SOURCES EXCLUDE REGEX "_posix_test\\.cpp$")
add_executable(unit_tests ${VELMOR_WINDOWS_UNIT_SOURCES})
target_link_libraries(unit_tests PRIVATE velmor_core velmor_page_fixture velmor_peer_json GTest::gtest_main)
set_target_properties(unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# These run under Wine and are not debugged there: without debug
# information the build takes a third less time and the test program a
# sixth of the room.
foreach(_velmor_target velmor_core velmor_page velmor_page_fixture velmor_peer_json unit_tests)
  target_compile_options(${_velmor_target} PRIVATE -g0)
endforeach()
