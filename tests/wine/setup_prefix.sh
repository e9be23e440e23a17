#!/bin/bash
# Makes fresh Wine prefixes for the end-to-end tests, headless:
#   DIR/prefix32 (WINEARCH=win32) for the i686 library and DIR/prefix64 (win64) for x86_64.
# Both are made at once; the time taken is printed. Existing prefixes there are removed.
# The system's media player keys are created with two file types of their own, so that
# registration has lists to append to and unregistration has lists to leave alone.
#
# usage: setup_prefix.sh DIR [32|64|both]
set -euo pipefail

dir=${1:?usage: setup_prefix.sh DIR [32|64|both]}
which=${2:-both}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

export WINEDEBUG=-all
# No Mono or Gecko installers, no display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# The media player's lists as a Windows installation has them (two types each).
players='HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\MediaPlayer\Player\Extensions'
cat >"$dir/media_player.reg" <<EOF
REGEDIT4

[$players\\Types]
"1"="*.avi"
"2"="*.mpg"

[$players\\Descriptions]
"1"="Video Clip (*.avi)"
"2"="Movie File (*.mpg)"

[$players\\MUIDescriptions]
"1"="Video Clip"
"2"="Movie File"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions\\.avi]
"Runtime"=dword:00000007
EOF

make_prefix() {
  local prefix=$1 arch=$2
  rm -rf "$prefix"
  WINEPREFIX=$prefix WINEARCH=$arch wineboot -i >"$prefix.log" 2>&1
  # Z: is the prefix's drive for /.
  WINEPREFIX=$prefix wine regedit /S "Z:${dir//\//\\}\\media_player.reg" >>"$prefix.log" 2>&1
  WINEPREFIX=$prefix wineserver -w
}

begin=$(date +%s%N)
pids=()
if [[ $which == 32 || $which == both ]]; then
  make_prefix "$dir/prefix32" win32 &
  pids+=($!)
fi
if [[ $which == 64 || $which == both ]]; then
  make_prefix "$dir/prefix64" win64 &
  pids+=($!)
fi
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
end=$(date +%s%N)
if [[ $status != 0 ]]; then
  echo "setup_prefix: making a prefix failed; see $dir/prefix*.log" >&2
  exit 1
fi
ms=$(((end - begin) / 1000000))
printf 'setup_prefix: Wine prefixes ready in %s (%d.%03d s)\n' "$dir" $((ms / 1000)) $((ms % 1000))
