# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model). libpq
# for Windows is looked up in PGMENU_SYSROOT (include/ with libpq's headers, lib/ with an
# import library for libpq.dll and lib/pkgconfig/libpq.pc); scripts/cross-test prepares one.
# The C and C++ runtimes of the compiler and winpthread are linked statically, so that the
# program needs only libpq's DLLs and Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PGMENU_SYSROOT)
if(NOT PGMENU_SYSROOT)
  message(FATAL_ERROR "Set PGMENU_SYSROOT to the folder holding libpq for Windows")
endif()
set(CMAKE_FIND_ROOT_PATH ${PGMENU_SYSROOT} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} ${PGMENU_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
