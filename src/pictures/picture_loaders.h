// The two loaders that put a picture from the archive into the page (Screen, Archive of
// base/globals.h). Each blanks the 80 x 175 area at (x, y) first and reports a missing
// entry with a line at the origin; neither presents anything.
#pragma once

#include <cstdint>

#include "archive/data_archive.h"
#include "base/pstring.h"
#include "pictures/ansi_interpreter.h"
#include "pictures/scene_pictures.h"

// Whether the entry holds an XBin picture (its signature "XBIN" 0x1A first): a pack made
// from a folder gives a picture that needs more than the ANSI dialect, or more than
// conventional memory holds, or a raw-cell, PCBoard, Avatar or Tundra picture the font its SAUCE
// record names, in that form under its own name, and the browser opens it as an .XB.
bool HoldsXBin(const PString& name);

// An ANSI picture: black blanks, then the picture rendered with its origin at (x, y).
// A missing entry leaves "Error reading ANS..." in light grey on black. Returns whether
// its SAUCE record names the VGA's 8-line font ("IBM VGA50": seen 50 rows a screen).
bool LoadAnsiPicture(const PString& name, int32_t x, int32_t y);
// An ANSI picture drawn as its bytes arrive over a line: Open blanks the area as
// LoadAnsiPicture does and starts at the entry's first byte; DrawTo draws on through a
// byte count, reading the entry a part at a time, so an entry of any size arrives without
// being held whole. After DrawTo(n) the page shows what LoadAnsiPicture shows of the first
// n bytes, except that a picture running on below the page's last row moves its rows up
// (ScreenTop with them) to make room: the rows above are lost, the newest are drawn.
struct AnsiArrival {
  const ArchiveEntry* Entry = nullptr;  // nullptr: nothing arriving
  int32_t Size = 0;                     // the entry's bytes
  int32_t Drawn = 0;                    // the bytes drawn so far
  AnsiInterpreter Interpreter;

  // False, with the error line of LoadAnsiPicture, for a missing entry.
  bool Open(const PString& name, int32_t x, int32_t y);
  void DrawTo(int32_t count);
  bool Arrived() const { return Drawn >= Size; }
  // Ends the arrival where it is.
  void Close();

 private:
  void MakeRoomBelow();

  uint8_t* part_ = nullptr;  // the entry's bytes from part_from_, part_bytes_ of them
  int32_t part_from_ = 0;
  int32_t part_bytes_ = 0;
  int32_t top_ = 0;  // the page row of the picture's origin when it opened
};

// A plain text picture: every byte through PutChar in bright white on dark grey (0x8F).
// A missing entry leaves "Error reading ASC...".
void LoadTextPicture(const PString& name, int32_t x, int32_t y);

// The pictures of cells (pictures/cell_picture.h).
enum class CellPictureKind { kXBin, kBin };

// A picture of cells, read whole into a new ExtendedPage in PicturePage (which must be
// empty), its font loaded into the VGA. An entry that is missing, unreadable or too large
// for extended memory leaves no page; the ScreenBuffer's picture area at row y is then
// blanked and says "Error reading XB..." (or BIN), with the reason on the next line.
void LoadCellPicture(const PString& name, CellPictureKind kind, int32_t y);
// A picture of the scene's other kinds (pictures/scene_pictures.h), drawn whole into a new
// ExtendedPage in PicturePage as LoadCellPicture does; `palette` (48 levels) is what its
// text colours show when it brings none of its own. A picture with 24-bit colours gets the
// 16 that serve it best as its palette. An entry that is missing, unreadable or too large
// leaves no page and says "Error reading ADF..." (IDF, PCB, TND, AVT) and why.
void LoadScenePicture(const PString& name, SceneKind kind, int32_t y, const uint8_t* palette);
// The text screen in `rows` rows (ScreenRows): 50 of the BIOS's 8-line glyphs, or 25 of its
// 16-line ones; the cursor stays hidden. Nothing when it has them already.
void SetScreenRows(int32_t rows);
// While something else is shown over a picture page with glyphs of its own: the ROM's
// glyphs, then the picture's again (nothing without a page or its own glyphs).
void ShowRomGlyphs();
void ShowPictureGlyphs();
// Frees PicturePage, if there is one, and puts the ROM font back if it had its own.
void ReleasePicturePage();
