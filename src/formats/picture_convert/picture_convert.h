// The --convert step of pack, build and render, and of the viewer's packs made in memory:
// a picture file made into the entry the viewer shows as its author meant it.
//   .ANS  drawn for standard ANSI viewers: rewritten into the dialect of the viewer's
//         interpreter (SAUCE left out), or, when it needs bright backgrounds, 24-bit
//         colours (then the 16 that serve it best are its palette), more than 80 columns or
//         more than 200 rows, more than kLargestAnsiEntry bytes in the dialect (an
//         animation), or a font of its own (NamesAFontOfItsOwn), drawn into the cells of
//         an XBin entry (.XB): its final screen
//   .ASC .TXT .NFO .DIZ   text: line ends, tabs and the character set (text_convert/);
//         more than kLargestAnsiEntry bytes: drawn as the viewer draws it into an XBin
//   .XB (.XBIN) .BIN   pictures of cells: as they are (a .BIN, or an .XB without a font,
//         whose SAUCE record names a font of its own: an XBin of its cells with that font)
//   .ADF .IDF .PCB .TND .AVT   the scene's other kinds (pictures/scene_pictures.h): an
//         XBin entry with their palette and font; 24-bit colours become the 16 that serve
//         the picture best, its palette
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/picture_convert/scene_cells.h"
#include "pictures/scene_pictures.h"

namespace picture_convert {

enum class PictureKind {
  kOther,
  kAnsi,
  kText,
  kXBin,
  kBin,
  kArtworx,
  kIceDraw,
  kPcBoard,
  kTundra,
  kAvatar
};

// The largest .ANS entry a conversion makes: the viewer loads an ANSI picture whole into
// its conventional memory.
inline constexpr size_t kLargestAnsiEntry = 65535;

// The reader of a scene kind; false for the others.
bool SceneKindOf(PictureKind kind, SceneKind* scene);
PictureKind PictureKindOfScene(SceneKind scene);

// By the file name's extension, in any letter case.
PictureKind PictureKindOf(std::string_view file_name);

struct ConvertedPicture {
  std::vector<uint8_t> bytes;
  std::string extension;              // of the entry: ".ANS", ".XB", ".ASC", ".BIN"; empty
                                      // when a scene picture cannot be read
  std::string note;                   // why an .ANS became an .XB; empty otherwise
  std::vector<std::string> warnings;  // one line per kind of loss; no file name
  std::string error;                  // a scene picture that cannot be read: why
  uint64_t drawn_bytes =
      0;             // what converting made: a picture's cells (2 bytes each), a text's bytes
  bool cut = false;  // an .ANS stopped at `max_cells`, a scene picture past it
};

// An ANSI picture with 24-bit colours drawn into cells as common viewers draw it, its exact
// colours kept; nothing for a picture in the 16 colours alone.
std::optional<SceneCells> AnsiTrueColourCells(std::span<const uint8_t> picture);

// Whether the picture's SAUCE record names a font of another code page than the VGA's own
// 437 ("IBM VGA 866"): ConvertPicture then makes it an XBin entry with that code page's
// 16-line console font (but for the intro's .ANS pictures, and Artworx and iCE Draw ones,
// which keep their own). False for an XBin that carries a font.
bool NamesAFontOfItsOwn(std::span<const uint8_t> picture, PictureKind kind);

// Whether `picture` is an XBin that carries its own font, which a SAUCE font name does not
// replace.
bool XBinCarriesAFont(std::span<const uint8_t> picture);

// `keep_ansi`: the entry must stay .ANS (the pictures the intro loads by name), whatever
// the picture needs. `max_cells` bounds the cells an .ANS is drawn into, for a budget.
ConvertedPicture ConvertPicture(std::span<const uint8_t> picture, PictureKind kind,
                                bool keep_ansi = false, size_t max_cells = SIZE_MAX);

}  // namespace picture_convert
