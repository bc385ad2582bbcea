#!/usr/bin/env bash
# Shotcut with the installed package, on a virtual screen: opens a clip, looks
# for "zask" in the filter list, adds "Zask 4 title", types a two-line title
# into its panel and saves the project (screenshots of the list and of both
# halves of the panel). Then the saved project is exported as Shotcut's export
# jobs do, with melt, and the title must be on the frames of the effect.
# Exit 77 when Shotcut or the tools for a virtual screen are missing.
# Usage: packaging/check_shotcut.sh OUTPUT_DIR
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in shotcut melt ffmpeg xvfb-run xdotool import python3; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
done
panel=/usr/share/shotcut/qml/filters/zask4
[ -f "$panel/ui.qml" ] || { echo "FAILED: $panel/ui.qml is not installed"; exit 1; }
rm -rf "$out"
mkdir -p "$out/home"
export HOME=$out/home
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=25 -t 6 -pix_fmt yuv420p -y "$out/clip.mp4"

cat >"$out/gui.sh" <<GUI
#!/usr/bin/env bash
set -u
export TMPDIR=\$(mktemp -d /tmp/zask-shotcut.XXXXXX)
trap 'rm -rf "\$TMPDIR"' EXIT
shotcut "$out/clip.mp4" >"$out/shotcut.log" 2>&1 &
shotcut=\$!
# Windows come and go while the program starts: ask again until its own is there.
window=
for attempt in \$(seq 120); do
    window=\$(xdotool search --name "Untitled - Shotcut" 2>/dev/null | head -1)
    [ -n "\$window" ] && break
    sleep 1
done
[ -n "\$window" ] || { echo "FAILED: Shotcut shows no window"; kill -9 "\$shotcut"; exit 1; }
sleep 5
xdotool windowmove "\$window" 0 0 windowsize "\$window" 1600 1000
sleep 3
xdotool mousemove 103 708 click 1          # the Filters tab
sleep 1
xdotool mousemove 21 289 click 1           # + (add a filter)
sleep 2
xdotool type --delay 50 zask
sleep 2
import -window root "$out/shotcut-filter-list.png"
xdotool mousemove 94 296 click 1           # Zask 4 title, the fourth entry
sleep 3
xdotool mousemove 380 360 click 1          # the title text
xdotool key ctrl+a
xdotool type --delay 50 HELLO
xdotool key Return
xdotool type --delay 50 SHOTCUT
sleep 1
xdotool mousemove 1500 900
import -window root "$out/shotcut-panel.png"
xdotool mousemove 601 370 mousedown 1 mousemove 601 500 mousemove 601 690 mouseup 1
sleep 1
xdotool mousemove 1500 900
import -window root "$out/shotcut-panel-end.png"
xdotool key ctrl+s
sleep 2
xdotool type --delay 20 "$out/project.mlt"
xdotool key Return
sleep 3
kill -9 "\$shotcut" 2>/dev/null
exit 0
GUI
chmod +x "$out/gui.sh"
xvfb-run -a -s "-screen 0 1600x1000x24" "$out/gui.sh" || exit 1
grep -q 'reading filter metadata "zask4" "meta.qml"' "$out/shotcut.log" ||
    { echo "FAILED: Shotcut did not read the Zask 4 panel"; exit 1; }
[ -s "$out/project.mlt" ] || { echo "FAILED: Shotcut saved no project"; exit 1; }
grep -q '<property name="mlt_service">frei0r.zask4</property>' "$out/project.mlt" ||
    { echo "FAILED: the saved project holds no Zask 4 filter"; exit 1; }
python3 - "$out/project.mlt" <<'PY' || exit 1
import sys
import xml.etree.ElementTree as ET
for f in ET.parse(sys.argv[1]).getroot().iter("filter"):
    props = {p.get("name"): (p.text or "") for p in f.iter("property")}
    if props.get("mlt_service") == "frei0r.zask4":
        if props.get("0") != "HELLO\nSHOTCUT":
            sys.exit(f"FAILED: the title is {props.get('0')!r}")
        missing = [k for k in ("1", "2", "5", "9", "23", "28") if k not in props]
        if missing:
            sys.exit(f"FAILED: the panel set no value for {missing}")
        sys.exit(0)
sys.exit("FAILED: no Zask 4 filter")
PY

# Export as Shotcut's jobs do (melt on the project), with the effect and with
# it moved after the clip's end, losslessly.
export_project() {
    melt -silent "$1" -consumer "avformat:$2" f=matroska vcodec=ffv1 an=1 real_time=-1 >"$out/melt.log" 2>&1 ||
        { cat "$out/melt.log"; return 1; }
}
sed 's|<property name="2">0</property>|<property name="2">100</property>|' "$out/project.mlt" >"$out/plain.mlt"
export_project "$out/project.mlt" "$out/title.mkv"
export_project "$out/plain.mlt" "$out/plain.mkv"
# The effect runs from the clip's start for 5 s; the letters stand from about
# frame 40 until the out animation.
python3 "$here/frame_difference.py" "$out/title.mkv" "$out/plain.mkv" --title 40 70 --clean 126 149 \
    >"$out/frames.txt" || { cat "$out/frames.txt"; exit 1; }
ffmpeg -nostdin -v error -i "$out/title.mkv" -vf "select=eq(n\,60)" -frames:v 1 -y "$out/export-frame60.png"
echo "Shotcut offers Zask 4, its panel sets the title, the project exports it; screenshots in $out"
