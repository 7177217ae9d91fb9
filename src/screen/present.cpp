#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "base/globals.h"
#include "pc/platform.h"
#include "screen/screen_buffer.h"

namespace {
constexpr int32_t kLastScreenColumn = platform::kTextColumns - 1;  // 79
constexpr int32_t kScreenRowBytes = platform::kTextColumns * 2;    // 160
}  // namespace

void ScreenBuffer::Present(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  const int32_t last_screen_row = ScreenRows - 1;  // 24, or 49 in a 50-row picture
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Sums in 64 bits: a corner far out must not wrap around onto the screen.
  const int64_t left = ScreenLeft;
  const int64_t top = ScreenTop;
  if (x1 >= Columns || y1 >= Rows || x2 < 0 || y2 < 0 || x2 + left < 0 || y2 + top < 0 ||
      x1 + left > kLastScreenColumn || y1 + top > last_screen_row) {
    return;
  }
  int64_t first_x = std::max<int64_t>(x1, 0);
  int64_t first_y = std::max<int64_t>(y1, 0);
  int64_t last_x = std::min<int64_t>(x2, Columns - 1);
  int64_t last_y = std::min<int64_t>(y2, Rows - 1);
  first_x = std::max(first_x, -left);
  first_y = std::max(first_y, -top);
  last_x = std::min(last_x, kLastScreenColumn - left);
  last_y = std::min(last_y, last_screen_row - top);
  if (first_x > last_x || first_y > last_y) return;

  const size_t count = static_cast<size_t>(2 * (last_x - first_x + 1));
  const uint8_t* source = Page + 2 * (first_y * Columns + first_x);
  uint8_t* destination =
      platform::TextVideoMemory() + 2 * ((first_y + top) * platform::kTextColumns + first_x + left);
  for (int64_t row = first_y; row <= last_y; ++row) {
    std::memcpy(destination, source, count);
    source += 2 * static_cast<size_t>(Columns);
    destination += kScreenRowBytes;
  }
}

void ScreenBuffer::ZoomPresent(float factor) const {
  assert(Page != nullptr && static_cast<int64_t>(Columns) * Rows >= 80 * 25);
  // Below 1.0 the start positions would turn negative and the reads leave rows 0-24;
  // far above 256 the truncations overflow. Step is then 1, the two centre cells.
  if (!(factor >= 1.0f)) factor = 1.0f;
  if (factor > 256.0f) factor = 256.0f;

  // 24.8 fixed point; the real arithmetic runs at the FPU's extended precision.
  const long double real_factor = factor;
  // Step is the page distance per screen cell in 1/256 cells. Factor 2 gives step 128 and a 160 x
  // 50 zoomed size, so sampling starts at column 40 * 128 / 256 = 20 and row 12 * 128 / 256 = 6,
  // ending at column 59 and row 18.
  const auto step = static_cast<uint32_t>(static_cast<int32_t>(256.0L / real_factor));
  const auto zoomed_columns = static_cast<int32_t>(80.0L * real_factor);
  const auto zoomed_rows = static_cast<int32_t>(25.0L * real_factor);
  const uint32_t start_x = (static_cast<uint32_t>(zoomed_columns - 80) >> 1) * step;
  const uint32_t start_y = (static_cast<uint32_t>(zoomed_rows - 25) >> 1) * step;

  // Every row samples the same columns.
  uint32_t column_offsets[platform::kTextColumns];
  uint32_t x = start_x;
  for (uint32_t& offset : column_offsets) {
    // Dropping the fraction repeats cells: at step 128 each column is taken twice. Doubling turns
    // the column into a byte offset.
    offset = 2 * (x >> 8);
    x += step;
  }
  uint8_t* video = platform::TextVideoMemory();
  uint32_t y = start_y;
  for (int row = 0; row < platform::kTextRows; ++row) {
    // Rows are taken as 160 bytes whatever Columns is, which is why the page must hold at least 80
    // * 25 cells.
    const uint8_t* source_row = Page + size_t{y >> 8} * kScreenRowBytes;
    for (uint32_t offset : column_offsets) {
      std::memcpy(video, source_row + offset, 2);
      video += 2;
    }
    y += step;
  }
}
