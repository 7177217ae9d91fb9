#include "formats/picture_convert/picture_convert.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/ansi_convert/ansi_cells.h"
#include "formats/ansi_convert/ansi_convert.h"
#include "formats/picture_convert/scene_cells.h"
#include "formats/sauce/sauce.h"
#include "formats/sauce/sauce_fonts.h"
#include "formats/text_convert/text_convert.h"
#include "formats/xbin_writer/xbin_writer.h"
#include "pictures/cell_picture.h"

namespace picture_convert {
namespace {

// Letters a-z as A-Z.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// What the dialect lacks for the picture, for the note.
std::string Needs(const ansi_convert::AnsiCells& cells, bool own_font, bool fifty_rows) {
  std::string needs;
  const auto add = [&](const std::string& what) {
    if (!needs.empty()) needs += ", ";
    needs += what;
  };
  if (cells.bright_backgrounds) add("bright backgrounds");
  if (cells.width != ansi_convert::kViewerColumns) add(std::to_string(cells.width) + " columns");
  if (cells.height > ansi_convert::kViewerPictureRows) add(std::to_string(cells.height) + " rows");
  if (!cells.true_colours.empty()) add("24-bit colours");
  if (own_font) add("the font its SAUCE record names");
  if (fifty_rows) add("the 50 rows its SAUCE record names");
  if (needs.empty()) add("more bytes than the viewer holds at once");
  return needs;
}

// The picture's SAUCE metadata (the 0x1A, the comments, the record) behind the XBin made
// of it, which readers of cells leave alone: the viewer's SAUCE key shows it.
void KeepSauce(std::span<const uint8_t> picture, std::vector<uint8_t>* xbin) {
  if (const std::optional<sauce::Found> found = sauce::ReadSauce(picture)) {
    xbin->insert(xbin->end(), picture.begin() + static_cast<std::ptrdiff_t>(found->content_size),
                 picture.end());
  }
}

// The glyphs of the font a picture's SAUCE record names, for an XBin the viewer shows in it:
// a font of another code page than the VGA's own 437, in the 16 lines of the viewer's
// screen (the EGA's and the 50-row names get that code page's 16-line font).
struct SauceFont {
  std::vector<uint8_t> glyphs;  // empty: the VGA's own
  std::string warning;
};
// The name a picture's SAUCE record gives a font of another code page than 437; empty
// otherwise.
std::string OwnFontName(std::span<const uint8_t> picture) {
  const std::optional<sauce::Found> found = sauce::ReadSauce(picture);
  if (!found) return "";
  const sauce::DrawingHints hints =
      sauce::HintsOf(found->record.data_type, found->record.flags, found->record.tinfo_s);
  if (hints.font_name.empty() || sauce::FontForName(hints.font_name).code_page == "437") return "";
  return hints.font_name;
}

// Whether a picture's SAUCE record names the VGA's 8-line font, "IBM VGA50": the viewer
// shows it 50 rows a screen from its record, which an .ANS in the viewer's dialect does
// not keep (the record's bytes would be drawn) and an XBin does.
bool NamesFiftyRows(std::span<const uint8_t> picture) {
  const std::optional<sauce::Found> found = sauce::ReadSauce(picture);
  if (!found) return false;
  return sauce::HintsOf(found->record.data_type, found->record.flags, found->record.tinfo_s)
             .font_name == "IBM VGA50";
}

SauceFont SauceFontOf(std::span<const uint8_t> picture) {
  SauceFont out;
  const std::string name = OwnFontName(picture);
  if (name.empty()) return out;
  console_font::Font font;
  sauce::FontChoice loaded;
  std::string error;
  if (!sauce::LoadFontForName("IBM VGA " + sauce::FontForName(name).code_page, &font, &loaded,
                              &error) ||
      font.height != 16) {
    out.warning = "SAUCE font \"" + name + "\" shown in the VGA's own: " + error;
    return out;
  }
  out.glyphs = std::move(font.glyphs);
  return out;
}

}  // namespace

bool XBinCarriesAFont(std::span<const uint8_t> picture) {
  CellPicture xbin;
  return picture.size() <= INT32_MAX &&
         ReadXBin(picture.data(), static_cast<int32_t>(picture.size()), &xbin) == nullptr &&
         xbin.FontHeight != 0;
}

bool NamesAFontOfItsOwn(std::span<const uint8_t> picture, PictureKind kind) {
  if (kind == PictureKind::kXBin && XBinCarriesAFont(picture)) return false;
  return !OwnFontName(picture).empty();
}

namespace {

// A text picture as the viewer's text loader draws it: bright white on dark grey, CR to
// column 0, LF a row down, other control bytes left out, a line longer than 80 columns
// going on in the next row.
xbin_writer::XBinSource TextCells(std::string_view text) {
  constexpr int kColumns = 80;
  constexpr uint8_t kTextAttribute = 0x8F;
  xbin_writer::XBinSource source;
  source.width = kColumns;
  int x = 0, y = 0;
  const auto cell = [&](int row, int column) -> uint8_t* {
    const size_t needed = static_cast<size_t>(row + 1) * kColumns * 2;
    while (source.cells.size() < needed) {
      source.cells.push_back(' ');
      source.cells.push_back(kTextAttribute);
    }
    return &source.cells[(static_cast<size_t>(row) * kColumns + static_cast<size_t>(column)) * 2];
  };
  for (const char byte : text) {
    const auto ch = static_cast<uint8_t>(byte);
    if (ch == '\r') {
      x = 0;
    } else if (ch == '\n') {
      ++y;
    } else if (ch >= 0x20) {
      if (x == kColumns) {
        x = 0;
        ++y;
      }
      cell(y, x)[0] = ch;
      ++x;
    }
  }
  source.height = static_cast<int>(source.cells.size() / (kColumns * 2));
  return source;
}

SceneCells TrueColourCells(const ansi_convert::AnsiCells& cells) {
  SceneCells out;
  out.width = cells.width;
  out.height = cells.height;
  out.palette = kStandardPalette;
  out.true_colours = true;
  const size_t count = cells.cells.size() / 2;
  out.characters.resize(count);
  out.fg.resize(count);
  out.bg.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t attr = cells.cells[2 * i + 1];
    const int32_t fg = cells.true_colours[2 * i];
    const int32_t bg = cells.true_colours[2 * i + 1];
    out.characters[i] = cells.cells[2 * i];
    out.fg[i] = fg >= 0 ? kTrueColour | static_cast<uint32_t>(fg) : attr & 15u;
    out.bg[i] = bg >= 0 ? kTrueColour | static_cast<uint32_t>(bg) : attr >> 4u;
  }
  return out;
}

}  // namespace

PictureKind PictureKindOf(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return PictureKind::kOther;
  const std::string extension = Upper(file_name.substr(dot));
  if (extension == ".ANS") return PictureKind::kAnsi;
  if (extension == ".ASC" || extension == ".TXT" || extension == ".NFO" || extension == ".DIZ") {
    return PictureKind::kText;
  }
  if (extension == ".XB" || extension == ".XBIN") return PictureKind::kXBin;
  if (extension == ".BIN") return PictureKind::kBin;
  SceneKind scene = SceneKind::kArtworx;
  if (SceneKindOfExtension(extension.data(), static_cast<int32_t>(extension.size()), &scene)) {
    return PictureKindOfScene(scene);
  }
  return PictureKind::kOther;
}

std::optional<SceneCells> AnsiTrueColourCells(std::span<const uint8_t> picture) {
  const ansi_convert::AnsiCells cells = ansi_convert::DrawAnsiCells(
      std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()));
  if (cells.true_colours.empty()) return std::nullopt;
  return TrueColourCells(cells);
}

PictureKind PictureKindOfScene(SceneKind scene) {
  return static_cast<PictureKind>(static_cast<int>(PictureKind::kArtworx) +
                                  static_cast<int>(scene));
}

bool SceneKindOf(PictureKind kind, SceneKind* scene) {
  if (kind < PictureKind::kArtworx) return false;
  *scene = static_cast<SceneKind>(static_cast<int>(kind) - static_cast<int>(PictureKind::kArtworx));
  return true;
}

ConvertedPicture ConvertPicture(std::span<const uint8_t> picture, PictureKind kind, bool keep_ansi,
                                size_t max_cells) {
  const std::string_view text(reinterpret_cast<const char*>(picture.data()), picture.size());
  ConvertedPicture out;
  switch (kind) {
    case PictureKind::kAnsi: {
      ansi_convert::AnsiCells cells = ansi_convert::DrawAnsiCells(text, max_cells);
      out.drawn_bytes = cells.cells.size();
      out.cut = cells.cut && max_cells < ansi_convert::kMaxCells;
      // The intro's pictures stay .ANS, in the VGA's font.
      SauceFont font = keep_ansi ? SauceFont{} : SauceFontOf(picture);
      if (!font.warning.empty()) out.warnings.push_back(font.warning);
      const bool fifty_rows = !keep_ansi && NamesFiftyRows(picture);
      if (keep_ansi ||
          (font.glyphs.empty() && !fifty_rows && ansi_convert::FitsTheDialect(cells))) {
        const ansi_convert::ConvertResult result = ansi_convert::ConvertAnsi(text);
        // An animation redraws its rows again and again: the viewer holds its final
        // screen, as an XBin, where it could not hold all its bytes.
        if (keep_ansi || result.output.size() <= kLargestAnsiEntry) {
          out.warnings.insert(out.warnings.end(), result.warnings.begin(), result.warnings.end());
          out.bytes = Bytes(result.output);
          out.extension = ".ANS";
          return out;
        }
      }
      out.warnings.insert(out.warnings.end(), cells.warnings.begin(), cells.warnings.end());
      xbin_writer::XBinSource source;
      if (!cells.true_colours.empty()) {
        source = SceneXBin(TrueColourCells(cells));
      } else {
        source.width = cells.width;
        source.height = cells.height;
        source.cells = std::move(cells.cells);
      }
      if (!font.glyphs.empty()) {
        source.font_height = 16;
        source.font = std::move(font.glyphs);
      }
      out.bytes = xbin_writer::BuildXBin(source);
      KeepSauce(picture, &out.bytes);
      out.extension = ".XB";
      out.note = Needs(cells, !source.font.empty(), fifty_rows);
      return out;
    }
    case PictureKind::kText: {
      const text_convert::TextResult result = text_convert::ConvertText(text);
      out.drawn_bytes = result.output.size();
      out.warnings = result.warnings;
      if (keep_ansi || result.output.size() <= kLargestAnsiEntry) {
        out.bytes = Bytes(result.output);
        out.extension = ".ASC";
        return out;
      }
      // More than the viewer holds at once: the text as the viewer draws it, in cells.
      out.bytes = xbin_writer::BuildXBin(TextCells(result.output));
      out.extension = ".XB";
      out.note = "more bytes than the viewer holds at once";
      return out;
    }
    case PictureKind::kArtworx:
    case PictureKind::kIceDraw:
    case PictureKind::kPcBoard:
    case PictureKind::kTundra:
    case PictureKind::kAvatar: {
      SceneKind scene = SceneKind::kArtworx;
      SceneKindOf(kind, &scene);
      bool too_large = false;
      std::optional<SceneCells> cells =
          DrawSceneCells(scene, picture, &out.error, max_cells, &too_large);
      if (!cells) {
        // Past the budget: what passes it is said by the caller, as for an .ANS.
        if (too_large && max_cells < kMaxSceneCells) {
          out.error.clear();
          out.cut = true;
        }
        return out;
      }
      // An XBin's width and height are 16-bit: a wider or taller picture has no XBin.
      if (cells->width > 0xFFFF || cells->height > 0xFFFF) {
        out.error = std::to_string(cells->width) + " x " + std::to_string(cells->height) +
                    " cells: an XBin holds at most 65535 columns and 65535 rows";
        return out;
      }
      if (cells->true_colours) {
        out.warnings.push_back(
            "24-bit colours shown with the 16 colours that serve the picture best");
      }
      if (cells->cut) out.warnings.push_back(RowsDropped());
      if (cells->font_height == 0) {  // Artworx and iCE Draw pictures carry their own
        SauceFont font = SauceFontOf(picture);
        if (!font.warning.empty()) out.warnings.push_back(font.warning);
        if (!font.glyphs.empty()) {
          cells->font_height = 16;
          cells->font = std::move(font.glyphs);
        }
      }
      out.bytes = xbin_writer::BuildXBin(SceneXBin(*cells));
      KeepSauce(picture, &out.bytes);
      // The cells drawn, as for an .ANS (the XBin packs rows alike to a few bytes).
      out.drawn_bytes = std::max<uint64_t>(out.bytes.size(), 2 * cells->characters.size());
      out.extension = ".XB";
      return out;
    }
    case PictureKind::kBin:
    case PictureKind::kXBin: {
      // Raw cells have no room for a font, and an XBin may come without one: an XBin of the
      // same cells carries the one the SAUCE record names.
      if (picture.size() > INT32_MAX) break;
      CellPicture cells;
      const auto size = static_cast<int32_t>(picture.size());
      if (kind == PictureKind::kBin) {
        ReadBin(picture.data(), size, &cells);
      } else if (ReadXBin(picture.data(), size, &cells) != nullptr || cells.FontHeight != 0) {
        break;  // one the viewer cannot show says why there; one with a font keeps it
      }
      // An XBin's header may claim far more cells than its data holds: no more are drawn
      // than a scene picture may be (it is then shown as it is, in the VGA's font).
      if (static_cast<size_t>(cells.Width) * static_cast<size_t>(cells.Height) >
          std::min(max_cells, kMaxSceneCells)) {
        if (!OwnFontName(picture).empty()) {
          out.warnings.push_back(std::to_string(cells.Width) + " x " +
                                 std::to_string(cells.Height) +
                                 " cells: too many to give it the font its SAUCE record names");
        }
        break;
      }
      SauceFont font = SauceFontOf(picture);
      if (!font.warning.empty()) out.warnings.push_back(font.warning);
      if (font.glyphs.empty()) break;
      xbin_writer::XBinSource source;
      source.width = cells.Width;
      source.height = cells.Height;
      source.cells.resize(2 * static_cast<size_t>(cells.Width) * cells.Height);
      CellDecoder decoder(cells);
      for (int32_t y = 0; y < cells.Height; ++y) {
        decoder.NextRow(source.cells.data() + 2 * static_cast<size_t>(y) * cells.Width);
      }
      if (cells.HasPalette) source.palette.assign(cells.Palette, cells.Palette + 48);
      source.non_blink = kind == PictureKind::kBin || cells.NonBlink;
      source.font_height = 16;
      source.font = std::move(font.glyphs);
      out.bytes = xbin_writer::BuildXBin(source);
      KeepSauce(picture, &out.bytes);
      out.drawn_bytes = out.bytes.size();
      out.extension = ".XB";
      return out;
    }
    case PictureKind::kOther:
      break;
  }
  out.bytes.assign(picture.begin(), picture.end());
  out.extension = kind == PictureKind::kXBin ? ".XB" : kind == PictureKind::kBin ? ".BIN" : "";
  return out;
}

}  // namespace picture_convert
