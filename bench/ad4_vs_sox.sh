#!/usr/bin/env bash
# Compares our AD4 encoder, run as a whole process on a long WAV file, with
# sox's IMA ADPCM encoder on the same input: wall time (best of three) and
# the signal-to-noise ratio of the decoded result against the input.
#
#   bench/ad4_vs_sox.sh [input.wav]
#
# Without an input, a ten-minute speech-like mono clip at 16 kHz is
# synthesised with sox. BUILD names the build folder (default build/Release);
# it must hold bench/ad4enc (cmake --build BUILD --target ad4enc).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build/Release}
ad4enc=$build/bench/ad4enc
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
[ -x "$ad4enc" ] || { echo "missing $ad4enc: cmake --build $build --target ad4enc" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
    # Our encoder takes any WAV the program accepts; both get the same mono 16-bit copy.
    sox -D "$1" -c 1 -b 16 -e signed-integer "$work/in.wav"
else
    # Voiced "syllables": a gliding buzz through a band-pass, under a
    # syllable-rate envelope, with quiet gaps.
    sox -D -n -r 16000 -c 1 -b 16 "$work/in.wav" synth 600 sawtooth 110-180 \
        gain -6 sinc 200-3400 tremolo 3.1 100 gain -n -3
fi
rate=$(soxi -r "$work/in.wav")
samples=$(soxi -s "$work/in.wav")

best() { # best wall time of three runs of the command, in seconds
    local t b="" TIMEFORMAT=%R
    for _ in 1 2 3; do
        t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
        if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; fi
    done
    echo "$b"
}

rms() { sox "$@" -n stat 2>&1 | awk '/RMS     amplitude/ {print $3}'; }
snr() { # snr reference.wav decoded.wav
    local sig noise
    sig=$(rms "$1")
    noise=$(sox -D -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 | awk '/RMS     amplitude/ {print $3}')
    awk -v s="$sig" -v n="$noise" 'BEGIN{ if (n == 0) print "inf"; else printf "%.1f\n", 20*log(s/n)/log(10) }'
}

mkdir -p "$work/ours" "$work/ours12"
t_ours=$(best "$ad4enc" -g 1 "$work/in.wav" "$work/ours")
t_ours12=$(best "$ad4enc" "$work/in.wav" "$work/ours12")
t_sox=$(best sox -D "$work/in.wav" -e ima-adpcm "$work/sox.wav")
t_copy=$(best sox -D "$work/in.wav" "$work/copy.wav")

"$ad4enc" -g 1 -d "$work/ours.raw" "$work/in.wav" "$work/ours" >/dev/null
sox -D -t raw -r "$rate" -e signed-integer -b 16 -c 1 "$work/ours.raw" "$work/ours_dec.wav"
sox -D "$work/sox.wav" -e signed-integer -b 16 "$work/sox_dec.wav"

size_ours=$(stat -c %s "$work/ours/in.ad4")
size_sox=$(stat -c %s "$work/sox.wav")
msps() { awk -v n="$samples" -v t="$1" 'BEGIN{ if (t == 0) print "-"; else printf "%.1f\n", n/t/1e6 }'; }

printf 'input: %s samples at %s Hz (%.0f s)\n' "$samples" "$rate" "$(awk -v n="$samples" -v r="$rate" 'BEGIN{print n/r}')"
printf '%-34s %8s %10s %12s %9s\n' encoder "time s" "Msample/s" "bytes" "SNR dB"
printf '%-34s %8s %10s %12s %9s\n' "ad4enc, gain 1.0 (no filter)" "$t_ours" "$(msps "$t_ours")" "$size_ours" "$(snr "$work/in.wav" "$work/ours_dec.wav")"
printf '%-34s %8s %10s %12s %9s\n' "ad4enc, gain 1.2 (program's job)" "$t_ours12" "$(msps "$t_ours12")" "$size_ours" "-"
printf '%-34s %8s %10s %12s %9s\n' "sox -e ima-adpcm" "$t_sox" "$(msps "$t_sox")" "$size_sox" "$(snr "$work/in.wav" "$work/sox_dec.wav")"
printf '%-34s %8s %10s %12s %9s\n' "sox plain copy (reference)" "$t_copy" "$(msps "$t_copy")" "-" "-"
