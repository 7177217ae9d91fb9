// Where the picture goes in the window, and whether a new frame looks any different.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine/frame.h"

namespace window {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// How the picture is enlarged (--scale=sharp|integer|smooth).
enum class Scaling {
  kSharp,    // the largest size of its shape that fits, enlarged by the whole factor that
             // first covers it and filtered down: crisp, at most one soft pixel per edge
  kInteger,  // whole multiples only, every pixel an exact block (black borders)
  kSmooth,   // the largest size of its shape that fits, filtered linearly
};
// The --scale names, the default first.
inline constexpr std::array<std::pair<std::string_view, Scaling>, 3> kScalingNames = {{
    {"sharp", Scaling::kSharp},
    {"integer", Scaling::kInteger},
    {"smooth", Scaling::kSmooth},
}};
// A name of kScalingNames; false for anything else.
bool ParseScaling(std::string_view name, Scaling* scaling);

// How the rendered picture (image_w x image_h pixels) is put into an output of
// output_w x output_h pixels.
struct Layout {
  Rect picture;  // where it goes; the rest of the output is black
  // True when picture is a whole multiple of the image on both axes: drawn with nearest
  // pixels, exactly. Otherwise the image is first enlarged by whole factors (prescale_x,
  // prescale_y; sharp scaling: at least the scale on each axis) and then filtered linearly
  // down to the picture.
  bool exact = false;
  int prescale_x = 1, prescale_y = 1;
};

// The picture's shape is image_w x image_h (square pixels), or with aspect correction the
// shape of a 4:3 monitor, image_w x image_w * 3 / 4 (720 x 540). Sharp and smooth scaling
// fill the output at the largest size of that shape; integer scaling takes the largest whole
// multiples of the image that fit, the vertical one as near to the shape as whole numbers
// allow (with 4:3: 2 x 3 for 1440 x 1200). Centred; an output smaller than the image gets it
// shrunk to fit, keeping its shape, in every mode.
Layout ComputeLayout(int output_w, int output_h, int image_w, int image_h, bool aspect,
                     Scaling scaling = Scaling::kSharp);

// The size of a new window: the largest whole multiple of the natural size that fits in
// nine tenths of the usable screen (at least the natural size).
Rect DefaultWindowSize(int screen_w, int screen_h, int image_w, int image_h, bool aspect);

// A band of cell rows, first..end-1.
struct RowSpan {
  int first = 0, end = 0;
  bool Empty() const { return end <= first; }
  bool operator==(const RowSpan&) const = default;
};

// The cell rows that are drawn differently in frame b than in frame a: rows whose cells
// differ, rows with blinking characters when the blink phase changed, the rows the cursor
// left and entered, every row when colours, blink mode or blanking changed. Time and the
// phases alone change nothing that is seen (a blanked screen is all black).
RowSpan ChangedRows(const machine::Frame& a, const machine::Frame& b);
inline bool LooksTheSame(const machine::Frame& a, const machine::Frame& b) {
  return ChangedRows(a, b).Empty();
}

// One output pixel along an axis of the scaled picture: source pixels a and b mixed as
// (a * (256 - weight) + b * weight) / 256.
struct Tap {
  int a = 0, b = 0, weight = 0;
  bool operator==(const Tap&) const = default;
};

// The taps of `dst` output pixels showing `src` source pixels, sharp: as if the source were
// first enlarged by the smallest whole factor that reaches dst (nearest pixels) and then
// filtered linearly to dst. Whole multiples come out as plain pixel copies (weight 0); at
// other scales only the output pixels that straddle two source pixels mix them.
std::vector<Tap> SharpTaps(int src, int dst);
// The same, linearly filtered from the source itself (smooth scaling).
std::vector<Tap> SmoothTaps(int src, int dst);
// The taps for a scaling mode: sharp and integer (whole multiples: copies) SharpTaps,
// smooth SmoothTaps.
std::vector<Tap> ScaleTaps(int src, int dst, Scaling scaling);

}  // namespace window
