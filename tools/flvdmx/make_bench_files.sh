#!/usr/bin/env bash
# Makes the benchmark files (never committed) in OUT_DIR: 30 minutes and 2 hours of
# 320x240 Sorenson H.263 at 25 frames/s with 44.1 kHz stereo MP3, a key frame every
# 10 s (about 52 MB and 205 MB). A file already there is kept.
#   tools/flvdmx/make_bench_files.sh OUT_DIR
set -euo pipefail
out="${1:?usage: make_bench_files.sh OUT_DIR}"
mkdir -p "$out"
make_file() {  # name, seconds
  local file="$out/$1.flv"
  [[ -f "$file" ]] && return 0
  echo "making $file" >&2
  ffmpeg -v error -nostdin -y \
    -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t "$2" -c:v flv -b:v 200k -g 250 -c:a libmp3lame -b:a 64k -ar 44100 -ac 2 "$file.part.flv"
  mv "$file.part.flv" "$file"
}
make_file bench_30min 1800 &
make_file bench_2h 7200 &
wait
