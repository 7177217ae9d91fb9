#include "pictures/picture_loaders.h"

#include "archive/data_archive.h"
#include "pictures/ansi_interpreter.h"
#include "platform/platform.h"
#include "screen/screen_buffer.h"
#include "base/globals.h"

namespace {

constexpr int32_t kAreaColumns = 80;
constexpr int32_t kAreaRows = 175;

void FreeEntry(uint8_t* data, int32_t size) {
  if (data != nullptr) platform::FreeMem(data, static_cast<uint32_t>(size));
}

}  // namespace

void LoadAnsiPicture(const PString& name, int32_t x, int32_t y) {
  Screen->FillRect(x, y, x + kAreaColumns - 1, y + kAreaRows - 1, 0, 0);
  Screen->GotoXY(x, y);
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (Archive->LoadEntry(data, size, name) != 0) {
    // The blanking left black on black; the line must be readable.
    Screen->SetForeground(7);
    Screen->SetBackground(0);
    Screen->WriteLine("Error reading ANS...");
    return;
  }
  RenderAnsi(data, size, *Screen, static_cast<int16_t>(x), static_cast<int16_t>(y));
  FreeEntry(data, size);
}

void LoadTextPicture(const PString& name, int32_t x, int32_t y) {
  Screen->FillRect(x, y, x + kAreaColumns - 1, y + kAreaRows - 1, 15, 8);
  Screen->GotoXY(x, y);
  Screen->MaxRow = y;
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (Archive->LoadEntry(data, size, name) != 0) {
    Screen->WriteLine("Error reading ASC...");
    return;
  }
  Screen->PutChars(data, static_cast<size_t>(size));  // PutChar for every byte
  FreeEntry(data, size);
}
