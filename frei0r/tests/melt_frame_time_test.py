#!/usr/bin/python3
"""The frame is the time, under MLT as editors drive it: every frame, however
it is asked for, equals the straight render's frame at the same time.

- melt renders of one title: straight (one worker thread), real_time=-2 and
  -3 (one filter instance per worker thread), and a zone of the saved project
  from in=40, as Kdenlive renders a zone;
- MLT's Python binding asks a project for frames in an editor's orders: a
  click at 50 while paused then play from 0; a project reopened at 75, a click
  at 199, play from 75; random order;
- frames outside the effect, and the rows the title never reaches in frames
  inside it, keep the input's RGBA bytes;
- MLT's threads property (strips) makes the filter pass frames through.

Usage: melt_frame_time_test.py FREI0R_DIR KTHOME OUTPUT_DIR
Exit 77 (skipped) without melt, ffmpeg or MLT's Python binding (python3-mlt).
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys

WIDTH, HEIGHT, FRAMES = 320, 240, 220
FRAME_BYTES = WIDTH * HEIGHT * 4
FILTER = ["-filter", "frei0r.zask6", "text=MLT\\pTIME", "start=0.4", "length=5",
          "settings=inDuration:20 outDuration:20"]
EFFECT = range(10, 135)  # start 0.4 s and length 5 s at 25 frames per second
PROFILE = """description=320x240 25p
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
"""

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


def md5s(data):
    return [hashlib.md5(data[k:k + FRAME_BYTES]).hexdigest() for k in range(0, len(data), FRAME_BYTES)]


def melt(out, args, *consumer_args):
    target = os.path.join(out, "melt.rgba")
    command = ["melt", "-silent", "-profile", os.path.join(out, "profile")] + args + [
        "-consumer", "avformat:" + target, "f=rawvideo", "pix_fmt=rgba", "mlt_image_format=rgba"] + list(consumer_args)
    # melt now and then starts without playing anything (exit 0, no frames,
    # with or without our filter, on a loaded machine): such a run is tried
    # again, twice at most.
    for attempt in range(3):
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit("melt failed: " + " ".join(command) + "\n" + result.stderr)
        data = b""
        if os.path.exists(target):
            with open(target, "rb") as f:
                data = f.read()
            os.remove(target)
        if data:
            break
    return data, result.stderr


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    filters, kthome, out = sys.argv[1:]
    for program in ("melt", "ffmpeg"):
        if shutil.which(program) is None:
            skip("no " + program)
    try:
        import mlt7 as mlt
    except ImportError:
        skip("no MLT Python binding (python3-mlt)")
    os.makedirs(out, exist_ok=True)
    os.environ["FREI0R_PATH"] = filters
    os.environ["KTHOME"] = kthome
    with open(os.path.join(out, "profile"), "w") as f:
        f.write(PROFILE)
    clip = os.path.join(out, "input.y4m")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT), "-frames:v", str(FRAMES),
                    "-pix_fmt", "yuv420p", "-y", clip], check=True)
    source = [clip, "out=%d" % (FRAMES - 1)]

    plain, _ = melt(out, source, "real_time=-1")
    straight_data, _ = melt(out, source + FILTER, "real_time=-1")
    straight = md5s(straight_data)
    check(len(straight) == FRAMES, "the straight render has %d frames, not %d" % (len(straight), FRAMES))
    titled = 0
    for k in range(len(straight)):
        a = straight_data[k * FRAME_BYTES:(k + 1) * FRAME_BYTES]
        b = plain[k * FRAME_BYTES:(k + 1) * FRAME_BYTES]
        if k not in EFFECT:
            check(a == b, "frame %d outside the effect is not the input" % k)
        else:
            titled += a != b
            top = WIDTH * 20 * 4  # the title stands in the middle: 20 rows it never reaches
            check(a[:top] == b[:top], "frame %d: the untouched top rows changed" % k)
    check(titled > 100, "the title shows in only %d frames" % titled)
    print("straight render: %d frames, %d with the title" % (len(straight), titled))

    for threads in (2, 3):
        data, _ = melt(out, source + FILTER, "real_time=-%d" % threads)
        got = md5s(data)
        bad = [k for k in range(min(len(got), len(straight))) if got[k] != straight[k]]
        check(len(got) == FRAMES and not bad, "real_time=-%d: frames %s differ" % (threads, bad[:10]))
        print("real_time=-%d: %d frames, %d differ" % (threads, len(got), len(bad)))

    # A project, as an editor saves it, and a zone of it from in=40.
    project = os.path.join(out, "project.mlt")
    subprocess.run(["melt", "-silent", "-profile", os.path.join(out, "profile")] + source + FILTER +
                   ["-consumer", "xml:" + project], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    data, _ = melt(out, [project, "in=40", "out=150"], "real_time=-2")
    zone = md5s(data)
    bad = [40 + j for j in range(len(zone)) if zone[j] != straight[40 + j]]
    check(len(zone) == 111 and not bad, "zone from 40: frames %s differ" % bad[:10])
    print("zone 40 to 150: %d frames, %d differ" % (len(zone), len(bad)))

    # Frames asked in an editor's orders, through MLT's own API.
    mlt.Factory.init()
    profile = mlt.Profile(os.path.join(out, "profile"))
    rng = random.Random(17)
    orders = {
        "0, 50, then 0 to 99": [0, 50] + list(range(0, 100)),
        "75, 199, then 75 to 130": [75, 199] + list(range(75, 131)),
        "random": rng.sample(range(FRAMES), 80),
    }
    for name, order in orders.items():
        producer = mlt.Producer(profile, project)
        bad = []
        for k in order:
            producer.seek(k)
            frame = producer.get_frame()
            image = frame.get_image(mlt.mlt_image_rgba, WIDTH, HEIGHT)
            if hashlib.md5(bytes(image)).hexdigest() != straight[k]:
                bad.append(k)
        check(not bad, "order %s: frames %s differ" % (name, bad[:10]))
        print("order %s: %d requests, %d differ" % (name, len(order), len(bad)))
        del producer

    # Strips (MLT's threads property): said once, and the frames pass through.
    data, errors = melt(out, source[:1] + ["out=40"] + FILTER + ["threads=2"], "real_time=-1")
    check(data == plain[:41 * FRAME_BYTES], "with threads=2 the frames do not pass through")
    check(errors.count("cut into strips") == 1, "with threads=2 the filter did not say so once: " + errors)
    print("threads=2: frames passed through")

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("every frame equals the straight render's frame at its time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
