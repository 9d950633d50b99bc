#!/usr/bin/env bash
# Checks that ./run.sh builds the program folder and nothing else. On a fresh
# build folder configured as run.sh configures it:
#  - the build steps it would run compile and link no test, fuzz target or
#    benchmark;
#  - every file the build can put into the program folder (app/) is made by
#    those steps, so the folder is whole after run.sh;
#  - a program folder that a whole build left (the folder given, optional)
#    holds no file the build does not know of, apart from what the program
#    makes there at run time.
#   scripts/check-app-build.sh [BUILT-PROGRAM-FOLDER]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
built=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The commands of a first run, with the source and build folders named
# plainly, so the folders' own paths cannot look like test code.
"$top/scripts/build-app.sh" --commands "$build" | grep -v '^ninja: ' | sed "s|$top/|SRC/|g; s|$build/|BUILD/|g" >"$work/commands"
steps=$(wc -l <"$work/commands")
[ "$steps" -gt 0 ] || fail "run.sh would build nothing"

# Test, fuzz and benchmark code comes from the source's tests/, fuzz/ and
# bench/ folders and is built into the build's folders of those names (and
# testlibs/), linked with GoogleTest or Google Benchmark.
if grep -E '(^|[ =I])(SRC/|BUILD/)?(tests|fuzz|bench|testlibs)/|gtest|gmock|benchmark' \
  "$work/commands" >"$work/foreign"; then
  fail "run.sh would build test, fuzz or benchmark code:"
  cut -c1-300 "$work/foreign" | head -10 >&2
fi
targets=$(sed -n 's/^targets=(\(.*\))$/\1/p' "$top/scripts/build-app.sh")
[ -n "$targets" ] || fail "no targets=(...) line in scripts/build-app.sh"

# Every file of the program folder that the build knows of is made by the
# steps run.sh asks for: the last command that makes it is one of theirs.
ninja -C "$build" -t targets all | sed -n 's/^\(app\/[^:]*\): .*/\1/p' | sort -u >"$work/appfiles"
[ -s "$work/appfiles" ] || fail "the build puts nothing into the program folder"
while read -r file; do
  last=$(ninja -C "$build" -t commands "$file" | tail -1 | sed "s|$top/|SRC/|g; s|$build/|BUILD/|g")
  grep -qxF -- "$last" "$work/commands" || fail "run.sh does not build $file"
done <"$work/appfiles"

# A program folder that a whole build left: nothing beyond the build's files,
# and what the program and its tools make there when they run (the work
# folders, the profiles, the locks and the toolchain's work files).
if [ -n "$built" ]; then
  [ -d "$built" ] || fail "no program folder $built"
  (cd "$built" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$work/present"
  while read -r file; do
    case "$file" in
      TEMP/* | SYS/TMP.* | *.pro | VIQA/*.lock | VIQA/QxCode.* | VIQA/VIQA.err | VIQA/error.dmp) continue ;;
    esac
    grep -qxF -- "app/$file" "$work/appfiles" || fail "$built holds $file, which no build step makes"
  done <"$work/present"
fi

if [ "$failed" = 0 ]; then
  echo "run.sh builds the program folder in $steps steps: $(tr '\n' ' ' <"$work/appfiles")"
fi
exit "$failed"
