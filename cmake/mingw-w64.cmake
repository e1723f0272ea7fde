# Cross build for 64-bit Windows with the MinGW-w64 compilers of Debian
# (packages g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev), used by
# scripts/windows_test.sh (cores, their tests and tessarocli, run under
# Wine) and scripts/check_windows_build.sh.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARO_MINGW_TRIPLE x86_64-w64-mingw32)
# The "-posix" flavour brings std::thread and std::mutex through winpthreads.
set(CMAKE_C_COMPILER ${TESSARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARO_MINGW_TRIPLE}-windres)

# Programs that run on their own: the C++ runtime, winpthreads and zlib are
# linked in, so no MinGW DLLs have to lie beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# Libraries and headers only from the MinGW sysroot, programs (pkg-config,
# code generators) from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out the build host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TESSARO_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the test programs under Wine when it is installed.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.sh)
endif()
