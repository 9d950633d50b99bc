#!/usr/bin/env bash
# Sets up, builds a Release build, lays out the program folder and starts the program.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/Release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/Release"
app="$top/build/Release/app"
# The edition is chosen by the program's file name: kL63WCompiler is the
# customer edition, Q7_Brisk (a copy of the same program) the Brisk edition.
program=kL63WCompiler
if [ "${1:-}" = "--brisk" ]; then
  program=Q7_Brisk
  shift
fi
exec "$app/$program" "$@"
