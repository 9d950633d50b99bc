#!/usr/bin/env bash
# Start-up time: from process start to the main window's first paint, under
# the offscreen platform, for a bare Qt window, for a Qt window with a menu,
# tabs, a list and a status text, and for the program in both editions. Each
# program prints the wall-clock time of its first paint and then quits (the
# program closes its window the normal way, which is not counted); the figure
# is the median of RUNS starts.
#   BUILD=build/Release RUNS=15 bench/startup_time.sh
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build/Release}
runs=${RUNS:-15}
cmake --build "$build" -j3 --target kl63_app_files bare_qt_window >/dev/null

# A private program folder and settings root, so the run touches nothing else.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/SYS" "$work/registry" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/app/SYS/MsgMap.bin" "$work/app/SYS/"
# The writer's library: without it the start stops at its error box.
cp -r "$build/app/Writer" "$work/app/"
cp "$build/app/kL63WCompiler" "$work/app/kL63WCompiler"
cp "$build/app/kL63WCompiler" "$work/app/Q7_Brisk"
export QT_QPA_PLATFORM=offscreen KL63_REGISTRY_ROOT="$work/registry" XDG_RUNTIME_DIR="$work/runtime"

# Wall time from the start to the first paint of one run, in microseconds.
paint_us() { # program [env...]
  local t0 painted
  t0=$(date +%s%N)
  painted=$(env "$@" 2>/dev/null | awk '/^first-paint-ns / { print $2 }')
  echo $(( (painted - t0) / 1000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f", m/1000}'; }

# The four take turns, so that a change in the machine's load meets them all.
bare_runs=() text_runs=() customer_runs=() brisk_runs=()
for _ in $(seq "$runs"); do
  bare_runs+=("$(paint_us "$build/bench/bare_qt_window")")
  text_runs+=("$(paint_us "$build/bench/bare_qt_window" --with-text)")
  customer_runs+=("$(paint_us KL63_AUTOCLOSE=1 "$work/app/kL63WCompiler")")
  brisk_runs+=("$(paint_us KL63_AUTOCLOSE=1 "$work/app/Q7_Brisk")")
done
bare=$(printf '%s\n' "${bare_runs[@]}" | median)
text=$(printf '%s\n' "${text_runs[@]}" | median)
customer=$(printf '%s\n' "${customer_runs[@]}" | median)
brisk=$(printf '%s\n' "${brisk_runs[@]}" | median)
printf 'runs: %s (median wall time to the first paint, offscreen, taking turns)\n' "$runs"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-28s %8s ms   times the bare window / the window with text\n' "bare Qt window" "$bare"
printf '%-28s %8s ms  (%sx)\n' "Qt window with text" "$text" "$(ratio "$text" "$bare")"
printf '%-28s %8s ms  (%sx / %sx)\n' "kL63WCompiler" "$customer" "$(ratio "$customer" "$bare")" "$(ratio "$customer" "$text")"
printf '%-28s %8s ms  (%sx / %sx)\n' "Q7_Brisk" "$brisk" "$(ratio "$brisk" "$bare")" "$(ratio "$brisk" "$text")"
