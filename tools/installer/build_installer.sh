#!/bin/bash
# Builds the setup program from the two mingw builds' filter libraries:
#   build_installer.sh BUILD_ROOT   -> BUILD_ROOT/installer/flvdmx-setup-VERSION.exe
# BUILD_ROOT holds win32/ and win64/ (tools/test.sh's mingw stages). Needs nsis.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "${1:?usage: build_installer.sh BUILD_ROOT}" && pwd)
version=$(sed -n 's/^project(flvdmx VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
for bits in 32 64; do
  [[ -f $root/win$bits/server/flvdmx.ax ]] || { echo "build_installer: no $root/win$bits/server/flvdmx.ax" >&2; exit 1; }
done
mkdir -p "$root/installer"
out="$root/installer/flvdmx-setup-$version.exe"
makensis -V2 -WX -DVERSION="$version" -DDLL32="$root/win32/server/flvdmx.ax" -DDLL64="$root/win64/server/flvdmx.ax" \
  -DOUTFILE="$out" "$here/flvdmx.nsi"
echo "build_installer: $out ($(stat -c %s "$out") bytes)"
