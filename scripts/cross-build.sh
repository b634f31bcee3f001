# shellcheck shell=bash
# Cross building pgmenu for a Debian architecture (armhf, arm64). Sourced after lib.sh.

# Where Wine's 64-bit loader and server are.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

# The emulator command that runs a program of architecture $1 on this machine.
cross_launcher() {
  case "$1" in
    armhf) echo "qemu-arm -L /" ;;
    arm64) echo "qemu-aarch64 -L /" ;;
    windows) echo "$wine" ;;
    *) echo "unknown architecture $1" >&2; return 1 ;;
  esac
}

cross_triplet() {
  case "$1" in
    armhf) echo arm-linux-gnueabihf ;;
    arm64) echo aarch64-linux-gnu ;;
    *) echo "unknown architecture $1" >&2; return 1 ;;
  esac
}

# Installs what building for $1 and running it under qemu needs, and unpacks the
# development files of libpq and libedit of $1 into build/$1/sysroot. Sets cross_sysroot.
cross_prepare() {
  local arch=$1 triplet version ssl_version edit_version debs
  triplet=$(cross_triplet "$arch")
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "$arch packages are needed. As root, run: dpkg --add-architecture $arch" >&2
      exit 1
    fi
    dpkg --add-architecture "$arch"
    pgmenu_apt_updated=
  fi
  if ! dpkg-query -W -f='${Status}' "libpq5:$arch" 2>/dev/null | grep -q 'install ok installed'; then
    pgmenu_apt_updated=  # The package lists of $arch may not be there yet.
  fi
  need_packages "crossbuild-essential-$arch" qemu-user file "libpq5:$arch" "libedit2:$arch" "libstdc++6:$arch" \
    "binutils-$triplet" "${e2e_packages[@]}"
  cross_sysroot=$pgmenu_root/build/$arch/sysroot
  debs=$pgmenu_root/build/$arch/debs
  mkdir -p "$debs"
  # The development files must match the installed runtime of $arch exactly. libpq.pc
  # names OpenSSL's .pc files, so libssl-dev:$arch is unpacked as well. libedit.so points
  # at the library of libedit2, unpacked beside it; the cross build's pkg-config path (the
  # sysroot's) finds libedit.pc there too.
  version=$(dpkg-query -W -f='${Version}' "libpq5:$arch")
  ssl_version=$(dpkg-query -W -f='${Version}' "libssl3:$arch")
  edit_version=$(dpkg-query -W -f='${Version}' "libedit2:$arch")
  if ! [ -f "$cross_sysroot/.libpq-$version-ssl-$ssl_version-edit-$edit_version" ]; then
    rm -rf "$cross_sysroot" "$debs"/*.deb
    # apt fetches as its own user, which must be able to write there.
    [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 && chown _apt "$debs"
    (cd "$debs" && apt-get download -q "libpq-dev:$arch=$version" "libpq5:$arch=$version" \
      "libssl-dev:$arch=$ssl_version" "libedit-dev:$arch=$edit_version" \
      "libedit2:$arch=$edit_version")
    for deb in "$debs"/*.deb; do dpkg -x "$deb" "$cross_sysroot"; done
    touch "$cross_sysroot/.libpq-$version-ssl-$ssl_version-edit-$edit_version"
  fi
}

# Configures a build of pgmenu, without tests, for $1 with the preset $2 (one that takes its
# sysroot from build/$1/sysroot, which cross_prepare makes). Extra arguments go to CMake.
cross_configure() {
  local arch=$1 preset=$2
  shift 2
  cross_prepare "$arch"
  cmake --preset "$preset" "$@" >/dev/null
}

# Builds pgmenu for $1 with build type $2 into build/$1/build, checks with `file` that it
# is a binary of $1, and sets cross_binary. Extra arguments go to CMake.
cross_build() {
  local arch=$1 build_type=$2 description expected
  shift 2
  cross_configure "$arch" "$arch" -DCMAKE_BUILD_TYPE="$build_type" "$@"
  cmake --build "build/$arch/build" -j "$(nproc)"
  cross_binary=build/$arch/build/pgmenu
  description=$(file -b "$cross_binary")
  echo "pgmenu for $arch: $description"
  case "$arch" in
    armhf) expected="*ELF 32-bit LSB*ARM, EABI5*" ;;
    arm64) expected="*ELF 64-bit LSB*ARM aarch64*" ;;
  esac
  # shellcheck disable=SC2053
  if [[ $description != $expected ]]; then
    echo "not a binary for $arch" >&2
    exit 1
  fi
}

# Windows x64: installs mingw-w64 and Wine, fetches libpq.dll and its DLLs, and prepares
# build/windows/sysroot: Debian's libpq headers, a pg_config_ext.h of Windows' own, an
# import library made from libpq.dll, and a libpq.pc pointing at them. Sets cross_sysroot
# and windows_dlls (the folder of the DLLs).
windows_prepare() {
  local dlls sysroot=$pgmenu_root/build/windows/sysroot
  need_packages g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 wine \
    wine64 file zip unzip "${e2e_packages[@]}"
  dlls=$(embedded_postgres windows-x64 15)/native/bin
  windows_dlls=$dlls
  cross_sysroot=$sysroot
  [ -f "$sysroot/.from-$(basename "$(dirname "$(dirname "$dlls")")")" ] && return 0
  rm -rf "$sysroot"
  mkdir -p "$sysroot/include" "$sysroot/lib/pkgconfig"
  cp /usr/include/postgresql/libpq-fe.h /usr/include/postgresql/postgres_ext.h "$sysroot/include/"
  # Debian's copy says "long int", which is 32 bits on Windows. postgres_ext.h includes this
  # file from its own folder, so it must sit beside it.
  cat >"$sysroot/include/pg_config_ext.h" <<'H'
/* The signed 64-bit integer type of libpq's interface, as Windows (LLP64) spells it. */
#define PG_INT64_TYPE long long int
H
  (cd "$sysroot/lib" && gendef - "$dlls/libpq.dll" >libpq.def 2>/dev/null &&
    x86_64-w64-mingw32-dlltool -d libpq.def -l libpq.a -D libpq.dll)
  cat >"$sysroot/lib/pkgconfig/libpq.pc" <<PC
Name: libpq
Description: PostgreSQL client library (libpq.dll)
Version: 15
Libs: -L$sysroot/lib -lpq
Cflags: -I$sysroot/include
PC
  touch "$sysroot/.from-$(basename "$(dirname "$(dirname "$dlls")")")"
}

# The DLLs that $1 (an exe or DLL) needs from the folder $2, and theirs in turn: Windows' own
# DLLs are not there and are left out.
windows_needed_dlls() {
  local file=$1 folder=$2 dll
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    if [ -f "$folder/$dll" ]; then
      echo "$dll"
      windows_needed_dlls "$folder/$dll" "$folder"
    fi
  done | sort -u
}

# Copies the DLLs that pgmenu.exe needs (and no others) from windows_dlls into $1.
windows_copy_dlls() {
  local dll
  for dll in $(windows_needed_dlls "$cross_binary" "$windows_dlls"); do
    cp "$windows_dlls/$dll" "$1/"
  done
}

# Builds pgmenu.exe into build/windows/build with the DLLs it needs beside it, checks with
# `file` that it is a 64-bit Windows console program, and sets cross_binary.
windows_build() {
  local description
  windows_prepare
  cmake --preset windows >/dev/null
  cmake --build build/windows/build -j "$(nproc)"
  cross_binary=build/windows/build/pgmenu.exe
  windows_copy_dlls build/windows/build
  description=$(file -b "$cross_binary")
  echo "pgmenu for Windows: $description"
  if [[ $description != *"PE32+ executable (console) x86-64"* ]]; then
    echo "not a 64-bit Windows console program" >&2
    exit 1
  fi
}

# Makes a fresh Wine prefix at $WINEPREFIX and waits until Wine has written it out, so that
# the programs run in it later print nothing of Wine's own. A wineserver left from an
# earlier prefix is stopped first, and the prefix is checked. Each step has a deadline.
wine_prefix_init() {
  local attempt
  for attempt in 1 2 3; do
    timeout 60 "$wineserver" -k >/dev/null 2>&1 || true
    timeout 180 "$wine" wineboot --init >/dev/null 2>&1 ||
      echo "wineboot --init did not end well within 180 s (attempt $attempt)" >&2
    timeout 60 "$wineserver" -w >/dev/null 2>&1 ||
      echo "Wine's server did not end within 60 s after wineboot (attempt $attempt)" >&2
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    echo "Wine prefix $WINEPREFIX incomplete after attempt $attempt" >&2
  done
  echo "could not create a Wine prefix in $WINEPREFIX" >&2
  return 1
}

# Starts Wine's server for $WINEPREFIX, persistent, and its services, from programs of our
# own with their output to /dev/null. Wine's server and the services it starts keep the
# standard error of the program that started them until the last Wine program ends: had a
# test's program started them, its standard error would not end while any other Wine
# program runs, and the test would wait for it. Stop it with "$wineserver" -k.
wine_server_start() {
  timeout 60 "$wineserver" -p </dev/null >/dev/null 2>&1 ||
    { echo "Wine's server did not start within 60 s" >&2; return 1; }
  timeout 120 "$wine" cmd /c exit </dev/null >/dev/null 2>&1 ||
    { echo "Wine's services did not start within 120 s" >&2; return 1; }
}
