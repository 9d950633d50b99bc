#!/usr/bin/env bash
# Start-up time: from process start to the main window's first paint, under
# the offscreen platform, for a bare Qt window and for the program in both
# editions. Each program prints the wall-clock time of its first paint and
# then quits (the program closes its window the normal way, which is not
# counted); the figure is the median of RUNS starts.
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

median_ms() { # program [env...]
  local times=() t0 painted
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    painted=$(env "$@" 2>/dev/null | awk '/^first-paint-ns / { print $2 }')
    times+=($(( (painted - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f", m/1000}'
}

bare=$(median_ms "$build/bench/bare_qt_window")
customer=$(median_ms KL63_AUTOCLOSE=1 "$work/app/kL63WCompiler")
brisk=$(median_ms KL63_AUTOCLOSE=1 "$work/app/Q7_Brisk")
printf 'runs: %s (median wall time to the first paint, offscreen)\n' "$runs"
printf '%-28s %8s ms\n' "bare Qt window" "$bare"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-28s %8s ms  (%sx)\n' "kL63WCompiler" "$customer" "$(ratio "$customer" "$bare")"
printf '%-28s %8s ms  (%sx)\n' "Q7_Brisk" "$brisk" "$(ratio "$brisk" "$bare")"
