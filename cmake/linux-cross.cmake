# Cross build for a Debian architecture with Debian's crossbuild-essential-<arch>:
# PGMENU_CROSS_ARCH is armhf (32-bit ARM, hard float) or arm64 (64-bit ARM). libpq's
# development files of that architecture are looked up in PGMENU_SYSROOT (a folder holding
# the unpacked libpq-dev and libpq5 packages of that architecture); scripts/cross-test
# prepares one.
set(CMAKE_SYSTEM_NAME Linux)

# CMake's compiler checks re-read this file in projects of their own: pass the settings on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PGMENU_CROSS_ARCH PGMENU_SYSROOT)
if(PGMENU_CROSS_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(pgmenu_triplet arm-linux-gnueabihf)
elseif(PGMENU_CROSS_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(pgmenu_triplet aarch64-linux-gnu)
else()
  message(FATAL_ERROR "Set PGMENU_CROSS_ARCH to armhf or arm64")
endif()
if(NOT PGMENU_SYSROOT)
  message(FATAL_ERROR "Set PGMENU_SYSROOT to the folder holding libpq's ${PGMENU_CROSS_ARCH} files")
endif()

set(CMAKE_C_COMPILER ${pgmenu_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${pgmenu_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH ${PGMENU_SYSROOT} /usr/${pgmenu_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only that architecture's libpq.pc and prefixes its paths with the
# sysroot, so that architecture's headers (pg_config_ext.h differs between 32 and 64 bits)
# and library are used.
set(ENV{PKG_CONFIG_LIBDIR} ${PGMENU_SYSROOT}/usr/lib/${pgmenu_triplet}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PGMENU_SYSROOT})
# libpq's own dependencies (OpenSSL, Kerberos, LDAP) come from the packages of that
# architecture that libpq5:<arch> brings, installed beside the native ones.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${PGMENU_SYSROOT}/usr/lib/${pgmenu_triplet} -Wl,-rpath-link,/usr/lib/${pgmenu_triplet} -Wl,-rpath-link,/lib/${pgmenu_triplet}")
