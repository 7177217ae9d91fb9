"""The pixels of a PNG as rows of RGB bytes, for the picture measurements of bench/pictures
(plain Python: no imaging library needed). Reads the PNGs `veltrix-tool render` and the
common renderer write: 8-bit grey, RGB, palette (1-8 bits) and RGBA, not interlaced."""

import struct
import zlib


def read_png(path):
    """(width, height, rows): rows a list of bytes, 3 a pixel."""
    data = open(path, "rb").read()
    at, idat, plte = 8, b"", None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            plte = [bytes(body[i:i + 3]) for i in range(0, len(body), 3)]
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
        if f == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 255
        elif f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f in (3, 4):
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b, c = prev[x], prev[x - bpp] if x >= bpp else 0
                if f == 3:
                    line[x] = (line[x] + (a + b) // 2) & 255
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if colour == 3:
            if depth == 8:
                row = b"".join(plte[i] for i in line)
            else:
                mask, per = (1 << depth) - 1, 8 // depth
                row = b"".join(plte[(line[x // per] >> (8 - depth * (x % per + 1))) & mask]
                               for x in range(w))
        elif colour == 0:
            row = bytes(v for v in line[:w] for _ in range(3))
        elif colour == 2:
            row = bytes(line)
        else:
            row = b"".join(bytes(line[4 * x:4 * x + 3]) for x in range(w))
        rows.append(row)
    return w, h, rows
