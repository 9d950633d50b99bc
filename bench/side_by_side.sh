#!/usr/bin/env bash
# Runs our audio path and project file as whole processes against a peer on
# the same input, several times in alternation, and prints the medians, the
# ratios and, beside each of our rows, its floor: the time to copy the input
# once (cp) plus the same encode or resample done in memory on samples read
# beforehand (bench/addsection_bench's *InMemory benchmarks). The goals:
#   - AD4 encode (bench/ad4enc: read, gain filter, encode, write) against
#     ffmpeg's IMA ADPCM encoder: at most 0.7x its time and no more peak
#     memory;
#   - every other format's whole-process encode against our AD4: within 1.5x;
#   - the clip added as a section at 15625 Hz inside the program
#     (bench/addsection_bench: read, resample with VIQA/vresm run as a
#     process the way a section runs it, size), from the 16 kHz clip and from
#     the same speech at 44.1 kHz: at most 0.8x sox's time for the same
#     conversion;
#   - that section encoded in AD4: at most 0.5x ffmpeg's time for the clip;
#   - no row more than 1.5x its floor;
#   - saving and loading the large project of bench/projectfile_bench
#     together: under 50 ms, and opening at 100, 500 and 2000 sections.
#
#   bench/side_by_side.sh [input.wav]
#
# Without an input, 11.5 minutes of speech at 16 kHz are made: a sentence
# spoken by espeak-ng, repeated, or where espeak-ng is missing a speech-like
# buzz synthesised with sox. The 44.1 kHz clip is the same speech resampled
# by sox. BUILD names the build folder (default build/Release; it must hold
# bench/ad4enc, and for their rows bench/projectfile_bench and
# bench/addsection_bench); RUNS the runs per program (default 5). Without
# ffmpeg the peer rows are skipped.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build/Release}
runs=${RUNS:-5}
ad4enc=$build/bench/ad4enc
projectbench=$build/bench/projectfile_bench
addsectionbench=$build/bench/addsection_bench
# The peers and the speech are only the benchmark's needs: installed here,
# not by ./run.sh or ./test.sh.
"$top/scripts/setup.sh" "$top/bench/packages.txt"
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
[ -x "$ad4enc" ] || { echo "missing $ad4enc: cmake --build $build --target ad4enc" >&2; exit 1; }
have_ffmpeg=1
command -v ffmpeg >/dev/null || { have_ffmpeg=0; echo "ffmpeg is not installed: its rows are skipped" >&2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

if [ $# -ge 1 ]; then
    sox -D "$1" -c 1 -b 16 -e signed-integer "$work/in.wav"
    speech="$(basename "$1")"
elif command -v espeak-ng >/dev/null; then
    espeak-ng -w "$work/sentence.wav" \
        "The quick brown fox jumps over the lazy dog, and the voice chip plays it back."
    sox -D "$work/sentence.wav" -r 16000 -c 1 -b 16 "$work/one.wav"
    reps=$(awk -v n="$(soxi -D "$work/one.wav")" 'BEGIN{ r = int(690 / n); print (r < 1 ? 0 : r - 1) }')
    sox -D "$work/one.wav" "$work/in.wav" repeat "$reps"
    speech="espeak-ng speech"
else
    sox -D -n -r 16000 -c 1 -b 16 "$work/in.wav" synth 690 sawtooth 110-180 \
        gain -6 sinc 200-3400 tremolo 3.1 100 gain -n -3
    speech="a speech-like buzz (espeak-ng is not installed)"
fi
# The same speech as most recordings come: 44.1 kHz (the guard keeps the
# conversion from clipping).
sox -D -G "$work/in.wav" -r 44100 "$work/in44.wav"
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b == "" || b == "-" || b == 0) print "-"; else printf "%.2f\n", a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == "" || b == "") print "-"; else printf "%.4f\n", a + b }'; }
# verdict RATIO LIMIT: "yes" when the ratio is at most the limit.
verdict() { awk -v r="$1" -v l="$2" 'BEGIN{ if (r == "-") print "-"; else print (r <= l) ? "yes" : "NO" }'; }
# Medians of Google Benchmark's repetitions (the one run's figure when there
# is only one), as "name seconds" lines.
gbench() {
    "$@" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only="$([ "$runs" -gt 1 ] && echo true || echo false)" \
        2>/dev/null | awk '
        /^BM_/ {
            u = $3; s = (u == "ms") ? $2 / 1e3 : (u == "us") ? $2 / 1e6 : (u == "ns") ? $2 / 1e9 : $2
            name = $1; sub(/\/real_time/, "", name)
            if (name ~ /_median$/) { sub(/_median$/, "", name); med[name] = s }
            else if (name !~ /_(mean|stddev|cv)$/) raw[name] = s
        }
        END { for (n in raw) if (!(n in med)) med[n] = raw[n]; for (n in med) printf "%s %.4f\n", n, med[n] }'
}
pick() { awk -v n="$2" '$1 == n {print $2}' "$1"; }

formats="ad4 ad5 ad6 ad8 pcm8 pcm10 pcm12"
mkdir -p "$work/out"
for _ in $(seq "$runs"); do
    measure ours_ad4 "$ad4enc" "$work/in.wav" "$work/out"
    [ "$have_ffmpeg" = 1 ] && measure ffmpeg ffmpeg -nostdin -y -v error -i "$work/in.wav" -c:a adpcm_ima_wav "$work/ff.wav"
    for f in $formats; do
        [ "$f" = ad4 ] || measure "ours_$f" "$ad4enc" -f "$f" "$work/in.wav" "$work/out"
    done
    rm -f "$work/cp.wav" "$work/cp44.wav" "$work/cpsection.wav"
    measure cp_16 cp "$work/in.wav" "$work/cp.wav"
    measure cp_44 cp "$work/in44.wav" "$work/cp44.wav"
    measure sox_16 sox "$work/in.wav" -r 15625 "$work/sox16.wav"
    measure sox_44 sox "$work/in44.wav" -r 15625 "$work/sox44.wav"
    # A file of the section's size, for the floor of its encode.
    measure cp_section cp "$work/sox16.wav" "$work/cpsection.wav"
done

# The work in memory that each row's floor adds to the copy.
if [ -x "$addsectionbench" ]; then
    KL63_BENCH_WAV="$work/in.wav" gbench "$addsectionbench" >"$work/inprogram16"
    KL63_BENCH_WAV="$work/in44.wav" gbench "$addsectionbench" --benchmark_filter='AddSection|ResampleInMemory' \
        >"$work/inprogram44"
else
    : >"$work/inprogram16"
    : >"$work/inprogram44"
fi
codec_index() { case $1 in ad4) echo 0 ;; ad5) echo 1 ;; ad6) echo 2 ;; ad8) echo 3 ;; pcm8) echo 4 ;; pcm10) echo 5 ;; pcm12) echo 6 ;; esac; }
t_cp16=$(median "$work/cp_16" 1)
t_cp44=$(median "$work/cp_44" 1)
floor_of() { # floor of format $1's whole-process encode
    local mem
    mem=$(pick "$work/inprogram16" "BM_EncodeClipInMemory/$(codec_index "$1")")
    [ -n "$mem" ] && sum "$t_cp16" "$mem" || echo -
}

printf 'input: %s; %s samples at %s Hz, %s bytes; at 44.1 kHz %s bytes; %s runs each, medians\n' "$speech" \
    "$samples" "$(soxi -r "$work/in.wav")" "$(stat -c %s "$work/in.wav")" "$(stat -c %s "$work/in44.wav")" "$runs"
printf 'machine: %s cores, %s; load average (1, 5, 15 min) %s at the start, %s after the runs\n' "$(nproc)" \
    "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "floor: cp of the input ($t_cp16 s at 16 kHz, $t_cp44 s at 44.1 kHz) plus the same work in memory"
echo
fmt='%-40s %8s %8s %7s %8s %7s  %s\n'
printf "$fmt" task "time s" "peak MB" "x peer" "floor s" "x floor" "goals (met)"
row() { # name seconds peak-KB x-peer floor goals
    printf "$fmt" "$1" "$(printf %.3f "$2")" "$(awk -v k="$3" 'BEGIN{ if (k == "-") print "-"; else printf "%.1f", k / 1024 }')" \
        "$4" "$5" "$(ratio "$2" "$5")" "$6"
}
t_ad4=$(median "$work/ours_ad4" 1)
m_ad4=$(median "$work/ours_ad4" 2)
f_ad4=$(floor_of ad4)
x_floor_ad4=$(ratio "$t_ad4" "$f_ad4")
if [ "$have_ffmpeg" = 1 ]; then
    t_ff=$(median "$work/ffmpeg" 1)
    m_ff=$(median "$work/ffmpeg" 2)
    row "ffmpeg -c:a adpcm_ima_wav (peer)" "$t_ff" "$m_ff" 1.00 - ""
    x_time=$(ratio "$t_ad4" "$t_ff")
    x_mem=$(ratio "$m_ad4" "$m_ff")
    row "ad4enc (AD4 with gain filter)" "$t_ad4" "$m_ad4" "$x_time" "$f_ad4" \
        "time <= 0.70 of ffmpeg ($(verdict "$x_time" 0.70)), memory <= 1.00 ($(verdict "$x_mem" 1.00), $x_mem), <= 1.50 of floor ($(verdict "$x_floor_ad4" 1.50))"
else
    row "ad4enc (AD4 with gain filter)" "$t_ad4" "$m_ad4" - "$f_ad4" "<= 1.50 of floor ($(verdict "$x_floor_ad4" 1.50))"
fi
for f in $formats; do
    [ "$f" = ad4 ] && continue
    t=$(median "$work/ours_$f" 1)
    x=$(ratio "$t" "$t_ad4")
    fl=$(floor_of "$f")
    row "ad4enc -f $f" "$t" "$(median "$work/ours_$f" 2)" "$x of ad4" "$fl" \
        "time <= 1.50 of ad4 ($(verdict "$x" 1.50)), <= 1.50 of floor ($(verdict "$(ratio "$t" "$fl")" 1.50))"
done

if [ -x "$addsectionbench" ]; then
    echo
    echo "in the program ($addsectionbench, medians of $runs repetitions):"
    printf "$fmt" task "time s" "" "x peer" "floor s" "x floor" "goals (met)"
    for clip in 16 44; do
        name=$([ "$clip" = 16 ] && echo "16 kHz" || echo "44.1 kHz")
        t_sox=$(median "$work/sox_$clip" 1)
        t_add=$(pick "$work/inprogram$clip" BM_AddSection)
        cp_var=t_cp$clip
        f_add=$(sum "${!cp_var}" "$(pick "$work/inprogram$clip" BM_ResampleInMemory)")
        x=$(ratio "$t_add" "$t_sox")
        xf=$(ratio "$t_add" "$f_add")
        row "sox $name clip -r 15625 (peer)" "$t_sox" - 1.00 - ""
        row "add the $name clip at 15625 Hz" "$t_add" - "$x" "$f_add" \
            "time <= 0.80 of sox ($(verdict "$x" 0.80)), <= 1.50 of floor ($(verdict "$xf" 1.50))"
    done
    t_enc=$(pick "$work/inprogram16" BM_EncodeSection)
    f_enc=$(sum "$(median "$work/cp_section" 1)" "$(pick "$work/inprogram16" BM_EncodeSectionInMemory)")
    xf=$(ratio "$t_enc" "$f_enc")
    if [ "$have_ffmpeg" = 1 ]; then
        x=$(ratio "$t_enc" "$t_ff")
        row "encode that section in AD4" "$t_enc" - "$x" "$f_enc" \
            "time <= 0.50 of ffmpeg ($(verdict "$x" 0.50)), <= 1.50 of floor ($(verdict "$xf" 1.50))"
    else
        row "encode that section in AD4" "$t_enc" - - "$f_enc" "<= 1.50 of floor ($(verdict "$xf" 1.50))"
    fi
fi

if [ -x "$projectbench" ]; then
    echo
    echo "project file ($projectbench, medians of $runs repetitions):"
    "$projectbench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
        --benchmark_filter='Load|SaveAndLoad' 2>/dev/null |
        awk '/_median/ {printf "  %-36s %8s %s\n", $1, $2, $3} /BigO/ {printf "  %-36s %s %s\n", $1, $2, $3}'
    echo "  goal: save and load together under 50 ms; load growing linearly (BigO N)"
fi
