#include "pictures/picture_loaders.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "base/video_bios.h"
#include "pc/platform.h"
#include "pictures/ansi_interpreter.h"
#include "pictures/best_palette.h"
#include "pictures/cell_picture.h"
#include "pictures/sauce_record.h"
#include "pictures/scene_pictures.h"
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

// INT 10h AH=11h: AL=00h loads glyphs into a block, AL=03h selects the character maps
// (BL bits 0-1: map B for attribute bit 3 clear, bits 2-3: map A for bit 3 set), AL=04h
// puts the ROM font back into a block.
constexpr uint16_t kLoadFont = 0x1100;
constexpr uint16_t kSelectCharacterMaps = 0x1103;
constexpr uint16_t kLoadRomFont = 0x1104;
constexpr uint8_t kMapsBlock0And1 = 0x04;  // map B: block 0, map A: block 1
// AX=1112h: the ROM's 8-line font into block BL, 8-line cells: 50 rows; AX=1114h: the
// 16-line one, 25 rows. AH=01h: the cursor's shape in CX (CH bit 5: hidden).
constexpr uint16_t kLoadRomFont8Lines = 0x1112;
constexpr uint16_t kLoadRomFont16Lines = 0x1114;
constexpr uint16_t kSetCursorShape = 0x0100;
constexpr uint16_t kCursorHidden = 0x2000;

// The screen's character cells are 16 scan lines: a font of another height is stretched
// or squeezed to them (cell line y shows glyph line y * height / 16), so that its glyphs
// fill their cells as they were drawn to.
constexpr int kCellLines = 16;

// The 16-line glyphs of a loaded picture font into the VGA's blocks 0 (and 1).
void LoadCellGlyphs(const uint8_t* glyphs, int glyph_count) {
  constexpr uint16_t kHeightAndBlock0 = kCellLines << 8;
  CallVideo(kLoadFont, kHeightAndBlock0, 256, 0, glyphs);
  if (glyph_count == 512) {
    CallVideo(kLoadFont, kHeightAndBlock0 | 1, 256, 0, glyphs + 256 * kCellLines);
    CallVideo(kSelectCharacterMaps, kMapsBlock0And1);
  } else {
    CallVideo(kSelectCharacterMaps, 0);
  }
}

// The picture's glyphs fitted to 16 lines, loaded and kept in the page (to be loaded again
// after something was shown in the ROM's).
void LoadPictureFont(ExtendedPage* page, const uint8_t* font, int height, int glyph_count) {
  const uint32_t fitted_bytes = static_cast<uint32_t>(glyph_count) * kCellLines;
  auto* fitted = static_cast<uint8_t*>(platform::GetMem(fitted_bytes));
  for (int g = 0; g < glyph_count; ++g) {
    for (int y = 0; y < kCellLines; ++y) {
      fitted[g * kCellLines + y] = font[g * height + y * height / kCellLines];
    }
  }
  LoadCellGlyphs(fitted, glyph_count);
  page->HasFont = true;
  page->Glyphs = fitted;
  page->GlyphCount = static_cast<uint16_t>(glyph_count);
}

void LoadRomGlyphs() {
  CallVideo(kLoadRomFont, 0);
  CallVideo(kLoadRomFont, 1);
  CallVideo(kSelectCharacterMaps, 0);
}

// What a SAUCE record of a character or binary-text picture asks of the screen.
struct SauceAsks {
  bool eight_dots = false;  // letter spacing 01: 8-dot letters
  bool fifty_rows = false;  // the font "IBM VGA50": the VGA's 8-line glyphs, 50 rows
};

// The font name field (TInfoS) without its padding.
std::string_view SauceFontName(const SauceRecord& sauce) {
  constexpr size_t kFontNameAt = 106, kFontNameSize = 22;
  const auto* name = reinterpret_cast<const char*>(sauce.Record + kFontNameAt);
  size_t length = 0;
  while (length < kFontNameSize && name[length] != '\0') ++length;
  while (length > 0 && name[length - 1] == ' ') --length;
  return {name, length};
}

// From a SAUCE record among the `size` bytes at `data` (its end).
SauceAsks AsksOfSauce(const uint8_t* data, int32_t size) {
  SauceRecord sauce;
  SauceAsks asks;
  if (size <= 0 || !FindSauce(data, static_cast<size_t>(size), &sauce)) return asks;
  if (sauce.DataType != 1 && sauce.DataType != 5) return asks;
  asks.eight_dots = (sauce.Flags >> 1 & 3) == 1;
  asks.fifty_rows = SauceFontName(sauce) == "IBM VGA50";
  return asks;
}

// The same for an entry read a part at a time: its last bytes.
SauceAsks AsksOfEntrySauce(const ArchiveEntry& entry) {
  const int32_t tail_size = std::min(entry.Size, kBinTailSize);
  if (tail_size <= 0) return {};
  auto* tail = static_cast<uint8_t*>(platform::GetMem(static_cast<uint32_t>(tail_size)));
  Archive->ReadEntryPart(entry, entry.Size - tail_size, tail, static_cast<uint32_t>(tail_size));
  const SauceAsks asks = AsksOfSauce(tail, tail_size);
  platform::FreeMem(tail, static_cast<uint32_t>(tail_size));
  return asks;
}

// The page's letter width and rows as its SAUCE record asks; a picture with glyphs of its
// own keeps 25 rows of them.
void TakeSauceAsks(ExtendedPage* page, const SauceAsks& asks) {
  page->EightDots = asks.eight_dots;
  page->FiftyRows = asks.fifty_rows && !page->HasFont;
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
    LoadPictureFont(page, picture.Font, picture.FontHeight, picture.FontGlyphs);
  }
  TakeSauceAsks(page, AsksOfEntrySauce(*entry));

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

namespace {

// Light grey, the foreground of the blanks a picture leaves undrawn.
constexpr uint32_t kUndrawnForeground = 0xAAAAAA;

// The first pass over a scene picture: whether it has 24-bit colours, and what it shows.
struct SceneTally {
  const uint8_t* Palette;  // the picture's 16 colours
  ColourTally* Tally;
  bool TrueColours = false;
  int64_t Cells = 0;  // drawn since the last clear
};

// The second: its cells into the page, a row at a time through conventional memory.
struct ScenePageWriter {
  ExtendedPage* Page;
  const uint8_t* Palette;  // the colours true colours map to
  uint8_t* Row;
  uint8_t Blank = 0x07;  // the attribute of cells the picture does not draw
  int32_t RowIndex = -1;

  void Flush() {
    if (RowIndex >= 0) Page->StoreRow(RowIndex, Row);
  }
  void Go(int32_t row) {
    if (row == RowIndex) return;
    Flush();
    Page->LoadRow(row, Row);
    RowIndex = row;
  }
  uint8_t Colour(CellColour colour) const {
    return IsTrueColour(colour) ? NearestColour(Palette, colour)
                                : static_cast<uint8_t>(colour & 15);
  }
};

uint32_t ColourRgb(const uint8_t* palette, CellColour colour) {
  return IsTrueColour(colour) ? (colour & 0xFFFFFF) : LevelsRgb(palette + 3 * (colour & 15));
}

}  // namespace

void LoadScenePicture(const PString& name, SceneKind kind, int32_t y, const uint8_t* palette) {
  static constexpr const char* kErrorLines[] = {"Error reading ADF...", "Error reading IDF...",
                                                "Error reading PCB...", "Error reading TND...",
                                                "Error reading AVT..."};
  const char* const error_line = kErrorLines[static_cast<int>(kind)];
  const ArchiveEntry* entry = Archive->FindEntry(name);
  if (entry == nullptr) {
    ShowLoadError(error_line, nullptr, y);
    return;
  }
  if (entry->Size > kMaxSceneEntry) {
    ShowLoadError(error_line, "too large for conventional memory", y);
    return;
  }
  uint8_t* data = nullptr;
  int32_t size = 0;
  Archive->LoadEntry(data, size, name);
  ScenePicture picture;
  if (const char* problem = ReadScenePicture(kind, data, size, &picture)) {
    ShowLoadError(error_line, problem, y);
    FreeEntry(data, size);
    return;
  }
  const uint8_t* colours = picture.HasPalette ? picture.Palette : palette;

  // The picture's height first, so that one the page cannot hold is refused before its
  // colours are counted: a few runs of an iCE Draw picture reach 655 million cells.
  SceneCellWriter measuring;
  measuring.Put = [](void*, int32_t, int32_t, uint8_t, CellColour, CellColour) {};
  measuring.Clear = [](void*) {};
  const int32_t height = DrawScenePicture(picture, measuring);
  auto* page = new (platform::GetMem(sizeof(ExtendedPage))) ExtendedPage;
  if (!page->Allocate(height == 0 ? 0 : picture.Width, height)) {
    page->Free();
    platform::FreeMem(page, sizeof(ExtendedPage));
    FreeEntry(data, size);
    ShowLoadError(error_line, "too large for extended memory", y);
    return;
  }

  auto* tally = new (platform::GetMem(sizeof(ColourTally))) ColourTally;
  SceneTally first{colours, tally};
  SceneCellWriter counting;
  counting.Context = &first;
  counting.Put = [](void* context, int32_t, int32_t, uint8_t character, CellColour fg,
                    CellColour bg) {
    auto& t = *static_cast<SceneTally*>(context);
    t.TrueColours = t.TrueColours || IsTrueColour(fg) || IsTrueColour(bg);
    t.Tally->AddCell(character, ColourRgb(t.Palette, fg), ColourRgb(t.Palette, bg));
    ++t.Cells;
  };
  // A clear forgets the colours drawn before it; the table starts afresh.
  counting.Clear = [](void* context) {
    auto& t = *static_cast<SceneTally*>(context);
    t.Tally->Reset();
    t.Cells = 0;
  };
  DrawScenePicture(picture, counting);
  // The cells the picture leaves undrawn show black (light grey blanks).
  const int64_t undrawn = int64_t{height} * picture.Width - first.Cells;
  if (undrawn > 0) {
    tally->Add(0, static_cast<uint32_t>(std::min<int64_t>(undrawn, INT32_MAX / 4) * 4));
  }

  page->HasPalette = picture.HasPalette || first.TrueColours;
  if (first.TrueColours) {
    ChoosePalette(*tally, page->Palette);
  } else {
    std::memcpy(page->Palette, colours, sizeof(page->Palette));
  }
  tally->~ColourTally();
  platform::FreeMem(tally, sizeof(ColourTally));

  if (height > 0) {
    const auto row_bytes = static_cast<uint32_t>(2 * picture.Width);
    ScenePageWriter second{page, page->Palette, static_cast<uint8_t*>(platform::GetMem(row_bytes))};
    SceneCellWriter storing;
    storing.Context = &second;
    storing.Put = [](void* context, int32_t x, int32_t row, uint8_t character, CellColour fg,
                     CellColour bg) {
      auto& w = *static_cast<ScenePageWriter*>(context);
      if (row >= w.Page->Rows || x >= w.Page->Columns) return;
      w.Go(row);
      w.Row[2 * x] = character;
      w.Row[2 * x + 1] = static_cast<uint8_t>(w.Colour(bg) << 4 | w.Colour(fg));
    };
    storing.Clear = [](void* context) {
      auto& w = *static_cast<ScenePageWriter*>(context);
      w.Flush();
      for (int32_t x = 0; x < w.Page->Columns; ++x) {
        w.Row[2 * x] = ' ';
        w.Row[2 * x + 1] = w.Blank;
      }
      for (int32_t r = 0; r < w.Page->Rows; ++r) w.Page->StoreRow(r, w.Row);
      w.RowIndex = -1;
    };
    // Cells the picture does not draw are light grey blanks on black, as its XBin entry
    // has them; with a palette of its own, black and grey need not be colours 0 and 7.
    if (first.TrueColours) {
      second.Blank = static_cast<uint8_t>(NearestColour(page->Palette, 0) << 4 |
                                          NearestColour(page->Palette, kUndrawnForeground));
    }
    storing.Clear(&second);
    DrawScenePicture(picture, storing);
    second.Flush();
    platform::FreeMem(second.Row, row_bytes);
  }
  if (picture.FontHeight != 0) {
    LoadPictureFont(page, picture.Font, picture.FontHeight, 256);
  }
  TakeSauceAsks(page, AsksOfSauce(data, size));
  FreeEntry(data, size);
  PicturePage = page;
}

void SetScreenRows(int32_t rows) {
  if (rows == ScreenRows) return;
  // The BIOS's 8-line or 16-line font, each with its cells; the cursor it sets hidden again.
  CallVideo(rows == 50 ? kLoadRomFont8Lines : kLoadRomFont16Lines, 0);
  CallVideo(kSetCursorShape, 0, kCursorHidden);
  ScreenRows = rows;
}

void ShowRomGlyphs() {
  if (PicturePage != nullptr && PicturePage->HasFont) LoadRomGlyphs();
}

void ShowPictureGlyphs() {
  if (PicturePage != nullptr && PicturePage->HasFont) {
    LoadCellGlyphs(PicturePage->Glyphs, PicturePage->GlyphCount);
  }
}

void ReleasePicturePage() {
  if (PicturePage == nullptr) return;
  if (PicturePage->HasFont) {
    LoadRomGlyphs();
    platform::FreeMem(PicturePage->Glyphs, uint32_t{PicturePage->GlyphCount} * kCellLines);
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

bool HoldsXBin(const PString& name) {
  static constexpr uint8_t kSignature[] = {'X', 'B', 'I', 'N', 0x1A};
  const ArchiveEntry* entry = Archive->FindEntry(name);
  if (entry == nullptr || entry->Size < static_cast<int32_t>(sizeof kSignature)) return false;
  uint8_t start[sizeof kSignature];
  Archive->ReadEntryPart(*entry, 0, start, sizeof start);
  return std::memcmp(start, kSignature, sizeof start) == 0;
}

bool LoadAnsiPicture(const PString& name, int32_t x, int32_t y) {
  uint8_t* data = nullptr;
  int32_t size = 0;
  const ArchiveEntry* entry = Archive->FindEntry(name);
  if (!BlankAnsiArea(entry, x, y)) return false;
  Archive->LoadFound(*entry, data, size);
  RenderAnsi(data, size, *Screen, static_cast<int16_t>(x), static_cast<int16_t>(y));
  const bool fifty_rows = AsksOfSauce(data, size).fifty_rows;
  FreeEntry(data, size);
  return fifty_rows;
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
