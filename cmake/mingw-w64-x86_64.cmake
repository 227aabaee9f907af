# 64-bit Windows with Debian's MinGW-w64 cross compiler (package g++-mingw-w64-x86-64-posix).
# Programs are linked statically, C and C++ runtimes and winpthread included, so that a .exe
# needs no DLL beyond the ones every Windows installation has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwTriple x86_64-w64-mingw32)
# The posix thread variant: std::thread and std::mutex work, as GoogleTest expects.
set(CMAKE_C_COMPILER ${mingwTriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwTriple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwTriple}-windres)

# Headers and libraries come from the MinGW sysroot and from prefixes given with
# -DCMAKE_FIND_ROOT_PATH (freeglut's), never from the build machine's /usr; programs run during
# the build are the build machine's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config here is the build machine's: its answers name Linux libraries.
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig TRUE)
