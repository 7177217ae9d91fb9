/*
 * Reads and draws five kinds of text-mode picture without storing a cell itself: cells go out
 * through the caller's Put, clears through its Clear. ReadScenePicture comes first; it checks the
 * header, leaves out the SAUCE metadata and points the ScenePicture's body and font into the
 * entry's bytes, which must stay allocated while it is used. DrawScenePicture then walks the body
 * and returns the height in rows. Two kinds count cells by index, the other three move a Canvas.
 * Drawing keeps no state between calls, so a caller can measure, count colours and store in
 * separate passes over the same cells.
 */
#include "pictures/scene_pictures.h"

#include <algorithm>
#include <cstring>

#include "pictures/sauce_record.h"

namespace {

constexpr int32_t kColumns = 80;
constexpr int32_t kFontBytes = 256 * 16;
constexpr int32_t kPaletteBytes = 48;

// Artworx: the DAC entries of the 16 text colours.
constexpr uint8_t ArtworxColourEntries[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                              56, 57, 58, 59, 60, 61, 62, 63};
// The version byte, 64 palette entries of three levels and the font: 1 + 192 + 4096 = 4289 bytes
// before the first cell.
constexpr int32_t kArtworxHead = 1 + 64 * 3 + kFontBytes;

constexpr int32_t kIceDrawHead = 12;
// The font and then the palette close the content, 4096 + 48 = 4144 bytes, so both are found from
// its end and not from the header.
constexpr int32_t kIceDrawTail = kFontBytes + kPaletteBytes;

constexpr char kTundraId[] = "\x18TUNDRA24";
// The byte 0x18 and eight characters; the literal's closing NUL is not part of the comparison.
constexpr int32_t kTundraHead = 9;

constexpr uint8_t kLightGrey = 0x07;
constexpr uint8_t kAvatarClearAttribute = 0x03;

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The first byte is widened to unsigned before the shift: as an int, a value of 0x80 or more would
// be shifted into the sign bit.
uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The bytes before the SAUCE metadata.
int32_t ContentSize(const uint8_t* data, int32_t size) {
  SauceRecord sauce;
  if (FindSauce(data, static_cast<size_t>(size), &sauce)) {
    return static_cast<int32_t>(sauce.ContentSize);
  }
  return size;
}

// A cursor over the picture for the kinds that draw as a terminal does: glyphs go left to
// right and wrap at the width; the picture's height follows the lowest row drawn.
class Canvas {
 public:
  Canvas(const SceneCellWriter& writer, int32_t width) : writer_(writer), width_(width) {}

  // The wrap waits until a glyph needs the next row. After 80 glyphs x_ is 80 and the row is
  // unchanged, so a line feed that follows leads to the very next row; wrapping at once would
  // leave a blank row between them. Below the last row the column still advances, but the cell is
  // only noted as dropped.
  void Glyph(uint8_t character, CellColour fg, CellColour bg) {
    if (x_ >= width_) {
      x_ = 0;
      Down();
    }
    if (y_ < kSceneMaxRows) {
      writer_.Put(writer_.Context, x_, y_, character, fg, bg);
      Reach(y_);
    } else {
      dropped_ = true;
    }
    ++x_;
  }
  // Bit 7 counts as part of the background, giving 16 background colours: 0x1F is foreground 15 on
  // background 1, 0x9F the same on background 9.
  void Attribute(uint8_t character, uint8_t attribute) {
    Glyph(character, attribute & 0x0F, attribute >> 4);
  }
  // A byte of the text kinds: CR to column 0, LF to the next row, a tab to the next
  // multiple of 8, anything else a glyph.
  void Text(uint8_t ch, uint8_t attribute) {
    if (ch == '\r') {
      x_ = 0;
    } else if (ch == '\n') {
      x_ = 0;
      Down();
    } else if (ch == '\t') {
      // From column 3 the tab goes to 8. From 79 it goes to 80, the width, where the next glyph
      // wraps; the inner min keeps a cursor already at 80 there.
      x_ = std::min(width_, (std::min(x_, width_) / 8 + 1) * 8);
    } else {
      Attribute(ch, attribute);
    }
  }
  // Takes 64-bit values because Tundra positions are full unsigned 32-bit numbers and other
  // callers pass -1. Row kSceneMaxRows itself is allowed: it means below the picture, and glyphs
  // there are dropped instead of overwriting the last row.
  void MoveTo(int64_t x, int64_t y) {
    x_ = static_cast<int32_t>(std::clamp<int64_t>(x, 0, width_ - 1));
    y_ = static_cast<int32_t>(std::clamp<int64_t>(y, 0, kSceneMaxRows));
  }
  // What was drawn before no longer counts towards the height or the dropped cells, so the
  // caller's Clear has to forget those cells too.
  void Clear() {
    writer_.Clear(writer_.Context);
    x_ = y_ = 0;
    height_ = 0;
    dropped_ = false;
  }
  // The column a cell can stand in: a cursor waiting to wrap at 80 is reported as 79.
  int32_t X() const { return std::min(x_, width_ - 1); }
  int32_t Y() const { return y_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Whether cells below kSceneMaxRows were dropped since the last clear.
  bool Dropped() const { return dropped_; }
  // For cells that are put through the writer directly and so pass by the check in Glyph.
  void Drop() { dropped_ = true; }
  // A cell of row y was drawn.
  void Reach(int32_t y) {
    if (y < kSceneMaxRows) height_ = std::max(height_, y + 1);
  }

 private:
  void Down() {
    // Stops one row below the last one, so any number of line feeds leaves y_ in range.
    if (y_ < kSceneMaxRows) ++y_;
  }

  // Held by reference: the writer must outlive the canvas.
  const SceneCellWriter& writer_;
  int32_t width_;
  // Ranges from 0 to width_, where width_ means that the next glyph wraps first.
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t height_ = 0;
  bool dropped_ = false;
};

// The height of a picture drawn on `canvas`, *cut whether cells were dropped below it.
int32_t Finish(const Canvas& canvas, bool* cut) {
  *cut = canvas.Dropped();
  return canvas.Height();
}

// The text kinds end at their first 0x1A.
int32_t TextEnd(const uint8_t* body, int32_t size) {
  const void* end = std::memchr(body, 0x1A, static_cast<size_t>(size));
  return end == nullptr ? size : static_cast<int32_t>(static_cast<const uint8_t*>(end) - body);
}

// Raw cells `width` a row, as many rows as they fill.
int32_t DrawCells(const uint8_t* cells, int32_t size, int32_t width, const SceneCellWriter& w,
                  bool* cut) {
  // An odd last byte is no cell and is left out. The rows are rounded up: 81 cells at 80 columns
  // make 2 rows, the second with one cell drawn.
  const int32_t count = size / 2;
  const int32_t rows = std::min(kSceneMaxRows, (count + width - 1) / width);
  *cut = count > rows * width;
  for (int32_t i = 0; i < std::min(count, rows * width); ++i) {
    w.Put(w.Context, i % width, i / width, cells[2 * i], cells[2 * i + 1] & 0x0F,
          cells[2 * i + 1] >> 4);
  }
  return rows;
}

// Cells are pairs of character and attribute, except that the pair 01 00 opens a run: a 16-bit
// little-endian count, then the pair to repeat. 01 00 03 00 41 07 gives three cells of 'A' in
// attribute 07. Runs pass from row to row, since the place comes from the running cell index
// alone.
int32_t DrawIceDraw(const uint8_t* p, int32_t size, int32_t width, const SceneCellWriter& w,
                    bool* cut) {
  const uint8_t* const end = p + size;
  int64_t cell = 0;
  // The index limit is 64-bit because the width can reach 65536 columns.
  const int64_t last = int64_t{kSceneMaxRows} * width;
  while (end - p >= 2 && cell < last) {
    if (p[0] == 0x01 && p[1] == 0x00) {
      // A run cut short by the end of the data ends the picture; its bytes are not drawn as cells.
      if (end - p < 6) break;
      const int64_t count = Word(p + 2);
      int64_t i = 0;
      // Both limits are needed: a single count can reach 65535 cells and pass the last row. Then i
      // stays below count, which marks the picture as cut.
      for (; i < count && cell < last; ++i, ++cell) {
        w.Put(w.Context, static_cast<int32_t>(cell % width), static_cast<int32_t>(cell / width),
              p[4], p[5] & 0x0F, p[5] >> 4);
      }
      *cut = *cut || i < count;
      p += 6;
    } else {
      w.Put(w.Context, static_cast<int32_t>(cell % width), static_cast<int32_t>(cell / width), p[0],
            p[1] & 0x0F, p[1] >> 4);
      ++cell;
      p += 2;
    }
  }
  // Cells after the picture's last row: a run cut there, or cells that follow it.
  *cut = *cut || (cell >= last && end - p >= 2 && !(p[0] == 0x01 && p[1] == 0x00 && end - p < 6));
  // A last row that is only partly filled still counts as a row.
  return static_cast<int32_t>((cell + width - 1) / width);
}

// Returns -1 for anything that is not a hex digit, which lets the caller test both digits before
// it combines them.
int HexDigit(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// The length is compared first, so nothing at or past `end` is read.
bool StartsWith(const uint8_t* p, const uint8_t* end, const char* text) {
  const auto length = static_cast<int32_t>(std::strlen(text));
  return end - p >= length && std::memcmp(p, text, static_cast<size_t>(length)) == 0;
}

// An @ that opens none of the three known codes is drawn as a glyph, and the bytes after it are
// read as ordinary text. The attribute lasts until the next @X code; @CLS@ does not reset it.
int32_t DrawPcBoard(const uint8_t* p, int32_t size, const SceneCellWriter& w, bool* cut) {
  const uint8_t* const end = p + TextEnd(p, size);
  Canvas canvas(w, kColumns);
  uint8_t attribute = kLightGrey;
  while (p < end) {
    const uint8_t ch = *p;
    if (ch == '@') {
      // "@X1F" sets attribute 0x1F. All four bytes must be there and both digits valid before
      // anything is consumed.
      if (end - p >= 4 && (p[1] == 'X' || p[1] == 'x') && HexDigit(p[2]) >= 0 &&
          HexDigit(p[3]) >= 0) {
        attribute = static_cast<uint8_t>(HexDigit(p[2]) << 4 | HexDigit(p[3]));
        p += 4;
        continue;
      }
      if (StartsWith(p, end, "@CLS@")) {
        canvas.Clear();
        p += 5;
        continue;
      }
      if (StartsWith(p, end, "@POS:")) {
        const uint8_t* q = p + 5;
        int32_t column = 0;
        // The limit on `column` keeps the number from overflowing. "@POS:10000@" stops with a
        // digit left over, fails the test for the closing @ and is drawn as text.
        while (q < end && *q >= '0' && *q <= '9' && column < 1000)
          column = column * 10 + (*q++ - '0');
        if (q < end && *q == '@' && q > p + 5) {
          // Columns count from 1 in the code and from 0 on the canvas; "@POS:0@" gives -1, which
          // MoveTo turns into column 0.
          canvas.MoveTo(column - 1, canvas.Y());
          p = q + 1;
          continue;
        }
      }
    }
    ++p;
    canvas.Text(ch, attribute);
  }
  return Finish(canvas, cut);
}

// Codes 1, 2, 4 and 6 are commands; any other byte, CR and LF included, is a glyph in the colours
// last set. A command cut short by the end of the data ends the picture.
int32_t DrawTundra(const uint8_t* p, int32_t size, const SceneCellWriter& w, bool* cut) {
  const uint8_t* const end = p + size;
  Canvas canvas(w, kColumns);
  CellColour fg = TrueColour(0xAA, 0xAA, 0xAA);
  CellColour bg = TrueColour(0, 0, 0);
  const auto colour = [](const uint8_t* q) {
    return TrueColour(q[1], q[2], q[3]);  // q[0] is not used
  };
  while (p < end) {
    const uint8_t code = *p;
    if (code == 1) {
      if (end - p < 9) break;
      // Row first, then column, both from 0. They stay unsigned until MoveTo widens them, so huge
      // values clamp to the far edge and do not turn negative.
      const uint32_t row = BigEndian32(p + 1);
      const uint32_t column = BigEndian32(p + 5);
      canvas.MoveTo(column, row);
      p += 9;
    } else if (code == 2 || code == 4) {
      // Six bytes: the code, the character and four for the colour. Only one of the two colours
      // changes, the other stays as it was.
      if (end - p < 6) break;
      (code == 2 ? fg : bg) = colour(p + 2);
      canvas.Glyph(p[1], fg, bg);
      p += 6;
    } else if (code == 6) {
      if (end - p < 10) break;
      fg = colour(p + 2);
      bg = colour(p + 6);
      canvas.Glyph(p[1], fg, bg);
      p += 10;
    } else {
      canvas.Glyph(code, fg, bg);
      ++p;
    }
  }
  return Finish(canvas, cut);
}

// An Avatar area from the cursor: `rows` x `columns` cells, cut at the picture's edge.
void FillArea(Canvas& canvas, const SceneCellWriter& w, uint8_t character, uint8_t attribute,
              int32_t rows, int32_t columns) {
  // The cursor is only read: filling an area does not move it. At column 70 an area 20 wide covers
  // columns 70 to 79.
  const int32_t x0 = canvas.X();
  const int32_t y0 = canvas.Y();
  if (columns > 0 && x0 < canvas.Width() && y0 + rows > kSceneMaxRows) canvas.Drop();
  for (int32_t y = y0; y < std::min(kSceneMaxRows, y0 + rows); ++y) {
    for (int32_t x = x0; x < std::min(canvas.Width(), x0 + columns); ++x) {
      w.Put(w.Context, x, y, character, attribute & 0x0F, attribute >> 4);
    }
  }
  if (rows > 0 && columns > 0 && x0 < canvas.Width())
    canvas.Reach(std::min(kSceneMaxRows, y0 + rows) - 1);
}

// Control bytes drive the cursor and the attribute, the rest goes through Canvas::Text. Each
// command checks that its arguments are there before it reads them; if not, the picture ends with
// what is drawn so far.
int32_t DrawAvatar(const uint8_t* p, int32_t size, const SceneCellWriter& w, bool* cut) {
  const uint8_t* const end = p + TextEnd(p, size);
  Canvas canvas(w, kColumns);
  uint8_t attribute = kLightGrey;
  while (p < end) {
    const uint8_t ch = *p++;
    const int64_t left = end - p;
    if (ch == 0x0C) {
      canvas.Clear();
      attribute = kAvatarClearAttribute;
    } else if (ch == 0x19) {
      if (left < 2) break;
      // Repeats go through Attribute and not Text, so a repeated control byte such as CR shows as
      // a glyph and does not move the cursor.
      for (int i = 0; i < p[1]; ++i) canvas.Attribute(p[0], attribute);
      p += 2;
    } else if (ch == 0x16) {
      if (left < 1) break;
      const uint8_t command = *p++;
      const int64_t args = end - p;
      switch (command) {
        case 0x01:
          // Returns from inside the switch, because a break would leave only the switch and the
          // loop would go on reading the arguments as text.
          if (args < 1) return Finish(canvas, cut);
          // Bit 7 is cleared here and set again only by command 0x02, so a bright background has
          // to be asked for after each new colour.
          attribute = *p++ & 0x7F;
          break;
        case 0x02:
          attribute |= 0x80;
          break;
        case 0x03:
          canvas.MoveTo(canvas.X(), canvas.Y() - 1);
          break;
        case 0x04:
          canvas.MoveTo(canvas.X(), canvas.Y() + 1);
          break;
        case 0x05:
          // X() has already turned a waiting wrap into column 79, so a step left after a full row
          // lands on 78.
          canvas.MoveTo(canvas.X() - 1, canvas.Y());
          break;
        case 0x06:
          canvas.MoveTo(canvas.X() + 1, canvas.Y());
          break;
        case 0x07:
          FillArea(canvas, w, ' ', attribute, 1, canvas.Width() - canvas.X());
          break;
        case 0x08:
          if (args < 2) return Finish(canvas, cut);
          // The row comes before the column, and both count from 1.
          canvas.MoveTo(p[1] - 1, p[0] - 1);
          p += 2;
          break;
        case 0x0A:
        case 0x0B:  // scroll an area: read over
          if (args < 5) return Finish(canvas, cut);
          p += 5;
          break;
        case 0x0C:
          if (args < 3) return Finish(canvas, cut);
          attribute = p[0] & 0x7F;
          // The stored sizes are one less than the real ones: 0 and 0 fill a single cell. The new
          // attribute stays in force for the text that follows.
          FillArea(canvas, w, ' ', attribute, p[1] + 1, p[2] + 1);
          p += 3;
          break;
        case 0x0D:
          if (args < 4) return Finish(canvas, cut);
          attribute = p[0] & 0x7F;
          FillArea(canvas, w, p[1], attribute, p[2] + 1, p[3] + 1);
          p += 4;
          break;
        case 0x19: {
          if (args < 1) return Finish(canvas, cut);
          const int32_t length = p[0];
          // The length byte, the pattern and the count byte make length + 2 bytes; only after this
          // check may the count behind the pattern be read.
          if (args < length + 2) return Finish(canvas, cut);
          const uint8_t* pattern = p + 1;
          const int32_t count = pattern[length];
          for (int32_t i = 0; i < count; ++i) {
            for (int32_t k = 0; k < length; ++k) canvas.Attribute(pattern[k], attribute);
          }
          p += length + 2;
          break;
        }
        default:  // insert mode, delete, unknown: nothing to draw
          break;
      }
    } else {
      canvas.Text(ch, attribute);
    }
  }
  return Finish(canvas, cut);
}

}  // namespace

// Returns nullptr, or the reason the entry cannot be shown. In each kind with a header the size is
// tested before any header byte is read, so a short or empty entry is refused without reading past
// its end.
const char* ReadScenePicture(SceneKind kind, const uint8_t* data, int32_t size,
                             ScenePicture* picture) {
  *picture = ScenePicture{};
  picture->Kind = kind;
  // Metadata has to come off first: it would otherwise be drawn as cells, and the iCE Draw font
  // and palette would be looked for in the wrong place.
  const int32_t content = ContentSize(data, size);
  switch (kind) {
    case SceneKind::kArtworx: {
      if (content < kArtworxHead) return "not an Artworx picture (its header is cut short)";
      if (data[0] != 1) return "not an Artworx picture (version is not 1)";
      picture->HasPalette = true;
      for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
          // Text colour 6 comes from entry 20, bytes 61 to 63 of the file. The mask keeps the
          // levels in 0-63.
          picture->Palette[3 * i + c] = data[1 + 3 * ArtworxColourEntries[i] + c] & 0x3F;
        }
      }
      picture->FontHeight = 16;
      picture->Font = data + 1 + 64 * 3;
      picture->Body = data + kArtworxHead;
      picture->BodySize = content - kArtworxHead;
      return nullptr;
    }
    case SceneKind::kIceDraw: {
      // The header literals are split after \x04 because a hex escape takes every hex digit that
      // follows and would swallow the 1.
      if (content < kIceDrawHead + kIceDrawTail || (std::memcmp(data,
                                                                "\x04"
                                                                "1.4",
                                                                4) != 0 &&
                                                    std::memcmp(data,
                                                                "\x04"
                                                                "1.3",
                                                                4) != 0)) {
        return "not an iCE Draw picture (no 1.4 header, or no font and palette)";
      }
      const uint16_t x1 = Word(data + 4);
      const uint16_t x2 = Word(data + 8);
      if (x2 < x1) return "the picture's window ends before it starts";
      // x2 is the last column, so 79 gives 80 columns. The sum is made in int: 65535 gives 65536
      // and does not wrap to 0, which DrawIceDraw could not divide by.
      picture->Width = x2 + 1;
      picture->Body = data + kIceDrawHead;
      picture->BodySize = content - kIceDrawHead - kIceDrawTail;
      picture->FontHeight = 16;
      picture->Font = data + content - kIceDrawTail;
      picture->HasPalette = true;
      for (int i = 0; i < kPaletteBytes; ++i) {
        picture->Palette[i] = data[content - kPaletteBytes + i] & 0x3F;
      }
      return nullptr;
    }
    case SceneKind::kTundra:
      if (content < kTundraHead || std::memcmp(data, kTundraId, kTundraHead) != 0) {
        return "not a Tundra picture (no TUNDRA24 header)";
      }
      picture->Body = data + kTundraHead;
      picture->BodySize = content - kTundraHead;
      return nullptr;
    case SceneKind::kPcBoard:
    case SceneKind::kAvatar:
      picture->Body = data;
      picture->BodySize = content;
      return nullptr;
  }
  return "unknown kind";
}

// `cut` may be null when the caller does not need it; the local stands in so that the drawing
// functions can write to it unchecked. It starts false because DrawIceDraw only adds to it.
int32_t DrawScenePicture(const ScenePicture& picture, const SceneCellWriter& writer, bool* cut) {
  bool dropped = false;
  if (cut == nullptr) cut = &dropped;
  *cut = false;
  switch (picture.Kind) {
    case SceneKind::kArtworx:
      return DrawCells(picture.Body, picture.BodySize, kColumns, writer, cut);
    case SceneKind::kIceDraw:
      return DrawIceDraw(picture.Body, picture.BodySize, picture.Width, writer, cut);
    case SceneKind::kPcBoard:
      return DrawPcBoard(picture.Body, picture.BodySize, writer, cut);
    case SceneKind::kTundra:
      return DrawTundra(picture.Body, picture.BodySize, writer, cut);
    case SceneKind::kAvatar:
      return DrawAvatar(picture.Body, picture.BodySize, writer, cut);
  }
  return 0;
}

// Expects the dot and capitals: ".ADF" matches, ".adf" does not. The text needs no closing NUL,
// and *kind is left alone when nothing matches.
bool SceneKindOfExtension(const char* extension, int32_t length, SceneKind* kind) {
  static constexpr struct {
    const char* name;
    SceneKind kind;
  } kKinds[] = {{".ADF", SceneKind::kArtworx},
                {".IDF", SceneKind::kIceDraw},
                {".PCB", SceneKind::kPcBoard},
                {".TND", SceneKind::kTundra},
                {".AVT", SceneKind::kAvatar}};
  // Must come before the comparisons, which read four bytes each.
  if (length != 4) return false;
  for (const auto& k : kKinds) {
    if (std::memcmp(extension, k.name, 4) == 0) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}
