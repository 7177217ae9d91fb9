#!/usr/bin/env python3
"""Draws the animations made of frames over frames: the demo pack's BOUNCE.ANS (a ball
bouncing in a frame under a scroller, 240 frames) and the tests' small arrival.ans (the
same kinds of moves and clears in 40 frames, and a clear of the whole page; its first
byte is a glyph that shows, so that a test sees the first frame it arrives in). The outputs
are committed; the build only packs them.
Run: python3 demo/tools/make_animations.py"""

import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from ansiart import (  # noqa: E402
    BLACK, BLUE, CYAN, DARKGREY, GREY, LCYAN, LMAGENTA, LRED, MAGENTA, WHITE, YELLOW,
    LOWER_HALF, UPPER_HALF, FULL, WIDTH, Canvas, check_frames, encode_frames)

ROWS = 24


def scene(rng):
    """The still part: a double frame with a title, stars inside it."""
    c = Canvas(ROWS)
    c.box(2, 1, 77, 19, "double", fg=LCYAN, bg=BLACK)
    c.center(1, " V E L T R I X   B O U N C E ", fg=YELLOW, bg=BLUE)
    for _ in range(40):
        x, y = rng.randint(3, 76), rng.randint(2, 18)
        c.put(x, y, rng.choice((0xFA, 0xF9, ord("."))), rng.choice((DARKGREY, GREY)), BLACK)
    return c


def copy(canvas):
    c = Canvas(canvas.height)
    for y in range(canvas.height):
        for x in range(WIDTH):
            cell, src = c.cells[y][x], canvas.cells[y][x]
            cell.ch, cell.fg, cell.bg = src.ch, src.fg, src.bg
    return c


def ball(c, px, py, colour):
    """A ball of 4 x 4 half-cell pixels with its top-left pixel at (px, py): half blocks,
    so that it moves by half rows."""
    pixels = {(px + dx, py + dy) for dx in range(4) for dy in range(4)
              if not (dx in (0, 3) and dy in (0, 3))}
    for cx in range(px, px + 4):
        for cy in range(py // 2, (py + 3) // 2 + 1):
            top, bottom = (cx, 2 * cy) in pixels, (cx, 2 * cy + 1) in pixels
            if top and bottom:
                c.put(cx, cy, FULL, colour, BLACK)
            elif top:
                c.put(cx, cy, UPPER_HALF, colour, BLACK)
            elif bottom:
                c.put(cx, cy, LOWER_HALF, colour, BLACK)


def scroller(c, y, text, offset, colours):
    """`text` moving left through row y one column a frame, each letter in a colour of its
    own; the row ends where the text does (the rest of the row black)."""
    for x in range(WIDTH):
        i = x + offset - WIDTH
        if 0 <= i < len(text) and text[i] != " ":
            c.put(x, y, text[i], colours[i % len(colours)], BLACK)
        else:
            c.put(x, y, 0x20, GREY, BLACK)


def bounce_frames(count, message, seed, wipe_every=0, label=None):
    rng = random.Random(seed)
    still = scene(rng)
    if label:
        # Light grey on black at the first cell: the first byte is a glyph that shows.
        still.text(0, 0, label, GREY, BLACK)
    frames = []
    x, y, vx, vy = 10.0, 6.0, 1.3, 0.0
    colours = (LRED, YELLOW, LCYAN, LMAGENTA, WHITE)
    for n in range(count):
        c = copy(still)
        # Gravity in half rows a frame; the floor is the frame's bottom edge.
        vy += 0.35
        x, y = x + vx, y + vy
        if x < 3 or x > 72:
            vx = -vx
            x = max(3, min(72, x))
        # Inside the frame: half rows 4 to 37, the ball four of them tall.
        if y > 34:
            y, vy = 34, -abs(vy) * 0.97
            if abs(vy) < 2.5:
                vy = -5.0
        if y < 4:
            y, vy = 4, abs(vy)
        ball(c, int(x), int(y), colours[(n // 20) % len(colours)])
        scroller(c, 21, message, n % (len(message) + WIDTH), (CYAN, LCYAN, WHITE, LCYAN))
        # The count of frames, right-aligned as the status lines of the time were.
        label = f"frame {n + 1:3d}/{count}"
        c.text(WIDTH - len(label) - 1, 23, label, MAGENTA if n % 2 else LMAGENTA, BLACK)
        frames.append(c)
        if wipe_every and n % wipe_every == wipe_every - 1:
            # A row of the scroller cleared to its end mid-way, from column 30.
            for x2 in range(30, WIDTH):
                c.put(x2, 21, 0x20, GREY, BLACK)
    return frames


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    demo = os.path.join(HERE, "..", "pack")
    tests = os.path.join(HERE, "..", "..", "tests", "data", "pictures")

    frames = bounce_frames(240, "   greetings to everybody who still watches pictures arrive"
                           " at the speed of a modem ...   ", seed=30)
    data, ends = encode_frames(frames)
    check_frames(frames, data, ends, origin_y=25)
    write(os.path.join(demo, "BOUNCE.ANS"), data)
    print(f"BOUNCE.ANS: {len(frames)} frames, {len(data)} bytes")

    small = bounce_frames(40, "  arrival  ", seed=31, wipe_every=7, label="arrival")
    data, ends = encode_frames(small)
    # Then the whole page cleared and one more line drawn over it.
    data += b"\x1b[2J\x1b[1;33mafter the clear\r\n"
    write(os.path.join(tests, "arrival.ans"), data)
    print(f"arrival.ans: {len(small)} frames, {len(data)} bytes")


if __name__ == "__main__":
    main()
