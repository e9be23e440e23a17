#!/bin/sh
# Builds the libFuzzer programs and runs each for a bounded time over a working copy
# of its committed corpus. Fails on the first crash, leak, time-out or memory blow-up;
# the input that found it is left in the work directory (crash-*, leak-*, timeout-*,
# oom-*) and belongs, once fixed, under tests/fuzz/regressions/<target>/.
#
#   tests/fuzz/run_fuzzers.sh [seconds per target, default 60] [target ...]
#
# Environment: BUILD_DIR (default build-fuzz), WORK_DIR (default $BUILD_DIR/fuzz-work),
# JOBS (build parallelism, default 8).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${BUILD_DIR:-$root/build-fuzz}
work=${WORK_DIR:-$build/fuzz-work}
jobs=${JOBS:-8}

cmake -S "$root" -B "$build" -G Ninja -DFLVDMX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DFLVDMX_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

targets=$*
if [ -z "$targets" ]; then
    targets=$(cd "$here" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi

status=0
for target in $targets; do
    corpus=$work/$target/corpus
    artifacts=$work/$target/artifacts
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    for set in corpus regressions; do
        if [ -d "$here/$set/$target" ]; then
            cp "$here/$set/$target"/* "$corpus"/ 2>/dev/null || true
        fi
    done
    echo "== $target: $seconds s"
    if ! "$build/tests/fuzz/${target}_fuzz" "$corpus" \
        -dict="$here/flv.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        >"$work/$target/log" 2>&1; then
        echo "FAILED: $target (log: $work/$target/log)"
        ls "$artifacts"
        tail -n 60 "$work/$target/log"
        status=1
    else
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$work/$target/log" || true
    fi
done
exit $status
