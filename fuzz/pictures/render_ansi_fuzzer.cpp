// Renders the input as an ANSI picture into the program's page (80 columns, 225 rows).
// The first byte picks the picture's origin: the three the program uses and a few at and
// beyond the page's edges, and its high bits the size of the parts the picture is fed in a
// second time (as it arrives at a modem's rate), which must draw the same; the rest is the
// picture. The address sanitizer watches the page block; the checks below watch the
// interpreter's and the page's state.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "pc/machine/machine.h"
#include "pictures/ansi_interpreter.h"
#include "screen/screen_buffer.h"

namespace {

struct Origin {
  int16_t x;
  int16_t y;
};
constexpr Origin kOrigins[8] = {{0, 25},   {0, 0},    {0, 2},   {-3, 25},
                                {79, 224}, {70, 200}, {0, -10}, {100, 300}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static fuzz::SharedMachine shared;
  machine::Machine& m = shared.Get();
  ScreenBuffer screen;
  screen.Init(80, 175);
  const Origin origin = kOrigins[data[0] % 8];

  AnsiInterpreter interpreter;
  interpreter.RenderAnsi(data + 1, static_cast<int32_t>(size - 1), screen, origin.x, origin.y);

  fuzz::Check(screen.CursorX >= 0 && screen.CursorX <= screen.Columns, "cursor column");
  fuzz::Check(screen.CursorY >= 0, "cursor row");
  fuzz::Check(screen.Columns == 80 && screen.Rows == 225, "the page keeps its size");
  fuzz::Check(!interpreter.InEscape && interpreter.ParamCount == 0, "no sequence left open");
  fuzz::Check(interpreter.SaveCount >= 0 && interpreter.SaveCount <= 32, "saved positions");
  fuzz::Check(interpreter.FgIndex < 8 && interpreter.BgIndex < 8, "colour numbers");
  fuzz::Check(interpreter.Bright == 0 || interpreter.Bright == 8, "bold");

  ScreenBuffer fed;
  fed.Init(80, 175);
  AnsiInterpreter parts;
  parts.Begin(fed, origin.x, origin.y);
  const size_t part = 1 + (data[0] >> 3);
  for (size_t at = 1; at < size; at += part) {
    parts.Feed(data + at, static_cast<int32_t>(std::min(part, size - at)));
  }
  parts.End();
  fuzz::Check(std::memcmp(fed.Page, screen.Page, 80 * 225 * 2) == 0 &&
                  fed.CursorX == screen.CursorX && fed.CursorY == screen.CursorY &&
                  fed.MaxRow == screen.MaxRow && fed.Attribute == screen.Attribute,
              "fed in parts, the picture draws what it draws whole");
  fed.Done();
  screen.Done();
  fuzz::Check(m.Probe().HeapInUse() == 0, "the page is freed");
  return 0;
}
