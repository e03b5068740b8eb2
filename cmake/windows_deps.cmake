# The libraries of a Windows build, from Debian's packages of the build
# machine rather than from Windows builds of them: fmt header-only
# (libfmt-dev), CLI11 (libcli11-dev) and GoogleTest built from its source
# (googletest, in /usr/src/googletest).
#
# Only the fmt/ and CLI/ folders are copied into the build folder and put on
# the include path: the whole of /usr/include would give the cross compiler
# the host's C library headers ahead of its own.

set(KAKIKOMI_HOST_INCLUDE /usr/include CACHE PATH "where libfmt-dev and libcli11-dev put their headers")
set(KAKIKOMI_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian package googletest)")

set(_deps_include ${CMAKE_BINARY_DIR}/windows-deps/include)
foreach(_folder fmt CLI)
  if(NOT EXISTS ${KAKIKOMI_HOST_INCLUDE}/${_folder})
    message(FATAL_ERROR "${KAKIKOMI_HOST_INCLUDE}/${_folder} is missing: install libfmt-dev and libcli11-dev")
  endif()
  file(COPY ${KAKIKOMI_HOST_INCLUDE}/${_folder} DESTINATION ${_deps_include})
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
# SYSTEM: the headers' own warnings are not ours to treat as errors.
target_include_directories(fmt::fmt SYSTEM INTERFACE ${_deps_include})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_deps_include})

if(NOT EXISTS ${KAKIKOMI_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${KAKIKOMI_GOOGLETEST_SOURCE} is missing: install googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KAKIKOMI_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own CMake names the targets GTest::gtest and so on already,
# as its installed package does.
foreach(_lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_lib})
    add_library(GTest::${_lib} ALIAS ${_lib})
  endif()
endforeach()
set(GTest_FOUND TRUE)
