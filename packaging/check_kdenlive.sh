#!/usr/bin/env bash
# Kdenlive with the installed package: builds a project with a clip carrying
# the Zask 4 effect (every parameter at the default of the installed effect
# description, the title and the timing set), renders it with kdenlive_render
# and checks that the title is on the frames of the effect and nowhere else;
# then opens it in Kdenlive on a virtual screen, finds "Zask 4 title" in the
# effect list, opens the effect's panel and takes screenshots of both.
# Exit 77 when Kdenlive or the tools for a virtual screen are missing.
# Usage: packaging/check_kdenlive.sh OUTPUT_DIR
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in kdenlive kdenlive_render melt ffmpeg xvfb-run xdotool import dbus-run-session python3; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
done
effects=/usr/share/kdenlive/effects
[ -f "$effects/frei0r_zask4.xml" ] || { echo "FAILED: $effects/frei0r_zask4.xml is not installed"; exit 1; }
rm -rf "$out"
mkdir -p "$out/home" "$out/render-home"
export HOME=$out/home QT_QPA_PLATFORM=offscreen

ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=25 -t 6 -pix_fmt yuv420p -y "$out/clip.mp4"

# The project as Kdenlive 22.12 writes one: the parameters the description
# lists, at its defaults, then ours.
python3 - "$effects/frei0r_zask4.xml" "$out/clip.mp4" "$out/project.kdenlive" <<'PY'
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape
description, clip, project = sys.argv[1:]
values = {}
for p in ET.parse(description).getroot().iter("parameter"):
    default = p.get("default", "")
    if p.get("type") == "color" and default.startswith("0x"):
        default = "#" + default[2:8]
    values[p.get("name")] = default
values.update({"0": "KDENLIVE", "1": "5", "2": "0.5", "28": "25", "29": "25"})
props = "".join(f'     <property name="{k}">{escape(v)}</property>\n' for k, v in values.items())
frames = 150
last = frames - 1
producer = lambda ident, extra: f''' <producer id="{ident}" in="0" out="{last}">
  <property name="length">{frames}</property>
  <property name="eof">pause</property>
  <property name="resource">{clip}</property>
  <property name="mlt_service">avformat-novalidate</property>
  <property name="kdenlive:id">2</property>
{extra} </producer>
'''
open(project, "w").write(f'''<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" producer="main_bin" version="7.12.0">
 <profile description="HD 720p 25 fps" width="1280" height="720" progressive="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" frame_rate_num="25" frame_rate_den="1" colorspace="709"/>
{producer("producer0", '  <property name="kdenlive:folderid">-1</property>' + chr(10))} <playlist id="main_bin">
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="kdenlive:docproperties.kdenliveversion">22.12.3</property>
  <property name="kdenlive:docproperties.profile">atsc_720p_25</property>
  <property name="xml_retain">1</property>
  <entry producer="producer0" in="0" out="{last}"/>
 </playlist>
 <producer id="black_track" in="0" out="{last}">
  <property name="length">2147483647</property>
  <property name="eof">continue</property>
  <property name="resource">black</property>
  <property name="mlt_service">color</property>
  <property name="set.test_audio">0</property>
 </producer>
{producer("producer1", "")} <playlist id="playlist0">
  <entry producer="producer1" in="0" out="{last}">
   <property name="kdenlive:id">2</property>
   <filter id="filter0">
     <property name="mlt_service">frei0r.zask4</property>
     <property name="kdenlive_id">frei0r.zask4</property>
{props}   </filter>
  </entry>
 </playlist>
 <playlist id="playlist1"/>
 <tractor id="tractor0" in="0" out="{last}">
  <property name="kdenlive:trackheight">67</property>
  <track hide="audio" producer="playlist0"/>
  <track hide="audio" producer="playlist1"/>
 </tractor>
 <tractor id="tractor1" global_feed="1" in="0" out="{last}">
  <track producer="black_track"/>
  <track producer="tractor0"/>
 </tractor>
</mlt>
''')
PY

# kdenlive_render takes the project with a consumer, as Kdenlive's render
# dialog writes it; lossless, so that frames outside the effect compare equal.
render() {
    sed "s|^</mlt>| <consumer mlt_service=\"avformat\" target=\"$2\" f=\"matroska\" vcodec=\"ffv1\" an=\"1\" real_time=\"-1\"/>\n</mlt>|" \
        "$1" >"$1.render.mlt"
    # Settings of its own, apart from the GUI run's fresh ones.
    HOME=$out/render-home kdenlive_render /usr/bin/melt "$1.render.mlt" "$2" >"$out/render.log" 2>&1 ||
        { cat "$out/render.log"; return 1; }
    [ -s "$2" ] || { cat "$out/render.log"; echo "FAILED: kdenlive_render wrote nothing"; return 1; }
}
# The same project with the effect starting after the clip's end: the filter
# still converts every frame, but draws nothing.
sed 's|<property name="2">0.5</property>|<property name="2">100</property>|' "$out/project.kdenlive" >"$out/plain.kdenlive"
render "$out/project.kdenlive" "$out/title.mkv"
render "$out/plain.kdenlive" "$out/plain.mkv"
# The effect runs from 0.5 s (frame 13) for 5 s; the letters stand from about
# frame 45 until the out animation.
python3 "$here/frame_difference.py" "$out/title.mkv" "$out/plain.mkv" --clean 0 11 --title 45 100 --clean 139 149 \
    >"$out/frames.txt" || { cat "$out/frames.txt"; exit 1; }
ffmpeg -nostdin -v error -i "$out/title.mkv" -vf "select=eq(n\,70),scale=640:-1" -frames:v 1 -y "$out/render-frame70.png"
echo "kdenlive_render: the title is on frames 45 to 100 and nowhere before frame 12 or after 138"

# The GUI: the effect list and the effect's panel.
cat >"$out/gui.sh" <<GUI
#!/usr/bin/env bash
set -u
unset QT_QPA_PLATFORM
# Kdenlive keeps a lock file in the temporary folder while it runs and takes
# one left behind for a crash: a folder of its own keeps other runs out (a
# short path: KIO puts its sockets there too).
export TMPDIR=\$(mktemp -d /tmp/zask-kdenlive.XXXXXX)
trap 'rm -rf "\$TMPDIR"' EXIT
dbus-run-session -- kdenlive "$out/project.kdenlive" >"$out/kdenlive.log" 2>&1 &
session=\$!
# Windows come and go while the program starts: ask again until its own is there.
window=
# Should Kdenlive still ask whether to reset its settings after a run it takes
# for a crash, the answer is Continue (Alt+O).
for attempt in \$(seq 120); do
    window=\$(xdotool search --name "project / " 2>/dev/null | head -1)
    [ -n "\$window" ] && break
    question=\$(xdotool search --name "^Question" 2>/dev/null | head -1)
    if [ -n "\$question" ]; then
        import -window root "$out/kdenlive-question.png"
        xdotool windowactivate --sync "\$question" 2>/dev/null; xdotool key --window "\$question" alt+o
    fi
    sleep 1
done
if [ -z "\$window" ]; then
    import -window root "$out/kdenlive-failed.png"
    echo "FAILED: Kdenlive shows no project window (see $out/kdenlive-failed.png)"
    kill -9 \$(pgrep -P "\$session") "\$session"
    exit 1
fi
sleep 5
xdotool windowmove "\$window" 0 0 windowsize "\$window" 1600 1000
sleep 3
xdotool mousemove 213 392 click 1          # the Effects tab
sleep 1
xdotool mousemove 219 77 click 1           # its search field
xdotool type --delay 50 zask
sleep 2
import -window root "$out/kdenlive-effect-list.png"
xdotool mousemove 205 570 click 1          # the clip in the timeline
sleep 1
xdotool mousemove 1362 952 click 1         # the Effect/Composition stack
sleep 3
import -window root "$out/kdenlive-panel.png"
xdotool key ctrl+q
for attempt in \$(seq 15); do
    kill -0 "\$session" 2>/dev/null || exit 0
    sleep 1
done
kill -9 \$(pgrep -P "\$session") "\$session" 2>/dev/null
exit 0
GUI
chmod +x "$out/gui.sh"
xvfb-run -a -s "-screen 0 1600x1000x24" "$out/gui.sh" || exit 1
count=$(grep -c '<parameter ' "$effects/frei0r_zask4.xml")
grep -q "XML parsing of  \"frei0r.zask4\" . found $count parameters" "$out/kdenlive.log" ||
    { echo "FAILED: Kdenlive did not read the $count parameters of the Zask 4 description"; exit 1; }
if grep -q 'plugin not available: "frei0r.zask' "$out/kdenlive.log"; then
    echo "FAILED: Kdenlive finds no frei0r.zask filter"; exit 1
fi
grep -q "Unknown type" "$out/kdenlive.log" && { echo "FAILED: Kdenlive met a parameter type it does not know"; exit 1; }
[ -s "$out/kdenlive-effect-list.png" ] && [ -s "$out/kdenlive-panel.png" ] || { echo "FAILED: no screenshots"; exit 1; }
echo "Kdenlive reads the Zask 4 description ($count parameters); screenshots in $out"
