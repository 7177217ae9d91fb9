#include "pictures/picture_loaders.h"

#include <algorithm>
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
// An XBin's header, palette and largest font.
constexpr int32_t kXBinHeadBytes = 11 + 48 + 512 * 32;
// Cell data is read this much at a time.
constexpr uint32_t kChunkBytes = 16 * 1024;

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

// The screen's character cells are 16 scan lines: a font of another height is stretched
// or squeezed to them (cell line y shows glyph line y * height / 16), so that its glyphs
// fill their cells as they were drawn to.
constexpr int kCellLines = 16;

void LoadPictureFont(const CellPicture& picture) {
  const int height = picture.FontHeight;
  const uint8_t* glyphs = picture.Font;
  const uint32_t fitted_bytes = uint32_t{picture.FontGlyphs} * kCellLines;
  uint8_t* fitted = nullptr;
  if (height != kCellLines) {
    fitted = static_cast<uint8_t*>(platform::GetMem(fitted_bytes));
    for (int g = 0; g < picture.FontGlyphs; ++g) {
      for (int y = 0; y < kCellLines; ++y) {
        fitted[g * kCellLines + y] = picture.Font[g * height + y * height / kCellLines];
      }
    }
    glyphs = fitted;
  }
  constexpr uint16_t kHeightAndBlock0 = kCellLines << 8;
  CallVideo(kLoadFont, kHeightAndBlock0, 256, 0, glyphs);
  if (picture.FontGlyphs == 512) {
    CallVideo(kLoadFont, kHeightAndBlock0 | 1, 256, 0, glyphs + 256 * kCellLines);
    CallVideo(kSelectCharacterMaps, kMapsBlock0And1);
  } else {
    CallVideo(kSelectCharacterMaps, 0);
  }
  if (fitted != nullptr) platform::FreeMem(fitted, fitted_bytes);
}

void ShowLoadError(const char* line, const char* reason, int32_t y) {
  Screen->FillRect(0, y, kAreaColumns - 1, y + kAreaRows - 1, 0, 0);
  Screen->GotoXY(0, y);
  Screen->MaxRow = y;
  Screen->LastGlyphRow = -1;
  Screen->SetForeground(7);
  Screen->WriteLine(line);
  if (reason != nullptr) Screen->WriteLine(reason);
}

}  // namespace

void LoadCellPicture(const PString& name, CellPictureKind kind, int32_t y) {
  const bool xbin = kind == CellPictureKind::kXBin;
  const char* const error_line = xbin ? "Error reading XB..." : "Error reading BIN...";
  const ArchiveEntry* entry = Archive->FindEntry(name);
  if (entry == nullptr) {
    ShowLoadError(error_line, nullptr, y);
    return;
  }
  // The entry is read a part at a time: it may be far larger than conventional memory.
  // First an XBin's header, palette and font, or the end of raw cells, where their SAUCE
  // record gives their width.
  const int32_t size = entry->Size;
  const int32_t head_size = std::min(size, xbin ? kXBinHeadBytes : kBinTailSize);
  auto* head = static_cast<uint8_t*>(platform::GetMem(static_cast<uint32_t>(head_size)));
  CellPicture picture;
  const char* problem = nullptr;
  int32_t cells_from = 0;  // entry offset of the cells
  int32_t cells_end = 0;
  if (xbin) {
    Archive->ReadEntryPart(*entry, 0, head, static_cast<uint32_t>(head_size));
    problem = ReadXBin(head, head_size, &picture);
    cells_from = static_cast<int32_t>(picture.Cells - head);
    cells_end = size;
  } else {
    Archive->ReadEntryPart(*entry, size - head_size, head, static_cast<uint32_t>(head_size));
    ReadBinLayout(head, head_size, size, &picture.Width, &cells_end);
    picture.Height = (cells_end / 2 + picture.Width - 1) / picture.Width;
    picture.Raw = true;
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
    platform::FreeMem(head, static_cast<uint32_t>(head_size));
    return;
  }
  page->HasPalette = picture.HasPalette;
  std::memcpy(page->Palette, picture.Palette, sizeof(page->Palette));
  if (picture.FontHeight != 0) {
    LoadPictureFont(picture);
    page->HasFont = true;
  }

  // The cells, decoded a row at a time through conventional memory: the ones the head
  // holds, then a chunk at a time.
  CellDecoder decoder(picture);
  int32_t fed_to = xbin ? head_size : 0;
  decoder.Feed(head + cells_from, xbin ? head_size - cells_from : 0, fed_to >= cells_end);
  const auto row_bytes = static_cast<uint32_t>(2 * picture.Width);
  auto* row = static_cast<uint8_t*>(platform::GetMem(row_bytes));
  auto* chunk = static_cast<uint8_t*>(platform::GetMem(kChunkBytes));
  for (int32_t r = 0; r < picture.Height; ++r) {
    while (!decoder.NextRow(row)) {
      const auto count = static_cast<uint32_t>(std::min<int64_t>(kChunkBytes, cells_end - fed_to));
      Archive->ReadEntryPart(*entry, fed_to, chunk, count);
      fed_to += static_cast<int32_t>(count);
      decoder.Feed(chunk, static_cast<int32_t>(count), fed_to >= cells_end);
    }
    page->StoreRow(r, row);
  }
  platform::FreeMem(chunk, kChunkBytes);
  platform::FreeMem(row, row_bytes);
  platform::FreeMem(head, static_cast<uint32_t>(head_size));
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

namespace {

// The start of both ways of showing an ANSI picture: the area blanked, the cursor at the
// origin; false, with the error line, when the entry is missing.
bool BlankAnsiArea(const ArchiveEntry* entry, int32_t x, int32_t y) {
  Screen->FillRect(x, y, x + kAreaColumns - 1, y + kAreaRows - 1, 0, 0);
  Screen->GotoXY(x, y);
  if (entry != nullptr) return true;
  // The blanking left black on black; the line must be readable.
  Screen->SetForeground(7);
  Screen->SetBackground(0);
  Screen->WriteLine("Error reading ANS...");
  return false;
}

// An arriving picture is read this much at a time.
constexpr int32_t kArrivalPartBytes = 4096;
// Rows a picture that runs past the page's last row moves up at a time.
constexpr int32_t kRowsMadeRoom = 100;

}  // namespace

void LoadAnsiPicture(const PString& name, int32_t x, int32_t y) {
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (!BlankAnsiArea(Archive->FindEntry(name), x, y)) return;
  Archive->LoadEntry(data, size, name);
  RenderAnsi(data, size, *Screen, static_cast<int16_t>(x), static_cast<int16_t>(y));
  FreeEntry(data, size);
}

bool AnsiArrival::Open(const PString& name, int32_t x, int32_t y) {
  Entry = Archive->FindEntry(name);
  if (!BlankAnsiArea(Entry, x, y)) return false;
  Size = Entry->Size;
  Drawn = 0;
  top_ = y;
  part_ = static_cast<uint8_t*>(platform::GetMem(kArrivalPartBytes));
  part_from_ = 0;
  part_bytes_ = 0;
  Interpreter.Begin(*Screen, static_cast<int16_t>(x), static_cast<int16_t>(y));
  return true;
}

void AnsiArrival::DrawTo(int32_t count) {
  count = std::min(count, Size);
  while (Drawn < count) {
    if (Drawn >= part_from_ + part_bytes_) {
      part_from_ = Drawn;
      part_bytes_ = std::min(kArrivalPartBytes, Size - Drawn);
      Archive->ReadEntryPart(*Entry, part_from_, part_, static_cast<uint32_t>(part_bytes_));
    }
    // A byte at a time: the next one may need the room below the page.
    MakeRoomBelow();
    Interpreter.Feed(part_ + (Drawn - part_from_), 1);
    ++Drawn;
  }
  if (Arrived()) Close();
}

void AnsiArrival::MakeRoomBelow() {
  ScreenBuffer& screen = *Screen;
  const bool below = screen.CursorY >= screen.Rows ||
                     (screen.CursorY == screen.Rows - 1 && screen.CursorX >= screen.Columns);
  if (!below) return;
  const int32_t rows = std::min(kRowsMadeRoom, screen.Rows - top_);
  screen.MoveRowsUp(top_, rows);
  Interpreter.MoveRowsUp(top_, rows);
}

void AnsiArrival::Close() {
  if (Entry == nullptr) return;
  Interpreter.End();
  platform::FreeMem(part_, kArrivalPartBytes);
  part_ = nullptr;
  Entry = nullptr;
}

void LoadTextPicture(const PString& name, int32_t x, int32_t y) {
  Screen->FillRect(x, y, x + kAreaColumns - 1, y + kAreaRows - 1, 15, 8);
  Screen->GotoXY(x, y);
  Screen->MaxRow = y;
  Screen->LastGlyphRow = -1;
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (Archive->LoadEntry(data, size, name) != 0) {
    Screen->WriteLine("Error reading ASC...");
    return;
  }
  Screen->PutChars(data, static_cast<size_t>(size));  // PutChar for every byte
  FreeEntry(data, size);
}
