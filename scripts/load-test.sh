#!/usr/bin/env bash
# Runs the test suite of a build folder several times while the machine is
# kept busy: twice as many CPU-bound processes as there are cores run for as
# long as the script does, and each run's failing tests are printed. A test
# whose verdict depends on how busy the machine is shows up here.
#
#   scripts/load-test.sh [BUILD_FOLDER] [RUNS] [-- CTEST_ARGS...]
#
# BUILD_FOLDER defaults to build/Asan, RUNS to 3. CTEST_ARGS go to ctest
# (default: --output-on-failure -j <cores>). The exit status is non-zero when
# any run had a failure. The busy processes are this script's own and end
# with it, also on Ctrl-C or an error.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build/Asan}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
if [ "${1:-}" = "--" ]; then shift; fi
cores=$(nproc)
if [ $# -gt 0 ]; then ctest_args=("$@"); else ctest_args=(--output-on-failure -j "$cores"); fi

[ -f "$build/CTestTestfile.cmake" ] || { echo "no tests in $build: build it first" >&2; exit 2; }
case $runs in '' | *[!0-9]*) echo "RUNS must be a number: $runs" >&2; exit 2 ;; esac

hogs=()
suite=
stop_hogs() {
    if [ -n "$suite" ]; then kill "$suite" 2>/dev/null || true; wait "$suite" 2>/dev/null || true; fi
    for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
    hogs=()
}
logs=$(mktemp -d)
trap 'stop_hogs; rm -rf "$logs"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

me=$$
for ((i = 0; i < 2 * cores; ++i)); do
    # A busy loop of a subshell, which also ends by itself should this
    # script be killed without a chance to end it.
    ( trap - EXIT INT TERM; while kill -0 "$me" 2>/dev/null; do for ((n = 0; n < 20000; ++n)); do :; done; done ) &
    hogs+=("$!")
done
echo "load: ${#hogs[@]} busy processes on $cores cores"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

red=0
for ((run = 1; run <= runs; ++run)); do
    log=$logs/run$run.log
    start=$SECONDS
    # In the background, so that Ctrl-C ends the script (and the run) at once.
    (cd "$build" && exec ctest "${ctest_args[@]}") >"$log" 2>&1 &
    suite=$!
    if wait "$suite"; then
        suite=
        status=passed
    else
        suite=
        status=FAILED
        red=1
    fi
    summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary (see below)")
    echo "run $run of $runs: $status in $((SECONDS - start)) s, $summary"
    if [ "$status" = FAILED ]; then
        failures=$(sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || true)
        if [ -n "$failures" ]; then
            echo "$failures"
        else
            tail -n 20 "$log"
        fi
        cp "$log" "$build/load-test-run$run.log"
        echo "  (the whole output: $build/load-test-run$run.log)"
    fi
done
exit $red
