# Cross build for 32-bit ARM, hard float (Debian's armhf), with Debian's
# crossbuild-essential-armhf. libpq's armhf development files are looked up in
# PGMENU_SYSROOT (a folder holding the unpacked libpq-dev:armhf and libpq5:armhf packages);
# scripts/cross-test prepares one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# CMake's compiler checks re-read this file in projects of their own: pass the folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PGMENU_SYSROOT)
if(NOT PGMENU_SYSROOT)
  message(FATAL_ERROR "Set PGMENU_SYSROOT to the folder holding libpq's armhf files")
endif()
set(CMAKE_FIND_ROOT_PATH ${PGMENU_SYSROOT} /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the armhf libpq.pc and prefixes its paths with the sysroot, so the
# armhf headers (pg_config_ext.h differs between 32 and 64 bits) and library are used.
set(ENV{PKG_CONFIG_LIBDIR} ${PGMENU_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PGMENU_SYSROOT})
# libpq's own dependencies (OpenSSL, Kerberos, LDAP) come from the armhf packages that
# libpq5:armhf brings, installed beside the native ones.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${PGMENU_SYSROOT}/usr/lib/arm-linux-gnueabihf -Wl,-rpath-link,/usr/lib/arm-linux-gnueabihf -Wl,-rpath-link,/lib/arm-linux-gnueabihf")
