/*
 * Turns the SAUCE record at the end of an archived picture into labelled text lines and paints
 * them as a framed box in text video memory. Read looks the entry up, fetches just its tail and
 * formats the fields into Lines, noting in LabelLength how much of each line is label. Draw works
 * from those arrays and LineCount alone, so Read has to come first and drawing never touches the
 * archive.
 */
#include "shell/sauce_view.h"

#include <algorithm>
#include <cstring>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "pc/platform.h"
#include "pictures/cell_picture.h"
#include "pictures/sauce_record.h"

namespace {

// The menu's colours: the bar's white on magenta for the frame's title, the entries' light
// magenta on black for the frame and the labels, white for what the record says.
constexpr uint8_t kTitleAttribute = 0x5F;
constexpr uint8_t kFrameAttribute = 0x0D;
constexpr uint8_t kValueAttribute = 0x0F;

constexpr uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
constexpr uint8_t kHorizontal = 0xCD, kVertical = 0xBA;

// Record offsets (pictures/sauce_record.h has the layout).
constexpr int kTitleAt = 7, kTitleSize = 35;
// The fields lie back to back: 7 + 35 = 42, 42 + 20 = 62, 62 + 20 = 82, and the date's 8 digits
// lead to 90.
constexpr int kAuthorAt = 42, kAuthorSize = 20;
constexpr int kGroupAt = 62, kGroupSize = 20;
constexpr int kDateAt = 82;
constexpr int kFileSizeAt = 90;
constexpr int kFontAt = 106, kFontSize = 22;

const char* TypeName(uint8_t data_type, uint8_t file_type) {
  static constexpr const char* kCharacter[] = {"ASCII",      "ANSI",    "ANSImation",
                                               "RIP script", "PCBoard", "Avatar",
                                               "HTML",       "source",  "TundraDraw"};
  switch (data_type) {
    case 0:
      return "none";
    case 1:
      // Nine names, so file types 0 to 8 index the table and 9 or more fall back to the general
      // word.
      return file_type < 9 ? kCharacter[file_type] : "character";
    case 2:
      return "bitmap";
    case 3:
      return "vector";
    case 4:
      return "audio";
    case 5:
      return "binary text";
    case 6:
      return "XBin";
    case 7:
      return "archive";
    case 8:
      return "executable";
    default:
      return "unknown";
  }
}

}  // namespace

void SauceView::Read(const PString& name) {
  LineCount = 0;
  std::memset(LabelLength, 0, sizeof LabelLength);
  // Starts a line and returns where its value goes. Clearing all kWidth + 1 bytes first ends every
  // value with a NUL, so the copies below add none. There is no bound check here: the fixed lines
  // number at most eight, and the comment loop checks for itself.
  const auto line = [&](const char* label) -> char* {
    char* text = Lines[LineCount];
    std::memset(text, 0, kWidth + 1);
    const auto length = static_cast<int>(std::strlen(label));
    std::memcpy(text, label, static_cast<size_t>(length));
    LabelLength[LineCount] = static_cast<uint8_t>(length);
    ++LineCount;
    return text + length;
  };
  // Text of `size` bytes, its trailing blanks and NULs left out.
  const auto field = [](char* to, const uint8_t* from, int size) {
    while (size > 0 && (from[size - 1] == ' ' || from[size - 1] == 0)) --size;
    // A NUL inside the text becomes a blank, because Draw stops a line at its first NUL.
    for (int i = 0; i < size; ++i) to[i] = from[i] == 0 ? ' ' : static_cast<char>(from[i]);
  };
  const ArchiveEntry* entry = Archive->FindEntry(name);
  // An unknown name and an empty entry both give 0, which skips the read and FindSauce and leads
  // to the "No SAUCE record" line.
  const int32_t tail_size = entry == nullptr ? 0 : std::min(entry->Size, kBinTailSize);
  auto* tail = static_cast<uint8_t*>(platform::GetMem(static_cast<uint32_t>(tail_size)));
  SauceRecord sauce;
  if (tail_size > 0) {
    Archive->ReadEntryPart(*entry, entry->Size - tail_size, tail, static_cast<uint32_t>(tail_size));
  }
  if (tail_size == 0 || !FindSauce(tail, static_cast<size_t>(tail_size), &sauce)) {
    line("No SAUCE record");
  } else {
    const uint8_t* r = sauce.Record;
    field(line("Title:   "), r + kTitleAt, kTitleSize);
    field(line("Author:  "), r + kAuthorAt, kAuthorSize);
    field(line("Group:   "), r + kGroupAt, kGroupSize);
    char* date = line("Date:    ");
    // CCYYMMDD as CCYY-MM-DD.
    for (int i = 0, at = 0; i < 8; ++i) {
      if (i == 4 || i == 6) date[at++] = '-';
      date[at++] =
          r[kDateAt + i] >= '0' && r[kDateAt + i] <= '9' ? static_cast<char>(r[kDateAt + i]) : '?';
    }
    // Low byte first: 10 27 00 00 (hex) is 0x2710, 10000 bytes.
    const uint32_t file_size = uint32_t{r[kFileSizeAt]} | uint32_t{r[kFileSizeAt + 1]} << 8 |
                               uint32_t{r[kFileSizeAt + 2]} << 16 |
                               uint32_t{r[kFileSizeAt + 3]} << 24;
    char* size = line("Size:    ");
    char digits[16];
    int count = 0;
    uint32_t left = file_size;
    // Digits come out last first and are reversed below. The test at the end lets a size of 0
    // still give one digit.
    do {
      digits[count++] = static_cast<char>('0' + left % 10);
      left /= 10;
    } while (left != 0);
    for (int i = 0; i < count; ++i) size[i] = digits[count - 1 - i];
    std::memcpy(size + count, " bytes", 6);
    char* type = line("Type:    ");
    const char* type_name = TypeName(sauce.DataType, sauce.FileType);
    std::memcpy(type, type_name, std::strlen(type_name));
    const bool has_flags = sauce.DataType == 1 || sauce.DataType == 5;
    if (has_flags) {
      field(line("Font:    "), r + kFontAt, kFontSize);
      char* flags = line("Flags:   ");
      // Bit 0 is the blink choice, bits 1-2 the spacing, bits 3-4 the aspect. Flags 0x0D gives 1,
      // 2 and 1: "iCE colours, 9-dot letters, 4:3 screen". Spacing or aspect 0 or 3 adds no part.
      const int spacing = sauce.Flags >> 1 & 3;
      const int aspect = sauce.Flags >> 3 & 3;
      const char* parts[] = {(sauce.Flags & 1) != 0 ? "iCE colours" : "blinking",
                             spacing == 1   ? "8-dot letters"
                             : spacing == 2 ? "9-dot letters"
                                            : nullptr,
                             aspect == 1   ? "4:3 screen"
                             : aspect == 2 ? "square pixels"
                                           : nullptr};
      int at = 0;
      for (const char* part : parts) {
        if (part == nullptr) continue;
        if (at > 0) {
          std::memcpy(flags + at, ", ", 2);
          at += 2;
        }
        std::memcpy(flags + at, part, std::strlen(part));
        at += static_cast<int>(std::strlen(part));
      }
    }
    if (sauce.Comments != nullptr && sauce.CommentLines > 0 && LineCount < kMaxLines) {
      line("Comments:");
      // With font and flags shown, nine lines are taken by now and 21 - 9 = 12 comment lines fit;
      // the rest are dropped.
      for (int i = 0; i < sauce.CommentLines && LineCount < kMaxLines; ++i) {
        // The empty label leaves the full 64 columns to the text and makes Draw use the value
        // colour throughout.
        field(line(""), sauce.Comments + kSauceCommentLineSize * i, kSauceCommentLineSize);
      }
    }
  }
  // Lines holds copies, so the block can go once the last comment line is formatted.
  if (tail_size > 0) platform::FreeMem(tail, static_cast<uint32_t>(tail_size));
}

void SauceView::Draw() const {
  constexpr int kColumns = platform::kTextColumns;
  const int box_width = kWidth + 4;  // the frame and a blank either side
  // At the full 21 lines the box is 23 rows high.
  const int box_height = LineCount + 2;
  const int left = (kColumns - box_width) / 2;
  const int top = (platform::kTextRows - box_height) / 2;
  uint8_t* video = platform::TextVideoMemory();
  const auto put = [&](int x, int y, uint8_t ch, uint8_t attribute) {
    uint8_t* cell = video + 2 * (y * kColumns + x);
    cell[0] = ch;
    cell[1] = attribute;
  };
  // Blanks are painted inside the frame too, so the picture does not show through behind the text.
  for (int y = 0; y < box_height; ++y) {
    for (int x = 0; x < box_width; ++x) {
      const bool top_row = y == 0, bottom_row = y == box_height - 1;
      const bool edge = x == 0 || x == box_width - 1;
      uint8_t ch = ' ';
      if (top_row || bottom_row) {
        ch = x == 0               ? (top_row ? kTopLeft : kBottomLeft)
             : x == box_width - 1 ? (top_row ? kTopRight : kBottomRight)
                                  : kHorizontal;
      } else if (edge) {
        ch = kVertical;
      }
      put(left + x, top + y, ch, kFrameAttribute);
    }
  }
  static constexpr char kTitle[] = " SAUCE ";
  for (int i = 0; kTitle[i] != 0; ++i) {
    // Drawn after the frame to replace part of its top edge; 7 is the length of " SAUCE ", so it
    // starts (68 - 7) / 2 = 30 columns into the box.
    put(left + (box_width - 7) / 2 + i, top, static_cast<uint8_t>(kTitle[i]), kTitleAttribute);
  }
  for (int row = 0; row < LineCount; ++row) {
    for (int i = 0; i < kWidth && Lines[row][i] != 0; ++i) {
      put(left + 2 + i, top + 1 + row, static_cast<uint8_t>(Lines[row][i]),
          i < LabelLength[row] ? kFrameAttribute : kValueAttribute);
    }
  }
}
