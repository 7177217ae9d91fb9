// Text cells to pixels (RGB, or indices of the 16 text colours), as the VGA's attribute controller
// and sequencer draw them.
//
// Attribute byte: bits 0-3 foreground colour, bits 4-6 background colour, bit 7 either
// blink (mode control bit 3 set) or the background's intensity bit.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "host/textmode/textmode.h"

namespace textmode {
namespace {

struct CellStyle {
  bool blink_enabled = false;
  bool blink_visible = true;
};

bool IsLineGraphic(uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

void Put(uint8_t* p, const Rgb8& c) {
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void Resize(Image& image, int width, int height) {
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
}

void Resize(IndexedImage& image, int width, int height) {
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
}

// Each glyph line (bit 7 the left pixel) as eight bytes in memory order, 0xFF for a set bit.
constexpr std::array<uint64_t, 256> kLineBytes = [] {
  std::array<uint64_t, 256> table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    uint64_t line = 0;
    for (int x = 0; x < 8; ++x) {
      if ((bits & (0x80u >> x)) == 0) continue;
      const int shift = std::endian::native == std::endian::little ? 8 * x : 8 * (7 - x);
      line |= uint64_t{0xFF} << shift;
    }
    table[bits] = line;
  }
  return table;
}();

// Into pixels of sizeof(Colour) bytes (an Rgb8 or a palette index), rows of `width`, cells
// of `h` pixel rows (the font's lines, then background where it has fewer).
// `loaded`: glyphs the program put into the VGA, which replace the font's where loaded.
template <typename Colour>
void DrawCells(const uint8_t* cells, int columns, int rows, const std::array<Colour, 16>& colours,
               const Font& font, const machine::FontMemory* loaded, int cell_width, int h,
               CellStyle style, uint8_t* pixels) {
  assert(cell_width == 8 || cell_width == kVgaCellWidth);
  assert(font.height > 0 &&
         (font.glyphs.size() == static_cast<size_t>(kFontGlyphs) * font.height ||
          font.glyphs.size() == static_cast<size_t>(2 * kFontGlyphs) * font.height));
  assert(h > 0);
  constexpr size_t kBytes = sizeof(Colour);
  const size_t stride = static_cast<size_t>(columns) * cell_width * kBytes;
  for (int row = 0; row < rows; ++row) {
    uint8_t* top = pixels + static_cast<size_t>(row) * h * stride;
    for (int col = 0; col < columns; ++col) {
      const size_t index = 2 * (static_cast<size_t>(row) * columns + col);
      const uint8_t ch = cells[index];
      const uint8_t attr = cells[index + 1];
      const bool blinking = style.blink_enabled && (attr & 0x80) != 0;
      const Colour bg = colours[style.blink_enabled ? (attr >> 4) & 0x07 : attr >> 4];
      const Colour fg = blinking && !style.blink_visible ? bg : colours[attr & 0x0F];
      const uint8_t* from_vga = loaded != nullptr ? loaded->Glyph(ch, attr) : nullptr;
      const uint8_t* glyph = from_vga != nullptr ? from_vga : font.Glyph(ch, attr);
      // The font's lines, then blank ones below a font shorter than the cell.
      const int glyph_lines =
          std::min(h, from_vga != nullptr ? machine::FontMemory::kSlotBytes : font.height);
      const bool ninth_repeats = IsLineGraphic(ch);
      uint8_t* cell = top + static_cast<size_t>(col) * cell_width * kBytes;
      if constexpr (kBytes == 1) {
        // A glyph line is eight bytes at once: the background, with the foreground where
        // the line's bits are set.
        const uint64_t bg8 = bg * 0x0101010101010101u;
        const uint64_t change = (fg ^ bg) * 0x0101010101010101u;
        const uint8_t ninth_fg = ninth_repeats ? fg : bg;
        for (int y = 0; y < h; ++y) {
          uint8_t* p = cell + y * stride;
          const unsigned bits = y < glyph_lines ? glyph[y] : 0u;
          const uint64_t line = bg8 ^ (change & kLineBytes[bits]);
          std::memcpy(p, &line, 8);
          if (cell_width == kVgaCellWidth) p[8] = (bits & 1) ? ninth_fg : bg;
        }
      } else {
        for (int y = 0; y < h; ++y) {
          uint8_t* p = cell + y * stride;
          const unsigned bits = y < glyph_lines ? glyph[y] : 0u;
          for (unsigned mask = 0x80; mask != 0; mask >>= 1, p += kBytes) {
            Put(p, (bits & mask) ? fg : bg);
          }
          if (cell_width == kVgaCellWidth) Put(p, ninth_repeats && (bits & 1) ? fg : bg);
        }
      }
    }
  }
}

std::array<Rgb8, 16> Scale(const TextPalette& palette) {
  std::array<Rgb8, 16> colours;
  for (int i = 0; i < 16; ++i) colours[i] = ScaleColour(palette[i]);
  return colours;
}

}  // namespace

void RenderFrame(const machine::Frame& frame, const Font& font, Image& image,
                 const RenderOptions& options) {
  const int h = CellHeight(frame, font);
  // A program that set 8-dot cells gets them, whatever the cells' width otherwise.
  const int cell_width = frame.eight_dot_cells ? 8 : options.cell_width;
  if (frame.blanked) {
    Resize(image, machine::kFrameColumns * cell_width, frame.rows * h);
    std::fill(image.rgb.begin(), image.rgb.end(), 0);
    return;
  }
  const auto colours = Scale(frame.colours);
  Resize(image, machine::kFrameColumns * cell_width, frame.rows * h);
  // A preset row scan of the VGA's cells, in these cells' lines: the rows and the next
  // drawn one line block lower and shown from `shift` lines down.
  const int shift = frame.scan_offset * h / frame.cell_lines;
  const CellStyle blink{frame.blink_enabled, frame.blink_visible};
  if (shift == 0) {
    DrawCells(frame.cells.data(), machine::kFrameColumns, frame.rows, colours, font,
              frame.font.get(), cell_width, h, blink, image.rgb.data());
  } else {
    std::vector<uint8_t> cells(frame.cells.begin(), frame.cells.begin() + frame.CellBytes());
    cells.insert(cells.end(), frame.next_row.begin(), frame.next_row.end());
    std::vector<uint8_t> rows(image.rgb.size() + 3 * static_cast<size_t>(image.width) * h);
    DrawCells(cells.data(), machine::kFrameColumns, frame.rows + 1, colours, font, frame.font.get(),
              cell_width, h, blink, rows.data());
    const size_t from = 3 * static_cast<size_t>(image.width) * shift;
    std::copy(rows.begin() + from, rows.begin() + from + image.rgb.size(), image.rgb.begin());
  }
  if (!frame.CursorShown() || frame.cursor_start >= h) return;
  const Rgb8 fg = colours[frame.Attr(frame.cursor_x, frame.cursor_y) & 0x0F];
  const int last = std::min<int>(frame.cursor_end, h - 1);
  for (int y = frame.cursor_start; y <= last; ++y) {
    const int line = frame.cursor_y * h + y - shift;
    if (line < 0) continue;
    uint8_t* p = image.rgb.data() + 3 * (static_cast<size_t>(line) * image.width +
                                         static_cast<size_t>(frame.cursor_x) * cell_width);
    for (int x = 0; x < cell_width; ++x, p += 3) Put(p, fg);
  }
}

void RenderCells(std::span<const uint8_t> cells, int columns, const TextPalette& palette,
                 const Font& font, Image& image, const RenderOptions& options) {
  assert(columns > 0 && cells.size() % (2 * static_cast<size_t>(columns)) == 0);
  const int rows = static_cast<int>(cells.size() / (2 * static_cast<size_t>(columns)));
  Resize(image, columns * options.cell_width, rows * font.height);
  DrawCells(cells.data(), columns, rows, Scale(palette), font, nullptr, options.cell_width,
            font.height, {}, image.rgb.data());
}

void RenderCells(std::span<const uint8_t> cells, int columns, const TextPalette& palette,
                 const Font& font, IndexedImage& image, const RenderOptions& options) {
  assert(columns > 0 && cells.size() % (2 * static_cast<size_t>(columns)) == 0);
  const int rows = static_cast<int>(cells.size() / (2 * static_cast<size_t>(columns)));
  Resize(image, columns * options.cell_width, rows * font.height);
  const std::array<Rgb8, 16> scaled = Scale(palette);
  image.palette.assign(scaled.begin(), scaled.end());
  std::array<uint8_t, 16> indices;
  for (int i = 0; i < 16; ++i) indices[i] = static_cast<uint8_t>(i);
  DrawCells(cells.data(), columns, rows, indices, font, nullptr, options.cell_width, font.height,
            {}, image.pixels.data());
}

void DrawCellIndices(std::span<const uint8_t> cells, int columns, const Font& font,
                     const RenderOptions& options, uint8_t* pixels) {
  assert(columns > 0 && cells.size() % (2 * static_cast<size_t>(columns)) == 0);
  const int rows = static_cast<int>(cells.size() / (2 * static_cast<size_t>(columns)));
  std::array<uint8_t, 16> indices;
  for (int i = 0; i < 16; ++i) indices[i] = static_cast<uint8_t>(i);
  DrawCells(cells.data(), columns, rows, indices, font, nullptr, options.cell_width, font.height,
            {}, pixels);
}

CellColours::CellColours(const Font& font, const RenderOptions& options) : font_(font) {
  const size_t slots = font.glyphs.size() / static_cast<size_t>(font.height);
  shows_.assign(slots, 0);
  for (size_t slot = 0; slot < slots; ++slot) {
    const auto ch = static_cast<uint8_t>(slot);
    // The ninth column is background unless it repeats the eighth.
    const bool ninth_clear = options.cell_width == kVgaCellWidth && !IsLineGraphic(ch);
    const uint8_t* glyph = font.glyphs.data() + slot * static_cast<size_t>(font.height);
    for (int y = 0; y < font.height; ++y) {
      if (glyph[y] != 0) shows_[slot] |= 1;
      if (glyph[y] != 0xFF || ninth_clear) shows_[slot] |= 2;
    }
  }
}

void CellColours::Mark(std::span<const uint8_t> cells, bool (&used)[256]) const {
  for (size_t i = 0; i + 1 < cells.size(); i += 2) {
    const uint8_t attr = cells[i + 1];
    const auto slot = static_cast<size_t>(font_.Glyph(cells[i], attr) - font_.glyphs.data()) /
                      static_cast<size_t>(font_.height);
    if (shows_[slot] & 1) used[attr & 0x0F] = true;
    if (shows_[slot] & 2) used[attr >> 4] = true;
  }
}

}  // namespace textmode
