"""Drawing kit for the demo pack: a cell canvas, a colour quantizer that turns an RGB
picture of half-cell pixels into shade and half blocks, and an encoder that writes the
viewer's ANSI dialect.

The dialect, as the viewer reads it:
  ESC[x;yH   cursor to column x, row y, both from 0 at the picture's origin (column first)
  ESC[nA/B/C/D  cursor up/down/forward/back by n; without a number nothing happens
  ESC[...m   0 reset (light grey on black, bold off), 1 bold (bright foreground only),
             30-37 foreground, 40-47 background; backgrounds are always the dark eight
  ESC[K      blanks to the end of the row in the current colours
  ESC[s / ESC[u  save / restore the cursor (a stack)
  ESC[2J     clears the whole page (the panel too), so the pictures opened from the menu
             never use it
Text is CP437; CR goes to column 0, LF one row down, a glyph written into column 79 leaves
the cursor past the row and the next glyph wraps.
"""

import math

WIDTH = 80
ESC = b"\x1b["

# The 16 text colours as the viewer shows them (6-bit DAC levels widened to 8 bits: the six
# bits, then their top two).
_LEVELS = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0x2A), (0x00, 0x2A, 0x00), (0x00, 0x2A, 0x2A),
    (0x2A, 0x00, 0x00), (0x2A, 0x00, 0x2A), (0x2A, 0x15, 0x00), (0x2A, 0x2A, 0x2A),
    (0x15, 0x15, 0x15), (0x15, 0x15, 0x3F), (0x15, 0x3F, 0x15), (0x15, 0x3F, 0x3F),
    (0x3F, 0x15, 0x15), (0x3F, 0x15, 0x3F), (0x3F, 0x3F, 0x15), (0x3F, 0x3F, 0x3F),
]
PALETTE = [tuple(v << 2 | v >> 4 for v in rgb) for rgb in _LEVELS]

BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARKGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)

# PC colour (0-7) -> ANSI colour number; PC orders red and blue the other way round.
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

SHADE_LIGHT, SHADE_MEDIUM, SHADE_DARK, FULL = 0xB0, 0xB1, 0xB2, 0xDB
LOWER_HALF, UPPER_HALF = 0xDC, 0xDF
SHADE_COVER = {SHADE_LIGHT: 0.25, SHADE_MEDIUM: 0.5, SHADE_DARK: 0.75}


class Cell:
    __slots__ = ("ch", "fg", "bg")

    def __init__(self, ch=0x20, fg=GREY, bg=BLACK):
        self.ch, self.fg, self.bg = ch, fg, bg

    def tuple(self):
        return (self.ch, self.fg, self.bg)

    def blank(self):
        return self.ch in (0x20, 0x00, 0xFF) and self.bg == BLACK


class Canvas:
    """A picture of WIDTH columns by `height` rows of cells; colours are PC text colours,
    backgrounds 0-7 only (a picture cannot select the bright ones)."""

    def __init__(self, height):
        self.height = height
        self.cells = [[Cell() for _ in range(WIDTH)] for _ in range(height)]

    def inside(self, x, y):
        return 0 <= x < WIDTH and 0 <= y < self.height

    def put(self, x, y, ch, fg=None, bg=None):
        if not self.inside(x, y):
            return
        cell = self.cells[y][x]
        cell.ch = ch if isinstance(ch, int) else ord(ch)
        assert cell.ch >= 0x20, "bytes below 0x20 are controls, not glyphs"
        if fg is not None:
            cell.fg = fg
        if bg is not None:
            assert 0 <= bg < 8, "a picture has only the dark backgrounds"
            cell.bg = bg

    def text(self, x, y, s, fg=None, bg=None):
        """Writes s from (x, y); each character of s is the CP437 code of its ordinal."""
        for i, ch in enumerate(s.encode("latin-1") if isinstance(s, str) else s):
            self.put(x + i, y, ch, fg, bg)

    def center(self, y, s, fg=None, bg=None, x0=0, x1=WIDTH):
        self.text(x0 + (x1 - x0 - len(s)) // 2, y, s, fg, bg)

    def fill(self, x1, y1, x2, y2, ch=0x20, fg=None, bg=None):
        for y in range(y1, y2 + 1):
            for x in range(x1, x2 + 1):
                self.put(x, y, ch, fg, bg)

    def box(self, x1, y1, x2, y2, style="single", fg=None, bg=None, fill=False):
        h, v, tl, tr, bl, br = BOX_STYLES[style]
        for x in range(x1 + 1, x2):
            self.put(x, y1, h, fg, bg)
            self.put(x, y2, h, fg, bg)
        for y in range(y1 + 1, y2):
            self.put(x1, y, v, fg, bg)
            self.put(x2, y, v, fg, bg)
            if fill:
                for x in range(x1 + 1, x2):
                    self.put(x, y, 0x20, fg, bg)
        self.put(x1, y1, tl, fg, bg)
        self.put(x2, y1, tr, fg, bg)
        self.put(x1, y2, bl, fg, bg)
        self.put(x2, y2, br, fg, bg)

    def blit_pixels(self, image, quantizer, x0=0, y0=0):
        """Quantizes `image` (rows of RGB tuples or None, two pixel rows per cell row) onto
        the canvas at cell (x0, y0); cells whose two pixels are both None stay as they are."""
        for cy in range(len(image) // 2):
            top_row, bottom_row = image[2 * cy], image[2 * cy + 1]
            for cx in range(len(top_row)):
                top, bottom = top_row[cx], bottom_row[cx]
                if top is None and bottom is None:
                    continue
                cell = self.cells[y0 + cy][x0 + cx] if self.inside(x0 + cx, y0 + cy) else None
                if cell is None:
                    continue
                # A transparent half takes what the cell shows now (its background).
                under = PALETTE[cell.bg]
                ch, fg, bg = quantizer.best(top if top is not None else under,
                                            bottom if bottom is not None else under)
                cell.ch, cell.fg, cell.bg = ch, fg, bg


BOX_STYLES = {
    # horizontal, vertical, top-left, top-right, bottom-left, bottom-right
    "single": (0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9),
    "double": (0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC),
    "hdouble": (0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE),
    "vdouble": (0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD),
}


# ---------------------------------------------------------------------------------------
# Colour quantizer

def mix(a, b, cover):
    """What `cover` of colour a over the rest b looks like: averaged as displayed, which
    ranks the dark shades the way they look at reading distance."""
    return tuple(x * cover + y * (1 - cover) for x, y in zip(a, b))


def _distance(a, b):
    # Weighted RGB ("redmean") distance: cheap and close enough to how the eye ranks.
    rm = (a[0] + b[0]) / 2
    dr, dg, db = a[0] - b[0], a[1] - b[1], a[2] - b[2]
    return (2 + rm / 256) * dr * dr + 4 * dg * dg + (2 + (255 - rm) / 256) * db * db


# Shade pairs that look like one colour rather than noise: a colour over its dark form,
# over black or grey, and the warm mixes of a sunset.
DEFAULT_SHADE_PAIRS = [
    (LBLUE, BLUE), (LGREEN, GREEN), (LCYAN, CYAN), (LRED, RED), (LMAGENTA, MAGENTA),
    (YELLOW, BROWN), (WHITE, GREY),
    (BLUE, BLACK), (GREEN, BLACK), (CYAN, BLACK), (RED, BLACK), (MAGENTA, BLACK),
    (BROWN, BLACK), (GREY, BLACK), (DARKGREY, BLACK),
    (LBLUE, BLACK), (LCYAN, BLACK), (LMAGENTA, BLACK), (LRED, BLACK), (WHITE, BLACK),
    (DARKGREY, BLUE), (DARKGREY, MAGENTA), (DARKGREY, RED), (DARKGREY, CYAN),
    (DARKGREY, GREEN), (DARKGREY, BROWN),
    (WHITE, CYAN), (LCYAN, BLUE), (LBLUE, CYAN), (WHITE, BLUE),
    (YELLOW, RED), (LRED, BROWN), (YELLOW, GREY), (LMAGENTA, RED), (LRED, MAGENTA),
    (LMAGENTA, BLUE), (LBLUE, MAGENTA), (WHITE, MAGENTA), (WHITE, RED), (YELLOW, GREEN),
    (LGREEN, CYAN), (LCYAN, GREEN), (WHITE, GREEN), (GREY, BLUE), (GREY, CYAN),
]


class Quantizer:
    """Finds the cell (character, foreground, background) that best shows a top and a
    bottom pixel: half blocks for two colours, shade blocks for in-between colours."""

    def __init__(self, shade_pairs=DEFAULT_SHADE_PAIRS, use_halves=True, colours=range(16)):
        colours = list(colours)
        self.pairs = []  # (top rgb, bottom rgb, ch, fg, bg)
        for c in colours:
            if c < 8:
                self.pairs.append((PALETTE[c], PALETTE[c], 0x20, None, c))
            else:
                self.pairs.append((PALETTE[c], PALETTE[c], FULL, c, None))
        if use_halves:
            for a in colours:
                for b in colours:
                    if a == b:
                        continue
                    if b < 8:
                        self.pairs.append((PALETTE[a], PALETTE[b], UPPER_HALF, a, b))
                    elif a < 8:
                        self.pairs.append((PALETTE[a], PALETTE[b], LOWER_HALF, b, a))
        for fg, bg in shade_pairs:
            assert bg < 8, "a picture has only the dark backgrounds"
            for ch, cover in SHADE_COVER.items():
                m = mix(PALETTE[fg], PALETTE[bg], cover)
                self.pairs.append((m, m, ch, fg, bg))
        self.cache = {}

    def best(self, top, bottom):
        key = (tuple(int(v) >> 2 for v in top), tuple(int(v) >> 2 for v in bottom))
        hit = self.cache.get(key)
        if hit is not None:
            return hit
        best, best_err = None, None
        for ptop, pbottom, ch, fg, bg in self.pairs:
            err = _distance(top, ptop) + _distance(bottom, pbottom)
            if best_err is None or err < best_err:
                best, best_err = (ch, fg, bg), err
        ch, fg, bg = best
        result = (ch, GREY if fg is None else fg, BLACK if bg is None else bg)
        self.cache[key] = result
        return result


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def gradient(stops, t):
    """A colour from `stops`, a list of (position 0-1, rgb), at position t."""
    t = max(0.0, min(1.0, t))
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return lerp(c0, c1, 0 if p1 == p0 else (t - p0) / (p1 - p0))
    return stops[-1][1]


def image(width, height, fn):
    """An RGB picture of width x height pixels from fn(x, y) -> rgb or None."""
    return [[fn(x, y) for x in range(width)] for y in range(height)]


# ---------------------------------------------------------------------------------------
# Encoder

class _State:
    def __init__(self):
        self.bright, self.fg, self.bg = 0, 7, 0  # ANSI numbers, as after a reset


def _sgr(state, fg, bg):
    """The ESC[...m that selects PC colours fg and bg (None: either will do)."""
    params = []
    want_bright = state.bright if fg is None else (1 if fg >= 8 else 0)
    want_fg = state.fg if fg is None else PC_TO_ANSI[fg & 7]
    want_bg = state.bg if bg is None else PC_TO_ANSI[bg]
    if want_bright < state.bright:
        params.append(0)
        state.bright, state.fg, state.bg = 0, 7, 0
    elif want_bright > state.bright:
        params.append(1)
        state.bright = 1
    if want_fg != state.fg:
        params.append(30 + want_fg)
        state.fg = want_fg
    if want_bg != state.bg:
        params.append(40 + want_bg)
        state.bg = want_bg
    if not params:
        return b""
    return ESC + ";".join(str(p) for p in params).encode() + b"m"


def _needs(cell):
    """(fg, bg) that the cell's look depends on; None where any colour would do."""
    if cell.ch in (0x20, 0x00, 0xFF):
        return None, cell.bg
    if cell.ch == FULL:
        return cell.fg, None
    return cell.fg, cell.bg


class Overlay:
    """Cells drawn after the row stream, reached by cursor moves: emitted after row
    `after_row` between a save and a restore of the cursor, so the stream goes on where it
    left off. `path` is a list of (x, y) cells drawn in that order."""

    def __init__(self, after_row, path):
        self.after_row, self.path = after_row, path


def encode(canvas, overlays=(), final_line_end=True, header=b""):
    """The ANSI bytes that draw `canvas`: row by row, runs of black blanks skipped with
    cursor-forward, trailing coloured blanks with erase-to-end-of-line, then the overlay
    cells through positioning and relative moves inside save/restore."""
    state = _State()
    out = bytearray(header)
    deferred = {pos for o in overlays for pos in o.path}
    for y in range(canvas.height):
        row = canvas.cells[y]
        last = WIDTH - 1
        while last >= 0 and ((last, y) in deferred or row[last].blank()):
            last -= 1
        # Trailing blanks in one background colour (not black): ESC[K fills them.
        k_from = None
        if last >= 0 and row[last].ch == 0x20 and (last, y) not in deferred:
            bg = row[last].bg
            k = last
            while k > 0 and row[k - 1].ch == 0x20 and row[k - 1].bg == bg and \
                    (k - 1, y) not in deferred:
                k -= 1
            if last == WIDTH - 1 and WIDTH - k >= 4:
                k_from = k
        x = 0
        end = last if k_from is None else k_from - 1
        while x <= end:
            run = 0
            while x + run <= end and ((x + run, y) in deferred or row[x + run].blank()):
                run += 1
            reaches_end = x + run > end
            if run >= 5 or (run and reaches_end):
                # Blanks before the row's end are skipped with a cursor move; at the end
                # the line end skips them, unless ESC[K has to start right behind them.
                if not reaches_end or k_from is not None:
                    out += ESC + str(run).encode() + b"C"
                x += run
                continue
            for _ in range(max(run, 1)):
                cell = row[x]
                if (x, y) in deferred:
                    cell = Cell()
                fg, bg = _needs(cell)
                out += _sgr(state, fg, bg)
                out.append(cell.ch if cell.ch != 0 else 0x20)
                x += 1
        if k_from is not None:
            out += _sgr(state, None, row[k_from].bg)
            out += ESC + b"K"
        if y < canvas.height - 1 or final_line_end:
            out += b"\r\n"
        for overlay in overlays:
            if overlay.after_row == y:
                out += _encode_overlay(canvas, overlay, state)
    return bytes(out)


def _encode_overlay(canvas, overlay, state):
    out = bytearray(ESC + b"s")
    cx, cy = None, None
    for x, y in overlay.path:
        if (cx, cy) != (x, y):
            if cx is None or cx >= WIDTH or abs(cx - x) + abs(cy - y) > 6:
                out += ESC + f"{x};{y}H".encode()
            else:
                if y < cy:
                    out += ESC + f"{cy - y}A".encode()
                elif y > cy:
                    out += ESC + f"{y - cy}B".encode()
                if x > cx:
                    out += ESC + f"{x - cx}C".encode()
                elif x < cx:
                    out += ESC + f"{cx - x}D".encode()
        cell = canvas.cells[y][x]
        fg, bg = _needs(cell)
        out += _sgr(state, fg, bg)
        out.append(cell.ch if cell.ch != 0 else 0x20)
        cx, cy = x + 1, y
    out += ESC + b"u"
    return bytes(out)


# ---------------------------------------------------------------------------------------
# Reader: the viewer's rules, to check that what `encode` wrote draws the canvas.

ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]


def render(data, rows, origin_y=0, allow_clear=False):
    """Draws ANSI bytes as the viewer does, into a page of WIDTH x rows cells (blanks in
    black); returns the page and the highest row the cursor reached."""
    page = [[(0x20, 0, 0) for _ in range(WIDTH)] for _ in range(rows)]
    cx, cy, max_row = 0, origin_y, origin_y
    bright, fgi, bgi = 0, 7, 0
    attr = (7, 0)
    in_esc, text, params, saved = False, "", [], []

    def goto(x, y):
        nonlocal cx, cy
        if 0 <= x < WIDTH and 0 <= y < rows:
            cx, cy = x, y

    for b in data:
        if not in_esc:
            if b == 0x1B:
                in_esc, text, params = True, "", []
            elif b == 0x0D:
                cx = 0
            elif b == 0x0A:
                cy += 1
                max_row = max(max_row, cy)
            elif b >= 0x20:
                if not 0 <= cy < rows:
                    continue
                if cx >= WIDTH:
                    if cy + 1 >= rows:
                        continue
                    cx, cy = 0, cy + 1
                page[cy][cx] = (b, attr[0], attr[1])
                cx += 1
                max_row = max(max_row, cy)
            continue
        c = chr(b)
        if c.isdigit():
            text = (text + c)[:7]
        elif c == ";":
            if text:
                params.append(int(text) & 0xFFFF)
            text = ""
        elif c.isalpha() and c.isascii():
            if text:
                params.append(int(text) & 0xFFFF)
            n = len(params)
            if c in "Hf" and n == 2:
                goto(params[0], origin_y + params[1])
            elif c == "A" and n == 1:
                goto(cx, cy - params[0])
            elif c == "B" and n == 1:
                goto(cx, cy + params[0])
            elif c == "C" and n == 1:
                goto(cx + params[0], cy)
            elif c == "D" and n == 1:
                goto(cx - params[0], cy)
            elif c == "K":
                while cx < WIDTH:
                    if 0 <= cy < rows:
                        page[cy][cx] = (0x20, attr[0], attr[1])
                    cx += 1
            elif c == "s":
                saved.append((cx & 0xFF, cy & 0xFF))
            elif c == "u" and saved:
                goto(*saved.pop())
            elif c == "J" and n == 1 and params[0] == 2:
                if not allow_clear:
                    raise ValueError("erase-display would clear the whole page")
                page = [[(0x20, 0, 0) for _ in range(WIDTH)] for _ in range(rows)]
                cx, cy, attr = 0, origin_y, (7, 0)
            elif c == "m":
                for p in params:
                    if p == 0:
                        bright, fgi, bgi = 0, 7, 0
                    elif p == 1:
                        bright = 8
                    elif 30 <= p <= 37:
                        fgi = p - 30
                    elif 40 <= p <= 47:
                        bgi = p - 40
                    attr = (ANSI_TO_PC[bright + fgi], ANSI_TO_PC[bgi])
            in_esc = False
    return page, max_row


def check(canvas, data, origin_y=0, allow_clear=False):
    """Raises when `data` does not draw exactly `canvas`; returns the rows it takes."""
    page, max_row = render(data, origin_y + canvas.height + 1, origin_y, allow_clear)
    for y in range(canvas.height):
        for x in range(WIDTH):
            want = canvas.cells[y][x]
            got = page[origin_y + y][x]
            same = got[0] == (want.ch if want.ch else 0x20) and \
                (got[0] == FULL or got[2] == want.bg) and \
                (got[0] in (0x20, 0xFF) or got[1] == want.fg)
            if not same:
                raise AssertionError(f"cell {x},{y}: wanted {want.tuple()}, drew {got}")
    return max_row - origin_y


# ---------------------------------------------------------------------------------------
# Animations: frames drawn one over the other by cursor moves, as they play when the bytes
# arrive at a modem's pace.

def encode_frames(frames):
    """The ANSI bytes that draw `frames` (canvases of one height) one after the other: the
    first whole, then in each the cells that changed since the frame before, reached by
    cursor positions (ESC[x;yH) and moves forward (ESC[nC); a row whose changes run into
    black blanks up to its end is cut short with ESC[K. Returns the bytes and, for each
    frame, the length of the bytes that finish it."""
    state = _State()
    out = bytearray(encode(frames[0]))
    ends = [len(out)]
    # The first frame's bytes may leave any colours selected: start the rest from a reset.
    out += ESC + b"0m"
    for before, after in zip(frames, frames[1:]):
        for y in range(after.height):
            new, old = after.cells[y], before.cells[y]
            changed = [x for x in range(WIDTH) if new[x].tuple() != old[x].tuple() and
                       not (new[x].blank() and old[x].blank())]
            if not changed:
                continue
            # Black blanks from k_from to the row's end: one ESC[K for the changes there.
            k_from = WIDTH
            while k_from > 0 and new[k_from - 1].blank():
                k_from -= 1
            cut = [x for x in changed if x >= k_from]
            drawn = [x for x in changed if x < k_from]
            cx = None
            for x in drawn:
                if cx is None or x < cx:
                    out += ESC + f"{x};{y}H".encode()
                elif x > cx + 3:
                    out += ESC + f"{x - cx}C".encode()
                else:
                    # A short gap is cheaper written again than skipped.
                    for gap in range(cx, x):
                        fg, bg = _needs(new[gap])
                        out += _sgr(state, fg, bg)
                        out.append(new[gap].ch or 0x20)
                fg, bg = _needs(new[x])
                out += _sgr(state, fg, bg)
                out.append(new[x].ch or 0x20)
                cx = x + 1
            if cut:
                if cx != k_from:
                    out += ESC + f"{k_from};{y}H".encode()
                out += _sgr(state, None, BLACK)
                out += ESC + b"K"
        ends.append(len(out))
    return bytes(out), ends


def check_frames(frames, data, ends, origin_y=0):
    """Raises unless the bytes up to each frame's end draw exactly that frame."""
    for i, (frame, end) in enumerate(zip(frames, ends)):
        try:
            check(frame, data[:end], origin_y, allow_clear=True)
        except AssertionError as e:
            raise AssertionError(f"frame {i}: {e}") from None
