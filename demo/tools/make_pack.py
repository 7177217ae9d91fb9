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
    lerp, mix)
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
# SKYLINE.ANS: a tall night scene, read by scrolling down: sky and moon, a tower, the city,
# the harbour with the city's reflection, a signature at the bottom.

SKY_ROWS = 150


def skyline():
    rng = random.Random(1994)
    rows = SKY_ROWS
    h = 2 * rows
    water = 232            # pixel row of the waterline
    street = water - 6     # the quay's top
    sky_stops = [(0, (0, 0, 0)), (0.25, (0, 0, 10)), (0.45, (0, 0, 60)),
                 (0.65, (30, 0, 110)), (0.82, (110, 0, 140)), (1, (170, 20, 140))]
    moon_x, moon_y, moon_r = 62.0, 22.0, 7.0

    # Buildings: (left, right, top) in pixels; far ones first.
    far, near = [], []
    x = 0
    while x < WIDTH:
        w = rng.randint(4, 9)
        far.append((x, x + w - 1, rng.randint(150, 185)))
        x += w
    x = -2
    while x < WIDTH:
        w = rng.randint(5, 11)
        top = rng.randint(168, 205)
        if 26 <= x <= 48:
            top = rng.randint(185, 200)
        near.append((x, x + w - 1, top))
        x += w + rng.randint(0, 2)
    tower_l, tower_r, tower_top = 34, 45, 70
    lit = {}

    def window_lit(key):
        if key not in lit:
            lit[key] = rng.random()
        return lit[key]

    def sky(x, y):
        colour = gradient(sky_stops, y / street)
        d = math.hypot(x + 0.5 - moon_x, y + 0.5 - moon_y)
        if d < moon_r:
            # A crescent: the disc without a disc moved to the lower left.
            inner = math.hypot(x + 0.5 - moon_x + 3.5, y + 0.5 - moon_y - 1.5)
            if inner > moon_r:
                return RGB[WHITE] if inner > moon_r + 1.5 and d < moon_r - 1 else RGB[YELLOW]
        return colour

    def tower(x, y):
        if y < tower_top:
            return None
        # The spire, the crown, then the shaft, widening in steps.
        if y < tower_top + 18:
            if 39 <= x <= 40:
                if y < tower_top + 2:
                    return RGB[LRED]
                return RGB[GREY] if x == 39 else RGB[DARKGREY]
            return None
        if y < tower_top + 32:
            l, r = 37, 42
        elif y < tower_top + 40:
            l, r = 36, 43
        else:
            l, r = tower_l, tower_r
        if not l <= x <= r:
            return None
        if y in (tower_top + 32, tower_top + 40) or (tower_top + 18 <= y < tower_top + 20):
            return RGB[LCYAN]
        if x == l:
            return RGB[GREY]
        if x == r:
            return (20, 20, 40)
        floor = (y - tower_top) // 3
        if (y - tower_top) % 3 == 0:
            return RGB[DARKGREY]
        if (x - l) % 2 == 1 and window_lit(("t", x, floor)) < 0.55:
            return RGB[LCYAN] if window_lit(("tc", x, floor)) < 0.7 else RGB[WHITE]
        return (30, 30, 60)

    def building(blocks, x, y, body, window_colours, chance):
        for i, (l, r, top) in enumerate(blocks):
            if l <= x <= r and y >= top:
                if y == top and (x == l or x == r):
                    return None
                floor = (y - top) // 3
                if (y - top) % 3 == 1 and l < x < r and (x - l) % 2 == 0:
                    key = (i, x, floor)
                    if window_lit(key) < chance:
                        return window_colours[int(window_lit(key + (0,)) * len(window_colours))]
                return body
        return None

    def scene(x, y):
        if y >= street:
            return None
        for layer in (tower(x, y),
                      building(near, x, y, (0, 0, 0), [RGB[YELLOW], RGB[BROWN], RGB[LCYAN],
                                                       RGB[WHITE]], 0.35),
                      building(far, x, y, (0, 0, 45), [RGB[BLUE], RGB[MAGENTA]], 0.3)):
            if layer is not None:
                return layer
        return sky(x, y)

    def quay(x, y):
        if y < street:
            # Street lamps along the quay.
            if x % 16 == 5 and y >= street - 7:
                return RGB[YELLOW] if y == street - 7 else RGB[DARKGREY]
            return None
        if y == street:
            return RGB[GREY]
        if y == street + 1:
            return RGB[DARKGREY]
        if y == street + 3 and x % 6 < 3:
            return RGB[BROWN]
        return (10, 10, 20)

    def land(x, y):
        if y < street:
            lamp = quay(x, y)
            return lamp if lamp is not None else scene(x, y)
        if y < water:
            return quay(x, y)
        return None

    c = Canvas(rows)
    c.blit_pixels(image(WIDTH, h, land), Quantizer())

    # The harbour, drawn cell by cell: dark water with ripple lines and the city's lights
    # broken into short strokes that thin out with depth.
    water_row = water // 2
    dim = {YELLOW: BROWN, WHITE: GREY, LCYAN: CYAN, BROWN: BROWN, LRED: RED, GREY: DARKGREY,
           LMAGENTA: MAGENTA}
    lights = []
    for x in range(WIDTH):
        found = []
        for y in range(0, street):
            p = scene(x, y)
            if p is None:
                continue
            key = min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(RGB[i], p)))
            if key in (YELLOW, WHITE, LCYAN, BROWN, LRED):
                found.append(key)
        lights.append(found)
    for r in range(water_row, rows - 10):
        depth = r - water_row
        fade = max(0.0, 1 - depth / 24)
        for x in range(WIDTH):
            if depth < 2:
                c.put(x, r, SHADE_MEDIUM if depth == 0 else SHADE_LIGHT, BLUE, BLACK)
            elif depth < 14 and (x * 7 + depth * 5) % 13 < 7 - depth // 2:
                c.put(x, r, SHADE_LIGHT, BLUE, BLACK)
            elif rng.random() < 0.04 * max(0.3, fade):
                c.put(x, r, 0xC4, BLUE, BLACK)
            wobble = int(round(1.2 * math.sin(depth * 1.3 + x * 0.4)))
            column = lights[min(WIDTH - 1, max(0, x + wobble))]
            if column and rng.random() < fade * min(1.0, len(column) / 8):
                key = rng.choice(column)
                colour = key if depth < 8 else dim.get(key, key)
                c.put(x, r, rng.choice([0xC4, 0xC4, 0xCD, 0xFA, 0xF9]), colour, BLACK)
            elif tower_l <= x <= tower_r and rng.random() < fade * 0.8:
                c.put(x, r, rng.choice([SHADE_LIGHT, SHADE_MEDIUM, 0xC4]),
                      CYAN if rng.random() < 0.35 else DARKGREY, BLACK)

    # Stars, put in by positioning after the sky is drawn.
    star_cells = []
    for _ in range(90):
        sx, sy = rng.randint(0, WIDTH - 1), rng.randint(0, 60)
        cell = c.cells[sy][sx]
        if cell.ch == 0x20 and cell.bg == BLACK and \
                not any(abs(sx - a) < 3 and abs(sy - b) < 2 for a, b in star_cells):
            c.put(sx, sy, rng.choice([0xFA, 0xFA, 0xF9, ord("."), ord("+"), ord("*")]),
                  rng.choice([DARKGREY, GREY, GREY, WHITE, LCYAN]))
            star_cells.append((sx, sy))
    star_cells.sort(key=lambda p: (p[1], p[0]))

    # Neon signs written down the fronts of two buildings with relative cursor moves.
    signs = []
    for word, sx, colour in (("HOTEL", 12, LRED), ("BAR", 66, LMAGENTA)):
        top = min(t for l, r, t in near if l <= sx <= r) // 2 + 3
        path = []
        for i, letter in enumerate(word):
            c.put(sx, top + i, letter, colour, BLACK)
            path.append((sx, top + i))
        signs.append(Overlay(street // 2 + 4, path))

    # The title over the sky and the signature at the bottom.
    c.center(3, "n e o n   s k y l i n e", LMAGENTA)
    c.center(4, "\xc4" * 9 + " a night in eighty columns " + "\xc4" * 9, MAGENTA)
    foot = rows - 8
    c.box(14, foot, 65, foot + 4, "single", BLUE, BLACK)
    c.center(foot + 1, "neon skyline", WHITE)
    c.center(foot + 2, "drawn for the veltrix demo pack", GREY)
    c.center(foot + 3, "tlv!kvo", LMAGENTA)
    c.center(rows - 2, "\xfa \xf9 \xfe \xf9 \xfa", BLUE)
    return c, [Overlay(62, star_cells)] + signs


# ---------------------------------------------------------------------------------------
# SUNSET.ANS: one screen: a striped sun sinking behind mountains over a neon grid.

def sunset():
    rows = 25
    h = 2 * rows
    horizon = 30
    sun_x, sun_y, sun_r = 40.0, 24.0, 14.0
    sky_stops = [(0, (0, 0, 0)), (0.2, (30, 0, 30)), (0.5, (100, 0, 110)),
                 (0.8, (170, 0, 170)), (1, (200, 30, 170))]
    rng = random.Random(86)
    ridge = []
    for x in range(WIDTH):
        side = max(0.0, (abs(x + 0.5 - sun_x) - 13) / 27)
        ridge.append(horizon - 1 - side * (7 + 3 * math.sin(x * 0.5)) *
                     (0.6 + 0.4 * abs(math.sin(x * 0.21 + 1))))
    floor_lines = [2, 4, 7, 11, 16]

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        if y < horizon:
            d = math.hypot(px - sun_x, py - sun_y)
            in_sun = d < sun_r
            if in_sun and py > sun_y - 4:
                # Stripes cut the sun's lower part, wider towards the horizon.
                k = (py - (sun_y - 4)) / (horizon - (sun_y - 4))
                if (y - int(sun_y - 4)) % 3 < round(k * 2.2):
                    in_sun = False
            if y >= ridge[x]:
                return RGB[LMAGENTA] if y < ridge[x] + 1 else (30, 0, 50)
            if in_sun:
                t = (py - (sun_y - sun_r)) / (horizon - (sun_y - sun_r))
                return gradient([(0, RGB[YELLOW]), (0.45, RGB[YELLOW]), (0.65, RGB[LRED]),
                                 (1, RGB[LRED])], t)
            return gradient(sky_stops, y / horizon)
        if y == horizon:
            return RGB[WHITE] if abs(px - sun_x) < 14 else RGB[LMAGENTA]
        # The floor: rows closing up towards the horizon, lines towards the vanishing point.
        d = y - horizon
        line = RGB[LMAGENTA] if d > 6 else RGB[MAGENTA]
        if d in floor_lines:
            return line
        step = 0.7 * d
        n = round((px - sun_x) / step)
        if d > 2 and abs(px - (sun_x + n * step)) < 0.5:
            return line
        return (0, 0, 0)

    c = Canvas(rows)
    c.blit_pixels(image(WIDTH, h, pixel), Quantizer())
    star_cells = []
    for _ in range(40):
        x, y = rng.randint(0, WIDTH - 1), rng.randint(0, 6)
        if c.cells[y][x].blank() and not any(abs(x - a) < 3 and abs(y - b) < 2
                                             for a, b in star_cells):
            c.put(x, y, rng.choice([0xFA, 0xFA, 0xF9, ord(".")]),
                  rng.choice([DARKGREY, GREY, WHITE]), BLACK)
            star_cells.append((x, y))
    c.text(2, 1, "s y n t h", LMAGENTA)
    c.text(2, 2, "s u n s e t", WHITE)
    c.text(71, 24, "tlv!kvo", MAGENTA)
    star_cells.sort(key=lambda p: (p[1], p[0]))
    return c, [Overlay(3, star_cells)]


# ---------------------------------------------------------------------------------------
# PLASMA.ANS and FIRE.ANS: fields of sines drawn through ramps of shade blocks, the way
# gradients were drawn by hand: each step one character in one pair of colours.

def ramp(*stages):
    """Steps from dark to light: for each (colour, dark form under it) the shades of the
    colour over the dark form, then the colour solid."""
    steps = [(0x20, GREY, BLACK)]
    for fg, bg in stages:
        steps += [(SHADE_LIGHT, fg, bg), (SHADE_MEDIUM, fg, bg), (SHADE_DARK, fg, bg),
                  (FULL, fg, bg)]
    return steps


PLASMA_RAMP = ramp((BLUE, BLACK), (MAGENTA, BLUE), (LMAGENTA, MAGENTA), (WHITE, MAGENTA))
FIRE_RAMP = ramp((RED, BLACK), (LRED, RED), (YELLOW, RED), (WHITE, BROWN))


def field_picture(rows, value, steps, title, subtitle, seed):
    c = Canvas(rows)
    for y in range(rows):
        for x in range(WIDTH):
            v = max(0.0, min(0.999, value(x, y)))
            c.put(x, y, *steps[int(v * len(steps))])
    return c


def framed_label(c, y, lines, fg, frame, pad=3):
    """A black box with centred lines; the box is drawn in its own colour, the text white."""
    width = max(len(t) for t, _ in lines) + 2 * pad
    x1 = (WIDTH - width) // 2 - 1
    c.box(x1, y, x1 + width + 1, y + len(lines) + 1, "double", frame, BLACK, fill=True)
    for i, (text, colour) in enumerate(lines):
        c.center(y + 1 + i, text, colour, BLACK)
    for i in range(y + 1, y + len(lines) + 3):
        c.put(x1 + width + 2, i, SHADE_DARK, DARKGREY, BLACK)
    for x in range(x1 + 1, x1 + width + 3):
        c.put(x, y + len(lines) + 2, SHADE_DARK, DARKGREY, BLACK)


def plasma():
    rows = 50

    def value(x, y):
        px, py = x / 80.0, y / 25.0
        v = math.sin(px * 9.0) + math.sin(py * 7.0 + px * 3.0) + \
            math.sin(math.hypot(px - 0.5, py - 0.9) * 14.0) + math.sin(px * 4.0 - py * 5.0)
        t = (v + 4) / 8
        return abs((t * 2.4 + 0.2) % 2 - 1)

    c = field_picture(rows, value, PLASMA_RAMP, "", "", 1)
    framed_label(c, 21, [("p l a s m a   c o r e", WHITE),
                         ("four sines, sixteen steps of shade", GREY),
                         ("tlv!kvo", LMAGENTA)], WHITE, MAGENTA)
    return c, []


def fire():
    rows = 25
    rng = random.Random(451)
    phases = [rng.random() * 6.28 for _ in range(4)]

    def tongue(x):
        # How high the flames reach over column x, 0-1: a few sines and their sharp peaks.
        v = 0.5 * math.sin(x * 0.21 + phases[0]) + 0.3 * math.sin(x * 0.47 + phases[1]) + \
            0.2 * math.sin(x * 0.93 + phases[2])
        return 0.35 + 0.5 * ((v + 1) / 2) ** 1.6

    def value(x, y):
        up = (rows - y) / rows
        reach = tongue(x + 1.5 * math.sin(y * 0.7 + phases[3]))
        heat = 1.0 - up / reach
        heat += 0.08 * math.sin(x * 1.7 + y * 2.3) + 0.05 * math.sin(x * 0.6 - y * 1.1)
        return heat * 1.05

    c = field_picture(rows, value, FIRE_RAMP, "", "", 2)
    framed_label(c, 3, [("f i r e", YELLOW), ("hot rows cool as they rise", GREY)],
                 YELLOW, RED)
    return c, []


# ---------------------------------------------------------------------------------------
# COLORS.ANS: the colours a picture can use, with the codes that select them.

def colour_chart():
    rows = 36
    c = Canvas(rows)
    c.center(1, "t h e   s i x t e e n", WHITE)
    c.center(2, "what ESC[...m gives in this viewer", GREY)
    names = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]
    # Columns: the eight backgrounds; rows: the sixteen foregrounds.
    x0, y0 = 14, 5
    for b in range(8):
        c.text(x0 + b * 8 + 1, y0, f"4{b}", GREY)
    for ansi in range(16):
        y = y0 + 1 + ansi
        code = ("1;" if ansi >= 8 else "  ") + f"3{ansi % 8}"
        c.text(1, y, code, GREY)
        c.text(6, y, names[ansi % 8], DARKGREY)
        pc = [0, 4, 2, 6, 1, 5, 3, 7][ansi % 8] + (8 if ansi >= 8 else 0)
        for b in range(8):
            bg = [0, 4, 2, 6, 1, 5, 3, 7][b]
            c.text(x0 + b * 8, y, " Abc ", pc, bg)
            c.put(x0 + b * 8 + 5, y, FULL, pc, bg)
            c.put(x0 + b * 8 + 6, y, SHADE_MEDIUM, pc, bg)
    # The shades of each colour over black, and the half blocks.
    y = y0 + 19
    c.center(y, "shade blocks B0 B1 B2 DB and half blocks DC DF", GREY)
    for i in range(15):
        pc = i + 1
        x = 2 + i * 5
        for j, ch in enumerate((SHADE_LIGHT, SHADE_MEDIUM, SHADE_DARK, FULL)):
            c.put(x + j, y + 2, ch, pc, BLACK)
        c.put(x, y + 3, LOWER_HALF, pc, BLACK)
        c.put(x + 1, y + 3, UPPER_HALF, pc, BLACK)
        c.put(x + 2, y + 3, LOWER_HALF, pc, (pc + 3) % 8)
        c.put(x + 3, y + 3, UPPER_HALF, pc, (pc + 3) % 8)
    c.center(y + 5, "bold brightens the foreground only: backgrounds are the dark eight", GREY)
    c.center(y + 6, "ESC[1;33m and ESC[33;1m are both yellow", DARKGREY)
    c.center(rows - 2, "tlv!kvo", LMAGENTA)
    return c, []


# ---------------------------------------------------------------------------------------
# Text pictures (.ASC): plain CP437, shown bright white on dark grey, so their only colour
# is the density of the blocks.

def banner(word, font=fonts.SMALL):
    """A word in block letters: full blocks with a shade one pixel below and right, in
    half-block rows."""
    bits = fonts.bitmap(font, word, 1)
    h, w = len(bits), len(bits[0])
    ink = lambda x, y: 0 <= y < h and 0 <= x < w and bits[y][x]
    lines = []
    for cy in range((h + 2) // 2):
        line = ""
        for x in range(w + 1):
            top, bottom = 2 * cy, 2 * cy + 1
            t, b = ink(x, top), ink(x, bottom)
            ts, bs = ink(x - 1, top - 1), ink(x - 1, bottom - 1)
            if t and b:
                line += "\u2588"
            elif t:
                line += "\u2580" if not bs else "\u2588"
            elif b:
                line += "\u2584" if not ts else "\u2588"
            elif ts or bs:
                line += "\u2591"
            else:
                line += " "
        lines.append(line.rstrip())
    return lines


def text_picture(lines):
    for line in lines:
        assert len(line) <= 79, f"line too long for the page: {line!r}"
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def centred(lines, width=78):
    return [" " * max(0, (width - len(line)) // 2) + line for line in lines]


def howto():
    rule = "\u2500" * 76
    lines = [""] + centred(banner("VELTRIX")) + [""] + centred(
        ["\u2591\u2592\u2593\u2588 make your own art pack \u2588\u2593\u2592\u2591"]) + [""]
    lines += [
        " \u2554\u2550\u2550 1 \u2550 draw " + "\u2550" * 62,
        "",
        "   Pictures are ANSI (.ANS) or plain text (.ASC), 80 columns wide and up to",
        "   200 rows long, each line ended by CR LF. The viewer reads this dialect:",
        "",
        "     ESC[x;yH      cursor to column x, row y: column first, counted from 0",
        "     ESC[nA ESC[nB ESC[nC ESC[nD   up, down, forward, back (n is needed)",
        "     ESC[0m        reset: light grey on black",
        "     ESC[1m        bold: the bright form of the foreground",
        "     ESC[30m-37m   foreground      ESC[40m-47m   background",
        "     ESC[K         blank to the end of the line",
        "     ESC[s ESC[u   save and restore the cursor (they nest)",
        "     ESC[2J        clear the whole page: the menu's panel goes too!",
        "",
        "   Bold brightens the foreground only: the backgrounds are the dark eight.",
        "   Text pictures show in bright white on dark grey.",
        "",
        " \u2554\u2550\u2550 2 \u2550 lay out a folder " + "\u2550" * 52,
        "",
        "     mypack/VELTRIX.ANS      the title, shown from row 2 (80 x 23)",
        "     mypack/KVO!PANEL.ANS    the menu page, 80 x 25: keep columns 7 to 24,",
        "                              rows 1 to 23 dark, the menu is drawn there",
        "     mypack/ZOVUZO.AMD       the music the viewer starts with",
        "     mypack/*.ANS *.ASC      pictures (.TXT .NFO .DIZ are text pictures too)",
        "     mypack/*.XB *.BIN       pictures of cells: any size, bright backgrounds,",
        "                              an XBin's own colours and glyphs",
        "     mypack/*.AMD            more songs",
        "     mypack/folder/          a list of its own, with a way back",
        "",
        " \u2554\u2550\u2550 3 \u2550 build " + "\u2550" * 61,
        "",
        "     veltrix-tool build mypack -o ansi.dat",
        "",
        "   The menus come from the folders; a caption is the picture's SAUCE title or",
        "   its file name. --strip-sauce leaves SAUCE records out; --convert rewrites",
        "   pictures drawn for other viewers into the dialect above, or into an .XB",
        "   when they need bright backgrounds, more than 80 columns or 200 rows.",
        "",
        "   Or write the lists yourself, one entry a line, caption, quote, target:",
        "",
        "     MAIN.AL:   Neon Skyline\"SKYLINE.ANS",
        "                Gallery\"GALLERY.AL",
        "                Music: Zovuzo\"ZOVUZO.AMD",
        "",
        "   Captions of up to 18 characters show whole; the targets end in .AL .ANS",
        "   .ASC .XB .BIN or .AMD, in capitals. Then pack the files, MAIN.AL among them:",
        "",
        "     veltrix-tool pack ansi.dat MAIN.AL VELTRIX.ANS 'KVO!PANEL.ANS' ...",
        "",
        " \u2554\u2550\u2550 4 \u2550 music " + "\u2550" * 61,
        "",
        "     veltrix-tool song tune.txt -o TUNE.AMD      a song source to a module",
        "     veltrix-tool play TUNE.AMD -o tune.wav      hear it before you pack it",
        "",
        "   A source lists instruments, the order of the patterns and the patterns",
        "   row by row, as a tracker shows them: docs/song-format.md tells all.",
        "",
        " \u2554\u2550\u2550 5 \u2550 check and show " + "\u2550" * 52,
        "",
        "     veltrix-tool check ansi.dat    lists, targets, songs, the entries needed",
        "     veltrix                        in the folder that holds ansi.dat",
        "",
        "   Also: veltrix-tool list and extract look into a pack, render draws a",
        "   picture to a PNG as the viewer shows it.",
        "",
        "   This pack is demo/ in the source tree: its pictures are drawn by",
        "   demo/tools/make_pack.py, its songs are in demo/songs/, and the build packs",
        "   them all into ansi.dat.",
        "",
        " " + rule,
        "",
    ]
    return text_picture(lines)


def about():
    lines = [""] + centred(banner("VELTRIX")) + [""] + centred(
        ["\u2591\u2592\u2593\u2588 the demo pack \u2588\u2593\u2592\u2591"]) + [""]
    lines += [
        "      \u250c" + "\u2500" * 64 + "\u2510",
        "      \u2502 " + "Sixteen colours, eighty columns and one FM chip: this".ljust(63) + "\u2502",
        "      \u2502 " + "pack was drawn to show what the viewer can do, every".ljust(63) + "\u2502",
        "      \u2502 " + "picture made from code, block by block.".ljust(63) + "\u2502",
        "      \u2514" + "\u2500" * 64 + "\u2518",
        "",
        "   \u2588\u2593\u2592\u2591 in the menu",
        "",
        "      Neon Skyline   a city by night, 150 rows: scroll down to the harbour",
        "      Synth Sunset   a sun going down over the neon grid",
        "      Plasma Core    four sines through sixteen steps of shade",
        "      Fire           flames in red, yellow and white",
        "      Gallery        the colour chart, the title and the panel",
        "      Texts          about the pack, and how to make your own",
        "      Music          pick a song: the music changes at once",
        "",
        "   \u2588\u2593\u2592\u2591 keys",
        "",
        "      Up Down PgUp PgDn Home End   move in the menu, scroll a picture",
        "      Enter                        open the entry",
        "      Esc                          back to the menu, and from there: leave",
        "",
        "   \u2588\u2593\u2592\u2591 credits",
        "",
        "      pictures ........ Tolvin and Oska (tlv!kvo)",
        "      music ........... Brannek",
        "      code ............ Dovmire",
        "",
        "      \u2591\u2592\u2593\u2588" + "\u2580" * 56 + "\u2588\u2593\u2592\u2591",
        "",
    ]
    return text_picture(lines)


# ---------------------------------------------------------------------------------------
# The lists: caption, double quote, target, one entry a line. The last line has no line
# end, which would begin one more, empty entry.

def menu_list(entries):
    for caption, target in entries:
        assert len(caption) <= 18, f"caption cut in the menu: {caption!r}"
    return "\r\n".join(f"{caption}\"{target}" for caption, target in entries).encode("cp437")


# ---------------------------------------------------------------------------------------

PICTURES = {
    "VELTRIX.ANS": (title, 2),
    "KVO!PANEL.ANS": (panel, 0),
    "SKYLINE.ANS": (skyline, 25),
    "SUNSET.ANS": (sunset, 25),
    "PLASMA.ANS": (plasma, 25),
    "FIRE.ANS": (fire, 25),
    "COLORS.ANS": (colour_chart, 25),
}


# ---------------------------------------------------------------------------------------
# AURORA.XB: an XBin picture of 120 x 50 cells in its own sixteen colours, half blocks
# whose lower halves are bright backgrounds as often as dark ones; Left and Right scroll it.

AURORA_WIDTH = 120
AURORA_ROWS = 50
# Night blue to green and violet light: red, green, blue levels 0-63, dark to bright.
AURORA_LEVELS = [
    (0, 0, 4), (1, 2, 9), (2, 4, 14), (3, 7, 19), (4, 11, 22), (4, 16, 22), (5, 22, 21),
    (7, 29, 20), (10, 36, 22), (14, 43, 27), (20, 50, 33), (29, 56, 40), (40, 60, 48),
    (28, 18, 42), (44, 30, 54), (58, 56, 63),
]


def aurora_cells():
    """The picture as rows of (character, attribute) pairs: a sky whose curtains of light
    ripple over a dark sea, in half blocks (foreground above, background below)."""
    rng = random.Random(1901)
    height = 2 * AURORA_ROWS
    horizon = height * 0.78
    curtains = ((0.07, 0.3, 0.50), (0.11, 2.1, 0.38), (0.045, 4.0, 0.62))

    def sky(x, y):
        """Brightness 0-12 and whether the violet fringe above a curtain shows."""
        v = 2.4 * (y / horizon) ** 2
        fringe = 0.0
        for k, (freq, phase, reach) in enumerate(curtains):
            centre = height * reach + 9.0 * math.sin(x * freq + phase) + \
                3.0 * math.sin(x * freq * 3.7 + phase * 2)
            rays = 0.7 + 0.3 * math.sin(x * 0.9 + k * 1.7)
            v += 10.0 * rays * math.exp(-((y - centre) / (4.5 + k * 2.0)) ** 2)
            fringe = max(fringe, math.exp(-((y - (centre - 9.0 - k * 2)) / 2.5) ** 2) * rays)
        return min(12.0, v), fringe

    def colour(x, y):
        if y >= horizon:
            # The sea mirrors the sky, darker, with ripples.
            mirror = 2 * horizon - y - 1 + 1.5 * math.sin(x * 0.8 + y * 1.3)
            v, _ = sky(x, max(0.0, mirror))
            return max(0, min(8, int(v * 0.45 + 0.5)))
        v, fringe = sky(x, y)
        if fringe > 0.55 and v < 7:
            return 14 if fringe > 0.85 else 13
        return max(0, min(12, int(v + 0.5)))

    rows = []
    for cy in range(AURORA_ROWS):
        row = []
        for x in range(AURORA_WIDTH):
            top, bottom = colour(x, 2 * cy), colour(x, 2 * cy + 1)
            if top == bottom:
                row.append((0xDB, top))
            else:
                row.append((0xDF, top | bottom << 4))
        rows.append(row)
    # Stars in the darkest sky.
    for _ in range(120):
        x, y = rng.randrange(AURORA_WIDTH), rng.randrange(AURORA_ROWS // 3)
        ch, attr = rows[y][x]
        if attr & 0x0F <= 1 and attr >> 4 <= 1:
            rows[y][x] = (rng.choice((0xFA, 0xF9, ord("."), ord("*"))), 15 | (attr & 0x0F) << 4)
    # The caption on the sea, two thirds across.
    label = " a u r o r a  --  120 columns, its own sixteen colours "
    x0 = 60
    for i, ch in enumerate(label):
        rows[AURORA_ROWS - 4][x0 + i % (AURORA_WIDTH - x0)] = (ord(ch), 15 | 1 << 4)
    return rows


def xbin(rows, levels):
    """An XBin: its header (non-blink: bit 7 is a bright background), the palette, and the
    cells compressed in runs that stay in their row."""
    width, height = len(rows[0]), len(rows)
    out = bytearray(b"XBIN\x1a")
    out += bytes((width & 255, width >> 8, height & 255, height >> 8, 16, 0x01 | 0x04 | 0x08))
    for rgb in levels:
        out += bytes(rgb)
    for row in rows:
        x = 0
        while x < width:
            n = 1
            while x + n < width and n < 64 and row[x + n] == row[x]:
                n += 1
            if n >= 2:
                out += bytes((0xC0 | (n - 1), row[x][0], row[x][1]))
            else:
                n = 1
                while x + n < width and n < 64 and row[x + n] != row[x + n - 1]:
                    n += 1
                if x + n < width and n > 1:
                    n -= 1  # the last cell starts a run
                out += bytes((n - 1,))
                for ch, attr in row[x:x + n]:
                    out += bytes((ch, attr))
            x += n
    return bytes(out)


def read_xbin(data):
    """The rows of cells an XBin made by xbin() holds, to check it."""
    width, height = data[5] | data[6] << 8, data[7] | data[8] << 8
    cells, i = [], 11 + 48
    while i < len(data):
        kind, n = data[i] >> 6, (data[i] & 63) + 1
        if kind == 3:
            cells += [(data[i + 1], data[i + 2])] * n
            i += 3
        else:
            assert kind == 0
            cells += [(data[i + 1 + 2 * k], data[i + 2 + 2 * k]) for k in range(n)]
            i += 1 + 2 * n
    return [cells[y * width:(y + 1) * width] for y in range(height)]


SECOND_SONG = "NIGHTRUN.AMD"

LISTS = {
    "MAIN.AL": [
        (" Neon Skyline", "SKYLINE.ANS"),
        (" Synth Sunset", "SUNSET.ANS"),
        (" Plasma Core", "PLASMA.ANS"),
        (" Fire", "FIRE.ANS"),
        (" Gallery \u00bb", "GALLERY.AL"),
        (" About this pack", "ABOUT.ASC"),
        (" Make your own", "HOWTO.ASC"),
        (" Music: Zovuzo", "ZOVUZO.AMD"),
        (" Music: Night Run", SECOND_SONG),
    ],
    "GALLERY.AL": [
        (" \u00ab Back", "MAIN.AL"),
        (" Colour chart", "COLORS.ANS"),
        (" The title", "VELTRIX.ANS"),
        (" The panel", "KVO!PANEL.ANS"),
        (" Aurora (wide)", "AURORA.XB"),
        (" Bounce (animated)", "BOUNCE.ANS"),
    ],
}

TEXTS = {
    "ABOUT.ASC": about,
    "HOWTO.ASC": howto,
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
    for name, make in TEXTS.items():
        data = make()
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data.splitlines())} lines, {len(data)} bytes")
    rows = aurora_cells()
    data = xbin(rows, AURORA_LEVELS)
    assert read_xbin(data) == rows
    assert any(attr & 0x80 for row in rows for _, attr in row), "bright backgrounds"
    with open(os.path.join(out_dir, "AURORA.XB"), "wb") as f:
        f.write(data)
    print(f"AURORA.XB: {AURORA_WIDTH} x {AURORA_ROWS} cells, {len(data)} bytes")
    for name, entries in LISTS.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(menu_list(entries))
        print(f"{name}: {len(entries)} entries")


if __name__ == "__main__":
    main()
