#!/usr/bin/env bash
# The whole test suite, as CI runs it on a fresh Debian 12 machine:
# installs what it needs, checks that every source keeps the house style
# (.clang-format) and its naming convention (clang-tidy), then builds and tests
#   - natively with g++ (all tests) and clang (build, warnings as errors),
#   - natively with ASan+UBSan (all tests) and TSan (the threaded tests),
#   - for Windows with mingw-w64, i686 and x86_64 (the DLL and flvgraph.exe),
#   - the DLL in Wine's DirectShow runtime, both bitnesses,
#   - the setup program (from both mingw builds) installed and removed under Wine,
#   - the fuzz targets for a bounded time.
# Stages can be picked: tools/test.sh gcc asan ...   (default: all)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/build"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
passed=0
failed=0
failures=()
retried=()  # tests that passed only on their second run

bash "$here/tools/setup.sh" --all || { echo "setup failed"; exit 1; }

stage() {
  local name=$1; shift
  local t0=$SECONDS
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1)); echo "=== $name: ok ($((SECONDS - t0)) s)"
  else
    failed=$((failed + 1)); failures+=("$name"); echo "=== $name: FAILED ($((SECONDS - t0)) s)"
  fi
}

configure_build() {  # dir, cmake args...
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja -DFLVDMX_WERROR=ON "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

# Runs the tests once.
ctest_once() {  # dir, ctest args...
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "$@"
}

# A test that fails is run again once, and one that passes then is named in the
# stage's output and in the summary, so that a retry never hides a flaky test; a
# fault that repeats fails the stage.
run_ctest() {  # dir, ctest args...
  local dir=$1; shift
  local log="$dir/Testing/Temporary/LastTestsFailed.log" first=() still=() t
  rm -f "$log"
  ctest_once "$dir" "$@" && return 0
  [[ -s $log ]] || return 1  # no test failed: ctest itself did
  mapfile -t first < <(sed 's/^[0-9]*://' "$log")
  echo "--- running the ${#first[@]} failed test(s) once more"
  ctest_once "$dir" --rerun-failed "$@" || mapfile -t still < <(sed 's/^[0-9]*://' "$log")
  for t in "${first[@]}"; do
    printf '%s\n' "${still[@]}" | grep -qxF -- "$t" && continue
    echo "--- passed only on retry: $t"
    retried+=("${t%%  # *}")  # the name without GoogleTest's parameter comment
  done
  [[ ${#still[@]} -eq 0 ]]
}

# The house style (.clang-format): a source laid out otherwise fails the stage, naming it.
style_check() {
  local files
  mapfile -t files < <(cd "$here" && find com dshow demux flv formats platform runtime server tests tools \
                         \( -name '*.h' -o -name '*.cpp' \) | sort)
  (cd "$here" && clang-format --dry-run --Werror "${files[@]}")
}
# The naming convention (.clang-tidy, as .clang-format's comment states it) over the
# product's sources (not platform/native, which keeps the SDK's names, nor the tests),
# from a compilation database of its own; and every HRESULT function a product header
# declares is [[nodiscard]], so that a dropped result is the compilers' to refuse
# (-Werror, every build stage).
lint_sources() {  # compile_commands.json: the product's sources in it
  python3 - "$1" "$here" <<'PY'
import json, os, re, sys
root = os.path.realpath(sys.argv[2])
for entry in json.load(open(sys.argv[1])):
    rel = os.path.relpath(os.path.realpath(entry["file"]), root)
    if re.match(r"(com|dshow|formats|flv|demux|runtime|server|tools)/", rel) and not re.search(r"_(test|fuzz)\.cpp$", rel):
        print(entry["file"])
PY
}
lint_check() {
  local dir="$out/lint" bare
  bare=$(cd "$here" && grep -rnE --include='*.h' \
           '^\s*((static|virtual|inline|explicit|friend|constexpr)\s+)*HRESULT\s+[A-Za-z_][A-Za-z0-9_]*\(' \
           com dshow formats flv demux runtime server tools platform/*.h)
  if [[ -n $bare ]]; then
    printf '%s\n' "$bare" "HRESULT functions without [[nodiscard]]"
    return 1
  fi
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null || return 1
  # clang-tidy counts what it leaves unsaid in every file ("N warnings generated"):
  # only its findings are kept.
  lint_sources "$dir/compile_commands.json" | xargs -r -P "$jobs" -n 8 clang-tidy --quiet -p "$dir" 2>&1 |
    sed '/^[0-9]* warnings\? generated\.$/d'
}
native_gcc()   { configure_build "$out/gcc" -DCMAKE_CXX_COMPILER=g++ && run_ctest "$out/gcc"; }
native_clang() { configure_build "$out/clang" -DCMAKE_CXX_COMPILER=clang++; }
native_asan()  {
  configure_build "$out/asan" -DCMAKE_CXX_COMPILER=clang++ -DFLVDMX_SANITIZE=address,undefined &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$out/asan"
}
native_tsan()  {
  configure_build "$out/tsan" -DCMAKE_CXX_COMPILER=clang++ -DFLVDMX_SANITIZE=thread -DFLVDMX_TOOLS=OFF &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest_once "$out/tsan" -L threaded  # a race fails at once
}
mingw_i686()   { configure_build "$out/win32" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake"; }
mingw_x86_64() { configure_build "$out/win64" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-x86_64.cmake"; }
wine_tests()   {
  # What it runs and compares with, so that the stage also stands alone.
  mingw_i686 && mingw_x86_64 && configure_build "$out/gcc" -DCMAKE_CXX_COMPILER=g++ || return 1
  if [[ -f "$here/tests/wine/run_wine_tests.sh" ]]; then
    bash "$here/tests/wine/run_wine_tests.sh" "$out"
  else
    echo "no Wine tests yet"
  fi
}
setup_program() {
  mingw_i686 && mingw_x86_64 || return 1  # the libraries it ships, flvclient.exe to try them
  bash "$here/tools/installer/build_installer.sh" "$out" && python3 "$here/tests/wine/installer_test.py" "$out"
}
fuzzers()      {
  if [[ -f "$here/tests/fuzz/run_fuzzers.sh" ]]; then
    BUILD_DIR="$out/fuzz" JOBS="$jobs" sh "$here/tests/fuzz/run_fuzzers.sh" 60
  else
    echo "no fuzz targets yet"
  fi
}

all=(style lint gcc clang asan tsan mingw_i686 mingw_x86_64 wine installer fuzz)
picked=("$@")
[[ ${#picked[@]} -eq 0 ]] && picked=("${all[@]}")
for s in "${picked[@]}"; do
  case $s in
    style) stage "house style" style_check ;;
    lint) stage "naming lint" lint_check ;;
    gcc) stage "native g++" native_gcc ;;
    clang) stage "native clang" native_clang ;;
    asan) stage "native ASan+UBSan" native_asan ;;
    tsan) stage "native TSan" native_tsan ;;
    mingw_i686) stage "mingw i686" mingw_i686 ;;
    mingw_x86_64) stage "mingw x86_64" mingw_x86_64 ;;
    wine) stage "Wine end-to-end" wine_tests ;;
    installer) stage "setup program" setup_program ;;
    fuzz) stage "fuzzing" fuzzers ;;
    *) echo "unknown stage $s"; exit 2 ;;
  esac
done

[[ ${#retried[@]} -gt 0 ]] && printf 'passed only on retry: %s\n' "${retried[@]}"
[[ ${#failures[@]} -gt 0 ]] && echo "failed stages: ${failures[*]}"
echo "stages: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
