/*
 * Draws a scene picture into arrays of cells by handing DrawScenePicture a set of callbacks.
 * DrawSceneCells runs that drawing twice: first with callbacks that store nothing, to learn the
 * height, and again with a Collector once width times height is within the limit.
 * MeasureSceneCells needs only the first pass. Both get the picture through ReadScene, which puts
 * the reason for a failure in *problem. SceneXBin then turns finished cells into character and
 * attribute pairs, reducing 24-bit colours to a chosen palette of 16.
 */
#include "formats/picture_convert/scene_cells.h"

#include <algorithm>
#include <memory>

#include "pictures/best_palette.h"

namespace picture_convert {

const std::array<uint8_t, 48> kStandardPalette = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x2A, 0x00, 0x00, 0x2A, 0x2A, 0x2A, 0x00, 0x00, 0x2A,
    0x00, 0x2A, 0x2A, 0x15, 0x00, 0x2A, 0x2A, 0x2A, 0x15, 0x15, 0x15, 0x15, 0x15, 0x3F, 0x15, 0x3F,
    0x15, 0x15, 0x3F, 0x3F, 0x3F, 0x15, 0x15, 0x3F, 0x15, 0x3F, 0x3F, 0x3F, 0x15, 0x3F, 0x3F, 0x3F};

namespace {

// Cells as the readers draw them, growing downwards.
struct Collector {
  int width;
  std::vector<uint8_t> characters;
  std::vector<CellColour> fg, bg;

  // The arrays grow by whole rows up to the row written, so cells passed over read as spaces in
  // colour 7 on 0. At width 80, a first Put at x 5, y 2 gives index 165 and sizes the arrays to
  // 240. The index names the right cell only while x is below width and y is not negative.
  void Put(int32_t x, int32_t y, uint8_t character, CellColour f, CellColour b) {
    const size_t at = static_cast<size_t>(y) * width + x;
    if (at >= characters.size()) {
      const size_t size = (static_cast<size_t>(y) + 1) * width;
      characters.resize(size, ' ');
      fg.resize(size, 7);
      bg.resize(size, 0);
    }
    characters[at] = character;
    fg[at] = f;
    bg[at] = b;
  }
};

}  // namespace

// A 24-bit colour holds its value in the low 24 bits. For the others the low four bits pick a
// palette triple: colour 7 starts at byte 21.
uint32_t SceneCells::Rgb(CellColour colour) const {
  if (IsTrueColour(colour)) return colour & 0xFFFFFF;
  return LevelsRgb(palette.data() + 3 * (colour & 15));
}

namespace {

// The picture read, or nothing with *problem.
std::optional<ScenePicture> ReadScene(SceneKind kind, std::span<const uint8_t> bytes,
                                      std::string* problem) {
  ScenePicture picture;
  // ReadScenePicture takes the size as an int32_t, so a larger one must be refused before the cast
  // below.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    *problem = "too large";
    return std::nullopt;
  }
  if (const char* wrong =
          ReadScenePicture(kind, bytes.data(), static_cast<int32_t>(bytes.size()), &picture)) {
    *problem = wrong;
    return std::nullopt;
  }
  return picture;
}

// The whole picture is drawn into callbacks that drop everything, for the height DrawScenePicture
// returns. Context stays unset because neither lambda uses it.
int32_t HeightOf(const ScenePicture& picture, bool* cut = nullptr) {
  SceneCellWriter counting;
  counting.Put = [](void*, int32_t, int32_t, uint8_t, CellColour, CellColour) {};
  counting.Clear = [](void*) {};
  return DrawScenePicture(picture, counting, cut);
}

}  // namespace

std::optional<SceneSize> MeasureSceneCells(SceneKind kind, std::span<const uint8_t> bytes,
                                           std::string* problem) {
  const std::optional<ScenePicture> picture = ReadScene(kind, bytes, problem);
  if (!picture) return std::nullopt;
  SceneSize size{picture->Width, 0, picture->FontHeight, false};
  size.height = HeightOf(*picture, &size.cut);
  return size;
}

std::optional<SceneCells> DrawSceneCells(SceneKind kind, std::span<const uint8_t> bytes,
                                         std::string* problem, size_t max_cells, bool* too_large) {
  const std::optional<ScenePicture> read = ReadScene(kind, bytes, problem);
  if (!read) return std::nullopt;
  const ScenePicture& picture = *read;
  // The size first: the cells are kept only when they are allowed.
  const int32_t measured = HeightOf(picture);
  const size_t limit = std::min(max_cells, kMaxSceneCells);
  // Both factors are widened first, so a huge product cannot wrap round to a number under the
  // limit.
  if (static_cast<uint64_t>(measured) * static_cast<uint64_t>(picture.Width) > limit) {
    *problem = std::to_string(picture.Width) + " x " + std::to_string(measured) +
               " cells: more than the " + std::to_string(limit) +
               " cells a picture may be drawn into";
    if (too_large != nullptr) *too_large = true;
    return std::nullopt;
  }
  Collector collector{picture.Width, {}, {}, {}};
  const size_t whole = static_cast<size_t>(measured) * picture.Width;
  collector.characters.reserve(whole);
  collector.fg.reserve(whole);
  collector.bg.reserve(whole);
  SceneCellWriter writer;
  writer.Context = &collector;
  writer.Put = [](void* context, int32_t x, int32_t y, uint8_t character, CellColour f,
                  CellColour b) { static_cast<Collector*>(context)->Put(x, y, character, f, b); };
  // Clearing a vector keeps its capacity, so the space reserved above survives; later Puts fill
  // the rows with blanks again.
  writer.Clear = [](void* context) {
    auto* c = static_cast<Collector*>(context);
    c->characters.clear();
    c->fg.clear();
    c->bg.clear();
  };
  SceneCells cells;
  const int32_t height = DrawScenePicture(picture, writer, &cells.cut);
  cells.width = picture.Width;
  cells.height = height;
  const size_t count = static_cast<size_t>(height) * picture.Width;
  // Makes the three arrays exactly width * height: rows that count in the height but were never
  // written become blank, and SceneXBin can index all three alike.
  collector.characters.resize(count, ' ');
  collector.fg.resize(count, 7);
  collector.bg.resize(count, 0);
  cells.characters = std::move(collector.characters);
  cells.fg = std::move(collector.fg);
  cells.bg = std::move(collector.bg);
  cells.own_palette = picture.HasPalette;
  if (picture.HasPalette) {
    std::copy(picture.Palette, picture.Palette + 48, cells.palette.begin());
  } else {
    cells.palette = kStandardPalette;
  }
  if (picture.FontHeight != 0) {
    cells.font_height = picture.FontHeight;
    cells.font.assign(picture.Font, picture.Font + 256 * picture.FontHeight);
  }
  for (size_t i = 0; i < count && !cells.true_colours; ++i) {
    cells.true_colours = IsTrueColour(cells.fg[i]) || IsTrueColour(cells.bg[i]);
  }
  return cells;
}

std::string RowsDropped() {
  return "rows below the " + std::to_string(kSceneMaxRows) +
         "th dropped: a picture of this kind goes at most that far down";
}

xbin_writer::XBinSource SceneXBin(const SceneCells& cells) {
  xbin_writer::XBinSource source;
  source.width = cells.width;
  source.height = cells.height;
  std::array<uint8_t, 48> palette = cells.palette;
  if (cells.true_colours) {
    auto tally = std::make_unique<ColourTally>();
    for (size_t i = 0; i < cells.characters.size(); ++i) {
      tally->AddCell(cells.characters[i], cells.Rgb(cells.fg[i]), cells.Rgb(cells.bg[i]));
    }
    // Only the local copy is replaced. cells.Rgb goes on reading cells.palette, which the mapping
    // below needs to find what a text colour looked like.
    ChoosePalette(*tally, palette.data());
  }
  // Once a new palette is chosen, a plain text colour's number no longer points at its own colour,
  // so it too is matched by RGB.
  const auto index = [&](CellColour colour) -> uint8_t {
    if (!cells.true_colours) return static_cast<uint8_t>(colour & 15);
    return NearestColour(palette.data(), cells.Rgb(colour));
  };
  source.cells.resize(2 * cells.characters.size());
  for (size_t i = 0; i < cells.characters.size(); ++i) {
    source.cells[2 * i] = cells.characters[i];
    // The background takes the high four bits: background 1 with foreground 14 gives 0x1E.
    source.cells[2 * i + 1] = static_cast<uint8_t>(index(cells.bg[i]) << 4 | index(cells.fg[i]));
  }
  if (cells.own_palette || cells.true_colours)
    source.palette.assign(palette.begin(), palette.end());
  source.font_height = cells.font_height;
  source.font = cells.font;
  return source;
}

}  // namespace picture_convert
