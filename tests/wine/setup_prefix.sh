#!/bin/bash
# Makes fresh Wine prefixes for the end-to-end tests, headless:
#   DIR/prefix32 (WINEARCH=win32) for the i686 library and DIR/prefix64 (win64) for x86_64.
# Both are made at once; the time taken is printed. Existing prefixes there are removed.
# The system's media player keys are created with two file types of their own, so that
# registration has lists to append to and unregistration has lists to leave alone.
# What the client programs need beside the prefixes goes to DIR too, and DIR/prefixNN.env
# names it (one VAR=VALUE a line; the tests run every Wine command with it):
#   - alsa-null.conf: ALSA's null device as the default, so that Wine has a sound output
#     to render to on a machine without a sound card;
#   - gstreamer-ARCH/: links to every GStreamer plugin of the architecture but the FLV
#     demultiplexers (libgstflv, and libgstlibav's), and the only plugin folder Wine's
#     GStreamer bridge is given. Its splitter is registered above our filter's merit and
#     is tried first; without them it cannot take the file, and they never load.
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

# The media player's lists as a Windows installation has them (two types each); the ALSA
# sound driver, on the null device above.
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

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Audio"="alsa"
EOF

printf 'pcm.!default {\n  type null\n}\n' >"$dir/alsa-null.conf"
# Debian's plugin folder of an architecture the prefixes run.
plugin_folder() { echo "/usr/lib/$1-linux-gnu/gstreamer-1.0"; }
hide_flv_demultiplexers() {
  local arch=$1 to="$dir/gstreamer-$1"
  rm -rf "$to"
  mkdir -p "$to"
  for plugin in "$(plugin_folder "$arch")"/*.so; do
    [[ -e $plugin ]] || continue
    case ${plugin##*/} in
      libgstflv.so | libgstlibav.so) ;;
      *) ln -s "$plugin" "$to/" ;;
    esac
  done
}
write_env() {
  local prefix=$1 arch=$2
  cat >"$prefix.env" <<ENV
ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$dir/alsa-null.conf
GST_PLUGIN_SYSTEM_PATH_1_0=$dir/gstreamer-$arch
GST_PLUGIN_PATH_1_0=
GST_REGISTRY_1_0=$prefix/gstreamer-registry.bin
ENV
}

# The loader of a bitness. Debian's "wine" runs Wine's own programs (regedit, reg,
# regsvr32) as 32-bit ones even in a 64-bit prefix, where they would see the 32-bit
# registry view; the 64-bit prefix's are run with the 64-bit loader.
loader() { if [[ $1 == win64 && -x /usr/lib/wine/wine64 ]]; then echo /usr/lib/wine/wine64; else echo wine; fi; }

make_prefix() {
  local prefix=$1 arch=$2 plugins=$3
  rm -rf "$prefix"
  hide_flv_demultiplexers "$plugins"
  write_env "$prefix" "$plugins"
  WINEPREFIX=$prefix WINEARCH=$arch "$(loader "$arch")" wineboot -i >"$prefix.log" 2>&1
  # Z: is the prefix's drive for /.
  WINEPREFIX=$prefix "$(loader "$arch")" regedit /S "Z:${dir//\//\\}\\media_player.reg" >>"$prefix.log" 2>&1
  WINEPREFIX=$prefix wineserver -w
}

begin=$(date +%s%N)
pids=()
if [[ $which == 32 || $which == both ]]; then
  make_prefix "$dir/prefix32" win32 i386 &
  pids+=($!)
fi
if [[ $which == 64 || $which == both ]]; then
  make_prefix "$dir/prefix64" win64 x86_64 &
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
