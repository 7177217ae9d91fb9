// Reads the input as a picture of one of the scene's kinds (the first byte picks it) and
// draws its cells. The address sanitizer watches every read of the entry; the checks below
// watch where the cells go and what the reader reports.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/picture_convert/scene_cells.h"
#include "fuzz_support.h"
#include "pictures/best_palette.h"
#include "pictures/scene_pictures.h"

namespace {

struct Bounds {
  int32_t width;
  int32_t lowest = -1;  // since the last clear
  ColourTally* tally;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<SceneKind>(data[0] % 5);
  // A copy of exactly the entry's bytes, so that a read past it is caught.
  const std::vector<uint8_t> entry(data + 1, data + size);
  ScenePicture picture;
  if (ReadScenePicture(kind, entry.data(), static_cast<int32_t>(entry.size()), &picture) !=
      nullptr) {
    return 0;
  }
  fuzz::Check(picture.Width >= 1 && picture.Width <= 65536, "width");
  fuzz::Check(picture.Body >= entry.data() && picture.BodySize >= 0 &&
                  picture.Body + picture.BodySize <= entry.data() + entry.size(),
              "the body lies inside the entry");
  fuzz::Check(picture.FontHeight == 0 ||
                  (picture.Font >= entry.data() &&
                   picture.Font + 256 * picture.FontHeight <= entry.data() + entry.size()),
              "the font lies inside the entry");
  static ColourTally tally;
  tally.Reset();
  Bounds bounds{picture.Width, -1, &tally};
  SceneCellWriter writer;
  writer.Context = &bounds;
  writer.Put = [](void* context, int32_t x, int32_t y, uint8_t character, CellColour fg,
                  CellColour bg) {
    auto* b = static_cast<Bounds*>(context);
    fuzz::Check(x >= 0 && x < b->width && y >= 0 && y < kSceneMaxRows, "cells inside the picture");
    fuzz::Check(IsTrueColour(fg) || fg < 16, "foreground");
    fuzz::Check(IsTrueColour(bg) || bg < 16, "background");
    if (y > b->lowest) b->lowest = y;
    b->tally->AddCell(character, fg & 0xFFFFFF, bg & 0xFFFFFF);
  };
  writer.Clear = [](void* context) { static_cast<Bounds*>(context)->lowest = -1; };
  bool cut = false;
  const int32_t height = DrawScenePicture(picture, writer, &cut);
  fuzz::Check(height >= bounds.lowest + 1 && height <= kSceneMaxRows, "height");
  uint8_t palette[48];
  ChoosePalette(tally, palette);
  for (const uint8_t level : palette) fuzz::Check(level < 64, "palette levels");

  // As render and --convert draw it: the size measured first, the cells kept only within
  // the limit, every one of width x height of them, and the XBin source of them.
  constexpr size_t kMaxCells = size_t{1} << 13;
  std::string problem;
  const std::optional<picture_convert::SceneSize> measured =
      picture_convert::MeasureSceneCells(kind, entry, &problem);
  fuzz::Check(measured && measured->width == picture.Width && measured->height == height &&
                  measured->font_height == picture.FontHeight && measured->cut == cut,
              "the measured size is the drawn one");
  bool too_large = false;
  const std::optional<picture_convert::SceneCells> cells =
      picture_convert::DrawSceneCells(kind, entry, &problem, kMaxCells, &too_large);
  const uint64_t count = static_cast<uint64_t>(picture.Width) * static_cast<uint64_t>(height);
  fuzz::Check(cells.has_value() == (count <= kMaxCells) && too_large == !cells.has_value(),
              "the cells are kept exactly when they are allowed");
  if (cells) {
    fuzz::Check(cells->width == picture.Width && cells->height == height &&
                    cells->characters.size() == count && cells->fg.size() == count &&
                    cells->bg.size() == count && cells->cut == cut,
                "every cell of the picture, and no more");
    fuzz::Check(picture_convert::SceneXBin(*cells).cells.size() == 2 * count, "the XBin's cells");
  }
  return 0;
}
