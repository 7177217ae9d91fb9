// Reads the input as a picture of cells and decodes its rows: bit 0 of the first byte picks
// XBin or raw cells, the rest of it the size of the parts the cells are also fed in (the
// rows must come out the same), the rest is the entry. The address sanitizer watches every read of
// the entry and every write of the row; the checks below watch what the readers report.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pictures/cell_picture.h"

namespace {

// Rows decoded once the data has ended: they must be empty, and more of them show nothing
// new (decoding a picture's every declared row, up to 65535 of them, is what made a run
// slow).
constexpr int kRowsAfterTheData = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool xbin = (data[0] & 1) == 0;
  // A copy of exactly the entry's bytes, so that a read past it is caught.
  const std::vector<uint8_t> entry(data + 1, data + size);
  CellPicture picture;
  if (xbin) {
    if (ReadXBin(entry.data(), static_cast<int32_t>(entry.size()), &picture) != nullptr) return 0;
    fuzz::Check(
        picture.FontHeight == 0 ||
            (picture.FontHeight <= 32 && (picture.FontGlyphs == 256 || picture.FontGlyphs == 512)),
        "font");
  } else {
    ReadBin(entry.data(), static_cast<int32_t>(entry.size()), &picture);
    fuzz::Check(picture.Width > 0 && picture.Width <= 510, "raw-cell width");
    fuzz::Check(int64_t{picture.Width} * picture.Height * 2 < picture.CellBytes + 2 * picture.Width,
                "raw-cell rows hold the cells and no more");
  }
  fuzz::Check(picture.Cells >= entry.data() && picture.CellBytes >= 0 &&
                  picture.Cells + picture.CellBytes <= entry.data() + entry.size(),
              "the cells lie inside the entry");
  if (picture.Width == 0) return 0;
  std::vector<uint8_t> row(2 * static_cast<size_t>(picture.Width));
  std::vector<uint8_t> parted_row(row.size());
  CellDecoder decoder(picture);
  CellDecoder parted(picture);
  const int32_t part = 1 + (data[0] >> 1);
  int32_t given = 0;
  parted.Feed(picture.Cells, 0, picture.CellBytes == 0);
  int rows_after = 0;
  for (int64_t y = 0; y < picture.Height && rows_after <= kRowsAfterTheData; ++y) {
    const bool was_short = decoder.Short();
    if (was_short) ++rows_after;
    std::memset(row.data(), 0xEE, row.size());
    fuzz::Check(decoder.NextRow(row.data()), "all the data given: every row comes");
    if (was_short) {
      for (uint8_t b : row) fuzz::Check(b == 0, "rows after the data's end are empty");
    }
    while (!parted.NextRow(parted_row.data())) {
      const int32_t count = std::min(part, picture.CellBytes - given);
      parted.Feed(picture.Cells + given, count, given + count == picture.CellBytes);
      given += count;
    }
    fuzz::Check(parted_row == row, "cells fed in parts decode as a whole");
  }
  return 0;
}
