#include "render_scene.h"

#include <algorithm>

#include "commands.h"
#include "formats/sauce/sauce_fonts.h"

namespace tool {

void RenderSceneCells(const picture_convert::SceneCells& cells, const textmode::Font& font,
                      int cell_width, textmode::Image* image) {
  const int height = font.height;
  image->width = cells.width * cell_width;
  image->height = cells.height * height;
  image->rgb.assign(static_cast<size_t>(image->width) * image->height * 3, 0);
  for (int cy = 0; cy < cells.height; ++cy) {
    for (int cx = 0; cx < cells.width; ++cx) {
      const size_t at = static_cast<size_t>(cy) * cells.width + cx;
      const uint8_t ch = cells.characters[at];
      const uint32_t fg = cells.Rgb(cells.fg[at]);
      const uint32_t bg = cells.Rgb(cells.bg[at]);
      const uint8_t* glyph = font.Glyph(ch);
      const bool line_graphic = ch >= 0xC0 && ch <= 0xDF;
      for (int y = 0; y < height; ++y) {
        uint8_t* out =
            image->rgb.data() + 3 * ((static_cast<size_t>(cy) * height + y) * image->width +
                                     static_cast<size_t>(cx) * cell_width);
        for (int x = 0; x < cell_width; ++x) {
          const int bit = x < 8 ? x : (line_graphic ? 7 : -1);
          const bool ink = bit >= 0 && (glyph[y] & (0x80 >> bit)) != 0;
          const uint32_t rgb = ink ? fg : bg;
          out[3 * x] = static_cast<uint8_t>(rgb >> 16);
          out[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
          out[3 * x + 2] = static_cast<uint8_t>(rgb);
        }
      }
    }
  }
}

void StretchRows(textmode::Image* image) {
  const int64_t height = image->height;
  const int64_t stretched = sauce::StretchedHeight(height);
  const size_t row_bytes = 3 * static_cast<size_t>(image->width);
  std::vector<uint8_t> rgb(row_bytes * static_cast<size_t>(stretched));
  for (int64_t j = 0; j < stretched; ++j) {
    const int64_t from = j * height / stretched;
    std::copy_n(image->rgb.data() + static_cast<size_t>(from) * row_bytes, row_bytes,
                rgb.data() + static_cast<size_t>(j) * row_bytes);
  }
  image->rgb = std::move(rgb);
  image->height = static_cast<int>(stretched);
}

int RenderScenePicture(const std::vector<uint8_t>& bytes, SceneKind kind, const std::string& path,
                       const textmode::Font& console_font, int cell_width, bool stretched,
                       const std::string& out_path) {
  std::string problem;
  const std::optional<picture_convert::SceneCells> cells =
      picture_convert::DrawSceneCells(kind, bytes, &problem);
  if (!cells) return Failure("render", path + ": " + problem);
  if (cells->height == 0) return Failure("render", path + ": the picture has no cells");
  textmode::Font font = console_font;
  if (cells->font_height != 0) {
    font.height = cells->font_height;
    font.glyphs = cells->font;
  }
  if (const std::string why = TooLarge(cells->width, cells->height, font, cell_width, stretched);
      !why.empty()) {
    return Failure("render", path + ": " + why);
  }
  textmode::Image image;
  RenderSceneCells(*cells, font, cell_width, &image);
  if (stretched) StretchRows(&image);
  std::string error;
  if (!textmode::WritePng(out_path, image, &error)) return Failure("render", error);
  return kExitOk;
}

}  // namespace tool
