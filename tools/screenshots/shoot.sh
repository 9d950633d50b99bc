#!/usr/bin/env bash
# Pictures of the main window of both editions, taken under a virtual X
# server (Xvfb) with the real X11 platform, for the README. The program runs
# in a private program folder and settings root and closes itself after its
# first paint, saving a picture of its window.
#   BUILD=build/Release tools/screenshots/shoot.sh [output-folder]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD:-$top/build/Release}
out=$(realpath -m "${1:-$top/docs}")
mkdir -p "$out"
cmake --build "$build" -j3 --target kl63_app_files >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/SYS" "$work/registry" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/app/SYS/MsgMap.bin" "$work/app/SYS/"
# The writer's library: without it the start stops at its error box.
cp -r "$build/app/Writer" "$work/app/"
cp "$build/app/kL63WCompiler" "$work/app/kL63WCompiler"
cp "$build/app/kL63WCompiler" "$work/app/Q7_Brisk"

for program in kL63WCompiler Q7_Brisk; do
  shot="$out/mainwindow-$program.png"
  rm -f "$shot"
  QT_QPA_PLATFORM=xcb KL63_REGISTRY_ROOT="$work/registry" XDG_RUNTIME_DIR="$work/runtime" \
    KL63_SCREENSHOT="$shot" \
    xvfb-run -a -s "-screen 0 1280x800x24" "$work/app/$program" >/dev/null
  [ -s "$shot" ] || { echo "no picture of $program" >&2; exit 1; }
  echo "$shot"
done
