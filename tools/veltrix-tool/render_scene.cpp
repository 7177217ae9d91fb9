/*
 * Draws pictures held as cells with direct colours into a PNG, using a palette when the visible
 * pixels show at most 256 colours and 24-bit RGB otherwise. A picture is first measured, so that
 * its size can be refused cheaply, and then decoded into cells. The cells are walked twice: once
 * to collect the colours in the order the pixels show them, and once to draw them in bands of
 * rows. Both walks get their glyph lines from the same helper, which is what keeps the collected
 * palette in step with the pixels drawn.
 */
#include "render_scene.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "formats/sauce/sauce_fonts.h"

namespace tool {
namespace {

// The pixels of one line of a cell's glyph, the leftmost in bit cell_width - 1: the glyph's
// eight, and for cell_width 9 the ninth, which repeats the eighth for 0xC0-0xDF.
uint32_t InkMask(const textmode::Font& font, uint8_t ch, int line, int cell_width) {
  const uint32_t bits = font.Glyph(ch)[line];
  if (cell_width == 8) return bits;
  const bool line_graphic = ch >= 0xC0 && ch <= 0xDF;
  return bits << 1 | (line_graphic ? bits & 1 : 0);
}

// The colours of the cells in the order the pixels, row by row, first show them: nothing
// when there are more than 256.
std::optional<std::vector<uint32_t>> ColoursInOrder(const picture_convert::SceneCells& cells,
                                                    const textmode::Font& font, int cell_width) {
  std::vector<uint32_t> order;
  std::unordered_map<uint32_t, uint8_t> seen;
  // At 9 pixels `all` is 0x1FF and `left` is 0x100: a line wholly of ink, and the leftmost pixel.
  const uint32_t all = (uint32_t{1} << cell_width) - 1;
  const uint32_t left = uint32_t{1} << (cell_width - 1);
  // The start value lies outside 24 bits, so the first colour is not mistaken for a repeat.
  uint32_t last = 0xFFFFFFFF;  // pictures come in runs of one colour
  const auto see = [&](uint32_t rgb) {
    if (rgb == last) return true;
    last = rgb;
    if (seen.count(rgb) != 0) return true;
    // The 257th different colour ends the search, as an index has to fit one byte.
    if (order.size() == 256) return false;
    seen.emplace(rgb, static_cast<uint8_t>(order.size()));
    order.push_back(rgb);
    return true;
  };
  for (int cy = 0; cy < cells.height; ++cy) {
    // Lines are outside and columns inside, so the scan follows the pixel rows across the whole
    // picture and not one cell after the other.
    for (int line = 0; line < font.height; ++line) {
      for (int cx = 0; cx < cells.width; ++cx) {
        const size_t at = static_cast<size_t>(cy) * cells.width + cx;
        const uint32_t ink = InkMask(font, cells.characters[at], line, cell_width);
        const uint32_t fg = cells.Rgb(cells.fg[at]);
        const uint32_t bg = cells.Rgb(cells.bg[at]);
        // The leftmost pixel decides which colour comes first, and the other is noted only if some
        // pixel of the line shows it. Ink 0x0F0 at 9 pixels notes the background, then the
        // foreground; ink 0 notes the background alone, so a blank cell's foreground takes up no
        // palette entry.
        const bool ok = (ink & left) != 0 ? see(fg) && (ink == all || see(bg))
                                          : see(bg) && (ink == 0 || see(fg));
        if (!ok) return std::nullopt;
      }
    }
  }
  return order;
}

}  // namespace

bool WriteScenePng(const picture_convert::SceneCells& cells, const textmode::Font& font,
                   int cell_width, bool stretched, const std::string& out_path,
                   std::string* error) {
  const std::optional<std::vector<uint32_t>> order = ColoursInOrder(cells, font, cell_width);
  const bool indexed = order.has_value();
  const size_t pixel_bytes = indexed ? 1 : 3;
  const size_t width = static_cast<size_t>(cells.width) * cell_width;
  const size_t cell_row_bytes = width * pixel_bytes * static_cast<size_t>(font.height);
  // At least one row of cells, else as many as fit 3 MiB. For 80 columns of 9 by 16 pixels that is
  // 273 rows with one byte a pixel and 91 rows with three.
  const auto band_rows = static_cast<int>(std::max<size_t>(1, (size_t{3} << 20) / cell_row_bytes));
  std::vector<uint8_t> pixels(cell_row_bytes * static_cast<size_t>(band_rows));

  const int64_t lines = int64_t{cells.height} * font.height;
  const int64_t out_lines = stretched ? sauce::StretchedHeight(lines) : lines;
  textmode::PngFile png;
  std::unordered_map<uint32_t, uint8_t> index_of;
  if (indexed) {
    std::vector<textmode::Rgb8> palette;
    bool used[256] = {};
    for (const uint32_t rgb : *order) {
      // The index is the palette's size before the colour is added, so the map and the palette
      // agree. `order` has at most 256 entries, so the cast never wraps.
      index_of.emplace(rgb, static_cast<uint8_t>(palette.size()));
      used[palette.size()] = true;
      palette.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                         static_cast<uint8_t>(rgb)});
    }
    if (!png.OpenIndexed(out_path, static_cast<int>(width), static_cast<int>(out_lines), palette,
                         used, error)) {
      return false;
    }
  } else if (!png.OpenRgb(out_path, static_cast<int>(width), static_cast<int>(out_lines), error)) {
    return false;
  }
  // A colour no pixel shows is never drawn: any index serves it.
  const auto index = [&](uint32_t rgb) {
    const auto found = index_of.find(rgb);
    return found == index_of.end() ? uint8_t{0} : found->second;
  };
  const size_t line_bytes = width * pixel_bytes;
  bool ok = true;
  for (int y = 0; y < cells.height && ok; y += band_rows) {
    const int count = std::min(band_rows, cells.height - y);
    for (int cy = 0; cy < count; ++cy) {
      for (int cx = 0; cx < cells.width; ++cx) {
        const size_t at = static_cast<size_t>(y + cy) * cells.width + cx;
        const uint8_t ch = cells.characters[at];
        const uint32_t fg = cells.Rgb(cells.fg[at]);
        const uint32_t bg = cells.Rgb(cells.bg[at]);
        const uint8_t fg_index = indexed ? index(fg) : 0;
        const uint8_t bg_index = indexed ? index(bg) : 0;
        for (int line = 0; line < font.height; ++line) {
          const uint32_t ink = InkMask(font, ch, line, cell_width);
          uint8_t* out = pixels.data() +
                         (static_cast<size_t>(cy) * font.height + line) * line_bytes +
                         static_cast<size_t>(cx) * cell_width * pixel_bytes;
          for (int x = 0; x < cell_width; ++x) {
            // The leftmost pixel is the highest bit: at 9 pixels, x = 0 tests bit 8 and x = 8
            // tests bit 0.
            const bool on = (ink >> (cell_width - 1 - x) & 1) != 0;
            if (indexed) {
              out[x] = on ? fg_index : bg_index;
            } else {
              const uint32_t rgb = on ? fg : bg;
              out[3 * x] = static_cast<uint8_t>(rgb >> 16);
              out[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
              out[3 * x + 2] = static_cast<uint8_t>(rgb);
            }
          }
        }
      }
    }
    ok = WriteBand(png, pixels.data(), line_bytes, int64_t{y} * font.height, count * font.height,
                   lines, out_lines);
  }
  // Reached after a failed band too; the result and the error text come from Commit.
  return png.Commit(error);
}

int RenderScenePicture(const std::vector<uint8_t>& bytes, SceneKind kind, const std::string& path,
                       const textmode::Font& console_font, int cell_width, bool stretched,
                       const std::string& out_path) {
  std::string problem;
  // Its size first, so that a picture too large to draw is refused before its cells are kept.
  const std::optional<picture_convert::SceneSize> size =
      picture_convert::MeasureSceneCells(kind, bytes, &problem);
  if (!size) return Failure("render", path + ": " + problem);
  // A picture can lose all its rows to the cut, and the message then says so.
  if (size->height == 0) {
    return Failure("render", path + ": the picture has no cells" +
                                 (size->cut ? " (" + picture_convert::RowsDropped() + ")" : ""));
  }
  textmode::Font font = console_font;
  // The size check needs only the glyph height, so that is set now, while the glyphs still belong
  // to the console font. Nothing may be drawn with this font until the picture's own glyphs are
  // put in below.
  if (size->font_height != 0) font.height = size->font_height;
  if (const std::string why = TooLarge(size->width, size->height, font, cell_width, stretched);
      !why.empty()) {
    return Failure("render", path + ": " + why);
  }
  const std::optional<picture_convert::SceneCells> cells =
      picture_convert::DrawSceneCells(kind, bytes, &problem);
  if (!cells) return Failure("render", path + ": " + problem);
  if (cells->font_height != 0) font.glyphs = cells->font;
  // Dropped rows are only worth a warning here, since there are others left to draw.
  if (cells->cut) Warning("render", path + ": " + picture_convert::RowsDropped());
  std::string error;
  if (!WriteScenePng(*cells, font, cell_width, stretched, out_path, &error)) {
    return Failure("render", error);
  }
  return kExitOk;
}

}  // namespace tool
