// Converts the input as --convert does (build, pack, and the viewer's packs of a folder or
// an archive): the first byte picks the kind (ANSI, text, XBin, raw cells, the scene's
// five) and whether the entry must stay .ANS (the intro's pictures), with a budget of cells
// that keeps a run short. A conversion gives an entry, or says why not (an error, the
// budget passed); it draws no more cells than the budget; an XBin entry it makes is one the
// viewer reads, all its rows there; an .ANS entry fits the viewer's memory unless it must
// stay.
#include <cstdint>
#include <vector>

#include "formats/picture_convert/picture_convert.h"
#include "fuzz_support.h"
#include "pictures/cell_picture.h"

namespace {

using picture_convert::PictureKind;

constexpr size_t kMaxCells = size_t{1} << 16;

constexpr PictureKind kKinds[] = {
    PictureKind::kAnsi,    PictureKind::kText,    PictureKind::kXBin,
    PictureKind::kBin,     PictureKind::kArtworx, PictureKind::kIceDraw,
    PictureKind::kPcBoard, PictureKind::kTundra,  PictureKind::kAvatar};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const PictureKind kind = kKinds[data[0] % kKindCount];
  const bool keep_ansi = data[0] / kKindCount % 2 == 1;
  // A copy of exactly the file's bytes, so that a read past them is caught.
  const std::vector<uint8_t> picture(data + 1, data + size);
  const picture_convert::ConvertedPicture out =
      picture_convert::ConvertPicture(picture, kind, keep_ansi, kMaxCells);
  if (!out.error.empty() || out.cut) {
    fuzz::Check(out.bytes.empty() || out.cut, "an error leaves no entry");
    return 0;
  }
  const bool draws_cells = kind == PictureKind::kAnsi || kind >= PictureKind::kArtworx;
  fuzz::Check(!draws_cells || out.drawn_bytes <= 2 * kMaxCells, "no more cells than the budget");
  if (out.extension == ".ANS") {
    fuzz::Check(kind == PictureKind::kAnsi, "only an .ANS stays one");
    fuzz::Check(keep_ansi || out.bytes.size() <= picture_convert::kLargestAnsiEntry,
                "an .ANS entry the viewer holds");
  }
  // An XBin or raw cells given no font of their SAUCE record's pass as they are (the viewer
  // and check say what is wrong with one); an XBin made is checked.
  const bool as_it_is = out.bytes == picture;
  if (out.extension != ".XB" || as_it_is) return 0;
  CellPicture cells;
  const char* problem = ReadXBin(out.bytes.data(), static_cast<int32_t>(out.bytes.size()), &cells);
  fuzz::Check(problem == nullptr, "the viewer reads the XBin entry");
  if (cells.Width == 0) return 0;
  std::vector<uint8_t> row(2 * static_cast<size_t>(cells.Width));
  CellDecoder decoder(cells);
  for (int32_t y = 0; y < cells.Height; ++y) decoder.NextRow(row.data());
  fuzz::Check(!decoder.Short(), "every row of the XBin entry is there");
  return 0;
}
