#!/usr/bin/env bash
# The main job: builds flvdmx and shows what the filter makes of an FLV file
# (a committed sample when no file is given): the connection's pins and media
# types, then every sample the pins deliver.
#   tools/main_job.sh [FILE.flv] [packets options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"

build="$here/build/release"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLVDMX_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target flvdmx >/dev/null

file="${1:-$here/tests/media/h263_mp3.flv}"
shift || true
"$build/tools/flvdmx/flvdmx" info "$file"
echo
"$build/tools/flvdmx/flvdmx" packets "$file" "$@"
