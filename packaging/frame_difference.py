#!/usr/bin/env python3
"""Which frames of two videos differ: decodes both with ffmpeg to small grey
frames and prints, per frame, the mean absolute difference of the pixels.

    frame_difference.py A B --title FIRST LAST --clean FIRST LAST ...

checks that every frame in a --title range differs visibly (a title is drawn
over it) and every frame in a --clean range does not (mean difference under
half a grey level), and exits 1 otherwise.
"""
import argparse
import subprocess
import sys

WIDTH, HEIGHT = 160, 90


def grey_frames(path):
    raw = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", f"scale={WIDTH}:{HEIGHT}",
         "-f", "rawvideo", "-pix_fmt", "gray", "-"],
        check=True, stdout=subprocess.PIPE).stdout
    size = WIDTH * HEIGHT
    return [raw[k:k + size] for k in range(0, len(raw) - size + 1, size)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--title", nargs=2, type=int, action="append", default=[])
    parser.add_argument("--clean", nargs=2, type=int, action="append", default=[])
    args = parser.parse_args()
    a, b = grey_frames(args.a), grey_frames(args.b)
    if len(a) != len(b) or not a:
        print(f"FAILED: {args.a} has {len(a)} frames, {args.b} {len(b)}")
        return 1
    diff = [sum(abs(x - y) for x, y in zip(fa, fb)) / len(fa) for fa, fb in zip(a, b)]
    ok = True
    for first, last in args.title:
        for n in range(first, last + 1):
            if n >= len(diff) or diff[n] < 2.0:
                print(f"FAILED: frame {n} holds no title (difference {diff[n] if n < len(diff) else 'none'})")
                ok = False
    for first, last in args.clean:
        for n in range(first, min(last, len(diff) - 1) + 1):
            if diff[n] >= 0.5:
                print(f"FAILED: frame {n} changed outside the effect (difference {diff[n]:.2f})")
                ok = False
    print("mean difference per frame: " + " ".join(f"{d:.1f}" for d in diff))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
