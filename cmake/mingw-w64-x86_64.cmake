# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The executables are linked statically, so a copied kakikomi-cli.exe needs
# no DLL beside it. With Wine installed, CTest runs the Windows tests
# through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAKIKOMI_MINGW_PREFIX x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex need its winpthreads; the
# win32 flavour of GCC 12 has neither.
find_program(CMAKE_C_COMPILER NAMES ${KAKIKOMI_MINGW_PREFIX}-gcc-posix ${KAKIKOMI_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KAKIKOMI_MINGW_PREFIX}-g++-posix ${KAKIKOMI_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KAKIKOMI_MINGW_PREFIX}-windres)

# Only the cross compiler's own headers and libraries are searched; the
# host's /usr/include would hand it Linux headers.
set(CMAKE_FIND_ROOT_PATH /usr/${KAKIKOMI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KAKIKOMI_WINE NAMES wine wine64)
if(KAKIKOMI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAKIKOMI_WINE})
endif()
