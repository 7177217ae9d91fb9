#!/usr/bin/env bash
# How close the 16 colours the viewer shows a picture of 24-bit colours in come to its
# colours: the mean RGB distance a pixel, of the picture as shown with the 16 colours chosen
# for it (the XBin entry --convert makes) and with the nearest of the standard 16, from its
# exact colours. (common_renderer.py compares every picture with a common renderer.)
#
# Usage: best_palette.sh BUILD_DIR   (BUILD_DIR: e.g. build/release)
set -euo pipefail
build=$(cd "${1:?usage: best_palette.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/tools/veltrix-tool/veltrix-tool
scene=$(cd "$(dirname "$0")/../../tests/data/scene" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Exact: a Tundra picture as it is, an ANSI one drawn as common viewers draw it (--convert).
for f in TUNDRA.TND TRUECOL.ANS; do
  exact=()
  [ "$f" = TRUECOL.ANS ] && exact=(--convert)
  "$tool" render "${exact[@]}" "$scene/$f" -o "$f.exact.png" --cell-width=8 2> /dev/null
  "$tool" pack --convert "$f.dat" "$scene/$f" > /dev/null 2>&1
  "$tool" extract "$f.dat" -C "$f.entries" > /dev/null
  "$tool" render "$f.entries/"*.XB -o "$f.best.png" --cell-width=8
done

python3 - "$here" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[1])
from png_pixels import read_png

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
            c = tuple(exact[y][3 * x:3 * x + 3])
            if c not in nearest:
                nearest[c] = min(std, key=lambda s: sum((p - q) ** 2 for p, q in zip(s, c)))
            eb += math.dist(c, best[y][3 * x:3 * x + 3])
            en += math.dist(c, nearest[c])
    print(f"  {f:12} {len(nearest)} colours: {eb / (w * h):6.2f} / {en / (w * h):6.2f}")
PY
