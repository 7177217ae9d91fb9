#include "pictures/picture_loaders.h"

#include <cstring>
#include <new>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "pictures/ansi_interpreter.h"
#include "pictures/cell_picture.h"
#include "platform/platform.h"
#include "screen/extended_page.h"
#include "screen/screen_buffer.h"

namespace {

constexpr int32_t kAreaColumns = 80;
constexpr int32_t kAreaRows = 175;

void FreeEntry(uint8_t* data, int32_t size) {
  if (data != nullptr) platform::FreeMem(data, static_cast<uint32_t>(size));
}

void CallVideo(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0,
               const uint8_t* table = nullptr) {
  platform::Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  regs.es_bp = table;
  platform::CallInterrupt(0x10, regs);
}

// INT 10h AH=11h: AL=00h loads glyphs into a block, AL=03h selects the character maps
// (BL bits 0-1: map B for attribute bit 3 clear, bits 2-3: map A for bit 3 set), AL=04h
// puts the ROM font back into a block.
constexpr uint16_t kLoadFont = 0x1100;
constexpr uint16_t kSelectCharacterMaps = 0x1103;
constexpr uint16_t kLoadRomFont = 0x1104;
constexpr uint8_t kMapsBlock0And1 = 0x04;  // map B: block 0, map A: block 1

void LoadPictureFont(const CellPicture& picture) {
  const uint16_t height_and_block = static_cast<uint16_t>(picture.FontHeight << 8);
  CallVideo(kLoadFont, height_and_block, 256, 0, picture.Font);
  if (picture.FontGlyphs == 512) {
    CallVideo(kLoadFont, height_and_block | 1, 256, 0, picture.Font + 256 * picture.FontHeight);
    CallVideo(kSelectCharacterMaps, kMapsBlock0And1);
  } else {
    CallVideo(kSelectCharacterMaps, 0);
  }
}

void ShowLoadError(const char* line, const char* reason, int32_t y) {
  Screen->FillRect(0, y, kAreaColumns - 1, y + kAreaRows - 1, 0, 0);
  Screen->GotoXY(0, y);
  Screen->MaxRow = y;
  Screen->SetForeground(7);
  Screen->WriteLine(line);
  if (reason != nullptr) Screen->WriteLine(reason);
}

}  // namespace

void LoadCellPicture(const PString& name, CellPictureKind kind, int32_t y) {
  const char* const error_line =
      kind == CellPictureKind::kXBin ? "Error reading XB..." : "Error reading BIN...";
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (Archive->LoadEntry(data, size, name) != 0) {
    ShowLoadError(error_line, nullptr, y);
    return;
  }
  CellPicture picture;
  const char* problem = nullptr;
  if (kind == CellPictureKind::kXBin) {
    problem = ReadXBin(data, size, &picture);
  } else {
    ReadBin(data, size, &picture);
  }
  ExtendedPage* page = nullptr;
  if (problem == nullptr) {
    page = new (platform::GetMem(sizeof(ExtendedPage))) ExtendedPage;
    // A picture without columns has no rows either.
    if (picture.Width == 0) picture.Height = 0;
    if (!page->Allocate(picture.Width, picture.Height)) {
      page->Free();
      platform::FreeMem(page, sizeof(ExtendedPage));
      page = nullptr;
      problem = "too large for extended memory";
    }
  }
  if (problem != nullptr) {
    ShowLoadError(error_line, problem, y);
    FreeEntry(data, size);
    return;
  }

  // Decoded a row at a time through conventional memory.
  const auto row_bytes = static_cast<uint32_t>(2 * picture.Width);
  auto* row = static_cast<uint8_t*>(platform::GetMem(row_bytes));
  CellDecoder decoder(picture);
  for (int32_t r = 0; r < picture.Height; ++r) {
    decoder.NextRow(row);
    page->StoreRow(r, row);
  }
  platform::FreeMem(row, row_bytes);

  page->HasPalette = picture.HasPalette;
  std::memcpy(page->Palette, picture.Palette, sizeof(page->Palette));
  if (picture.FontHeight != 0) {
    LoadPictureFont(picture);
    page->HasFont = true;
  }
  FreeEntry(data, size);
  PicturePage = page;
}

void ReleasePicturePage() {
  if (PicturePage == nullptr) return;
  if (PicturePage->HasFont) {
    CallVideo(kLoadRomFont, 0);
    CallVideo(kLoadRomFont, 1);
    CallVideo(kSelectCharacterMaps, 0);
  }
  PicturePage->Free();
  PicturePage->~ExtendedPage();
  platform::FreeMem(PicturePage, sizeof(ExtendedPage));
  PicturePage = nullptr;
}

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
