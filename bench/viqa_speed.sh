#!/usr/bin/env bash
# Times the toolchain stand-in VIQA/VIQA on a large project: a host-mode
# program (H1W) whose 223 commands all play voices, with voices of one second
# each at 9375 Hz in AD4. Each run is timed from the start of the process to
# its end, which is after "Percent" = 100 was written; the best of five runs
# is printed.
#
# 100 such voices (468800 bytes) do not fit the largest body (Q7TR42K,
# 262144 bytes): that run checks the program, reads every WAV and ends with
# the compile error that says so. A second run with 50 voices fits and is
# timed through encoding and packing the ROM.
#
#   bench/viqa_speed.sh
#
# A third run times a hostile source: 20000 procedures, each with a label
# that one macro's 20000 jumps name, where a check that looks every reference
# up in a list of the labels would take its time (the same source as the
# toolchain test's "many label references"; it ends with compile errors).
#
# BUILD names the build folder (default build/Release); its program folder
# must hold VIQA/VIQA (cmake --build BUILD --target viqa).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build/Release}
viqa=$build/app/VIQA/VIQA
[ -x "$viqa" ] || { echo "missing $viqa: cmake --build $build --target viqa" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/VIQA" "$work/wav" "$work/registry"
cp "$viqa" "$work/app/VIQA/VIQA"

for voices in 100 50; do
rm -rf "$work/wav"; mkdir -p "$work/wav"
python3 - "$work" "$voices" <<'PY'
import math, struct, sys, wave
work = sys.argv[1]
voices = int(sys.argv[2])
for k in range(1, voices + 1):
    w = wave.open(f"{work}/wav/v{k:03d}.wav", "wb")
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(9375)
    f = 200 + 7 * k
    w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * f * i / 9375))) for i in range(9375)))
    w.close()
sep = "//" + "-" * 53
L = ["$Body", "    Q7TR42K", "", sep, "$option",
     "    Protocol   = H1W,MsbFirst,RisingEdge    ", "    ForcedPin  = mcu.rx:p00,o1:p01,o2:p02 ",
     "    AudioCh    = 1", "    ResetPin   = 0", "    HzFreq     = 3 Hz", "    DynaLevel  = 64",
     "    HzStart    = 0xFFFF", "    NoDebounce = 0x0000", "    PerformanceGuard = 0", "    Sink       = 0x0000",
     "    PullHigh   = 0xFFFF", "    ChipOption = 25.4h8h10h40h80h", "", sep,
     "    HwACC      = ad4,VolCtrl", "    Loudness   = 1.00", "    SleepOnPause = 1", "",
     "    OutputPin  = 0", "    ForcedPin  = ", "", "$File"]
L += [f'    "{work}/wav/v{k:03d}.wav",AD4' for k in range(1, voices + 1)]
L += ["", sep, sep, "$macro", "DoDispatch macro idx", "{", "    move    a,[idx] ; base0",
      "    cmp     a,_CONST_GroupTabSize", "    jc      @JmpGrp", "    jump    QX_FG_CmdEnd", "@JmpGrp:",
      "    move    x,a", "    jump    [_temp0]", "}", "", sep, "GroupTab macro", "{",
      "    GEH EQU (QX_FG_DefCmd>>8)", "    GEL EQU (QX_FG_DefCmd&0xff)", ""]
labels = ["GE"] + [f"Cmd{g:02X}" for g in range(1, 224)]
for table, hi in (("GROUP_HI", True), ("GROUP_LO", False)):
    L.append(f"    {table}:")
    items = [("GEH" if hi else "GEL") if l == "GE" else f"QX_FG_{l}" + (">>8" if hi else "&0xff") for l in labels]
    for r in range(0, len(items), 4):
        L.append(f"    ; cmd({r:02X}) ~ cmd({min(r + 3, len(items) - 1):02X})")
        L.append("    DB " + ", ".join(items[r:r + 4]))
    L.append("")
L += ["}", "$path", "    int bPlay = 0 ;", "    int bRepeat = 0 ;", "    int idx  = 1 ;",
      "    const GroupTabSize = 224 ;", "    const LastGroupIdx = 223 ;", "    int xi ;",
      "DoPlay()", "{", "    idx = RxData ;", "    DoPlayGroupByIdx ;", "}",
      "CheckRepeat()", "{", "    waitv ;", "    bPlay = 0 ;", "}",
      "PowerOn( )", "{", "    ", "    Vol(16) ;", "    SetAmpDrive(4/4) ;", "    LVR(1) ;", "}",
      "Sleep( )", "{", "}", "DoPlayGroupByIdx()", "{", "        DoDispatch(idx);"]
for g in range(1, 224):
    L += [f"    Cmd{g:02X}:        // # Group{g} ",
          f"           PlayW(V{(g - 1) % voices + 1},9375);                  // v.wav ",
          f"           PlayW(V{(g * 7) % voices + 1},9375);                  // v.wav ",
          "        goto CmdEnd ;", "", "    //-------------------------"]
L += ["    DefCmd:", "    CmdEnd:", "        CheckRepeat ;", "        GroupTab() ; // insert group table ", "}",
      "ProtocolHandler()", "{", "    xi = RxData ;", "    if(xi<0xe0)", "        DoPlay ;", "}", sep]
open(f"{work}/app/VIQA/QxCode.qs", "w", newline="\r\n").write("\n".join(L) + "\n")
PY

KL63_REGISTRY_ROOT=$work/registry python3 - "$work" "$voices" <<'PY'
import os, subprocess, sys, time
work = sys.argv[1]
voices = int(sys.argv[2])
exe, src = f"{work}/app/VIQA/VIQA", f"{work}/app/VIQA/QxCode.qs"
best = None
for _ in range(5):
    t = time.perf_counter()
    subprocess.run([exe, src], check=True)
    best = min(best or 1e9, time.perf_counter() - t)
err = f"{work}/app/VIQA/VIQA.err"
rom = f"{work}/app/VIQA/QxCode.rom"
result = open(err).read().strip() if os.path.exists(err) else f"ROM of {os.path.getsize(rom)} bytes"
print(f"{voices} voices x 1 s at 9375 Hz (AD4), 223 commands: best of 5 runs {best * 1000:.0f} ms; {result}")
PY
done

KL63_REGISTRY_ROOT=$work/registry python3 - "$work" <<'PY'
import subprocess, sys, time
work = sys.argv[1]
n = 20000
text = "$Body\n    Q7TR41K\n$option\n    OutputPin = 0\n$File\n$Macro\nM1 macro\n{\n"
text += "".join(f"  jmp QX_FG_L{i}\n" for i in range(n)) + "}\n$Path\n"
text += "".join(f"P{i}( )\n{{\nL{i}:\n}}\n" for i in range(n))
src = f"{work}/app/VIQA/labels.qs"
open(src, "w").write(text)
best = None
for _ in range(3):
    t = time.perf_counter()
    subprocess.run([f"{work}/app/VIQA/VIQA", src])
    best = min(best or 1e9, time.perf_counter() - t)
print(f"{n} label references in {len(text)} bytes of source: best of 3 runs {best * 1000:.0f} ms")
PY
