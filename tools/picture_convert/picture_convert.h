// The --convert step of pack, build and render, and of the viewer's packs made in memory:
// a picture file made into the entry the viewer shows as its author meant it.
//   .ANS  drawn for standard ANSI viewers: rewritten into the dialect of the viewer's
//         interpreter (SAUCE left out), or, when it needs bright backgrounds, more than 80
//         columns or more than 200 rows, drawn into the cells of an XBin entry (.XB)
//   .ASC .TXT .NFO .DIZ   text: line ends, tabs and the character set (text_convert/)
//   .XB (.XBIN) .BIN   pictures of cells: as they are
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace picture_convert {

enum class PictureKind { kOther, kAnsi, kText, kXBin, kBin };

// By the file name's extension, in any letter case.
PictureKind PictureKindOf(std::string_view file_name);

struct ConvertedPicture {
  std::vector<uint8_t> bytes;
  std::string extension;              // of the entry: ".ANS", ".XB", ".ASC", ".BIN"
  std::string note;                   // why an .ANS became an .XB; empty otherwise
  std::vector<std::string> warnings;  // one line per kind of loss; no file name
};

// `keep_ansi`: the entry must stay .ANS (the pictures the intro loads by name), whatever
// the picture needs.
ConvertedPicture ConvertPicture(std::span<const uint8_t> picture, PictureKind kind,
                                bool keep_ansi = false);

}  // namespace picture_convert
