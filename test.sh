#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UBSan, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/Asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKL63_SANITIZE=ON >/dev/null
cmake --build "$top/build/Asan"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$top/build/Asan"
ctest --output-on-failure -j "$(nproc)"
