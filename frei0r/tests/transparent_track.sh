#!/usr/bin/env bash
# A title on a transparent track. ffmpeg runs the filter over clear frames:
# the letters come out opaque in the middle, soft at their edges, clear
# elsewhere, and equal to the host program's transparent render as PNG
# frames (whole frames, both halves at one time: the filter's progressive order). MLT (melt)
# lays the filtered clear track over a video track with cairoblend, the track
# blend of Shotcut and Kdenlive: that must be the filter applied to the video
# track directly, within the matte's bound (255 a (1 - a) + 4, at most 68; the
# same where no letter is). Exit 77 (skipped) without melt, ffmpeg, its frei0r
# filter or frei0r's cairoblend.
# Usage: transparent_track.sh FREI0R_DIR KTHOME HOST_PROGRAM OUTPUT_DIR
set -euo pipefail
filters=$(realpath "$1") kthome=$(realpath "$2") host=$(realpath "$3") out=$4
command -v melt >/dev/null || { echo "SKIPPED: no melt"; exit 77; }
command -v ffmpeg >/dev/null || { echo "SKIPPED: no ffmpeg"; exit 77; }
command -v python3 >/dev/null || { echo "SKIPPED: no python3"; exit 77; }
case $(ffmpeg -hide_banner -filters 2>/dev/null) in *' frei0r '*) ;; *) echo "SKIPPED: ffmpeg has no frei0r filter"; exit 77 ;; esac
cairoblend=/usr/lib/frei0r-1/cairoblend.so
[ -e "$cairoblend" ] || { echo "SKIPPED: no $cairoblend (frei0r-plugins)"; exit 77; }
rm -rf "$out"
mkdir -p "$out/filters"
# FREI0R_PATH is one folder for MLT here: ours and cairoblend side by side.
ln -s "$filters/zask4.so" "$out/filters/zask4.so"
ln -s "$cairoblend" "$out/filters/cairoblend.so"
export FREI0R_PATH=$out/filters KTHOME=$kthome ZASK_OPERATOR_DIR=$(dirname "$filters")/lib
size=320x240 frames=20
ffmpeg -nostdin -v error -f lavfi -i "color=black@0.0:s=$size:r=25,format=rgba" -frames $frames \
    -vf 'frei0r=filter_name=zask4:filter_params=HELLO|0.8|0|inDuration=3 outDuration=3 antialiasing=1|0|white|/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf|centre|middle|25|progressive' \
    -f rawvideo -pix_fmt rgba -y "$out/ffmpeg-clear.rgba"
"$host" render --text HELLO --size $size --duration 0.8 --set inDuration=3 --set outDuration=3 \
    --set antialiasing=1 --background transparent --output "$out/host.png" --quiet >/dev/null
ffmpeg -nostdin -v error -framerate 25 -i "$out/host-%04d.png" -f rawvideo -pix_fmt rgba -y "$out/host.rgba"
cmp "$out/ffmpeg-clear.rgba" "$out/host.rgba" || { echo "FAILED: the filter's clear frames differ from zask render --background transparent"; exit 1; }

cat > "$out/profile" <<PROFILE
description=320x240 25p
frame_rate_num=25
frame_rate_den=1
width=320
height=240
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=4
display_aspect_den=3
colorspace=601
PROFILE
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=$size:r=25" -frames $frames -c:v ffv1 -pix_fmt yuv444p -y "$out/video.mkv"
title=(text=HELLO length=0.8 'settings=inDuration:3 outDuration:3' antialiasing=1 fieldOrder=progressive)
# melt now and then starts without playing anything (exit 0, no frames; seen
# with several melt processes starting at once, with or without our filter):
# such a run is tried again, twice at most.
melt_run() {
    local output=$1
    shift
    local attempt bytes status
    for attempt in 1 2 3; do
        status=0
        timeout 120 melt -silent -profile "$out/profile" "$@" \
            -consumer "avformat:$out/$output" f=rawvideo pix_fmt=rgba mlt_image_format=rgba real_time=0 \
            </dev/null 2>"$out/melt.log" || status=$?
        # 124: the timeout ended a melt that hung the same way.
        if [ $status -ne 0 ] && [ $status -ne 124 ]; then cat "$out/melt.log"; exit 1; fi
        bytes=$(stat -c %s "$out/$output" 2>/dev/null || echo 0)
        [ "$bytes" -eq $((320 * 240 * 4 * frames)) ] && return 0
        echo "melt wrote $bytes bytes to $output (attempt $attempt)"
    done
    cat "$out/melt.log"
    echo "FAILED: melt did not write $output"
    exit 1
}
melt_run plain.rgba "$out/video.mkv" out=19
melt_run direct.rgba "$out/video.mkv" out=19 -attach frei0r.zask4 "${title[@]}"
melt_run clear.rgba color:0x00000000 out=19 -attach frei0r.zask4 "${title[@]}"
melt_run tracks.rgba "$out/video.mkv" out=19 -track color:0x00000000 out=19 -attach frei0r.zask4 "${title[@]}" \
    -transition frei0r.cairoblend a_track=0 b_track=1

python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def read(name): return open(f"{out}/{name}", "rb").read()
clear, plain, direct, tracks = read("ffmpeg-clear.rgba"), read("plain.rgba"), read("direct.rgba"), read("tracks.rgba")
matte = read("clear.rgba")
n = 320 * 240
assert len(clear) == len(plain) == len(direct) == len(tracks) == len(matte) == 20 * n * 4, ("frames", [len(x) // (4 * n) for x in (clear, plain, direct, tracks, matte)])
alphas = clear[3::4]
opaque = sum(1 for a in alphas if a == 255)
soft = sum(1 for a in alphas if 0 < a < 255)
gone = sum(1 for a in alphas if a == 0)
assert opaque > 0 and soft > 0 and gone > 10 * (opaque + soft), (opaque, soft, gone)
assert all(clear[i:i + 4] == b"\0\0\0\0" for i in range(0, len(clear), 4) if clear[i + 3] == 0), "clear pixels stay as they came"
assert matte == clear, "melt's clear track differs from ffmpeg's"
worst = 0
for p in range(0, len(direct), 4):
    d = max(abs(direct[p + k] - tracks[p + k]) for k in range(3))
    a = matte[p + 3] / 255
    bound = 255 * a * (1 - a) + 4
    if d > bound:
        sys.exit(f"FAILED: frame {p // (4 * n)} pixel {(p // 4) % n}: tracks differ from the direct filter by {d}, alpha {matte[p + 3]}")
    worst = max(worst, d)
print(f"opaque {opaque}, soft {soft}, clear {gone} pixels; the tracks against the direct filter: largest difference {worst}")
PY
