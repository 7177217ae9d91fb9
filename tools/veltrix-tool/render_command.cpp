// veltrix-tool render PICTURE -o OUT.png: a picture as the viewer draws it.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive_file.h"
#include "arrival_animation.h"
#include "commands.h"
#include "convert_picture.h"
#include "formats/cp437/cp437.h"
#include "formats/sauce/sauce.h"
#include "formats/sauce/sauce_fonts.h"
#include "formats/tool_files/tool_files.h"
#include "host/textmode/textmode.h"
#include "options.h"
#include "pc/machine/machine.h"
#include "pictures/ansi_interpreter.h"
#include "pictures/cell_picture.h"
#include "render_scene.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"

namespace tool {
namespace {

// Put together at run time because the default font's path is spliced into the text. The caller
// has to keep the returned string for as long as it uses its c_str().
std::string Usage() {
  return "Usage: veltrix-tool render PICTURE -o OUT.png [--cell-width=8|9] [--font=FILE]\n"
         "                                [--aspect=square|stretched] [--ignore-sauce]\n"
         "                                [--kind=KIND] [--convert]\n"
         "                                [--baud=RATE [--fps=N]]\n"
         "\n"
         "Draws an ANSI picture (.ANS) or a text picture (.ASC, .TXT, .NFO, .DIZ) with the\n"
         "viewer's own code into an 80-column page, as the viewer shows it at full\n"
         "brightness: an ANSI picture over black, a text picture in bright white on dark\n"
         "grey. The PNG is as tall as the picture: the rows the viewer scrolls through (down\n"
         "to its MaxRow), and the last line too when it has no line end.\n"
         "\n"
         "A picture of cells (.XB, .BIN) is drawn whole, every row and column, with bright\n"
         "backgrounds, in an XBin's own colours and glyphs (at the glyphs' own height). So\n"
         "are the scene's other kinds: Artworx (.ADF), iCE Draw (.IDF), PCBoard (.PCB),\n"
         "Tundra (.TND, in its exact 24-bit colours) and Avatar (.AVT); with --convert,\n"
         "as the XBin entry the viewer is given (24-bit colours as the 16 that serve the\n"
         "picture best).\n"
         "\n"
         "The PNG is at most 1000000 pixels wide or tall and 1000000000 pixels in all (an\n"
         "XBin of 16-pixel glyphs: at most 62500 rows); a larger picture is refused.\n"
         "\n"
         "Options:\n"
         "  -o, --output FILE     the PNG file to write (required)\n"
         "      --cell-width N    9: the VGA's cells, the ninth column repeating the eighth\n"
         "                        for the line-drawing characters; 8: glyphs alone (default:\n"
         "                        the SAUCE record's letter spacing, else 9)\n"
         "      --font FILE       a PSF console font (default: the one the SAUCE record's font\n"
         "                        name picks, IBM VGA, VGA50, EGA, EGA43 and their code pages\n"
         "                        850, 857, 865, 866 among Debian's console fonts, else " +
         std::string(textmode::kDefaultFontPath) +
         ")\n"
         "      --aspect ASPECT   square: one pixel a dot; stretched: the rows 1.35 times as\n"
         "                        many, as the 4:3 screen of a 400-line mode shows them\n"
         "                        (default: the SAUCE record's aspect flag, else square)\n"
         "      --ignore-sauce    take neither letter spacing, aspect nor font from the\n"
         "                        SAUCE record\n"
         "      --kind KIND       ansi, text, xbin, bin, adf, idf, pcb, tnd or avt, instead of\n"
         "                        going by the extension\n"
         "      --convert         draw the picture as pack and build --convert make it: an\n"
         "                        ANSI picture for standard ANSI viewers in the viewer's\n"
         "                        dialect or as an XBin picture, a text with its line ends,\n"
         "                        tabs and characters converted\n"
         "      --baud RATE       an ANSI picture arriving as over a modem of RATE bits a\n"
         "                        second (10 bits a byte), as an animated PNG (APNG): frame\n"
         "                        j shows the first j * RATE / (10 * N) bytes, the last\n"
         "                        frame the finished picture, which stays; viewers without\n"
         "                        animations show the finished picture\n"
         "      --fps N           frames a second of the animation (1 to 1000, default 30)\n"
         "  -h, --help            show this help\n";
}

// The page starts at the room the viewer gives a picture and grows for longer ones.
constexpr int32_t kStartRows = 200;
// The ceiling for the growing page in RunRender, which also sizes the virtual PC's heap by it; a
// picture that reaches the last of these rows is drawn with a warning.
constexpr int32_t kMaxRows = 4000;
constexpr int32_t kColumns = 80;
constexpr int32_t kPictureRows = 175;  // the area the loaders blank
constexpr uint8_t kTextFill = 0x8F;    // bright white on dark grey
constexpr uint32_t kDefaultFps = 30;

// Decides the drawing route: kAnsi and kText go through a ScreenBuffer page, kXBin and kBin
// through RenderCellPicture, and kScene through RenderScenePicture or, with --convert, through an
// XBin. kScene says nothing of the format itself, which travels beside it as a SceneKind.
enum class Kind { kUnknown, kAnsi, kText, kXBin, kBin, kScene };

// Judges by the last part of the path alone, so that a dot in a directory's name plays no part:
// "art.d/X.ANS" is looked up as "X.ANS". The caller may rely on *scene only when the result is
// kScene.
Kind KindOfFile(const std::string& path, SceneKind* scene) {
  const size_t slash = path.rfind('/');
  const PictureKind kind =
      PictureKindOf(slash == std::string::npos ? path : path.substr(slash + 1));
  if (picture_convert::SceneKindOf(kind, scene)) return Kind::kScene;
  switch (kind) {
    case PictureKind::kAnsi:
      return Kind::kAnsi;
    case PictureKind::kText:
      return Kind::kText;
    case PictureKind::kXBin:
      return Kind::kXBin;
    case PictureKind::kBin:
      return Kind::kBin;
    default:
      break;
  }
  return Kind::kUnknown;
}

// The loaders' blanking of the picture area, origin (0, 0).
void Blank(Kind kind, ScreenBuffer& page) {
  // The corners are inclusive, hence the -1: columns 0 to 79 and rows 0 to 174. Rows from 175 on
  // are not filled here, though the page has at least 200.
  if (kind == Kind::kAnsi) {
    page.FillRect(0, 0, kColumns - 1, kPictureRows - 1, 0, 0);
  } else {
    // The attribute byte is split into its halves: 0x8F gives foreground 15 and background 8.
    page.FillRect(0, 0, kColumns - 1, kPictureRows - 1, kTextFill & 0x0F, kTextFill >> 4);
  }
  // Draw's PutChars call takes no position, so a text starts wherever the cursor stands.
  page.GotoXY(0, 0);
  // RunRender measures the picture by MaxRow and may draw it again on a larger page, so each
  // attempt has to start from fresh row marks.
  page.MaxRow = 0;
  page.LastGlyphRow = -1;
}

// The picture drawn by the loaders' steps into a blanked page.
void Draw(const std::vector<uint8_t>& picture, Kind kind, ScreenBuffer& page) {
  if (kind == Kind::kAnsi) {
    // The narrowing cast relies on RunRender having refused pictures of more than INT32_MAX bytes.
    RenderAnsi(picture.data(), static_cast<int32_t>(picture.size()), page, 0, 0);
  } else {
    page.PutChars(picture.data(), picture.size());
  }
}

textmode::TextPalette ViewerPalette() {
  textmode::TextPalette palette;
  // BasePalette is a flat run of three components a colour: colour 7 is read from elements 21, 22
  // and 23.
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {BasePalette[3 * i], BasePalette[3 * i + 1], BasePalette[3 * i + 2]};
  }
  return palette;
}

// Rows of cells drawn into the PNG a band at a time, so that the image is never held
// whole: `next(count, cells)` puts the next `count` rows of cells into `cells`. The
// colours used, which the PNG's palette needs first, are in `used`.
// `stretched`: every pixel row as often as the 4:3 screen of a 400-line mode draws it
// (sauce::StretchedHeight).
bool WriteCellsPng(const std::string& out_path, int32_t columns, int32_t rows,
                   const textmode::TextPalette& palette, const textmode::Font& font, int cell_width,
                   const bool (&used)[256], const std::function<void(int32_t, uint8_t*)>& next,
                   bool stretched, std::string* error) {
  textmode::RenderOptions options;
  options.cell_width = cell_width;
  const size_t width = static_cast<size_t>(columns) * cell_width;
  const size_t band_pixels = width * static_cast<size_t>(font.height);  // one row of cells
  // A band holds about a million pixels but at least one row of cells, however wide the picture.
  // With 80 columns of 9 by 16 pixels a row of cells is 11520 pixels, so 1048576 / 11520 gives 91
  // rows. The division needs band_pixels above 0, so columns and font height must not be 0.
  const auto band_rows = static_cast<int32_t>(std::max<size_t>(1, (size_t{1} << 20) / band_pixels));
  std::vector<uint8_t> cells(size_t{2} * columns * static_cast<size_t>(band_rows));
  std::vector<uint8_t> pixels(band_pixels * static_cast<size_t>(band_rows));
  std::vector<textmode::Rgb8> colours;
  for (const machine::Rgb6& c : palette) colours.push_back(textmode::ScaleColour(c));
  textmode::PngFile png;
  // Counted in 64 bits because rows times glyph height is a product of two ints; `lines` is the
  // height before stretching and out_lines the one the PNG is opened with.
  const int64_t lines = int64_t{rows} * font.height;
  const int64_t out_lines = stretched ? sauce::StretchedHeight(lines) : lines;
  if (!png.OpenIndexed(out_path, static_cast<int>(width), static_cast<int>(out_lines), colours,
                       used, error)) {
    return false;
  }
  bool ok = true;
  for (int32_t y = 0; y < rows && ok; y += band_rows) {
    // The last band may be shorter: 200 rows in bands of 91 come as 91, 91 and 18.
    const int32_t count = std::min(band_rows, rows - y);
    // Called strictly from the top down, each row once, so a source may simply keep its own
    // position between calls.
    next(count, cells.data());
    // The span covers just the rows filled this time; the buffer behind it still holds cells of
    // the previous band after a short one.
    textmode::DrawCellIndices({cells.data(), size_t{2} * columns * static_cast<size_t>(count)},
                              columns, font, options, pixels.data());
    ok = WriteBand(png, pixels.data(), width, int64_t{y} * font.height, count * font.height, lines,
                   out_lines);
  }
  // A band that fails only ends the loop. The result and the error text are taken from Commit in
  // either case.
  return png.Commit(error);
}

// A picture of cells drawn whole: its own palette and glyphs where it has them.
int RenderCellPicture(const std::vector<uint8_t>& bytes, Kind kind, const std::string& path,
                      const textmode::Font& console_font, int cell_width, bool stretched,
                      const std::string& out_path) {
  CellPicture picture;
  const auto size = static_cast<int32_t>(bytes.size());
  if (kind == Kind::kXBin) {
    // ReadXBin answers with a null pointer on success and with the text of the problem otherwise.
    if (const char* problem = ReadXBin(bytes.data(), size, &picture)) {
      return Failure("render", path + ": " + problem);
    }
  } else {
    ReadBin(bytes.data(), size, &picture);
  }
  // Also protects WriteCellsPng, which divides by the pixels in a row of cells: a width of 0 would
  // make that a division by zero.
  if (picture.Width == 0 || picture.Height == 0) {
    return Failure("render", path + ": the picture has no cells");
  }
  textmode::Font font = console_font;
  // A FontHeight of 0 means the picture brings no glyphs and the console font stays. Otherwise
  // height and glyphs are replaced together, one byte a glyph line: 256 glyphs of 16 lines are
  // 4096 bytes. The change is made to a copy, not to the caller's font.
  if (picture.FontHeight != 0) {
    font.height = picture.FontHeight;
    font.glyphs.assign(picture.Font,
                       picture.Font + size_t{picture.FontGlyphs} * picture.FontHeight);
  }
  // Asked only now because the picture's own glyph height counts towards the size. An empty string
  // means that it fits.
  if (const std::string why = TooLarge(picture.Width, picture.Height, font, cell_width, stretched);
      !why.empty()) {
    return Failure("render", path + ": " + why);
  }
  textmode::RenderOptions options;
  options.cell_width = cell_width;
  // The cells are read twice: for the colours they use, then to draw them.
  std::vector<uint8_t> row(2 * static_cast<size_t>(picture.Width));
  bool used[256] = {};
  // Works with the same font and cell width as the drawing, so that the marks fit the pixels that
  // will be drawn.
  const textmode::CellColours colours(font, options);
  CellDecoder colours_of(picture);
  for (int32_t y = 0; y < picture.Height; ++y) {
    colours_of.NextRow(row.data());
    colours.Mark(row, used);
  }
  // Known only after every row has been asked for, hence after the loop. Cells that end early are
  // a warning, not an error: the picture is still written at its full size.
  if (colours_of.Short()) {
    Warning("render", path + ": the cells end early; the rest is empty");
  }
  // The viewer's colours serve unless the picture has a palette, which then replaces all the
  // entries.
  textmode::TextPalette palette = ViewerPalette();
  if (picture.HasPalette) {
    for (size_t i = 0; i < palette.size(); ++i) {
      palette[i] = {picture.Palette[3 * i], picture.Palette[3 * i + 1], picture.Palette[3 * i + 2]};
    }
  }
  // A fresh decoder starts again at the first row; the one above has been read to the end while
  // marking colours.
  CellDecoder decoder(picture);
  const auto next = [&](int32_t count, uint8_t* cells) {
    for (int32_t k = 0; k < count; ++k) {
      // Rows are packed without gaps, two bytes a cell: at 80 columns row 3 of the band starts at
      // byte 480. The decoder keeps its place between bands, so `next` needs no row number.
      decoder.NextRow(cells + 2 * static_cast<size_t>(k) * picture.Width);
    }
  };
  std::string error;
  if (!WriteCellsPng(out_path, picture.Width, picture.Height, palette, font, cell_width, used, next,
                     stretched, &error)) {
    return Failure("render", error);
  }
  return kExitOk;
}

}  // namespace

// Settles the options first, then the kind, then reads the file, and only then chooses one of the
// drawing routes. Conversions replace both the bytes and the kind on the way, so each later test
// sees the converted picture, and the order of the steps inside the WorkOnFile callback matters.
int RunRender(const std::vector<std::string>& args) {
  std::string picture_path, out_path, font_path;
  Kind kind = Kind::kUnknown;
  // Only a filler until the kind is kScene; the other kinds never look at it.
  SceneKind scene = SceneKind::kArtworx;
  int cell_width = 0;  // 0: as the SAUCE record says, else 9
  bool convert = false;
  bool ignore_sauce = false;
  int aspect = -1;  // -1: as the SAUCE record says, 0: square pixels, 1: stretched
  ArrivalAnimation animation;
  bool fps_given = false;
  const auto own = [&](const std::vector<std::string>& words, size_t& i) {
    // The two switches take no value, so they are compared as whole words: "--convert=1" does not
    // match here.
    if (words[i] == "--convert" || words[i] == "--ignore-sauce") {
      (words[i] == "--convert" ? convert : ignore_sauce) = true;
      return OwnOption::kTaken;
    }
    // Bound before any matching, so it goes on naming the option's own word even if `i` moves to
    // the value.
    const std::string& arg = words[i];
    std::string value;
    OptionMatch match = OptionMatch::kNo;
    // True for a missing value as well, so that the chain below stops at the option that was
    // named. The branch then runs with no usable value, and the check after the chain puts its own
    // message in place of whatever the branch said.
    const auto with_value = [&](std::string_view long_name) {
      match = MatchOption(words, i, long_name, "", &value);
      return match != OptionMatch::kNo;
    };
    std::string wrong;
    if (with_value("--cell-width")) {
      if (value == "8" || value == "9") {
        cell_width = value[0] - '0';
      } else {
        wrong = "--cell-width takes 8 or 9, not '" + host_files::ShownWord(value) + "'";
      }
    } else if (with_value("--font")) {
      font_path = value;
    } else if (with_value("--aspect")) {
      if (value == "square" || value == "stretched") {
        aspect = value == "stretched" ? 1 : 0;
      } else {
        wrong = "--aspect takes square or stretched, not '" + host_files::ShownWord(value) + "'";
      }
    } else if (with_value("--baud") || with_value("--fps")) {
      // Both options share this branch, so the word itself tells them apart; the prefix test
      // covers "--baud 2400" and "--baud=2400" alike.
      const bool baud = arg.rfind("--baud", 0) == 0;
      const uint32_t most = baud ? 1000000 : 1000;
      uint32_t number = 0;
      // Stricter than strtoul: from_chars takes neither leading spaces nor a plus sign and reports
      // overflow through ec. "9600x" parses as 9600 but leaves `end` before the x, so it is
      // refused too.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (ec != std::errc() || end != value.data() + value.size() || number == 0 || number > most) {
        wrong = std::string(baud ? "--baud takes bits a second" : "--fps takes frames a second") +
                ", 1 to " + std::to_string(most) + ", not '" + host_files::ShownWord(value) + "'";
      } else if (baud) {
        animation.baud = number;
      } else {
        animation.fps = number;
        fps_given = true;
      }
    } else if (with_value("--kind")) {
      // The scene column counts only in the rows with Kind::kScene; the first four hold a filler
      // there.
      static constexpr struct {
        const char* word;
        Kind kind;
        SceneKind scene;
      } kKinds[] = {
          {"ansi", Kind::kAnsi, SceneKind::kArtworx}, {"text", Kind::kText, SceneKind::kArtworx},
          {"xbin", Kind::kXBin, SceneKind::kArtworx}, {"bin", Kind::kBin, SceneKind::kArtworx},
          {"adf", Kind::kScene, SceneKind::kArtworx}, {"idf", Kind::kScene, SceneKind::kIceDraw},
          {"pcb", Kind::kScene, SceneKind::kPcBoard}, {"tnd", Kind::kScene, SceneKind::kTundra},
          {"avt", Kind::kScene, SceneKind::kAvatar}};
      // The complaint is set up first and cleared by the matching word, so an unknown word needs
      // no test of its own after the loop.
      wrong = "--kind takes ansi, text, xbin, bin, adf, idf, pcb, tnd or avt, not '" +
              host_files::ShownWord(value) + "'";
      for (const auto& k : kKinds) {
        if (value == k.word) {
          kind = k.kind;
          scene = k.scene;
          wrong.clear();
        }
      }
    } else {
      return OwnOption::kNotMine;
    }
    // Comes after the branches so that this message wins: a closing "--cell-width" would otherwise
    // be told that '' is neither 8 nor 9.
    if (match == OptionMatch::kMissingValue)
      wrong = "option '" + host_files::ShownWord(arg) + "' needs a value";
    if (wrong.empty()) return OwnOption::kTaken;
    UsageError("render", wrong);
    return OwnOption::kRefused;
  };
  // Kept in a named variable because the call below is given only a pointer into it.
  const std::string usage = Usage();
  if (const auto done = ReadFileToFileWords({"render", usage.c_str(), "picture", "OUT.png"}, args,
                                            &picture_path, &out_path, own)) {
    return *done;
  }
  if (fps_given && animation.baud == 0) return UsageError("render", "--fps needs --baud");
  // 0 can only mean that no rate was given, since the parser refuses --fps 0.
  if (animation.fps == 0) animation.fps = kDefaultFps;
  // An explicit --kind wins; the extension is consulted only without one.
  if (kind == Kind::kUnknown) kind = KindOfFile(picture_path, &scene);
  if (kind == Kind::kUnknown) {
    return UsageError("render", picture_path +
                                    ": not a picture by its extension (.ANS, .ASC, .TXT, .NFO, "
                                    ".DIZ, .XB, .BIN, .ADF, .IDF, .PCB, .TND, .AVT); --kind "
                                    "says what it is");
  }

  std::vector<uint8_t> picture;
  std::string error;
  if (!ReadHostFile(picture_path, &picture, &error)) return Failure("render", error);
  return WorkOnFile("render", picture_path, [&]() -> int {
    // What the SAUCE record says of the letter spacing and the font, unless the options say.
    sauce::DrawingHints hints;
    // Read from the file's own bytes, before a conversion below replaces them. Without a record,
    // or with --ignore-sauce, the hints keep their defaults and the fallbacks below apply.
    if (const std::optional<sauce::Found> found = sauce::ReadSauce(picture);
        found && !ignore_sauce) {
      hints = sauce::HintsOf(found->record.data_type, found->record.flags, found->record.tinfo_s);
    }
    // RenderCellPicture puts the XBin's own glyphs in place of the loaded font, so looking up the
    // record's font name could only bring a needless warning or failure.
    if (kind == Kind::kXBin && picture_convert::XBinCarriesAFont(picture)) hints.font_name.clear();
    // The option comes first, then the record, then the VGA's 9 pixels; 0 stands for "not said" in
    // both places.
    if (cell_width == 0) {
      cell_width = hints.cell_width != 0 ? hints.cell_width : textmode::kVgaCellWidth;
    }
    const bool stretched = aspect < 0 ? hints.stretched : aspect == 1;
    // Picks by the same ranking: the --font file, then the record's font name, then the default
    // font. It reads cell-independent hints only and leaves the reason in `error` when it returns
    // false.
    const auto load_font = [&](textmode::Font* font) {
      if (!font_path.empty()) return textmode::LoadPsfFont(font_path, font, &error);
      if (hints.font_name.empty()) return textmode::LoadDefaultFont(font, &error);
      sauce::FontChoice choice;
      if (!sauce::LoadFontForName(hints.font_name, font, &choice, &error)) return false;
      // A substitute font is not a failure: the picture is drawn with it and the warning names the
      // file used.
      if (!choice.exact) {
        Warning("render", Printable(picture_path) + ": no font at hand for \"" +
                              Printable(hints.font_name) + "\"; drawn in " + choice.path);
      }
      return true;
    };
    if (convert && kind == Kind::kAnsi) {
      // 24-bit colours are drawn as they are; the viewer gets the 16 that serve them best.
      if (const std::optional<picture_convert::SceneCells> cells =
              picture_convert::AnsiTrueColourCells(picture)) {
        // Refused before a font is loaded or any output is begun, because the animation works with
        // a palette of 16 colours.
        if (animation.baud != 0) {
          return UsageError("render", picture_path +
                                          ": --baud animates the viewer's 16 colours; this picture "
                                          "has 24-bit colours");
        }
        textmode::Font font;
        if (!load_font(&font)) return Failure("render", error);
        if (const std::string why =
                TooLarge(cells->width, cells->height, font, cell_width, stretched);
            !why.empty()) {
          return Failure("render", picture_path + ": " + why);
        }
        if (!WriteScenePng(*cells, font, cell_width, stretched, out_path, &error)) {
          return Failure("render", error);
        }
        return kExitOk;
      }
    }
    if (convert && (kind == Kind::kAnsi || kind == Kind::kText)) {
      ConvertedPicture converted =
          ConvertPicture("render", picture_path, picture,
                         kind == Kind::kAnsi ? PictureKind::kAnsi : PictureKind::kText);
      picture = std::move(converted.bytes);
      // An ANSI picture can come back as an XBin. From here on it has to take the route for cells,
      // since the ANSI interpreter would draw its bytes as text.
      if (converted.extension == ".XB") kind = Kind::kXBin;
    }
    // Guards the casts to int32_t in Draw and RenderCellPicture.
    if (picture.size() > static_cast<size_t>(INT32_MAX))
      return Failure("render", picture_path + ": too large");
    textmode::Font font;
    if (!load_font(&font)) return Failure("render", error);
    // Tested after the conversion on purpose: an ANSI picture that became an XBin can no longer
    // arrive byte by byte and is refused here.
    if (animation.baud != 0 && kind != Kind::kAnsi) {
      return UsageError(
          "render", picture_path + ": --baud animates ANSI pictures in the viewer's dialect only");
    }
    if (kind == Kind::kScene && !convert) {
      return RenderScenePicture(picture, scene, picture_path, font, cell_width, stretched,
                                out_path);
    }
    // Only reached with --convert, as the branch above returns otherwise. The result is treated as
    // an XBin whatever the scene format was.
    if (kind == Kind::kScene) {
      ConvertedPicture converted = ConvertPicture("render", picture_path, picture,
                                                  picture_convert::PictureKindOfScene(scene));
      if (!converted.error.empty()) return Failure("render", picture_path + ": " + converted.error);
      picture = std::move(converted.bytes);
      kind = Kind::kXBin;
    }
    if (kind == Kind::kXBin || kind == Kind::kBin) {
      return RenderCellPicture(picture, kind, picture_path, font, cell_width, stretched, out_path);
    }

    // The program's drawing code takes its page from the PC's heap.
    machine::MachineConfig config;
    // Nothing is played here, so the virtual PC goes without the sound card.
    config.adlib = false;
    machine::Machine pc(config);
    // 2 * 80 * 4000 * 4 = 2560000 bytes, four times the largest page of two bytes a cell, which
    // leaves room for the loop below to allocate pages of growing size.
    pc.SetHeapLimit(uint64_t{2} * kColumns * kMaxRows * 4);
    // Has to be in place before the page is allocated, and being declared before `page` it also
    // outlasts it.
    machine::Machine::Binding binding(pc);

    ScreenBuffer page;
    int32_t rows = kStartRows;
    for (;;) {
      page.AllocatePage(kColumns, rows);
      Blank(kind, page);
      Draw(picture, kind, page);
      // Below the last row the page drops glyphs: a picture that reached it may be longer.
      if (page.MaxRow < rows - 1 || rows == kMaxRows) break;
      // The page at least doubles until the limit: 200, 400, 800, 1600, 3200, 4000. The picture is
      // then drawn again from its first byte, because the glyphs dropped below the old page cannot
      // be recovered.
      rows = std::min(kMaxRows, std::max(2 * rows, page.MaxRow + 2));
    }
    if (page.MaxRow >= rows - 1 && rows == kMaxRows) {
      Warning("render", picture_path + " is cut at " + std::to_string(kMaxRows) + " rows");
    }

    // The rows the viewer scrolls through.
    const int32_t height = std::max(std::min(page.EndRow(), rows), 1);

    if (animation.baud != 0) {
      // The page served only to find the height; the animation is made from the picture's bytes,
      // so it can be given back first.
      page.Done();
      animation.cell_width = cell_width;
      animation.stretched = stretched;
      if (!WriteArrivalAnimation(picture, height, animation, ViewerPalette(), font, out_path,
                                 &error)) {
        return Failure("render", error);
      }
      return kExitOk;
    }
    // A view into the page, not a copy, so the page must not be released before the PNG is
    // written. At 25 rows it covers 4000 bytes.
    const std::span<const uint8_t> cells(page.Page, static_cast<size_t>(height) * 2 * kColumns);
    textmode::RenderOptions options;
    options.cell_width = cell_width;
    bool used[256] = {};
    // Marks the colours over the whole height in advance, because the PNG is opened with its
    // palette before the first band is drawn.
    textmode::CellColours(font, options).Mark(cells, used);
    size_t at = 0;
    // `at` carries the position from band to band. The counts asked for add up to `height`, so the
    // copy ends exactly at the end of `cells`.
    const auto next = [&](int32_t count, uint8_t* to) {
      const size_t bytes = static_cast<size_t>(count) * 2 * kColumns;
      std::memcpy(to, cells.data() + at, bytes);
      at += bytes;
    };
    const bool written = WriteCellsPng(out_path, kColumns, height, ViewerPalette(), font,
                                       cell_width, used, next, stretched, &error);
    // Only now, as `next` was copying out of the page until WriteCellsPng returned.
    page.Done();
    if (!written) return Failure("render", error);
    return kExitOk;
  });
}

}  // namespace tool
