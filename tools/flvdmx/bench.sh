#!/usr/bin/env bash
# Makes a large FLV file (30 minutes of 160x120 Sorenson H.263 at 15 frames/s with
# 22050 Hz MP3; about 28 MB, never committed) and runs the throughput benchmark:
# `flvdmx packets` to /dev/null beside ffmpeg's stream copy, and `flvdmx info`.
#   tools/flvdmx/bench.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$here/build/release}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLVDMX_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target flvdmx flvdmx_bench >/dev/null

file="$build/bench_30min.flv"
if [[ ! -f "$file" ]]; then
  echo "making $file" >&2
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "testsrc=size=160x120:rate=15" \
    -f lavfi -i "sine=frequency=440:sample_rate=22050" \
    -t 1800 -c:v flv -b:v 150k -g 150 -c:a libmp3lame -b:a 32k -ar 22050 -ac 1 \
    "$file"
fi
echo "file: $file ($(stat -c %s "$file") bytes)"
FLVDMX_BENCH_FILE="$file" "$build/tools/flvdmx/flvdmx_bench" --benchmark_counters_tabular=true
