// The two loaders that put a picture from the archive into the page (Screen, Archive of
// shell/globals.h). Each blanks the 80 x 175 area at (x, y) first and reports a missing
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
