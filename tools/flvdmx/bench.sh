#!/usr/bin/env bash
# Native benchmarks on the generated files (tools/flvdmx/make_bench_files.sh: 30
# minutes and 2 hours, never committed), each beside ffmpeg in the same run:
#   - `flvdmx packets` to /dev/null beside ffmpeg's stream copy, and `flvdmx info`;
#   - positioning through the seek index: the first seek to 90% and later seeks;
#   - SyncRead calls per MB of a full pass (the file source makes one pread64 per
#     SyncRead) and the peak memory of `flvdmx packets` on the 2-hour file.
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
