#!/usr/bin/env bash
# The filter in Wine's real DirectShow graph (flvgraph.exe, 32-bit) beside native
# ffmpeg, on the benchmark files (tools/flvdmx/make_bench_files.sh), each pair in one
# run: a full pass of `flvgraph.exe packets` against ffmpeg's stream copy, and the
# first seek to 90% of the file (half a second played, Wine's start-up included)
# against ffmpeg's own -ss run of the same cut. Wall times of N runs each (default 3).
# With FLVDMX_BENCH_LONG=1 also the 50-hour file (tools/flvdmx/make_long_bench_file.sh,
# 5.2 GB, deleted at the end unless FLVDMX_BENCH_KEEP=1): the first seek to 47 h (a
# second played, start-up included) and a later seek beside ffmpeg -ss, the connection
# (flvgraph.exe info beside ffprobe, start-up included), and one full pass's time and
# peak memory beside ffmpeg's stream copy.
#   tools/flvdmx/bench_wine.sh BUILD_ROOT [N]    (BUILD_ROOT holds win32/ and bench/)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
root=$(cd "${1:?usage: bench_wine.sh BUILD_ROOT [N]}" && pwd)
runs=${2:-3}
bench="$root/bench"
bash "$here/tools/flvdmx/make_bench_files.sh" "$bench"
dll="$root/win32/server/flvdmx.ax"
exe="$root/win32/tools/flvgraph/flvgraph.exe"
[[ -f $dll && -f $exe ]] || { echo "build win32 first (flvdmx.ax, flvgraph.exe)" >&2; exit 1; }

# A prefix of its own, with GStreamer's FLV demultiplexers hidden, the DLL registered.
prefix="$bench/wine/prefix32"
if [[ ! -d $prefix ]]; then
  bash "$here/tests/wine/setup_prefix.sh" "$bench/wine" 32 >&2
fi
set -a
# shellcheck disable=SC1090
source "$prefix.env"
set +a
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine regsvr32 /s "$(winepath -w "$dll")"
wine "$exe" info "$(winepath -w "$bench/bench_30min.flv")" >/dev/null  # the prefix warmed up

# Output goes through a pipe: written to /dev/null, a character device, the C runtime
# under Wine writes every line unbuffered, which would be measured instead of the graph.
seconds() {  # command...: mean wall time of $runs runs, output thrown away
  local t0 t1
  t0=$(date +%s%N)
  for ((i = 0; i < runs; ++i)); do "$@" 2>/dev/null </dev/null | cat >/dev/null; done
  t1=$(date +%s%N)
  awk -v ns=$((t1 - t0)) -v n="$runs" 'BEGIN { printf "%.3f", ns / n / 1e9 }'
}

for name in bench_30min bench_2h; do
  file="$bench/$name.flv"
  win=$(winepath -w "$file")
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  at=$(awk -v d="$duration" 'BEGIN { printf "%d", d * 0.9 }')
  stop=$(awk -v a="$at" 'BEGIN { printf "%.1f", a + 0.5 }')
  full_graph=$(seconds wine "$exe" packets "$win")
  full_ffmpeg=$(seconds ffmpeg -v error -nostdin -i "$file" -map 0 -c copy -f null -)
  seek_graph=$(seconds wine "$exe" packets "$win" --start "$at" --stop "$stop")
  seek_ffmpeg=$(seconds ffmpeg -v error -nostdin -ss "$at" -t 0.5 -i "$file" -map 0 -c copy -f null -)
  echo "$name ($(stat -c %s "$file") bytes)"
  echo "  full pass:   flvgraph.exe packets $full_graph s   ffmpeg -c copy $full_ffmpeg s"
  echo "  seek to ${at} s: flvgraph.exe packets --start $at --stop $stop $seek_graph s   ffmpeg -ss $at -t 0.5 $seek_ffmpeg s"
done
if [[ "${FLVDMX_BENCH_LONG:-0}" == 1 ]]; then
  long="$bench/bench_50h.flv"
  bash "$here/tools/flvdmx/make_long_bench_file.sh" "$bench/bench_30min.flv" "$long" 100
  win=$(winepath -w "$long")
  peak() {  # command...: wall seconds and peak KB of one run, output through a pipe
    local t
    t=$(mktemp)
    /usr/bin/time -o "$t" -f "%e s, peak %M KB" "$@" 2>/dev/null </dev/null | cat >/dev/null
    cat "$t"
    rm -f "$t"
  }
  echo "bench_50h ($(stat -c %s "$long") bytes)"
  # The first seek of a connection each time: every run connects anew.
  echo "  first seek to 47 h, 1 s played: flvgraph.exe packets $(seconds wine "$exe" packets "$win" --start 169200 --stop 169201) s" \
    "  ffmpeg -ss $(seconds ffmpeg -v error -nostdin -ss 169200 -t 1 -i "$long" -map 0 -c copy -f null -) s"
  # A later seek: the graph plays the same second again (--runs 2 seeks to the start
  # position once more), so the difference to one run is a later seek and a second.
  echo "  the same seek twice in one graph: flvgraph.exe --runs 2 $(seconds wine "$exe" packets "$win" --start 169200 --stop 169201 --runs 2) s"
  echo "  connection: flvgraph.exe info $(seconds wine "$exe" info "$win") s" \
    "  ffprobe $(seconds ffprobe -v error -show_format -show_streams "$long") s"
  echo "  full pass: flvgraph.exe packets $(peak wine "$exe" packets "$win")" \
    "  ffmpeg -c copy $(peak ffmpeg -v error -nostdin -i "$long" -map 0 -c copy -f null -)"
  [[ "${FLVDMX_BENCH_KEEP:-0}" == 1 ]] || rm -f "$long"
fi
wine regsvr32 /u /s "$(winepath -w "$dll")"
