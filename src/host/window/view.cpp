/*
 * Works out the geometry of the scaled picture and which cell rows differ between two frames.
 * ComputeLayout chooses the rectangle, and ScaleTaps turns one axis of it into a table naming the
 * source pixels and mixing weight for each output pixel. ChangedRows is independent of both and
 * collects changed rows in a bit mask before reducing them to one span. The functions keep no
 * state, so results depend on the arguments alone.
 */
#include "host/window/view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace window {

namespace {

struct Size {
  int w, h;
};

Size NaturalSize(int image_w, int image_h, bool aspect) {
  return aspect ? Size{image_w, image_w * 3 / 4} : Size{image_w, image_h};
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

bool ParseScaling(std::string_view name, Scaling* scaling) {
  for (const auto& [known, value] : kScalingNames) {
    if (name == known) {
      *scaling = value;
      return true;
    }
  }
  return false;
}

Layout ComputeLayout(int output_w, int output_h, int image_w, int image_h, bool aspect,
                     Scaling scaling) {
  Layout layout;
  // An empty size gives a picture of zero width, and the divisions below are never reached.
  if (output_w <= 0 || output_h <= 0 || image_w <= 0 || image_h <= 0) return layout;
  const Size natural = NaturalSize(image_w, image_h, aspect);
  Rect& p = layout.picture;
  if (scaling == Scaling::kInteger) {
    // Vertical multiples as near as whole numbers come to the shape's, largest first.
    for (int kx = output_w / image_w; kx >= 1 && p.w == 0; --kx) {
      // For a 720 x 400 image in 4:3 shape, kx = 2 gives 2.7. The nearest multiple 3 needs 1200
      // rows; in an output of 1000 rows the rounded-down 2 is taken, making 1440 x 800.
      const double ideal = double(kx) * natural.h * image_w / (double(natural.w) * image_h);
      for (const int ky : {static_cast<int>(std::lround(ideal)), static_cast<int>(ideal)}) {
        if (ky >= 1 && int64_t{image_h} * ky <= output_h) {
          p.w = image_w * kx;
          p.h = image_h * ky;
          break;
        }
      }
    }
  }
  // Also reached by integer scaling when no whole multiple fits.
  if (p.w == 0) {
    // Compares the two shapes by cross-multiplying in 64 bits. For 1920 x 1080 and a 720 x 540
    // shape, 1036800 exceeds 777600, so height decides and the picture is 1440 x 1080.
    if (int64_t{output_w} * natural.h <= int64_t{output_h} * natural.w) {
      p.w = output_w;  // narrower than the picture's shape: width decides
      p.h = std::max(1, static_cast<int>(int64_t{output_w} * natural.h / natural.w));
    } else {
      p.h = output_h;
      p.w = std::max(1, static_cast<int>(int64_t{output_h} * natural.w / natural.h));
    }
  }
  p.x = (output_w - p.w) / 2;
  p.y = (output_h - p.h) / 2;
  layout.exact = p.w % image_w == 0 && p.h % image_h == 0;
  if (!layout.exact && scaling != Scaling::kSmooth) {
    layout.prescale_x = std::max(1, CeilDiv(p.w, image_w));
    layout.prescale_y = std::max(1, CeilDiv(p.h, image_h));
  }
  return layout;
}

Rect DefaultWindowSize(int screen_w, int screen_h, int image_w, int image_h, bool aspect) {
  const Size natural = NaturalSize(image_w, image_h, aspect);
  const int factor =
      std::max(1, std::min(screen_w * 9 / 10 / natural.w, screen_h * 9 / 10 / natural.h));
  return {0, 0, natural.w * factor, natural.h * factor};
}

RowSpan ChangedRows(const machine::Frame& a, const machine::Frame& b) {
  const RowSpan all{0, b.rows};
  if (a.rows != b.rows || a.cell_lines != b.cell_lines || a.eight_dot_cells != b.eight_dot_cells) {
    return all;
  }
  // Two blanked frames look alike whatever their cells hold; if just one is blanked, every row
  // changes.
  if (a.blanked || b.blanked) return a.blanked == b.blanked ? RowSpan{} : all;
  if (a.colours != b.colours || a.blink_enabled != b.blink_enabled || a.font != b.font ||
      a.scan_offset != b.scan_offset || (a.scan_offset != 0 && a.next_row != b.next_row)) {
    return all;
  }
  constexpr int kRowBytes = 2 * machine::kFrameColumns;
  static_assert(machine::kMaxFrameRows <= 64);
  uint64_t rows = 0;  // bit y: row y changed
  const bool blink_changed = a.blink_enabled && a.blink_visible != b.blink_visible;
  for (int y = 0; y < b.rows; ++y) {
    const uint8_t* ra = a.cells.data() + static_cast<ptrdiff_t>(y) * kRowBytes;
    const uint8_t* rb = b.cells.data() + static_cast<ptrdiff_t>(y) * kRowBytes;
    bool changed = !std::equal(ra, ra + kRowBytes, rb);
    // The odd bytes are attributes, whose top bit marks a blinking character.
    for (int x = 1; !changed && blink_changed && x < kRowBytes; x += 2) changed = ra[x] & 0x80;
    if (changed) rows |= uint64_t{1} << y;
  }
  const bool cursor_a = a.CursorShown(), cursor_b = b.CursorShown();
  if (cursor_a != cursor_b ||
      (cursor_a && (a.cursor_x != b.cursor_x || a.cursor_y != b.cursor_y ||
                    a.cursor_start != b.cursor_start || a.cursor_end != b.cursor_end))) {
    // The old row must lose the cursor and the new one gain it, so both are marked.
    if (cursor_a) rows |= uint64_t{1} << a.cursor_y;
    if (cursor_b) rows |= uint64_t{1} << b.cursor_y;
  }
  if (rows == 0) return {};
  // One span covers everything from the first to the last changed row: rows 3 and 7 give 3..8,
  // with the unchanged rows between included.
  return {std::countr_zero(rows), 64 - std::countl_zero(rows)};
}

std::vector<Tap> SharpTaps(int src, int dst) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(dst, 0)));
  if (src <= 0 || dst <= 0) return taps;
  const int64_t factor = std::max(1, CeilDiv(dst, src));  // the whole-factor enlargement
  const int64_t big = src * factor;
  for (int i = 0; i < dst; ++i) {
    // Centre of output pixel i in the enlarged picture, in 1/256ths: (i + 1/2) * big / dst
    // - 1/2, never negative since big >= dst whenever the picture grows.
    const int64_t u = ((2 * i + 1) * big - dst) * 256 / (2 * int64_t{dst});
    const int64_t j0 = u >> 8;
    const int64_t j1 = std::min(j0 + 1, big - 1);
    Tap& tap = taps[static_cast<size_t>(i)];
    tap.a = static_cast<int>(j0 / factor);
    tap.b = static_cast<int>(j1 / factor);
    tap.weight = tap.a == tap.b ? 0 : static_cast<int>(u & 255);
    // A tap that ignores b must not name another pixel, or Video::Show would redraw rows that do
    // not depend on the change.
    if (tap.weight == 0) tap.b = tap.a;
  }
  return taps;
}

std::vector<Tap> SmoothTaps(int src, int dst) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(dst, 0)));
  if (src <= 0 || dst <= 0) return taps;
  for (int i = 0; i < dst; ++i) {
    // Centre of output pixel i in the source, in 1/256ths: (i + 1/2) * src / dst - 1/2.
    const int64_t u =
        std::max<int64_t>(0, ((2 * i + 1) * int64_t{src} - dst) * 256 / (2 * int64_t{dst}));
    Tap& tap = taps[static_cast<size_t>(i)];
    tap.a = static_cast<int>(std::min<int64_t>(u >> 8, src - 1));
    tap.b = std::min(tap.a + 1, src - 1);
    tap.weight = tap.a == tap.b ? 0 : static_cast<int>(u & 255);
    if (tap.weight == 0) tap.b = tap.a;
  }
  return taps;
}

// Integer scaling shares SharpTaps, which also covers its shrunk fallback.
std::vector<Tap> ScaleTaps(int src, int dst, Scaling scaling) {
  return scaling == Scaling::kSmooth ? SmoothTaps(src, dst) : SharpTaps(src, dst);
}

}  // namespace window
