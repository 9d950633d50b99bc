#!/usr/bin/env bash
# Compares our resampler VIQA/vresm, run as the program runs it (mailbox in
# a private settings store, packed output file), with sox converting the same
# file to the same rate: wall time and peak memory of each whole process,
# runs alternating, the median of each, and the ratios.
#
#   bench/vresm_vs_sox.sh [input.wav [rate [runs]]]
#
# Without an input, an 11.5-minute speech-like mono clip at 44100 Hz is
# synthesised with sox; the rate defaults to 23438 Hz, the runs to 7.
# BUILD names the build folder (default build/Release); it must hold the
# program folder (cmake --build BUILD --target vresm kl63reg).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build/Release}
vresm=$build/app/VIQA/vresm
reg=$build/app/kl63reg
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
for p in "$vresm" "$reg"; do
    [ -x "$p" ] || { echo "missing $p: cmake --build $build --target vresm kl63reg" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KL63_REGISTRY_ROOT=$work/registry

rate=${2:-23438}
runs=${3:-7}
if [ $# -ge 1 ]; then
    # vresm reads what the program hands it: a mono 16-bit copy.
    sox -D "$1" -c 1 -b 16 -e signed-integer "$work/in.wav"
else
    # Voiced "syllables": a gliding buzz through a band-pass, under a
    # syllable-rate envelope.
    sox -D -n -r 44100 -c 1 -b 16 "$work/in.wav" synth 690 sawtooth 110-180 \
        gain -6 sinc 200-3400 tremolo 3.1 100 gain -n -3
fi
in_rate=$(soxi -r "$work/in.wav")
in_samples=$(soxi -s "$work/in.wav")

key='Software\Corvex\SRC'
run_vresm() {
    rm -f "$work/out.bin"
    "$reg" set "$key" sSrcPath "$work/in.wav"
    "$reg" set "$key" sDstPath "$work/out.bin"
    "$reg" setint "$key" SampleRate "$rate"
    /usr/bin/time -f '%e %M' -o "$work/t" "$vresm"
    [ "$("$reg" get "$key" ErrCnt)" = 0 ] || { echo "vresm failed: $("$reg" get "$key" Result)" >&2; exit 1; }
    cat "$work/t"
}
run_sox() {
    rm -f "$work/sox.wav"
    /usr/bin/time -f '%e %M' -o "$work/t" sox "$work/in.wav" -r "$rate" "$work/sox.wav"
    cat "$work/t"
}

: >"$work/vresm.txt"
: >"$work/sox.txt"
for ((i = 0; i < runs; ++i)); do
    run_vresm >>"$work/vresm.txt"
    run_sox >>"$work/sox.txt"
done
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
t_vresm=$(cut -d' ' -f1 "$work/vresm.txt" | median)
t_sox=$(cut -d' ' -f1 "$work/sox.txt" | median)
m_vresm=$(cut -d' ' -f2 "$work/vresm.txt" | median)
m_sox=$(cut -d' ' -f2 "$work/sox.txt" | median)
out_vresm=$(( ($(stat -c %s "$work/out.bin") - 4096 - 44) / 2 ))
out_sox=$(soxi -s "$work/sox.wav")

printf 'input: %s samples at %s Hz (%.0f s), to %s Hz, median of %s alternating runs\n' \
    "$in_samples" "$in_rate" "$(awk -v n="$in_samples" -v r="$in_rate" 'BEGIN{print n/r}')" "$rate" "$runs"
printf '%-32s %8s %12s %14s\n' program "time s" "peak RSS MB" "output samples"
printf '%-32s %8s %12.1f %14s\n' "VIQA/vresm" "$t_vresm" "$(awk -v k="$m_vresm" 'BEGIN{print k/1024}')" "$out_vresm"
printf '%-32s %8s %12.1f %14s\n' "sox in.wav -r $rate out.wav" "$t_sox" "$(awk -v k="$m_sox" 'BEGIN{print k/1024}')" "$out_sox"
printf 'ratio vresm / sox: time %.2f, peak RSS %.2f\n' \
    "$(awk -v a="$t_vresm" -v b="$t_sox" 'BEGIN{print (b > 0) ? a / b : 0}')" \
    "$(awk -v a="$m_vresm" -v b="$m_sox" 'BEGIN{print (b > 0) ? a / b : 0}')"
