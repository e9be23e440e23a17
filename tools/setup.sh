#!/usr/bin/env bash
# Installs what the build, the tools and the tests need on a fresh Debian 12 machine.
# Idempotent, and quiet when everything is there already.
#   tools/setup.sh            packages for the native build and the main job
#   tools/setup.sh --all      also the Windows cross compilers and Wine
set -euo pipefail

native=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
        libbenchmark-dev libcli11-dev nlohmann-json3-dev libssl-dev ffmpeg valgrind locales strace time
        clang-format libogg-dev)
# GStreamer's base and good plugins: the decoders Wine's DirectShow picks for MPEG audio.
# nsis: the setup program.
windows=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32 wine64 python3
         gstreamer1.0-plugins-base gstreamer1.0-plugins-base:i386
         gstreamer1.0-plugins-good gstreamer1.0-plugins-good:i386 nsis)

want=("${native[@]}")
if [[ "${1:-}" == "--all" ]]; then
  want+=("${windows[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"

# A decimal-comma locale for the tests of text-to-number conversion (they skip without).
comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [[ -d /usr/share/i18n/locales ]] || return 0
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "setup: no de_DE.UTF-8 locale" >&2
}

if [[ ${#missing[@]} -eq 0 ]]; then
  comma_locale
  exit 0
fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386\|^wine32$'; then
  $sudo dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
comma_locale
