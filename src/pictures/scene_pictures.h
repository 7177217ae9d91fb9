// The art scene's other picture kinds, read into cells. Numbers little-endian unless said.
//
// Artworx (.ADF): a version byte (1), the 64 colours of the EGA/VGA DAC (192 levels 0-63),
// whose entries 0-5, 20, 7, 56-63 are the 16 text colours, a font of 256 glyphs of 16
// lines (4096 bytes, bit 7 the left pixel), then cells (character, attribute), 80 a row.
//
// iCE Draw (.IDF): a header "\x04" "1.4" (or "1.3"), x1, y1, x2, y2 as words (the
// picture is x2 + 1 columns wide), cell data, then a font of 256 glyphs of 16 lines and a
// palette (16 x red, green, blue, levels 0-63) as the last 4144 bytes. The cell data is
// pairs of character and attribute; the pair 0x01 0x00 starts a run: a word count, then
// the one character and attribute it repeats.
//
// PCBoard (.PCB): text in the PC character set. "@X" and two hex digits (background,
// foreground) set the attribute; "@CLS@" clears the picture and goes to its top left;
// "@POS:n@" goes to column n (from 1) of the row. CR goes to column 0, LF to the next row
// (column 0), tab to the next multiple of 8; every other byte below 0x20 is a glyph. It
// starts in light grey on black.
//
// Tundra (.TND): "\x18" "TUNDRA24", then bytes: 1 and two big-endian 32-bit numbers, row
// and column from 0, moves the cursor; 2 (foreground), 4 (background) or 6 (both) then a
// character to draw and the colours as big-endian 32-bit 0x00RRGGBB; every other byte is
// a glyph drawn in the colours in force.
//
// Avatar (.AVT), level 0 with its area commands: ^L clears (attribute 3, cyan); ^Y c n
// draws c n times; ^V^A a sets the attribute (bits 0-6), ^V^B blinks (bit 7), ^V^C/^D/^E/^F
// move up/down/left/right, ^V^G blanks to the end of the row, ^V^H row col goes to a place
// (from 1), ^V^L a rows cols blanks an area in a, ^V^M a c rows cols fills one with c,
// ^V^Y n <n bytes> count draws a pattern count times. Insert mode, scrolls and deletes
// (^V^I, ^V^J, ^V^K, ^V^N) are read over. CR, LF as for PCBoard; it starts in light grey.
//
// All of them: the SAUCE record and what stands before it are not picture data, nor is
// anything from the first 0x1A of the text kinds (PCBoard, Avatar). Attributes stand as
// they are: bit 7 is a bright background. Every function reads only inside the bytes it is
// given, whatever they hold.
#pragma once

#include <cstdint>

enum class SceneKind : uint8_t { kArtworx, kIceDraw, kPcBoard, kTundra, kAvatar };

// A colour of a cell: a text colour 0-15, or with kTrueColour a 24-bit 0xRRGGBB.
using CellColour = uint32_t;
inline constexpr CellColour kTrueColour = uint32_t{1} << 24;
constexpr CellColour TrueColour(uint8_t red, uint8_t green, uint8_t blue) {
  return kTrueColour | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}
constexpr bool IsTrueColour(CellColour colour) { return (colour & kTrueColour) != 0; }

// Where a reader's cells go: each cell drawn, in the order the picture draws them (a later
// one may overwrite an earlier), and the clearing of everything drawn so far.
struct SceneCellWriter {
  void* Context = nullptr;
  void (*Put)(void* context, int32_t x, int32_t y, uint8_t character, CellColour foreground,
              CellColour background) = nullptr;
  void (*Clear)(void* context) = nullptr;
};

struct ScenePicture {
  SceneKind Kind = SceneKind::kArtworx;
  int32_t Width = 80;  // columns
  bool HasPalette = false;
  uint8_t Palette[48] = {};       // red, green, blue of text colours 0-15, levels 0-63
  uint8_t FontHeight = 0;         // 16 with a font, else 0
  const uint8_t* Font = nullptr;  // 256 glyphs, inside the entry
  const uint8_t* Body = nullptr;  // what DrawScenePicture reads, inside the entry
  int32_t BodySize = 0;
};

// Pictures go at most this far down; cells below are dropped.
inline constexpr int32_t kSceneMaxRows = 10000;

// The largest scene picture the viewer reads whole into conventional memory; a pack holds a
// larger one as an XBin entry, which the viewer reads a part at a time.
inline constexpr int32_t kMaxSceneEntry = 256 * 1024;

// Reads the header, palette and font. Returns nullptr, or what is wrong (the picture
// cannot be shown then).
const char* ReadScenePicture(SceneKind kind, const uint8_t* data, int32_t size,
                             ScenePicture* picture);
// Draws every cell through `writer`; returns the picture's height: the lowest row drawn
// (since the last clear) plus one, at most kSceneMaxRows. *cut (when given) tells whether
// cells below kSceneMaxRows were dropped.
int32_t DrawScenePicture(const ScenePicture& picture, const SceneCellWriter& writer,
                         bool* cut = nullptr);

// The kind for an extension (".ADF", ".IDF", ".PCB", ".TND", ".AVT", in capitals as the
// viewer's lists give them); false for any other.
bool SceneKindOfExtension(const char* extension, int32_t length, SceneKind* kind);
