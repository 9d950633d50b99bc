#!/usr/bin/env bash
# The Writer page by hand, under a virtual X server: the customer edition
# starts with one simulated writer, the Writer tab is clicked, a ROM file's
# path is typed and Download is clicked; pictures are taken before and after
# the download, and the simulated writer's flash file is compared with the
# ROM file. Everything runs in private folders.
#   BUILD=build/Release tools/screenshots/writerpage.sh [output-folder]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD:-$top/build/Release}
out=$(realpath -m "${1:-$top/docs}")
mkdir -p "$out"
cmake --build "$build" -j3 --target kl63_app_files >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/registry" "$work/runtime"
chmod 700 "$work/runtime"
cp -r "$build/app" "$work/app"
head -c 32768 /dev/urandom >"$work/demo.rom"
echo "corvex_v2_0001 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13 | $work/writer0.flash" >"$work/devices.txt"

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -u
export QT_QPA_PLATFORM=xcb KL63_REGISTRY_ROOT="$work/registry" XDG_RUNTIME_DIR="$work/runtime"
export KL63_SIUSB_DEVICES="$work/devices.txt"
"$work/app/kL63WCompiler" >/dev/null 2>&1 &
pid=\$!
for i in \$(seq 1 100); do
  [ -n "\$(xdotool search --onlyvisible --pid \$pid 2>/dev/null)" ] && break
  sleep 0.2
done
sleep 2
xdotool mousemove 132 16 click 1          # the "Writer" tab
sleep 0.5
xdotool mousemove 400 60 click 1          # the ROM path field
xdotool type --delay 5 "$work/demo.rom"
sleep 1
import -window root -crop 1025x677+0+0 "$out/writerpage-detected.png"
xdotool mousemove 962 93 click 1          # Download
for i in \$(seq 1 150); do
  sleep 0.2
  [ "\$(xdotool search --onlyvisible --pid \$pid 2>/dev/null | wc -l)" -ge 2 ] && [ -s "$work/writer0.flash" ] && break
done
sleep 1
import -window root -crop 1025x677+0+0 "$out/writerpage-downloaded.png"
kill \$pid
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh"
cmp "$work/demo.rom" "$work/writer0.flash" && echo "the simulated writer's flash holds the ROM"
echo "$out/writerpage-detected.png"
echo "$out/writerpage-downloaded.png"
