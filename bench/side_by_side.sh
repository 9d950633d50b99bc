#!/usr/bin/env bash
# Runs our audio path and project file as whole processes against a peer on
# the same input, several times in alternation, and prints the medians and
# the ratios with the goals they are held to:
#   - AD4 encode (bench/ad4enc: read, gain filter, encode, write) against
#     ffmpeg's IMA ADPCM encoder: at most 0.5x its time and no more peak
#     memory;
#   - every other format's whole-process encode against our AD4: within 1.5x;
#   - saving and loading the large project of bench/projectfile_bench
#     together: under 50 ms, and opening at 100, 500 and 2000 sections;
#   - the same clip inside the program (bench/addsection_bench): added as a
#     section at 15625 Hz (read, resample with VIQA/vresm, size) in no more
#     than the resampler's goal of 0.8x sox's time for that conversion, and
#     encoded in AD4 in no more than the encoder's goal of 0.5x ffmpeg's.
#
#   bench/side_by_side.sh [input.wav]
#
# Without an input, 11.5 minutes of speech at 16 kHz are made: a sentence
# spoken by espeak-ng, repeated, or where espeak-ng is missing a speech-like
# buzz synthesised with sox. BUILD names the build folder (default
# build/Release; it must hold bench/ad4enc, and for their rows
# bench/projectfile_bench and bench/addsection_bench);
# RUNS the runs per program (default 5). Without ffmpeg the peer rows are
# skipped.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build/Release}
runs=${RUNS:-5}
ad4enc=$build/bench/ad4enc
projectbench=$build/bench/projectfile_bench
addsectionbench=$build/bench/addsection_bench
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
[ -x "$ad4enc" ] || { echo "missing $ad4enc: cmake --build $build --target ad4enc" >&2; exit 1; }
have_ffmpeg=1
command -v ffmpeg >/dev/null || { have_ffmpeg=0; echo "ffmpeg is not installed: its rows are skipped" >&2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
    sox -D "$1" -c 1 -b 16 -e signed-integer "$work/in.wav"
elif command -v espeak-ng >/dev/null; then
    espeak-ng -w "$work/sentence.wav" \
        "The quick brown fox jumps over the lazy dog, and the voice chip plays it back."
    sox -D "$work/sentence.wav" -r 16000 -c 1 -b 16 "$work/one.wav"
    reps=$(awk -v n="$(soxi -D "$work/one.wav")" 'BEGIN{ r = int(690 / n); print (r < 1 ? 0 : r - 1) }')
    sox -D "$work/one.wav" "$work/in.wav" repeat "$reps"
else
    sox -D -n -r 16000 -c 1 -b 16 "$work/in.wav" synth 690 sawtooth 110-180 \
        gain -6 sinc 200-3400 tremolo 3.1 100 gain -n -3
fi
samples=$(soxi -s "$work/in.wav")

# measure NAME COMMAND...: one run; appends "seconds peak-KB" to $work/NAME.
measure() {
    local name=$1 start end
    shift
    # The previous run's output goes to disk first, not during this run.
    sync
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.4f", (b - a) / 1e9}') $(cat "$work/rss")" >>"$work/$name"
}
median() { # median of column $2 of file $1
    sort -g -k"$2","$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b == 0) print "-"; else printf "%.2f\n", a / b }'; }

formats="ad4 ad5 ad6 ad8 pcm8 pcm10 pcm12"
mkdir -p "$work/out"
for _ in $(seq "$runs"); do
    measure ours_ad4 "$ad4enc" "$work/in.wav" "$work/out"
    [ "$have_ffmpeg" = 1 ] && measure ffmpeg ffmpeg -nostdin -y -v error -i "$work/in.wav" -c:a adpcm_ima_wav "$work/ff.wav"
    for f in $formats; do
        [ "$f" = ad4 ] || measure "ours_$f" "$ad4enc" -f "$f" "$work/in.wav" "$work/out"
    done
done

printf 'input: %s samples at %s Hz, %s bytes; %s runs each, medians\n' "$samples" "$(soxi -r "$work/in.wav")" \
    "$(stat -c %s "$work/in.wav")" "$runs"
printf 'machine: %s cores, %s, load average %s\n' "$(nproc)" \
    "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)" "$(cut -d' ' -f1 /proc/loadavg)"
echo
t_ad4=$(median "$work/ours_ad4" 1)
m_ad4=$(median "$work/ours_ad4" 2)
printf '%-40s %8s %10s %8s %8s %s\n' task "time s" "peak MB" "x time" "x mem" goal
row() { printf '%-40s %8.3f %10.1f %8s %8s %s\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN{print k / 1024}')" "$4" "$5" "$6"; }
if [ "$have_ffmpeg" = 1 ]; then
    t_ff=$(median "$work/ffmpeg" 1)
    m_ff=$(median "$work/ffmpeg" 2)
    row "ffmpeg -c:a adpcm_ima_wav (peer)" "$t_ff" "$m_ff" 1.00 1.00 ""
    row "ad4enc (AD4 with gain filter)" "$t_ad4" "$m_ad4" "$(ratio "$t_ad4" "$t_ff")" "$(ratio "$m_ad4" "$m_ff")" \
        "time <= 0.50, memory <= 1.00 of ffmpeg"
else
    row "ad4enc (AD4 with gain filter)" "$t_ad4" "$m_ad4" - - ""
fi
for f in $formats; do
    [ "$f" = ad4 ] && continue
    t=$(median "$work/ours_$f" 1)
    row "ad4enc -f $f" "$t" "$(median "$work/ours_$f" 2)" "$(ratio "$t" "$t_ad4")" - "time <= 1.50 of ad4"
done

if [ -x "$projectbench" ]; then
    echo
    echo "project file ($projectbench, medians of $runs repetitions):"
    "$projectbench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
        --benchmark_filter='Load|SaveAndLoad' 2>/dev/null |
        awk '/_median/ {printf "  %-36s %8s %s\n", $1, $2, $3} /BigO/ {printf "  %-36s %s %s\n", $1, $2, $3}'
    echo "  goal: save and load together under 50 ms; load growing linearly (BigO N)"
fi

if [ -x "$addsectionbench" ]; then
    echo
    echo "in the program ($addsectionbench, medians of $runs repetitions):"
    for _ in $(seq "$runs"); do
        measure sox_15625 sox "$work/in.wav" -r 15625 "$work/sox15625.wav"
    done
    sync
    KL63_BENCH_WAV="$work/in.wav" "$addsectionbench" --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=true 2>/dev/null |
        awk '/_median/ {print $1, $2}' >"$work/inprogram"
    t_add=$(awk '/BM_AddSection/ {printf "%.3f", $2 / 1000}' "$work/inprogram")
    t_enc=$(awk '/BM_EncodeSection/ {printf "%.3f", $2 / 1000}' "$work/inprogram")
    t_sox=$(median "$work/sox_15625" 1)
    printf '%-52s %8s %8s %s\n' task "time s" "x time" goal
    printf '%-52s %8.3f %8s %s\n' "sox in.wav -r 15625 out.wav (peer)" "$t_sox" 1.00 ""
    printf '%-52s %8.3f %8s %s\n' "add as a section at 15625 Hz (read, resample, size)" "$t_add" \
        "$(ratio "$t_add" "$t_sox")" "time <= 0.80 of sox"
    if [ "$have_ffmpeg" = 1 ]; then
        printf '%-52s %8.3f %8s %s\n' "encode that section in AD4" "$t_enc" "$(ratio "$t_enc" "$t_ff")" \
            "time <= 0.50 of ffmpeg"
    else
        printf '%-52s %8.3f %8s %s\n' "encode that section in AD4" "$t_enc" - ""
    fi
fi
