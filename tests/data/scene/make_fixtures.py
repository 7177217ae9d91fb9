"""Draws the fixtures of the scene's picture kinds with the demo's drawing kit
(demo/tools/ansiart.py) and writes, beside each, NAME.cells: the cells it must read back as
(width and height as 16-bit words, then per cell the character and the foreground and
background as 8-bit red, green, blue). Run it after changing a fixture:

    python3 tests/data/scene/make_fixtures.py

The build and the tests never run it: the files it writes are committed.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "demo", "tools"))

import ansiart  # noqa: E402
from ansiart import Canvas, WIDTH, BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY  # noqa: E402
from ansiart import DARKGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE  # noqa: E402


def level8(level):
    return level << 2 | level >> 4  # the six bits, then their top two, as the viewer shows


def rgb_of(levels, colour):
    return tuple(level8(v) for v in levels[3 * colour:3 * colour + 3])


STANDARD = [v for rgb in ansiart._LEVELS for v in rgb]


def sauce(title, data_type, file_type, tinfo1=0, tinfo2=0, flags=0, font=b"", size=0):
    record = b"SAUCE00" + title.ljust(35).encode() + b"veltrix".ljust(20)
    record += b"tests".ljust(20) + b"20270104" + struct.pack("<I", size)
    record += bytes((data_type, file_type)) + struct.pack("<HHHH", tinfo1, tinfo2, 0, 0)
    record += bytes((0, flags)) + font.ljust(22, b"\0")
    assert len(record) == 128
    return b"\x1a" + record


def font_pattern(seed, glyphs=256):
    """A font of its own: every glyph different, framed so that its cell shows."""
    out = bytearray()
    for c in range(glyphs):
        for y in range(16):
            if y in (0, 15):
                out.append(0xFF if c % 2 else 0x81)
            else:
                out.append(((c * seed) >> (y % 5) ^ (y * 29 + c)) & 0xFF)
    return bytes(out)


def cells_file(width, rows):
    """rows: lists of (character, fg rgb, bg rgb)."""
    out = bytearray(struct.pack("<HH", width, len(rows)))
    for row in rows:
        assert len(row) == width
        for ch, fg, bg in row:
            out += bytes((ch,)) + bytes(fg) + bytes(bg)
    return bytes(out)


def canvas_rows(canvas, levels):
    return [[(c.ch, rgb_of(levels, c.fg), rgb_of(levels, c.bg)) for c in row]
            for row in canvas.cells]


def sample_canvas(height, title):
    c = Canvas(height)
    c.box(0, 0, WIDTH - 1, height - 1, "double", YELLOW, BLUE, fill=True)
    c.center(1, title, WHITE, BLUE)
    for x in range(1, WIDTH - 1):
        c.put(x, 2, (0xB0, 0xB1, 0xB2, 0xDB)[x % 4], 1 + x % 15, x % 8)
    for y in range(3, height - 1):
        c.text(2, y, "row %d: the quick brown fox" % y, 9 + y % 7, y % 8)
    return c


def artworx():
    c = sample_canvas(7, "Artworx: its own palette and font")
    dac = [(i % 64, (i * 3) % 64, 63 - i % 64) for i in range(64)]
    ramp = [(4 * i, 2 * i + 20, 63 - 3 * i) for i in range(16)]
    for i, entry in enumerate((0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63)):
        dac[entry] = ramp[i]
    levels = [v for rgb in ramp for v in rgb]
    data = bytearray((1,)) + bytes(v for rgb in dac for v in rgb) + font_pattern(7)
    for row in c.cells:
        for cell in row:
            data += bytes((cell.ch, cell.bg << 4 | cell.fg))
    return bytes(data), cells_file(WIDTH, canvas_rows(c, levels))


def ice_draw():
    """Long runs: one of 250 cells across four rows, and runs inside a row."""
    height = 6
    levels = [v for i in range(16) for v in (63 - 4 * i, 3 * i, 20 + 2 * i)]
    cells = []
    for y in range(height):
        for x in range(WIDTH):
            cells.append((0x20 if y < 2 else 0x41 + y, (y * 16 + 15 - x // 10) & 0xFF))
    # a run of 250 cells from row 1, column 20 (bright background: attribute bit 7)
    for i in range(20 + WIDTH, 20 + WIDTH + 250):
        cells[i] = (0xB1, 0x9E)
    data = bytearray(b"\x041.4") + struct.pack("<HHHH", 0, 0, WIDTH - 1, height - 1)
    i = 0
    while i < len(cells):
        n = 1
        while i + n < len(cells) and cells[i + n] == cells[i] and n < 65535:
            n += 1
        if n >= 4:
            data += b"\x01\x00" + struct.pack("<H", n) + bytes(cells[i])
        else:
            n = 1
            data += bytes(cells[i])
        i += n
    data += font_pattern(11) + bytes(levels)
    rows = [[(ch, rgb_of(levels, a & 15), rgb_of(levels, a >> 4)) for ch, a in
             cells[y * WIDTH:(y + 1) * WIDTH]] for y in range(height)]
    return bytes(data), cells_file(WIDTH, rows)


def pcboard():
    """@CLS@ first, @X codes mid-line, bright backgrounds."""
    c = Canvas(5)
    text = bytearray(b"junk that the clear removes@CLS@")
    lines = [
        [(0x07, "PCBoard "), (0x1F, "white on blue"), (0x07, " and "), (0x4E, "yellow on red")],
        [(0x0A, "green "), (0x9F, "bright background"), (0x0C, " red "), (0xF0, "black on white")],
        [(0x0B, "cyan at column 1"), (0x0D, " magenta"), (0x8B, " mid-line")],
        [(0x0E, "\xdb\xdb\xdb\xb2\xb1\xb0 shades"), (0x71, " blue on grey ")],
        [(0x05, "last line, no line end")],
    ]
    cells = [[(0x20, 0x07)] * WIDTH for _ in range(5)]
    for y, line in enumerate(lines):
        x = 0
        for attr, words in line:
            text += b"@X%02X" % attr
            parts = words.split("@POS:40@")
            for k, part in enumerate(parts):
                if k:
                    text += b"@POS:40@"
                    x = 39
                for ch in part.encode("latin-1"):
                    cells[y][x] = (ch, attr)
                    text += bytes((ch,))
                    x += 1
        if y < len(lines) - 1:
            text += b"\r\n"
    # Cells never drawn stay light grey on black blanks.
    rows = [[(ch, rgb_of(STANDARD, a & 15), rgb_of(STANDARD, a >> 4)) for ch, a in row]
            for row in cells]
    del c
    return bytes(text), cells_file(WIDTH, rows)


def tundra():
    """24-bit cells: a gradient of half blocks in 960 colours, and a cursor move."""
    height = 6
    data = bytearray(b"\x18TUNDRA24")
    rows = [[(0x20, (0xAA, 0xAA, 0xAA), (0, 0, 0))] * WIDTH for _ in range(height)]
    for y in range(height - 1):
        for x in range(WIDTH):
            top = (x * 3, 40 + y * 40, 255 - x * 3)
            bottom = (x * 3 + 1, 60 + y * 40, 250 - x * 3)
            data += b"\x06\xdf" + struct.pack(">II", *(r << 16 | g << 8 | b for r, g, b in (top, bottom)))
            rows[y][x] = (0xDF, top, bottom)
    data += b"\x01" + struct.pack(">II", height - 1, 30)
    fg, bg = (255, 200, 0), (10, 20, 90)
    data += b"\x06T" + struct.pack(">II", 0xFFC800, 0x0A145A)
    rows[height - 1][30] = (ord("T"), fg, bg)
    for i, ch in enumerate(b"undra"):
        data += bytes((ch,))
        rows[height - 1][31 + i] = (ch, fg, bg)
    data += b"\x02!" + struct.pack(">I", 0x00FF00)
    rows[height - 1][36] = (ord("!"), (0, 255, 0), bg)
    return bytes(data), cells_file(WIDTH, rows)


def avatar():
    """^L, ^V^A colours, ^Y repeats, ^V^H moves, a ^V^Y pattern and a ^V^M area."""
    height = 6
    cells = [[(0x20, 0x07)] * WIDTH for _ in range(height)]
    out = bytearray(b"\x0c")  # clear: attribute 3
    attr = 0x03

    def put(text):
        nonlocal x
        for ch in text:
            cells[y][x] = (ch, attr)
            x += 1

    # Cells never drawn stay light grey on black blanks, as in the other kinds.
    x, y = 0, 0
    out += b"Avatar"
    put(b"Avatar")
    out += b"\x16\x01\x1e"
    attr = 0x1E
    out += b"\x19\xdc\x20"  # 32 lower halves
    put(b"\xdc" * 32)
    out += b"\x16\x08\x03\x0b"  # row 3, column 11 (from 1)
    x, y = 10, 2
    attr = 0x4F
    out += b"\x16\x01\x4f" + b"moved here"
    put(b"moved here")
    out += b"\x16\x19\x03-=+\x05"  # the pattern -=+ five times
    put(b"-=+" * 5)
    out += b"\r\n"
    x, y = 0, 3
    attr = 0x2A
    out += b"\x16\x0d\x2a\xb2\x01\x07"  # fill 2 rows x 8 columns with 0xB2 in 0x2A
    for yy in (3, 4):
        for xx in range(8):
            cells[yy][xx] = (0xB2, 0x2A)
    out += b"\x16\x08\x06\x01\x16\x01\x0d" + b"end"
    x, y = 0, 5
    attr = 0x0D
    put(b"end")
    rows = [[(ch, rgb_of(STANDARD, a & 15), rgb_of(STANDARD, a >> 4)) for ch, a in row]
            for row in cells]
    return bytes(out), cells_file(WIDTH, rows)


def xbin_512():
    """An XBin with a 512-glyph font: attribute bit 3 picks the second 256."""
    width, height = 40, 3
    font = font_pattern(5, 512)
    cells = [(0x41 + (x + y) % 26, (x % 16) | ((y + 1) << 4)) for y in range(height) for x in range(width)]
    data = bytearray(b"XBIN\x1a") + struct.pack("<HHB", width, height, 16)
    data += bytes((0x02 | 0x08 | 0x10,)) + font
    for ch, a in cells:
        data += bytes((ch, a))
    rows = [[(ch, rgb_of(STANDARD, a & 15), rgb_of(STANDARD, a >> 4)) for ch, a in
             cells[y * width:(y + 1) * width]] for y in range(height)]
    return bytes(data), cells_file(width, rows)


def wide_bin():
    """160 columns, its width from SAUCE (file type = width / 2)."""
    width, height = 160, 4
    cells = [((0xB0, 0xB1, 0xB2, 0xDB)[x % 4] if y % 2 else 0x30 + x % 10,
              ((x // 10) % 16) | ((y * 3 + x // 40) % 16) << 4) for y in range(height) for x in range(width)]
    data = bytearray()
    for ch, a in cells:
        data += bytes((ch, a))
    data += sauce("160 columns", 5, width // 2, flags=0x01, size=len(data))
    rows = [[(ch, rgb_of(STANDARD, a & 15), rgb_of(STANDARD, a >> 4)) for ch, a in
             cells[y * width:(y + 1) * width]] for y in range(height)]
    return bytes(data), cells_file(width, rows)


def true_colour_ansi():
    """24-bit colours in standard ANSI: ESC[38;2;...m and ESC[48;2;...m on two rows of half
    blocks, the ESC[1;R;G;Bt and ESC[0;R;G;Bt form on the third, a 16-colour row last."""
    height = 4
    out = bytearray()
    rows = [[(0x20, (170, 170, 170), (0, 0, 0))] * WIDTH for _ in range(height)]
    for y in range(2):
        for x in range(WIDTH):
            top = (255 - 3 * x, 30 + 100 * y, 3 * x)
            bottom = (200 - 2 * x, 80 + 90 * y, 40 + 2 * x)
            out += b"\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm\xdf" % (top + bottom)
            rows[y][x] = (0xDF, top, bottom)
    out += b"\x1b[0m"
    for x in range(0, 40):
        fg, bg = (10 + 6 * x, 250 - 6 * x, 128), (0, 0, 40 + 5 * x)
        out += b"\x1b[1;%d;%d;%dt\x1b[0;%d;%d;%dt\xdc" % (fg + bg)
        rows[2][x] = (0xDC, fg, bg)
    out += b"\r\n\x1b[0;1;33;44mANSI"
    for x, ch in enumerate(b"ANSI"):
        rows[3][x] = (ch, rgb_of(STANDARD, YELLOW), rgb_of(STANDARD, BLUE))
    return bytes(out), cells_file(WIDTH, rows)


def vga50_bin():
    """SAUCE: 8-dot letter spacing, bright backgrounds, the font "IBM VGA50" (8-line glyphs)."""
    width, height = 80, 3
    cells = [((0xB0, 0xDB, 0xC4, 0x41 + x % 26)[y], (x % 16) | ((x // 16 + y) % 16) << 4)
             for y in range(height) for x in range(width)]
    data = bytearray()
    for ch, a in cells:
        data += bytes((ch, a))
    data += sauce("IBM VGA50", 5, width // 2, flags=0x01 | 0x02, font=b"IBM VGA50",
                  size=len(data))
    rows = [[(ch, rgb_of(STANDARD, a & 15), rgb_of(STANDARD, a >> 4)) for ch, a in
             cells[y * width:(y + 1) * width]] for y in range(height)]
    return bytes(data), cells_file(width, rows)


def tall50_bin():
    """SAUCE: the font "IBM VGA50", 120 rows: a picture seen 50 rows a screen, each row named
    by its number ("ROW 007") over a run of its own letter and colours."""
    width, height = 80, 120
    cells = []
    for y in range(height):
        label = b"ROW %03d " % y
        for x in range(width):
            ch = label[x] if x < len(label) else 0x41 + y % 26
            cells.append((ch, (9 + y % 7) | (y // 7 % 8) << 4))  # bright on dark
    data = bytearray()
    for ch, a in cells:
        data += bytes((ch, a))
    data += sauce("Fifty rows", 5, width // 2, font=b"IBM VGA50", size=len(data))
    rows = [[(ch, rgb_of(STANDARD, a & 15), rgb_of(STANDARD, a >> 4)) for ch, a in
             cells[y * width:(y + 1) * width]] for y in range(height)]
    return bytes(data), cells_file(width, rows)


FIXTURES = {
    "ARTWORX.ADF": artworx,
    "ICEDRAW.IDF": ice_draw,
    "PCBOARD.PCB": pcboard,
    "TUNDRA.TND": tundra,
    "AVATAR.AVT": avatar,
    "FONT512.XB": xbin_512,
    "WIDE.BIN": wide_bin,
    "TRUECOL.ANS": true_colour_ansi,
    "VGA50.BIN": vga50_bin,
    "TALL50.BIN": tall50_bin,
}


def main():
    for name, make in FIXTURES.items():
        data, cells = make()
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        with open(os.path.join(HERE, name + ".cells"), "wb") as f:
            f.write(cells)


if __name__ == "__main__":
    main()
