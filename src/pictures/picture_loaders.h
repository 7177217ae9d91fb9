// The two loaders that put a picture from the archive into the page (Screen, Archive of
// base/globals.h). Each blanks the 80 x 175 area at (x, y) first and reports a missing
// entry with a line at the origin; neither presents anything.
#pragma once

#include <cstdint>

#include "base/pstring.h"

// An ANSI picture: black blanks, then the picture rendered with its origin at (x, y).
// A missing entry leaves "Error reading ANS..." in light grey on black.
void LoadAnsiPicture(const PString& name, int32_t x, int32_t y);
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
// Frees PicturePage, if there is one, and puts the ROM font back if it had its own.
void ReleasePicturePage();
