/*
 * Keeps a picture of cells in one extended memory block, row after row without gaps, and copies
 * the visible part straight into text video memory. Allocate must come before rows are stored or
 * loaded, and Free before the next Allocate. Each offset is worked out from Columns, so it must
 * not change while the block is in use.
 */
#include "screen/extended_page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

bool ExtendedPage::Allocate(int32_t columns, int32_t rows) {
  assert(Handle == 0 && columns >= 0 && rows >= 0);
  Columns = columns;
  Rows = rows;
  Left = 0;
  const uint64_t bytes = uint64_t{2} * static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows);
  // A picture without cells succeeds with Handle 0; Present then finds nothing to load and only
  // blanks.
  if (bytes == 0) return true;
  // Offsets into the block are 32-bit.
  if (bytes > UINT32_MAX) return false;
  // Rounded up to whole kilobytes: 80 x 101 cells are 16,160 bytes and take 16 KB.
  const auto size_kb = static_cast<uint32_t>((bytes + 1023) / 1024);
  return platform::XmsAllocate(size_kb, &Handle) == platform::kXmsOk;
}

void ExtendedPage::Free() {
  if (Handle != 0) platform::XmsFree(Handle);
  Handle = 0;
  Columns = Rows = Left = 0;
}

void ExtendedPage::StoreRow(int32_t row, const uint8_t* cells) {
  assert(row >= 0 && row < Rows && Handle != 0);
  const uint32_t row_bytes = 2 * static_cast<uint32_t>(Columns);
  const uint8_t result =
      platform::XmsStore(Handle, static_cast<uint32_t>(row) * row_bytes, cells, row_bytes);
  assert(result == platform::kXmsOk);
  (void)result;
}

void ExtendedPage::LoadRow(int32_t row, uint8_t* cells) const {
  assert(row >= 0 && row < Rows && Handle != 0);
  const uint32_t row_bytes = 2 * static_cast<uint32_t>(Columns);
  const uint8_t result =
      platform::XmsLoad(Handle, static_cast<uint32_t>(row) * row_bytes, cells, row_bytes);
  assert(result == platform::kXmsOk);
  (void)result;
}

void ExtendedPage::Present(int32_t screen_top, int32_t screen_rows) const {
  constexpr int32_t kRowBytes = 2 * platform::kTextColumns;
  uint8_t* video = platform::TextVideoMemory();
  // With 100 columns and Left 50, 50 cells are shown; a Left past the picture gives 0.
  const int32_t shown = std::clamp(Columns - Left, 0, platform::kTextColumns);
  for (int32_t screen_row = 0; screen_row < screen_rows; ++screen_row) {
    // With screen_top -30, screen row 0 shows picture row 5.
    const int64_t row = int64_t{screen_row} - screen_top - kTop;
    if (row < 0) continue;
    uint8_t* line = video + screen_row * kRowBytes;
    int32_t filled = 0;
    if (row < Rows && shown > 0) {
      const uint32_t offset = 2 * (static_cast<uint32_t>(row) * static_cast<uint32_t>(Columns) +
                                   static_cast<uint32_t>(Left));
      const uint8_t result =
          platform::XmsLoad(Handle, offset, line, 2 * static_cast<uint32_t>(shown));
      assert(result == platform::kXmsOk);
      (void)result;
      filled = shown;
    }
    // Clears what the picture left uncovered, the whole line when filled is 0, so no old cells
    // remain.
    std::memset(line + 2 * filled, 0, static_cast<size_t>(kRowBytes - 2 * filled));
  }
}
