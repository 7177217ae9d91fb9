#!/usr/bin/env bash
# How the scene's picture kinds compare with a common renderer (Debian's `ansilove`, which
# must be installed; it is a measurement here, never a test), and how close the 16 colours
# the viewer shows a picture of 24-bit colours in come to its colours.
#
# Pixels: every fixture of tests/data/scene rendered by `veltrix-tool render` (8-dot cells,
# as the common renderer draws) and by ansilove, compared pixel for pixel: identical, and
# within 3 levels a channel. Glyphs: the VGA font of Debian's console-data here, the common
# renderer's own IBM VGA font there; with FONT16/FONT8 (PSF fonts of that renderer's glyphs,
# when you have them) the glyph differences drop out. Avatar, which the common renderer does
# not read, is compared through a standard ANSI picture of the same cells; 24-bit ANSI
# through its ESC[1;R;G;Bt form (the common renderer reads no ESC[38;2).
#
# Colours: the mean RGB distance a pixel, of the picture as shown with the 16 colours chosen
# for it (the XBin entry --convert makes) and with the nearest of the standard 16, from its
# exact colours.
#
# Usage: scene_formats.sh BUILD_DIR   (BUILD_DIR: e.g. build/release)
set -euo pipefail
build=$(cd "${1:?usage: scene_formats.sh BUILD_DIR}" && pwd)
tool=$build/tools/veltrix-tool/veltrix-tool
scene=$(cd "$(dirname "$0")/../../tests/data/scene" && pwd)
command -v ansilove > /dev/null || { echo "ansilove is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$scene" <<'PY'
import re, struct, sys
scene = sys.argv[1]
d = open(f"{scene}/AVATAR.AVT.cells", "rb").read()
w, h = struct.unpack("<HH", d[:4])
std = [(0,0,0),(0,0,170),(0,170,0),(0,170,170),(170,0,0),(170,0,170),(170,85,0),(170,170,170),
       (85,85,85),(85,85,255),(85,255,85),(85,255,255),(255,85,85),(255,85,255),(255,255,85),
       (255,255,255)]
pc_to_ansi = [0, 4, 2, 6, 1, 5, 3, 7]
out = bytearray()
for i in range(w * h):
    o = 4 + 7 * i
    fg, bg = std.index(tuple(d[o + 1:o + 4])), std.index(tuple(d[o + 4:o + 7]))
    out += b"\x1b[0;%s%d;%dm" % (b"1;" if fg >= 8 else b"", 30 + pc_to_ansi[fg & 7],
                                 40 + pc_to_ansi[bg & 7]) + bytes((d[o],))
open("AVATAR.ANS", "wb").write(bytes(out))
t = open(f"{scene}/TRUECOL.ANS", "rb").read()
t = re.sub(rb"\x1b\[38;2;(\d+);(\d+);(\d+)m", lambda m: b"\x1b[1;%s;%s;%st" % m.groups(), t)
t = re.sub(rb"\x1b\[48;2;(\d+);(\d+);(\d+)m", lambda m: b"\x1b[0;%s;%s;%st" % m.groups(), t)
open("TRUECOL-T.ANS", "wb").write(t)
PY

font16=${FONT16:+--font=$FONT16}
font8=${FONT8:+--font=$FONT8}
pairs=()
render() {  # NAME SOURCE [veltrix-tool options] -- [ansilove options]
  local name=$1 source=$2 ours=() theirs=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  "$tool" render "$source" -o "$name.ours.png" --cell-width=8 "${ours[@]}" 2> /dev/null
  ansilove -q "${theirs[@]}" -o "$name.theirs.png" "$source" > /dev/null
  pairs+=("$name")
}
render ARTWORX.ADF "$scene/ARTWORX.ADF" --
render ICEDRAW.IDF "$scene/ICEDRAW.IDF" --
render PCBOARD.PCB "$scene/PCBOARD.PCB" $font16 --
render TUNDRA.TND "$scene/TUNDRA.TND" $font16 --
"$tool" render "$scene/AVATAR.AVT" -o AVATAR.AVT.ours.png --cell-width=8 $font16
ansilove -q -o AVATAR.AVT.theirs.png AVATAR.ANS > /dev/null
pairs+=(AVATAR.AVT)
render FONT512.XB "$scene/FONT512.XB" --
render WIDE.BIN "$scene/WIDE.BIN" $font16 -- -S -i
render VGA50.BIN "$scene/VGA50.BIN" $font8 -- -i -c 80 -f 80x50
render TRUECOL.ANS TRUECOL-T.ANS --convert $font16 --

# Exact: a Tundra picture as it is, an ANSI one drawn as common viewers draw it (--convert).
for f in TUNDRA.TND TRUECOL.ANS; do
  exact=()
  [ "$f" = TRUECOL.ANS ] && exact=(--convert)
  "$tool" render "${exact[@]}" "$scene/$f" -o "$f.exact.png" --cell-width=8 2> /dev/null
  "$tool" pack --convert "$f.dat" "$scene/$f" > /dev/null 2>&1
  "$tool" extract "$f.dat" -C "$f.entries" > /dev/null
  "$tool" render "$f.entries/"*.XB -o "$f.best.png" --cell-width=8
done

python3 - "${pairs[@]}" <<'PY'
import math, struct, sys, zlib

def read_png(path):
    data = open(path, "rb").read()
    at, idat, plte = 8, b"", None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            plte = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[colour]
    bpp = max(1, channels * depth // 8)
    stride = (w * channels * depth + 7) // 8
    rows, prev, p = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if colour == 3:
            row = [plte[(line[(x * depth) // 8] >> (8 - depth - (x * depth) % 8)) & ((1 << depth) - 1)]
                   for x in range(w)]
        else:
            row = [tuple(line[channels * x:channels * x + 3]) for x in range(w)]
        rows.append(row)
    return w, h, rows

print("pixels against the common renderer (common area; sizes differ where its height does)")
for name in sys.argv[1:]:
    wa, ha, a = read_png(f"{name}.ours.png")
    wb, hb, b = read_png(f"{name}.theirs.png")
    w, h = min(wa, wb), min(ha, hb)
    same = near = 0
    for y in range(h):
        for x in range(w):
            if a[y][x] == b[y][x]:
                same += 1
            if all(abs(p - q) <= 3 for p, q in zip(a[y][x], b[y][x])):
                near += 1
    print(f"  {name:12} {wa}x{ha} / {wb}x{hb}: {100 * same / (w * h):7.3f}% identical, "
          f"{100 * near / (w * h):7.3f}% within 3 levels")

std = [(0,0,0),(0,0,170),(0,170,0),(0,170,170),(170,0,0),(170,0,170),(170,85,0),(170,170,170),
       (85,85,85),(85,85,255),(85,255,85),(85,255,255),(255,85,85),(255,85,255),(255,255,85),
       (255,255,255)]
print("mean colour error a pixel (RGB distance): the 16 chosen / the nearest of the standard 16")
for f in ("TUNDRA.TND", "TRUECOL.ANS"):
    w, h, exact = read_png(f"{f}.exact.png")
    _, _, best = read_png(f"{f}.best.png")
    nearest, eb, en = {}, 0.0, 0.0
    for y in range(h):
        for x in range(w):
            c = exact[y][x]
            if c not in nearest:
                nearest[c] = min(std, key=lambda s: sum((p - q) ** 2 for p, q in zip(s, c)))
            eb += math.dist(c, best[y][x])
            en += math.dist(c, nearest[c])
    print(f"  {f:12} {len(nearest)} colours: {eb / (w * h):6.2f} / {en / (w * h):6.2f}")
PY
