#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it system-wide, and
# uses it as a user would, with none of FREI0R_PATH, ZASK_OPERATOR_DIR or
# KTHOME set: zask renders a title; ffmpeg's frei0r filter and melt find the
# installed filter and render the same frames as the build tree's filter; melt
# describes the filter from its metadata and still lists the standard frei0r
# effects; then Kdenlive and Shotcut check their panels (packaging/check_*.sh,
# skipped when the program is missing). The package is removed again at the
# end, so that no installed filter is left for the build tree's tests (those
# set FREI0R_PATH to the build tree, which ffmpeg searches first and which
# replaces MLT's own list).
# Usage: packaging/test_package.sh BUILD_DIR   (as root or with sudo)
set -euo pipefail
build=$(cd "${1:?usage: test_package.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$build/test-output/package
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)

if dpkg-query -W -f='${Status}' zask 2>/dev/null | grep -q "install ok installed"; then
    echo "FAILED: a zask package is installed already; remove it first (dpkg -r zask)"
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && rm -f zask_*.deb && cpack -G DEB >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$build"/zask_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libfreetype6 || { echo "FAILED: the package names no Depends"; exit 1; }

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$out/install.log" 2>&1 ||
    { cat "$out/install.log"; exit 1; }
trap '"${sudo[@]}" dpkg -r zask >"$out/remove.log" 2>&1 || cat "$out/remove.log"' EXIT

prefix=/usr
status=0
fail() { echo "FAILED: $*"; status=1; }

# Everything below runs as a new user would: a fresh HOME, no variables of ours.
export HOME=$out/home
mkdir -p "$HOME"
unset FREI0R_PATH ZASK_OPERATOR_DIR KTHOME

# 1. zask from the package: the same bytes as the build tree's program.
[ "$(command -v zask)" = "$prefix/bin/zask" ] || fail "zask is not on PATH as $prefix/bin/zask"
zask render --text 'HELLO\nPACKAGE' --size 320x240 --duration 2 --output "$out/installed.y4m" >"$out/zask.log" 2>&1 ||
    { cat "$out/zask.log"; fail "the installed zask does not render"; }
KTHOME=$build/kthome "$build/bin/zask" render --text 'HELLO\nPACKAGE' --size 320x240 --duration 2 \
    --output "$out/built.y4m" >>"$out/zask.log" 2>&1
KTHOME=$build/kthome "$build/bin/zask" render --text ' ' --size 320x240 --duration 2 \
    --output "$out/blank.y4m" >>"$out/zask.log" 2>&1
cmp -s "$out/installed.y4m" "$out/built.y4m" || fail "the installed zask renders other frames than the build's"
cmp -s "$out/installed.y4m" "$out/blank.y4m" && fail "the installed zask renders no title"

# 2. ffmpeg finds the installed filter in $prefix/lib/frei0r-1.
ffmpeg_run() {
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 \
        -vf "$1" -f rawvideo -pix_fmt rgba -y "$2"
}
ffmpeg_run 'frei0r=filter_name=zask4:filter_params=FFMPEG|1.2|0.2' "$out/ffmpeg-installed.rgba" ||
    fail "ffmpeg cannot run the installed filter"
FREI0R_PATH=$build/frei0r KTHOME=$build/kthome \
    ffmpeg_run 'frei0r=filter_name=zask4:filter_params=FFMPEG|1.2|0.2' "$out/ffmpeg-built.rgba"
ffmpeg_run 'null' "$out/ffmpeg-plain.rgba"
cmp -s "$out/ffmpeg-installed.rgba" "$out/ffmpeg-built.rgba" || fail "ffmpeg: installed and built filters differ"
cmp -s "$out/ffmpeg-installed.rgba" "$out/ffmpeg-plain.rgba" && fail "ffmpeg: no title in the frames"
ffmpeg_run 'frei0r=filter_name=glow:filter_params=0.5' "$out/ffmpeg-glow.rgba" ||
    fail "ffmpeg no longer finds the standard frei0r effect glow"

# 3. melt finds it too, with the same frames, and its metadata.
if command -v melt >/dev/null; then
    printf '%s\n' 'description=320x240 25p' frame_rate_num=25 frame_rate_den=1 width=320 height=240 progressive=1 \
        sample_aspect_num=1 sample_aspect_den=1 display_aspect_num=4 display_aspect_den=3 colorspace=601 >"$out/profile"
    melt_run() {
        local output=$1
        shift
        melt -silent -profile "$out/profile" color:0x2040c0ff out=39 "$@" \
            -consumer "avformat:$output" f=rawvideo pix_fmt=rgba mlt_image_format=rgba real_time=0 \
            2>"$out/melt.log" || { cat "$out/melt.log"; return 1; }
    }
    melt_run "$out/melt-installed.rgba" -filter frei0r.zask4 0=MELT 1=1.2 2=0.2 || fail "melt cannot run the filter"
    FREI0R_PATH=$build/frei0r KTHOME=$build/kthome \
        melt_run "$out/melt-built.rgba" -filter frei0r.zask4 0=MELT 1=1.2 2=0.2
    melt_run "$out/melt-plain.rgba"
    cmp -s "$out/melt-installed.rgba" "$out/melt-built.rgba" || fail "melt: installed and built filters differ"
    cmp -s "$out/melt-installed.rgba" "$out/melt-plain.rgba" && fail "melt: no title in the frames"

    melt -query "filter=frei0r.zask4" >"$out/query.txt" 2>&1
    for expected in 'title: Zask 4 title' 'title: Length' 'maximum: 3600' 'unit: seconds' 'widget: textarea' \
        'title: In animation' 'title: Light position'; do
        grep -q "$expected" "$out/query.txt" || fail "melt -query filter=frei0r.zask4 lacks '$expected'"
    done
    melt -query filters >"$out/filters.txt" 2>&1
    ours=$(grep -c 'frei0r\.zask[1-6]$' "$out/filters.txt" || true)
    all=$(grep -c 'frei0r\.' "$out/filters.txt" || true)
    [ "$ours" -eq 6 ] || fail "melt lists $ours of the six filters"
    [ "$all" -gt 50 ] || fail "melt lists only $all frei0r filters: the standard ones are hidden"
    grep -q 'frei0r\.glow$' "$out/filters.txt" || fail "melt no longer lists frei0r.glow"
    echo "melt lists $all frei0r filters, the six of Zask among them"
else
    echo "SKIPPED: melt checks (no melt)"
fi

# 4. The editors themselves (exit 77 when missing).
for check in check_kdenlive.sh check_shotcut.sh; do
    set +e
    "$here/$check" "$out/${check%.sh}"
    result=$?
    set -e
    case $result in
        0) ;;
        77) echo "SKIPPED: $check" ;;
        *) fail "$check" ;;
    esac
done

[ $status -eq 0 ] && echo "the installed package renders with zask, ffmpeg and melt without any variable set"
exit $status
