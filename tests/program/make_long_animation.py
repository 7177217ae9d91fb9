#!/usr/bin/env python3
"""An animation of about 2 MB made with the demo pack's drawing kit (demo/tools/ansiart.py):
frames of 24 rows whose every row changes from one frame to the next (a counter and a
bar that move), the last frame saying FINAL. Far more bytes than the viewer holds at once;
its final screen is small.
Usage: make_long_animation.py OUT.ans [BYTES]"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo", "tools"))

from ansiart import BLUE, LCYAN, WHITE, YELLOW, Canvas, encode_frames  # noqa: E402

ROWS = 24


def frame(n, final=False):
    c = Canvas(ROWS)
    for y in range(ROWS):
        at = (n + 3 * y) % 60
        c.text(at, y, "frame %06d row %02d" % (n, y), fg=(LCYAN if y % 2 else YELLOW), bg=BLUE)
    if final:
        c.text(30, 12, " FINAL SCREEN ", fg=WHITE, bg=BLUE)
    return c


def main():
    out = sys.argv[1]
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 2 * 1024 * 1024
    # Each frame takes about the same bytes: measure two, then make as many as needed.
    probe, _ = encode_frames([frame(0), frame(1)])
    one, _ = encode_frames([frame(0)])
    count = max(2, (wanted - len(one)) // max(1, len(probe) - len(one)) + 2)
    frames = [frame(n) for n in range(count - 1)] + [frame(count - 1, final=True)]
    data, _ = encode_frames(frames)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
