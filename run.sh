#!/usr/bin/env bash
# Sets up, builds a Release build, lays out the program folder and starts the program.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/Release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/Release"
app="$top/build/Release/app"
if [ -x "$app/kL63WCompiler" ]; then
  exec "$app/kL63WCompiler" "$@"
fi
echo "Program folder laid out in $app; the main window is not built yet, so there is nothing to start."
