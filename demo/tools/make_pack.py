#!/usr/bin/env python3
"""Draws the demo pack's ANSI pictures into demo/pack/ (the outputs are committed; the
build only packs them). Run: python3 demo/tools/make_pack.py [OUTPUT_DIR]"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from ansiart import (  # noqa: E402
    BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY, DARKGREY, LBLUE, LGREEN, LCYAN,
    LRED, LMAGENTA, YELLOW, WHITE, FULL, LOWER_HALF, UPPER_HALF, SHADE_LIGHT, SHADE_MEDIUM,
    SHADE_DARK, PALETTE, WIDTH, Canvas, Overlay, Quantizer, check, encode, gradient, image,
    mix)
import fonts  # noqa: E402

RGB = PALETTE


def hexrgb(value):
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def stars(canvas, rng, count, rows, cols=(0, WIDTH - 1), colours=(DARKGREY, GREY, WHITE),
          glyphs=(0xFA, 0xF9, ord("."), ord("+"), ord("*"))):
    """Scatters stars over blank black cells; returns their cells (for an overlay)."""
    placed = []
    for _ in range(count):
        x, y = rng.randint(*cols), rng.randint(*rows)
        cell = canvas.cells[y][x]
        if cell.blank():
            canvas.put(x, y, rng.choice(glyphs), rng.choice(colours), BLACK)
            placed.append((x, y))
    return placed


# ---------------------------------------------------------------------------------------
# VELTRIX.ANS: the title, shown from screen row 2 (23 rows).

def logo_pixels(font, word, gap, fill, shadow=None):
    """A logo as an RGB image: the letters coloured by fill(x, y) (pixel coordinates), over
    a shadow one pixel right and one down."""
    bits = fonts.bitmap(font, word, gap)
    h, w = len(bits), len(bits[0])
    img = [[None] * (w + 1) for _ in range(h + 2)]
    if shadow is not None:
        for y in range(h):
            for x in range(w):
                if bits[y][x]:
                    img[y + 1][x + 1] = shadow
    for y in range(h):
        for x in range(w):
            if bits[y][x]:
                img[y][x] = fill(x, y)
    return img


# Chrome: bright above a dark horizon line, the bands meeting inside cells so that every
# cell is one bright and one dark colour (which half blocks show exactly).
CHROME_BANDS = [WHITE, WHITE, LCYAN, LCYAN, LCYAN, CYAN, CYAN, CYAN,
                BLUE, LBLUE, LBLUE, LBLUE, LBLUE, BLUE, BLUE, BLUE]


def title():
    rng = random.Random(7)
    c = Canvas(23)
    # A planet's rim rising at the bottom: a thin bright edge, a dark body and a glow.
    cx, cy, r = 40.0, 2 * 23 + 70.0, 80.0

    def planet(x, y):
        px, py = x + 0.5, y + 0.5
        d = math.hypot(px - cx, py - cy) - r
        if -1.2 < d <= 0:
            return RGB[LCYAN]
        if d <= -1.2:
            return mix(RGB[BLUE], RGB[BLACK], max(0.0, 1.0 - (-d - 1.2) / 9.0))
        if d < 2.0:
            return mix(RGB[BLUE], RGB[BLACK], 0.3 - d / 8.0)
        return None

    c.blit_pixels(image(WIDTH, 46, planet),
                  Quantizer([(BLUE, BLACK)], colours=[BLACK, BLUE, CYAN, LCYAN]))
    logo = logo_pixels(fonts.BIG, "VELTRIX", 2, lambda x, y: RGB[CHROME_BANDS[y]],
                       RGB[MAGENTA])
    width = len(logo[0])
    c.blit_pixels(logo, Quantizer([], colours=[BLACK, BLUE, CYAN, MAGENTA, LBLUE, LCYAN,
                                               WHITE]), (WIDTH - width) // 2, 1)
    tagline = "sixteen colours \xf9 eighty columns \xf9 one fm chip"
    x0 = (WIDTH - len(tagline)) // 2
    c.text(x0, 12, tagline, LCYAN)
    for i, ch in enumerate(tagline):
        if ch == "\xf9":
            c.put(x0 + i, 12, 0xF9, LMAGENTA)
    line = 50
    x0 = (WIDTH - line) // 2
    for i in range(line):
        t = abs(i - (line - 1) / 2) / ((line - 1) / 2)
        colour = WHITE if t < 0.15 else LMAGENTA if t < 0.45 else MAGENTA if t < 0.75 else \
            DARKGREY
        c.put(x0 + i, 13, 0xC4, colour, BLACK)
    c.center(15, "an art pack viewer", GREY)
    c.text(70, 10, "tlv!kvo", DARKGREY)
    star_cells = []
    for _ in range(60):
        x, y = rng.randint(0, WIDTH - 1), rng.randint(0, 19)
        near = any(abs(x - sx) < 3 and abs(y - sy) < 2 for sx, sy in star_cells)
        if c.cells[y][x].blank() and not near:
            glyph = rng.choice([0xFA, 0xFA, 0xFA, 0xF9, 0xF9, ord("."), ord("+")])
            colour = rng.choice([DARKGREY, DARKGREY, GREY, WHITE, LCYAN])
            c.put(x, y, glyph, colour, BLACK)
            star_cells.append((x, y))
    star_cells.sort(key=lambda p: (p[1], p[0]))
    return c, [Overlay(22, star_cells)]


# ---------------------------------------------------------------------------------------
# KVO!PANEL.ANS: the menu page. The list window (columns 7-24, rows 1-23) stays black: the
# viewer draws the list there in light magenta with a white-on-magenta bar.

LIST_LEFT, LIST_TOP, LIST_RIGHT, LIST_BOTTOM = 7, 1, 24, 23
MAGENTA_BANDS = [WHITE, WHITE, LMAGENTA, MAGENTA, MAGENTA, LBLUE, LBLUE, LBLUE, LBLUE, BLUE]


def panel():
    c = Canvas(25)
    # The spine on the left: a pillar shaded from the edge inwards, the name down it.
    spine = [(SHADE_LIGHT, MAGENTA, BLACK), (SHADE_MEDIUM, MAGENTA, BLACK),
             (SHADE_DARK, MAGENTA, BLACK), (FULL, MAGENTA, BLACK), (SHADE_DARK, MAGENTA, BLACK),
             (SHADE_LIGHT, MAGENTA, BLACK)]
    for y in range(25):
        for x, (ch, fg, bg) in enumerate(spine):
            c.put(x, y, ch, fg, bg)
    for i, letter in enumerate("VELTRIX"):
        y = 5 + 2 * i
        c.put(2, y, 0xDD, LMAGENTA, MAGENTA)
        c.put(3, y, letter, WHITE, MAGENTA)
        c.put(2, y, " ", None, MAGENTA)
    for y in (2, 20):
        c.text(1, y, "\xfe\xfe\xfe\xfe", LMAGENTA, BLACK)
    # The frame around the list window.
    c.box(LIST_LEFT - 1, LIST_TOP - 1, LIST_RIGHT + 1, LIST_BOTTOM + 1, "double", MAGENTA, BLACK)
    for y in range(LIST_TOP, LIST_BOTTOM + 1):
        c.put(LIST_LEFT - 1, y, 0xBA, LMAGENTA if 6 <= y <= 18 else MAGENTA, BLACK)
        c.put(LIST_RIGHT + 1, y, 0xBA, MAGENTA if 6 <= y <= 18 else BLUE, BLACK)
    c.text(LIST_LEFT + 2, 0, "\xb5", MAGENTA)
    c.text(LIST_LEFT + 3, 0, " menu ", WHITE)
    c.text(LIST_LEFT + 9, 0, "\xc6", MAGENTA)
    c.text(LIST_LEFT + 8, 24, "\xb5", MAGENTA)
    c.text(LIST_LEFT + 9, 24, "ansi.dat", LMAGENTA)
    c.text(LIST_LEFT + 17, 24, "\xc6", MAGENTA)
    # A shadow to the frame's right and a spine of dots at its edge.
    for y in range(1, 25):
        c.put(LIST_RIGHT + 2, y, SHADE_MEDIUM, DARKGREY, BLACK)

    # The logo, top right.
    logo = logo_pixels(fonts.MID, "VELTRIX", 1, lambda x, y: RGB[MAGENTA_BANDS[y]], RGB[BLUE])
    lx = 29 + (79 - 29 - len(logo[0])) // 2 + 1
    c.blit_pixels(logo, Quantizer([], colours=[BLACK, BLUE, MAGENTA, LBLUE, LMAGENTA, WHITE]),
                  lx, 1)
    c.text(lx + len(logo[0]) - 12, 7, "the demo pack", LMAGENTA)
    c.text(lx, 7, "\xc4" * (len(logo[0]) - 14), MAGENTA)

    # The key help: what each key does in the menu and in a picture.
    x1, y1, x2, y2 = 31, 9, 77, 18
    c.box(x1, y1, x2, y2, "single", BLUE, BLACK)
    c.text(x1 + 2, y1, "\xb4", BLUE)
    c.text(x1 + 3, y1, " keys ", LBLUE)
    c.text(x1 + 9, y1, "\xc3", BLUE)
    split = x1 + 31
    keys = [
        ("Up Down", "move the bar", "a line"),
        ("PgUp PgDn", "a page of items", "a page"),
        ("Home End", "first / last", "top / end"),
        ("Enter", "open the entry", "once more"),
        ("Esc", "leave the pack", "to the menu"),
    ]
    c.text(x1 + 14, y1 + 1, "in the menu", DARKGREY)
    c.text(split + 2, y1 + 1, "in a picture", DARKGREY)
    for i, (key, menu_does, picture_does) in enumerate(keys):
        y = y1 + 2 + i + (1 if i > 2 else 0)
        c.text(x1 + 2, y, key, WHITE)
        c.text(x1 + 12, y, "\xfa", DARKGREY)
        c.text(x1 + 14, y, menu_does, GREY)
        c.text(split + 2, y, picture_does, GREY)
    for y in range(y1 + 1, y2):
        c.put(split, y, 0xB3, DARKGREY)
    c.put(split, y1, 0xC2, BLUE)
    c.put(split, y2, 0xC1, BLUE)

    # The foot: a shaded bar and the pack's line.
    bar = [(SHADE_LIGHT, BLUE), (SHADE_MEDIUM, BLUE), (SHADE_DARK, BLUE), (FULL, BLUE),
           (SHADE_LIGHT, MAGENTA), (SHADE_MEDIUM, MAGENTA), (SHADE_DARK, MAGENTA),
           (FULL, MAGENTA), (SHADE_DARK, MAGENTA), (SHADE_MEDIUM, MAGENTA),
           (SHADE_LIGHT, MAGENTA)]
    for i in range(48):
        ch, fg = bar[min(len(bar) - 1, i * len(bar) // 48)] if i < 24 else \
            bar[len(bar) - 1 - min(len(bar) - 1, (47 - i) * len(bar) // 24)]
        c.put(30 + i, 21, ch, fg, BLACK)
    c.center(23, "eighty columns \xf9 sixteen colours \xf9 one chip", DARKGREY, x0=30, x1=78)
    c.text(73, 19, "tlv!", MAGENTA)
    for y in range(LIST_TOP, LIST_BOTTOM + 1):
        for x in range(LIST_LEFT, LIST_RIGHT + 1):
            assert c.cells[y][x].blank(), "the list window stays black"
    return c, []


# ---------------------------------------------------------------------------------------

PICTURES = {
    "VELTRIX.ANS": (title, 2),
    "KVO!PANEL.ANS": (panel, 0),
}


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "pack")
    os.makedirs(out_dir, exist_ok=True)
    for name, (draw, origin) in PICTURES.items():
        canvas, overlays = draw()
        data = encode(canvas, overlays)
        check(canvas, data, origin)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {canvas.height} rows, {len(data)} bytes")


if __name__ == "__main__":
    main()
