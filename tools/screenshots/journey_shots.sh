#!/usr/bin/env bash
# The README's pictures of the program in use: taken by the user-journey test
# (CTest label "journey", which leaves a picture of every step in
# <build>/journey/<program>/), then a chosen few copied into docs/screenshots/.
# Runs the journey first when its pictures are missing.
#   BUILD=build/Asan tools/screenshots/journey_shots.sh [output-folder]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${BUILD:-$top/build/Asan}")
out=$(realpath -m "${1:-$top/docs/screenshots}")

# picture in the journey folder -> name in the README's folder
shots=(
  "kL63WCompiler/04-sections.png:1-sections.png"
  "kL63WCompiler/05-groups.png:2-play-logic.png"
  "kL63WCompiler/07-built.png:3-build.png"
  "kL63WCompiler/09-downloaded.png:4-write.png"
  "kL63WCompiler/11-minimum.png:least-size-kL63WCompiler.png"
  "kL63WCompiler/12-default.png:design-size-kL63WCompiler.png"
  "Q7_Brisk/11-minimum.png:least-size-Q7_Brisk.png"
  "Q7_Brisk/12-default.png:design-size-Q7_Brisk.png"
)

missing=0
for shot in "${shots[@]}"; do
  [ -s "$build/journey/${shot%%:*}" ] || missing=1
done
if [ "$missing" = 1 ]; then
  cmake --build "$build" -j3 --target kl63_app_files test_journey >/dev/null
  (cd "$build" && ctest -L journey --output-on-failure)
fi

mkdir -p "$out"
for shot in "${shots[@]}"; do
  cp "$build/journey/${shot%%:*}" "$out/${shot##*:}"
  echo "$out/${shot##*:}"
done
