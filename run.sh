#!/usr/bin/env bash
# Sets up, builds the program folder of a Release build and starts the program.
# Only what the program folder holds is built; ./test.sh builds the rest.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build-app.sh" "$top/build/Release"
app="$top/build/Release/app"
# The edition is chosen by the program's file name: kL63WCompiler is the
# customer edition, Q7_Brisk (a copy of the same program) the Brisk edition.
program=kL63WCompiler
if [ "${1:-}" = "--brisk" ]; then
  program=Q7_Brisk
  shift
fi
echo "Starting $program"
exec "$app/$program" "$@"
