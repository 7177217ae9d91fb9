#!/usr/bin/env python3
"""How `veltrix-tool render` draws pictures against a common renderer (Debian's `ansilove`,
which must be installed: a measurement on a developer's machine, never a test), pixel for
pixel, for every picture of the repository's fixtures (tests/data/scene, tests/data/pictures)
and of each folder named.

    python3 bench/pictures/common_renderer.py BUILD_DIR [FOLDER...]

Both follow a SAUCE record (ansilove -S; render by default), and draw 8-dot cells where it
says nothing (render --cell-width=8, ansilove's default). .ANS pictures are drawn as common
viewers draw them (render --convert); texts as ANSI without codes (the viewer itself shows
them bright white on dark grey, which no common viewer does). The common renderer reads no
ESC[38;2 / ESC[48;2: it is given the same colours as ESC[1;R;G;Bt / ESC[0;R;G;Bt. Its SAUCE
mode takes neither a .BIN's width nor its iCE flag from the record: a .BIN's record is given
to it as options (-c, -i, -b 9, -f 80x50). It reads no Avatar: a fixture's NAME.cells is given to it as standard ANSI, another .AVT
is left out; nor the viewer's own dialect of ANSI (tests/data/pictures/arrival.ans).

Per file: both sizes, the identical pixels of the area they share, and, where render draws in
its VGA font, the same with the common renderer's own glyphs (read back from it drawing all
256 characters, as a PSF font given to render --font): what is left then is not the font.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_pixels import read_png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data")
TEXT = (".ASC", ".TXT", ".NFO", ".DIZ")
KINDS = (".ANS", ".XB", ".BIN", ".ADF", ".IDF", ".PCB", ".TND", ".AVT") + TEXT
GOAL = 99.5
DIALECT = {os.path.normpath(os.path.join(DATA, "pictures", "arrival.ans"))}

STANDARD = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
            (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
            (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def sauce_of(data):
    """(data type, flags, font name) of the file's SAUCE record, or None."""
    if len(data) < 128 or data[-128:-123] != b"SAUCE":
        return None
    record = data[-128:]
    return record[94], record[105], record[106:128].rstrip(b"\0 ").decode("cp437")


def cells_as_ansi(cells_path):
    """A NAME.cells file (width, height, then character and RGB pairs a cell) in the 16
    standard colours, as standard ANSI."""
    d = open(cells_path, "rb").read()
    w, h = struct.unpack("<HH", d[:4])
    out = bytearray()
    for i in range(w * h):
        o = 4 + 7 * i
        fg, bg = STANDARD.index(tuple(d[o + 1:o + 4])), STANDARD.index(tuple(d[o + 4:o + 7]))
        out += b"\x1b[0;%s%d;%dm" % (b"1;" if fg >= 8 else b"", 30 + PC_TO_ANSI[fg & 7],
                                     40 + PC_TO_ANSI[bg & 7]) + bytes((d[o],))
    return bytes(out)


def common_glyphs(work, lines):
    """A PSF1 font of the common renderer's own glyphs (8 or 16 lines): all 256 characters
    drawn white on black and read back."""
    name = os.path.join(work, "glyphs%d" % lines)
    cells = bytearray()
    for c in range(320):
        cells += bytes((c if c < 256 else 0x20, 0x0F))
    open(name + ".bin", "wb").write(bytes(cells))
    args = ["ansilove", "-q", "-c", "160", "-o", name + ".png", name + ".bin"]
    if lines == 8:
        args[2:2] = ["-f", "80x50"]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    w, h, rows = read_png(name + ".png")
    assert (w, h) == (1280, 2 * lines), (w, h)
    font = bytearray((0x36, 0x04, 0, lines))
    for c in range(256):
        x0, y0 = (c % 160) * 8, (c // 160) * lines
        for y in range(lines):
            row = rows[y0 + y]
            font.append(sum(0x80 >> x for x in range(8) if row[3 * (x0 + x)] != 0))
    open(name + ".psf", "wb").write(bytes(font))
    return name + ".psf"


def compare(ours, theirs):
    """(our size, their size, % identical of the area both have)."""
    wa, ha, a = read_png(ours)
    wb, hb, b = read_png(theirs)
    w, h = min(wa, wb), min(ha, hb)
    same = 0
    for y in range(h):
        ra, rb = a[y][:3 * w], b[y][:3 * w]
        if ra == rb:
            same += w
            continue
        same += sum(1 for x in range(0, 3 * w, 3) if ra[x:x + 3] == rb[x:x + 3])
    return (wa, ha), (wb, hb), 100.0 * same / max(1, w * h)


def measure(tool, work, path, glyph_fonts):
    """One row of the report, or None for a file neither side reads."""
    base = os.path.basename(path)
    ext = os.path.splitext(base)[1].upper()
    data = open(path, "rb").read()
    sauce = sauce_of(data)
    key = os.path.join(work, str(abs(hash(path))))
    ours = [tool, "render", path, "-o", key + ".ours.png"]
    given = path  # what the common renderer reads
    notes = []
    spacing = (sauce[1] >> 1 & 3) if sauce and sauce[0] in (1, 5) else 0
    if spacing == 0:
        ours.append("--cell-width=8")
    theirs = ["ansilove", "-q", "-o", key + ".theirs.png"]
    if sauce:
        theirs.append("-S")
    if os.path.normpath(path) in DIALECT:
        return base, None, None, None, None, "the viewer's own dialect of ANSI: left out"
    if ext == ".ANS":
        ours.append("--convert")
        if re.search(rb"\x1b\[[0-9;]*[34]8;2;", data):
            given = key + ".t.ans"
            t = re.sub(rb"\x1b\[38;2;(\d+);(\d+);(\d+)m", lambda m: b"\x1b[1;%s;%s;%st" % m.groups(),
                       data)
            t = re.sub(rb"\x1b\[48;2;(\d+);(\d+);(\d+)m", lambda m: b"\x1b[0;%s;%s;%st" % m.groups(),
                       t)
            open(given, "wb").write(t)
            notes.append("24-bit as ESC[n;R;G;Bt there")
    elif ext in TEXT:
        ours += ["--kind=ansi", "--convert"]
    elif ext == ".AVT":
        if not os.path.exists(path + ".cells"):
            return base, None, None, None, None, "the common renderer reads no Avatar: left out"
        given = key + ".ans"
        open(given, "wb").write(cells_as_ansi(path + ".cells"))
        notes.append("its cells as ANSI there")
    elif ext == ".BIN" and sauce and sauce[0] == 5:
        theirs = theirs[:-1] + ["-c", str(2 * data[-128 + 95] or 160)]
        theirs += (["-i"] if sauce[1] & 1 else []) + (["-b", "9"] if spacing == 2 else [])
        theirs += ["-f", "80x50"] if sauce[2] == "IBM VGA50" else []
    r = subprocess.run(ours, capture_output=True)
    if r.returncode != 0:
        return base, None, None, None, None, "render failed: " + r.stderr.decode().strip()
    t = subprocess.run(theirs + [given], capture_output=True)
    if t.returncode != 0 or not os.path.exists(key + ".theirs.png"):
        return base, None, None, None, None, "ansilove failed: " + t.stderr.decode().strip()
    size_ours, size_theirs, same = compare(key + ".ours.png", key + ".theirs.png")
    # Again with the common renderer's glyphs, where render draws in its own VGA font.
    font_name = sauce[2] if sauce and sauce[0] in (1, 5, 6) else ""
    own_font = ext in (".ADF", ".IDF") or (ext == ".XB" and len(data) > 10 and data[10] & 2)
    lines = {"": 16, "IBM VGA": 16, "IBM VGA 437": 16, "IBM VGA50": 8}.get(font_name)
    same_glyphs = None
    if not own_font and lines:
        subprocess.run(ours + ["--font=" + glyph_fonts[lines]], check=True, capture_output=True)
        same_glyphs = compare(key + ".ours.png", key + ".theirs.png")[2]
    if size_ours != size_theirs:
        notes.append("sizes differ")
    return base, size_ours, size_theirs, same, same_glyphs, "; ".join(notes)


def pictures(folder):
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.path.splitext(name)[1].upper() in KINDS:
            yield path


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: common_renderer.py BUILD_DIR [FOLDER...]")
    tool = os.path.join(os.path.abspath(sys.argv[1]), "tools", "veltrix-tool", "veltrix-tool")
    folders = [os.path.join(DATA, "scene"), os.path.join(DATA, "pictures")] + sys.argv[2:]
    if subprocess.run(["sh", "-c", "command -v ansilove"], stdout=subprocess.DEVNULL).returncode:
        sys.exit("ansilove is not installed")
    with tempfile.TemporaryDirectory() as work:
        glyph_fonts = {lines: common_glyphs(work, lines) for lines in (8, 16)}
        below = []
        print("pixels against the common renderer: identical (of the area both have), and "
              "with its glyphs where render draws in its VGA font")
        for folder in folders:
            print(os.path.relpath(folder) if not folder.startswith("/") else folder)
            for path in pictures(folder):
                base, ours, theirs, same, glyphs, note = measure(tool, work, path, glyph_fonts)
                if same is None:
                    print("  %-28s %s" % (base, note))
                    continue
                sizes = "%dx%d / %dx%d" % (ours + theirs)
                with_glyphs = "%8.3f%%" % glyphs if glyphs is not None else "        -"
                print("  %-28s %-21s %8.3f%% %s  %s" % (base, sizes, same, with_glyphs, note))
                if same < GOAL:
                    below.append(base)
        print("below %.1f%%: %s" % (GOAL, ", ".join(below) if below else "none"))


if __name__ == "__main__":
    main()
