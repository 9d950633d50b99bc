#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan in
# build/fuzz, then fuzzes each one for SECONDS, starting from its committed
# corpus. Inputs that crash, leak, hang or take too much memory are left in
# build/fuzz/findings/<target>/ and the script exits non-zero.
#
#   fuzz/run.sh SECONDS [TARGET ...]     (targets: treestream, wavefileformat, ...; default all)
# KL63_BUILD_JOBS limits the parallel compile jobs (default: all cores).
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET ...]" >&2
  exit 2
fi
seconds=$1
shift
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build/fuzz"
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKL63_FUZZ_ENGINE=ON -DKL63_SANITIZE=OFF -DKL63_BUILD_TESTS=OFF -DKL63_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kl63_fuzz_targets -j "${KL63_BUILD_JOBS:-$(nproc)}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in "$top"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    [ -x "$build/fuzz/${name}_fuzz" ] && targets+=("$name")
  done
fi

findings="$build/findings"
failed=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/${t}_fuzz"
  if [ ! -x "$exe" ]; then
    echo "no fuzz target $t" >&2
    exit 2
  fi
  # New inputs the fuzzer finds go to a work folder; the committed corpus is
  # only read.
  work="$build/corpus/$t"
  mkdir -p "$work" "$findings/$t"
  echo "== fuzzing $t for $seconds s (findings go to $findings/$t/)"
  if ! "$exe" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=128 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$findings/$t/" \
      "$work" "$top/fuzz/corpus/$t" >"$findings/$t.log" 2>&1; then
    failed+=("$t")
    echo "!! $t: finding in $findings/$t/ (log: $findings/$t.log)"
    grep -E "ERROR|SUMMARY|Test unit written" "$findings/$t.log" | head -5 || true
  else
    grep -E "^stat::number_of_executed_units|^Done" "$findings/$t.log" | tr '\n' ' ' || true
    echo
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs in $findings/)" >&2
  exit 1
fi
echo "no findings"
