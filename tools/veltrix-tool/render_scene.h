// render for the scene's other kinds (.ADF .IDF .PCB .TND .AVT): the cells in their exact
// colours, 24-bit ones included, in the picture's own glyphs where it has them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture_convert/scene_cells.h"
#include "host/textmode/textmode.h"

namespace tool {

// The cells as pixels: cell_width 8 or 9 (the ninth column repeats the eighth for
// 0xC0-0xDF), font.height lines a cell.
void RenderSceneCells(const picture_convert::SceneCells& cells, const textmode::Font& font,
                      int cell_width, textmode::Image* image);

// The rows of `image` as the 4:3 screen of a 400-line mode shows them: sauce::StretchedHeight
// rows, row j showing row j * height / stretched height.
void StretchRows(textmode::Image* image);

int RenderScenePicture(const std::vector<uint8_t>& bytes, SceneKind kind, const std::string& path,
                       const textmode::Font& console_font, int cell_width, bool stretched,
                       const std::string& out_path);

}  // namespace tool
