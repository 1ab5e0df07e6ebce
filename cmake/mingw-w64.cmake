# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKINST_WINDOWS_PREFIXES="a;b" ...
# KINST_WINDOWS_PREFIXES lists the install prefixes of the Windows-built
# libraries (scripts/windows-deps prints them).  Packages are searched there and
# in MinGW's own tree only: nothing from /usr/include or /usr/lib leaks in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KINST_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KINST_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KINST_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KINST_MINGW}-windres)

# Windows 10 interfaces; executables carry their C and C++ runtimes (no MinGW
# DLLs next to them, which Wine would otherwise fail to find and exit with 53).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
# In C++23 GCC 12's header defines std::type_info::operator== inline while
# MinGW's static libstdc++ also carries it out of line: the two are the same
# function, so the linker may keep either.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KINST_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH ${KINST_WINDOWS_PREFIXES} /usr/${KINST_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
