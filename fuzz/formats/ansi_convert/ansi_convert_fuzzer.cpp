// Converts the input as a published ANSI picture into the viewer's dialect, then renders
// the result with the viewer's interpreter. The output's line ends are CR LF, every escape
// opens a "[" sequence that ends in a letter, and no end-of-file byte (0x1A) is left. The
// same input drawn into cells (for an XBin entry) fills exactly its rows of its width.
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/ansi_convert/ansi_cells.h"
#include "formats/ansi_convert/ansi_convert.h"
#include "fuzz_support.h"
#include "pictures/ansi_interpreter.h"
#include "screen/screen_buffer.h"

namespace {

constexpr size_t kMaxCells = size_t{1} << 16;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The bytes that matter are found with find (untraced) rather than a comparison of every
// output byte: converted pictures run to hundreds of kilobytes, and tracing those
// comparisons took a quarter of each input's time for no coverage.
void CheckDialect(const std::string& out) {
  fuzz::Check(out.find('\x1a') == std::string::npos, "nothing from the end-of-file byte on");
  for (size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', i + 1)) {
    fuzz::Check(i > 0 && out[i - 1] == '\r', "line ends are CR LF");
  }
  for (size_t i = out.find('\x1b'); i != std::string::npos; i = out.find('\x1b', i + 1)) {
    fuzz::Check(i + 1 < out.size() && out[i + 1] == '[', "an escape opens a [ sequence");
    size_t end = i + 2;
    while (end < out.size() && !IsLetter(out[end])) ++end;
    fuzz::Check(end < out.size(), "every sequence ends in a letter");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ansi_convert::ConvertResult result = ansi_convert::ConvertAnsi(input);
  CheckDialect(result.output);

  // A canvas of at most 64K cells: a cursor sent 65,000 rows down would otherwise clear
  // millions of cells an input (every input took milliseconds); beyond it rows are cut.
  const ansi_convert::AnsiCells cells = ansi_convert::DrawAnsiCells(input, kMaxCells);
  fuzz::Check(cells.cells.size() <= 2 * kMaxCells, "the canvas stays within its bound");
  fuzz::Check(cells.width >= 1 && cells.width <= 0xFFFF && cells.height <= 0xFFFF, "XBin size");
  fuzz::Check(cells.cells.size() == 2 * static_cast<size_t>(cells.width) * cells.height,
              "cells fill the rows");
  fuzz::Check(cells.furthest_column <= cells.width, "nothing drawn past the width");

  static fuzz::SharedMachine shared;
  shared.Get();
  ScreenBuffer screen;
  screen.Init(80, 175);
  RenderAnsi(reinterpret_cast<const uint8_t*>(result.output.data()),
             static_cast<int32_t>(result.output.size()), screen, 0, 25);
  screen.Done();
  return 0;
}
