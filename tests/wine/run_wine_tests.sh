#!/bin/bash
# The Wine stage: fresh prefixes, then the end-to-end and cross-compiled unit tests.
#   run_wine_tests.sh BUILD_ROOT
# BUILD_ROOT holds win32/ and win64/ (the mingw builds), gcc/ (the native build with
# flvdmx); the prefixes go to BUILD_ROOT/wine. Ends with "N passed, M failed".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "${1:?usage: run_wine_tests.sh BUILD_ROOT}" && pwd)
begin=$SECONDS
bash "$here/setup_prefix.sh" "$root/wine"
python3 "$here/wine_e2e.py" "$root"
status=$?
echo "wine stage: $((SECONDS - begin)) s"
exit $status
