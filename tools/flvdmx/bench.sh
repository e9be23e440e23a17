#!/usr/bin/env bash
# Native benchmarks on the generated files (tools/flvdmx/make_bench_files.sh: 30
# minutes and 2 hours, never committed), each beside ffmpeg in the same run:
#   - `flvdmx packets` to /dev/null beside ffmpeg's stream copy, and `flvdmx info`;
#   - positioning through the seek index: the first seek to 90% and later seeks;
#   - SyncRead calls per MB of a full pass (the file source makes one pread64 per
#     SyncRead) and the peak memory of `flvdmx packets` on the 2-hour file;
#   - with FLVDMX_BENCH_LONG=1, the 50-hour file (tools/flvdmx/make_long_bench_file.sh,
#     5.2 GB, deleted at the end unless FLVDMX_BENCH_KEEP=1): the first seek to 47 h
#     (a second played, start-up included) beside ffmpeg -ss, later seeks, the
#     connection (`flvdmx info`: time and SyncRead calls beside the 30-minute file's),
#     and a full pass's time and peak memory beside ffmpeg's stream copy.
#   tools/flvdmx/bench.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$here/build/release}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLVDMX_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target flvdmx flvdmx_bench seek_bench >/dev/null
bash "$here/tools/flvdmx/make_bench_files.sh" "$build/bench"
flvdmx="$build/tools/flvdmx/flvdmx"
for name in bench_30min bench_2h; do
  file="$build/bench/$name.flv"
  echo "file: $file ($(stat -c %s "$file") bytes)"
  FLVDMX_BENCH_FILE="$file" "$build/tools/flvdmx/flvdmx_bench" --benchmark_counters_tabular=true
  if command -v strace >/dev/null; then
    log=$(mktemp)
    strace -f -qq -e trace=pread64 -o "$log" "$flvdmx" packets "$file" >/dev/null
    reads=$(grep -c 'pread64(' "$log" || true)
    rm -f "$log"
    awk -v r="$reads" -v s="$(stat -c %s "$file")" 'BEGIN { printf "SyncRead calls: %d, %.1f per MB\n", r, r / (s / 1048576) }'
  fi
done
file="$build/bench/bench_2h.flv"
FLVDMX_BENCH_FILE="$file" "$build/tools/flvdmx/seek_bench"
/usr/bin/time -f "peak memory of flvdmx packets on the 2-hour file: %M KB" "$flvdmx" packets "$file" >/dev/null

[[ "${FLVDMX_BENCH_LONG:-0}" == 1 ]] || exit 0
long="$build/bench/bench_50h.flv"
bash "$here/tools/flvdmx/make_long_bench_file.sh" "$build/bench/bench_30min.flv" "$long" 100
wall() {  # command...: wall seconds and peak KB of one run, output thrown away
  /usr/bin/time -f "%e s, peak %M KB" "$@" 2>&1 >/dev/null </dev/null | tail -1
}
syncreads() {  # command...: pread64 calls of one run
  local log
  log=$(mktemp)
  strace -f -qq -e trace=pread64 -o "$log" "$@" >/dev/null
  grep -c 'pread64(' "$log" || true
  rm -f "$log"
}
echo "file: $long ($(stat -c %s "$long") bytes)"
echo "  first seek to 47 h, 1 s played: flvdmx packets $(wall "$flvdmx" packets "$long" --start 169200 --stop 169201)" \
  "  ffmpeg -ss $(wall ffmpeg -v error -nostdin -ss 169200 -t 1 -i "$long" -map 0 -c copy -f null -)"
FLVDMX_BENCH_FILE="$long" "$build/tools/flvdmx/seek_bench"
echo "  connection: flvdmx info $(wall "$flvdmx" info "$long")   ffprobe $(wall ffprobe -v error -show_format -show_streams "$long")"
if command -v strace >/dev/null; then
  echo "  SyncRead calls of flvdmx info: $(syncreads "$flvdmx" info "$long") (the 30-minute file: $(syncreads "$flvdmx" info "$build/bench/bench_30min.flv"))"
fi
echo "  full pass: flvdmx packets $(wall "$flvdmx" packets "$long")   ffmpeg -c copy $(wall ffmpeg -v error -nostdin -i "$long" -map 0 -c copy -f null -)"
[[ "${FLVDMX_BENCH_KEEP:-0}" == 1 ]] || rm -f "$long"
