// PutChars is PutChar for each byte, made fast: both write the same bytes from the same
// start into two pages, which must then be equal in every cell and field. The first five
// bytes set the page size (a few widths and heights, the program's among them), the
// cursor (edges included: column Columns, rows above and below the page) and the
// attribute; the rest are the characters.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "pc/machine/machine.h"
#include "screen/screen_buffer.h"

namespace {

constexpr int32_t kColumns[4] = {80, 1, 3, 160};
constexpr int32_t kRows[4] = {225, 1, 2, 25};
constexpr size_t kSetupBytes = 5;

void Start(ScreenBuffer& screen, const uint8_t* setup) {
  const int32_t columns = kColumns[setup[0] % 4];
  const int32_t rows = kRows[setup[1] % 4];
  screen.AllocatePage(columns, rows);
  screen.CursorX = setup[2] % (columns + 1);
  screen.CursorY = setup[3] % (rows + 4) - 2;
  screen.Attribute = setup[4];
  screen.MaxRow = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSetupBytes) return 0;
  static fuzz::SharedMachine shared;
  shared.Get();
  ScreenBuffer fast;
  ScreenBuffer slow;
  Start(fast, data);
  Start(slow, data);
  const uint8_t* text = data + kSetupBytes;
  const size_t count = size - kSetupBytes;

  fast.PutChars(text, count);
  for (size_t i = 0; i < count; ++i) slow.PutChar(text[i]);

  fuzz::Check(fast.CursorX == slow.CursorX, "cursor column");
  fuzz::Check(fast.CursorY == slow.CursorY, "cursor row");
  fuzz::Check(fast.MaxRow == slow.MaxRow, "highest row");
  fuzz::Check(fast.Attribute == slow.Attribute, "attribute");
  const size_t page_bytes = static_cast<size_t>(fast.Columns) * static_cast<size_t>(fast.Rows) * 2;
  fuzz::Check(std::memcmp(fast.Page, slow.Page, page_bytes) == 0, "page cells");
  fast.Done();
  slow.Done();
  return 0;
}
