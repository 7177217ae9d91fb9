/*
 * Compiles the text of a song into the bytes of a module. Compile feeds the source line by line to
 * ParseLine, which picks a parser by the first word and the open section, and the parsers gather
 * instruments, patterns and order positions. References between them are checked after the last
 * line, because a definition may follow its use. Build then passes everything to ModuleWriter,
 * checks the limits and writes the title and names into the result. The first failure ends the
 * work, with its message and line kept in error_.
 */
#include "formats/song/song_compiler.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <map>
#include <optional>

#include "formats/module_writer/module_writer.h"
#include "host/host_files/host_files.h"
#include "music/module_format.h"

namespace song {
namespace {

using music::SourceEvent;

constexpr int kHighestPatternNumber = 254;  // LastPattern is at most 254
constexpr int kHighestOctave = 7;
constexpr int kHighestParam = 127;
constexpr int kHighestVolume = 63;
constexpr int kLastRow = music::kRowsPerPattern - 1;

// ---- Words and numbers ----------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The words are views into `text`, so they are valid only as long as the source is.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A decimal number of at most six digits (leading zeros allowed).
bool ParseNumber(std::string_view word, int* value) {
  // Six digits reach 999999 at most, so v cannot overflow. A sign is refused as a non-digit, so
  // callers need no test for negative values. *value is left alone on failure.
  if (word.empty() || word.size() > 6) return false;
  int v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Bytes above 0x7E fail whether char is signed or not: as negative values they fall below 0x20. An
// empty text passes, which lets an instrument go without a name.
bool IsPrintable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string Quoted(std::string_view word) { return "'" + host_files::ShownWord(word) + "'"; }

// ---- Instrument fields ----------------------------------------------------------------

// One field of an instrument's register bytes: the byte it lives in (for an operator,
// relative to the operator's first byte), its lowest bit and its highest value.
struct Field {
  const char* name;
  int byte;
  int shift;
  // Also the width of the field's bits: a value up to max, shifted, stays clear of the
  // neighbouring fields in the byte.
  int max;
  bool flag;  // written on or off
};

// An operator's five bytes (the modulator's are bytes 0-4, the carrier's 5-9):
//   +0  bit 7 tremolo, 6 vibrato, 5 sustained envelope, 4 key-scale rate, 3-0 multiple
//   +1  bits 7-6 key-scale level, 5-0 level (attenuation)
//   +2  bits 7-4 attack, 3-0 decay
//   +3  bits 7-4 sustain level, 3-0 release
//   +4  bits 1-0 waveform
// NOLINTNEXTLINE(readability-identifier-naming): constant tables are named by what they map
constexpr Field OperatorFields[] = {
    {"attack", 2, 4, 15, false},  {"decay", 2, 0, 15, false},    {"sustain", 3, 4, 15, false},
    {"release", 3, 0, 15, false}, {"multiple", 0, 0, 15, false}, {"level", 1, 0, 63, false},
    {"ksl", 1, 6, 3, false},      {"waveform", 4, 0, 3, false},  {"tremolo", 0, 7, 1, true},
    {"vibrato", 0, 6, 1, true},   {"sustained", 0, 5, 1, true},  {"ksr", 0, 4, 1, true},
};
constexpr int kOperatorFieldCount = static_cast<int>(std::size(OperatorFields));
// Written out by hand for the error message, so a field added to OperatorFields must be added here
// too.
constexpr const char* kOperatorFieldList =
    "attack, decay, sustain, release, multiple, level, ksl, waveform, tremolo, vibrato, "
    "sustained, ksr";

// Byte 10: bits 3-1 feedback, bit 0 connection (1: both operators sound).
constexpr int kChannelByte = 10;
constexpr int kCarrierFirstByte = 5;

struct InstrumentDef {
  int line = 0;
  std::string name;
  // Starts as zeros and fields are ORed in, so a field the source leaves out is 0.
  music::InstrumentBytes bytes{};
  // Fields given so far: the modulator's, the carrier's, then feedback and connection.
  std::array<bool, 2 * kOperatorFieldCount + 2> given{};
};

struct PatternDef {
  int line = 0;
  music::PatternRows rows{};
  // -1 lets row 0 pass the test that rows must increase.
  int last_row = -1;
};

// What can only be checked once the whole source is read.
struct InstrumentUse {
  int line;
  int channel;
  int instrument;
};
struct JumpUse {
  int line;
  int channel;
  int order_pos;
};

// One object compiles one source: line_ and the collections start empty and Compile does not reset
// them.
class Compiler {
 public:
  bool Compile(std::string_view source, std::vector<uint8_t>* module, SongError* error);

 private:
  enum class Section { kNone, kInstrument, kPattern };

  // Returns false so that a parser can report and leave in one statement. The message is tied to
  // line_ as it stands at the call, so a check made after the parsing must set line_ first.
  bool Fail(std::string message) {
    error_.line = line_;
    error_.message = std::move(message);
    return false;
  }

  bool ParseLine(std::string_view text);
  bool ParseTitle(std::string_view rest);
  bool ParseInstrumentHeader(const std::vector<std::string_view>& words, std::string_view rest);
  bool ParseOperatorLine(const std::vector<std::string_view>& words, bool carrier);
  bool ParseChannelFields(const std::vector<std::string_view>& words);
  bool ParseOrder(const std::vector<std::string_view>& words);
  bool ParsePatternHeader(const std::vector<std::string_view>& words);
  bool ParseRow(std::string_view text);
  bool ParseCell(int channel, std::string_view text, std::optional<SourceEvent>* event);
  bool ParseEffect(int channel, std::string_view effect_word, std::string_view param_word,
                   SourceEvent* event);
  bool CheckReferences();
  bool Build(std::vector<uint8_t>* module);

  int line_ = 0;
  SongError error_;
  Section section_ = Section::kNone;
  // Has a meaning only while section_ is kInstrument or kPattern; the header parsers set the two
  // together once the number has been accepted.
  int current_ = 0;  // the instrument or pattern being defined

  std::optional<std::string> title_;
  int title_line_ = 0;
  std::map<int, InstrumentDef> instruments_;
  // Sorted by number, which Build uses to find the highest pattern.
  std::map<int, PatternDef> patterns_;
  std::vector<uint8_t> order_;
  // Runs parallel to order_: the source line of each position, for errors found after the parsing.
  std::vector<int> order_lines_;
  std::vector<InstrumentUse> instrument_uses_;
  std::vector<JumpUse> jumps_;
};

bool Compiler::Compile(std::string_view source, std::vector<uint8_t>* module, SongError* error) {
  size_t start = 0;
  bool ok = true;
  // The <= takes in a last line without a newline. A source ending in a newline gives one more,
  // empty line, which ParseLine accepts; after it, start is past the size and the loop ends.
  while (ok && start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    ++line_;
    ok = ParseLine(source.substr(start, end - start));
    start = end + 1;
  }
  if (ok) {
    // Faults of the song as a whole belong to no line, and FormatSongError leaves a line of 0 out.
    line_ = 0;
    ok = CheckReferences() && Build(module);
  }
  if (!ok && error != nullptr) *error = error_;
  return ok;
}

bool Compiler::ParseLine(std::string_view text) {
  // A ';' starts a comment wherever it stands, even inside a title or name: "title A;B" gives the
  // title "A".
  const size_t comment = text.find(';');
  if (comment != std::string_view::npos) text = text.substr(0, comment);
  text = Trim(text);
  if (text.empty()) return true;
  // Rows are told from keywords by their first character alone, since no keyword starts with a
  // digit.
  if (text.front() >= '0' && text.front() <= '9') {
    if (section_ != Section::kPattern) return Fail("a row outside a pattern");
    return ParseRow(text);
  }

  const std::vector<std::string_view> words = Words(text);
  const std::string_view keyword = words[0];
  // Cut from the line rather than joined from the words, so that the spacing inside a title or
  // name stays as typed.
  const std::string_view rest = Trim(text.substr(keyword.size()));
  if (keyword == "title") {
    section_ = Section::kNone;
    return ParseTitle(rest);
  }
  if (keyword == "instrument") return ParseInstrumentHeader(words, rest);
  if (keyword == "order") {
    section_ = Section::kNone;
    return ParseOrder(words);
  }
  if (keyword == "pattern") return ParsePatternHeader(words);
  // These keywords do not change section_, so the lines of an instrument may come in any order and
  // its fields may be spread over several lines.
  const bool operator_line = keyword == "modulator" || keyword == "carrier";
  if (operator_line || keyword == "feedback" || keyword == "connection") {
    if (section_ != Section::kInstrument) return Fail(Quoted(keyword) + " outside an instrument");
    if (operator_line) return ParseOperatorLine(words, keyword == "carrier");
    return ParseChannelFields(words);
  }
  switch (section_) {
    case Section::kInstrument:
      return Fail(Quoted(keyword) +
                  " is not a keyword (modulator, carrier, feedback, connection, or title, "
                  "instrument, order, pattern)");
    case Section::kPattern:
      return Fail(Quoted(keyword) +
                  " is not a row number or a keyword (title, instrument, order, pattern)");
    case Section::kNone:
      break;
  }
  return Fail(Quoted(keyword) + " is not a keyword (title, instrument, order, pattern)");
}

bool Compiler::ParseTitle(std::string_view rest) {
  if (title_) {
    return Fail("the title is given twice (first at line " + std::to_string(title_line_) + ")");
  }
  if (rest.empty()) return Fail("title needs a text");
  if (!IsPrintable(rest)) return Fail("the title has characters outside printable ASCII");
  if (rest.size() > static_cast<size_t>(kTitleSize)) {
    return Fail("the title is " + std::to_string(rest.size()) + " characters long, at most " +
                std::to_string(kTitleSize));
  }
  title_ = std::string(rest);
  title_line_ = line_;
  return true;
}

bool Compiler::ParseInstrumentHeader(const std::vector<std::string_view>& words,
                                     std::string_view rest) {
  section_ = Section::kNone;
  int number = 0;
  if (words.size() < 2) return Fail("instrument needs a number, 1 to 26");
  if (!ParseNumber(words[1], &number) || number < 1 || number > music::kInstrumentCount) {
    return Fail("instrument number " + Quoted(words[1]) + " is not 1 to 26");
  }
  const auto found = instruments_.find(number);
  if (found != instruments_.end()) {
    return Fail("instrument " + std::to_string(number) + " is defined twice (first at line " +
                std::to_string(found->second.line) + ")");
  }
  // `rest` starts with the number word, so cutting that word off leaves the name: "3 Slap Bass"
  // gives "Slap Bass".
  const std::string_view name = Trim(rest.substr(words[1].size()));
  if (!IsPrintable(name)) {
    return Fail("the name of instrument " + std::to_string(number) +
                " has characters outside printable ASCII");
  }
  if (name.size() > static_cast<size_t>(kInstrumentNameSize)) {
    return Fail("the name of instrument " + std::to_string(number) + " is " +
                std::to_string(name.size()) + " characters long, at most " +
                std::to_string(kInstrumentNameSize));
  }
  // The entry is created only here, after every check, and its line serves the message about a
  // second definition.
  InstrumentDef& def = instruments_[number];
  def.line = line_;
  def.name = std::string(name);
  section_ = Section::kInstrument;
  current_ = number;
  return true;
}

bool Compiler::ParseOperatorLine(const std::vector<std::string_view>& words, bool carrier) {
  InstrumentDef& def = instruments_[current_];
  const char* op = carrier ? "carrier" : "modulator";
  if (words.size() == 1) return Fail(std::string(op) + " needs fields and values");
  // words[0] is the operator's keyword; names and values alternate from words[1] on.
  for (size_t i = 1; i < words.size(); i += 2) {
    const std::string_view name = words[i];
    const Field* field = nullptr;
    int index = 0;
    // The index outlives the loop because it also numbers the field's slot in `given`.
    for (; index < kOperatorFieldCount; ++index) {
      if (name == OperatorFields[index].name) {
        field = &OperatorFields[index];
        break;
      }
    }
    const std::string where = std::string(op) + " " + std::string(name);
    if (field == nullptr) {
      return Fail(Quoted(name) + " is not a field of the " + op + " (" + kOperatorFieldList + ")");
    }
    if (i + 1 == words.size()) return Fail(where + " needs a value");
    const std::string_view word = words[i + 1];
    int value = 0;
    if (field->flag) {
      if (word == "on" || word == "1") {
        value = 1;
      } else if (word == "off" || word == "0") {
        value = 0;
      } else {
        return Fail(where + " " + Quoted(word) + " is not on or off");
      }
    } else if (!ParseNumber(word, &value) || value > field->max) {
      return Fail(where + " " + Quoted(word) + " is not 0 to " + std::to_string(field->max));
    }
    // With 12 operator fields the modulator has slots 0 to 11 and the carrier 12 to 23, so
    // "sustain", index 2, is slot 14 for the carrier.
    const size_t slot = static_cast<size_t>(index) + (carrier ? kOperatorFieldCount : 0);
    if (def.given[slot]) return Fail(where + " is given twice");
    def.given[slot] = true;
    uint8_t& byte = def.bytes[static_cast<size_t>(field->byte) + (carrier ? kCarrierFirstByte : 0)];
    // ORing is right only because `given` lets a field be written once, over zero bits. "carrier
    // attack 9 decay 3" puts 0x90 and then 0x03 into byte 5 + 2 = 7, which ends as 0x93.
    byte = static_cast<uint8_t>(byte | (value << field->shift));
  }
  return true;
}

bool Compiler::ParseChannelFields(const std::vector<std::string_view>& words) {
  InstrumentDef& def = instruments_[current_];
  // Starts at 0, unlike the operator lines, because the keyword is itself the first field's name.
  // "feedback 5 connection additive" gives byte 10 the value 5 << 1 | 1 = 11.
  for (size_t i = 0; i < words.size(); i += 2) {
    const std::string_view name = words[i];
    const bool feedback = name == "feedback";
    if (!feedback && name != "connection") {
      return Fail(Quoted(name) + " is not a field of the instrument (feedback, connection)");
    }
    if (i + 1 == words.size()) return Fail(std::string(name) + " needs a value");
    const std::string_view word = words[i + 1];
    int value = 0;
    if (feedback) {
      if (!ParseNumber(word, &value) || value > 7) {
        return Fail("feedback " + Quoted(word) + " is not 0 to 7");
      }
    } else if (word == "fm") {
      value = 0;
    } else if (word == "additive") {
      value = 1;
    } else {
      return Fail("connection " + Quoted(word) + " is not fm or additive");
    }
    // Slots 24 and 25, after those of the two operators.
    const size_t slot = 2 * kOperatorFieldCount + (feedback ? 0 : 1);
    if (def.given[slot]) return Fail(std::string(name) + " is given twice");
    def.given[slot] = true;
    def.bytes[kChannelByte] =
        static_cast<uint8_t>(def.bytes[kChannelByte] | (value << (feedback ? 1 : 0)));
  }
  return true;
}

// Order lines add to one list, so a song may have several of them and positions count on across
// them. The patterns named need not exist yet; CheckReferences looks them up.
bool Compiler::ParseOrder(const std::vector<std::string_view>& words) {
  if (words.size() == 1) return Fail("order needs pattern numbers");
  for (size_t i = 1; i < words.size(); ++i) {
    int pattern = 0;
    if (!ParseNumber(words[i], &pattern) || pattern > kHighestPatternNumber) {
      return Fail("pattern number " + Quoted(words[i]) + " is not 0 to 254");
    }
    // Tested before the push, so a list of exactly the capacity is accepted.
    if (order_.size() == static_cast<size_t>(music::kOrderListCapacity)) {
      return Fail("the order list has more than " + std::to_string(music::kOrderListCapacity) +
                  " positions");
    }
    order_.push_back(static_cast<uint8_t>(pattern));
    order_lines_.push_back(line_);
  }
  return true;
}

bool Compiler::ParsePatternHeader(const std::vector<std::string_view>& words) {
  section_ = Section::kNone;
  int number = 0;
  if (words.size() < 2) return Fail("pattern needs a number, 0 to 254");
  if (!ParseNumber(words[1], &number) || number > kHighestPatternNumber) {
    return Fail("pattern number " + Quoted(words[1]) + " is not 0 to 254");
  }
  if (words.size() > 2) return Fail("unexpected " + Quoted(words[2]) + " after the pattern number");
  const auto found = patterns_.find(number);
  if (found != patterns_.end()) {
    return Fail("pattern " + std::to_string(number) + " is defined twice (first at line " +
                std::to_string(found->second.line) + ")");
  }
  patterns_[number].line = line_;
  section_ = Section::kPattern;
  current_ = number;
  return true;
}

bool Compiler::ParseRow(std::string_view text) {
  PatternDef& pattern = patterns_[current_];
  const size_t bar = text.find('|');
  // Words(text)[0] exists because ParseLine passes on only trimmed text that is not empty. With a
  // bar, everything before it must be the number, so "3 4 |" is refused.
  const std::string_view head =
      bar == std::string_view::npos ? Words(text)[0] : Trim(text.substr(0, bar));
  int row = 0;
  if (!ParseNumber(head, &row)) return Fail("row number " + Quoted(head) + " is not 0 to 63");
  if (row > kLastRow) return Fail("row number " + Quoted(head) + " is not 0 to 63");
  if (bar == std::string_view::npos) {
    return Fail("row " + std::to_string(row) + " has no '|' before its first channel");
  }
  // Rows may leave gaps: a row not written keeps its events unset.
  if (row <= pattern.last_row) {
    return Fail("row " + std::to_string(row) + " comes after row " +
                std::to_string(pattern.last_row) + "; rows must increase");
  }
  pattern.last_row = row;

  std::vector<std::string_view> cells;
  size_t start = bar + 1;
  while (true) {
    const size_t next = text.find('|', start);
    // Without a further bar the count is npos, which substr takes as everything to the end.
    cells.push_back(text.substr(start, next == std::string_view::npos ? next : next - start));
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  // A closing '|' after the last channel leaves an empty cell.
  if (cells.size() > static_cast<size_t>(music::kChannelCount) && Trim(cells.back()).empty()) {
    // Dropped only beyond the ninth channel. After fewer channels a closing bar leaves an empty
    // cell that ParseCell accepts as an empty row.
    cells.pop_back();
  }
  if (cells.size() > static_cast<size_t>(music::kChannelCount)) {
    return Fail("row " + std::to_string(row) + " has " + std::to_string(cells.size()) +
                " channels, at most 9");
  }
  for (size_t k = 0; k < cells.size(); ++k) {
    // Rows are stored by channel first, then by row number.
    if (!ParseCell(static_cast<int>(k), cells[k], &pattern.rows[k][static_cast<size_t>(row)])) {
      return false;
    }
  }
  return true;
}

// NOTE: C-, C#, D-, D#, E-, F-, F#, G-, G#, A-, A#, B- and the octave 0..7, or ---.
bool ParseNote(std::string_view word, SourceEvent* event) {
  // Leaves Note and Octave at their defaults, so a cell can carry an instrument or an effect
  // alone.
  if (word == "---") return true;
  if (word.size() != 3 || word[2] < '0' || word[2] > '0' + kHighestOctave) return false;
  static constexpr const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                             "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int n = 0; n < 12; ++n) {
    if (word.substr(0, 2) == kNames[n]) {
      // Notes count from 1, C- being 1 and B- 12: "F#3" becomes Note 7, Octave 3.
      event->Note = static_cast<uint8_t>(n + 1);
      event->Octave = static_cast<uint8_t>(word[2] - '0');
      return true;
    }
  }
  return false;
}

// *event is set only when the whole cell has parsed. An empty cell or "..." leaves it unset,
// whereas "--- .." sets an event that holds just the defaults.
bool Compiler::ParseCell(int channel, std::string_view text, std::optional<SourceEvent>* event) {
  const std::vector<std::string_view> words = Words(text);
  if (words.empty() || (words.size() == 1 && words[0] == "...")) return true;  // an empty row
  const std::string where = "channel " + std::to_string(channel) + ": ";
  // Effect and parameter come as a pair, so three words are an error, not an effect without its
  // parameter.
  if (words.size() != 2 && words.size() != 4) {
    return Fail(where + "expected NOTE INSTRUMENT [EFFECT PARAMETER], found " + Quoted(Trim(text)));
  }
  SourceEvent ev;
  if (!ParseNote(words[0], &ev)) {
    return Fail(where + Quoted(words[0]) +
                " is not a note (C-4, C#4 ... B-4, octaves 0 to 7, or ---)");
  }
  if (words[1] != "..") {
    int instrument = 0;
    if (!ParseNumber(words[1], &instrument) || instrument < 1 ||
        instrument > music::kInstrumentCount) {
      return Fail(where + "instrument " + Quoted(words[1]) + " is not 1 to 26 or ..");
    }
    ev.Instrument = static_cast<uint8_t>(instrument);
    // The instrument may be defined further down, so the use is noted here and looked up in
    // CheckReferences.
    instrument_uses_.push_back({line_, channel, instrument});
  }
  if (words.size() == 4 && !ParseEffect(channel, words[2], words[3], &ev)) return false;
  *event = ev;
  return true;
}

bool Compiler::ParseEffect(int channel, std::string_view effect_word, std::string_view param_word,
                           SourceEvent* event) {
  const std::string where = "channel " + std::to_string(channel) + ": ";
  // "." stands for no effect and takes only "..." beside it; the event's effect fields then keep
  // their defaults.
  if (effect_word == ".") {
    if (param_word != "...") {
      return Fail(where + "parameter " + Quoted(param_word) + " without an effect");
    }
    return true;
  }
  if (effect_word.size() != 1 || effect_word[0] < '0' || effect_word[0] > '9') {
    return Fail(where + "effect " + Quoted(effect_word) + " is not a digit 0 to 9 or .");
  }
  const int effect = effect_word[0] - '0';
  if (param_word == "...") {
    return Fail(where + "effect " + std::to_string(effect) + " needs a parameter, 0 to 127");
  }
  int param = 0;
  if (!ParseNumber(param_word, &param) || param > kHighestParam) {
    return Fail(where + "parameter " + Quoted(param_word) + " is not 0 to 127");
  }
  // Parameters the player would take but that can only be slips of the pen.
  const std::string value = std::to_string(param);
  switch (effect) {
    case 3:
      if (param > 99) return Fail(where + "effect 3 takes two digits, not " + value);
      break;
    case 4:
      if (param > kHighestVolume) return Fail(where + "volume " + value + " is above 63");
      break;
    case 5:
      // The order list may still grow, so the target is checked after the last line.
      jumps_.push_back({line_, channel, param});
      break;
    case 6:
      if (param > kLastRow) return Fail(where + "pattern break to row " + value + ", above 63");
      break;
    case 9:
      if (param >= 60) {
        return Fail(where + "effect 9 with " + value + " does nothing (tens digit 0 to 5)");
      }
      break;
    default:
      break;
  }
  event->Effect = static_cast<uint8_t>(effect);
  event->Param = static_cast<uint8_t>(param);
  return true;
}

// Runs once the whole source is read. Missing patterns and missing order list come first, then
// undefined patterns in the order list, and last the uses of instruments and position jumps noted
// while parsing. Build relies on there being at least one pattern.
bool Compiler::CheckReferences() {
  if (patterns_.empty()) return Fail("the song has no patterns");
  if (order_.empty()) return Fail("the song has no order list");
  for (size_t i = 0; i < order_.size(); ++i) {
    if (patterns_.count(order_[i]) == 0) {
      // Compile has set line_ to 0 by now; the position's own line makes Fail point at the right
      // order line.
      line_ = order_lines_[i];
      return Fail("order position " + std::to_string(i) + " names pattern " +
                  std::to_string(order_[i]) + ", which is not defined");
    }
  }
  // Reported in the order of the source.
  std::optional<SongError> first;
  auto note = [&first](int line, std::string message) {
    // Instruments and jumps are in two lists, so the smallest line is kept across both. On equal
    // lines the earlier note stays, which puts an undefined instrument before a bad jump.
    if (!first || line < first->line) first = SongError{line, std::move(message)};
  };
  for (const InstrumentUse& use : instrument_uses_) {
    if (instruments_.count(use.instrument) == 0) {
      note(use.line, "channel " + std::to_string(use.channel) + ": instrument " +
                         std::to_string(use.instrument) + " is not defined");
    }
  }
  for (const JumpUse& jump : jumps_) {
    // Positions count from 0: an order list of 4 takes jumps to 0 to 3.
    if (static_cast<size_t>(jump.order_pos) >= order_.size()) {
      note(jump.line, "channel " + std::to_string(jump.channel) +
                          ": position jump to order position " + std::to_string(jump.order_pos) +
                          ", the order list has " + std::to_string(order_.size()));
    }
  }
  if (first) {
    error_ = *first;
    return false;
  }
  return true;
}

// *module is assigned only at the end, so a song that fails leaves the caller's bytes as they
// were.
bool Compiler::Build(std::vector<uint8_t>* module) {
  music::ModuleWriter writer;
  for (const auto& [number, def] : instruments_) writer.SetInstrument(number, def.bytes);
  const int last_pattern = patterns_.rbegin()->first;
  const music::PatternRows empty{};
  // AddPattern takes no number, so patterns go in one by one from 0 and gaps are filled with empty
  // ones. With only 0 and 3 defined, 1 and 2 are added empty, and the order list's numbers still
  // fit.
  for (int p = 0; p <= last_pattern; ++p) {
    const auto found = patterns_.find(p);
    writer.AddPattern(found == patterns_.end() ? empty : found->second.rows);
  }
  writer.SetOrder(order_);
  std::vector<uint8_t> bytes = writer.Build();

  // The track count is the word right after the pattern records: with 3 as the last pattern, four
  // records lie before it.
  const size_t track_count_pos =
      music::kPatternTableOffset + size_t{music::kPatternRecordSize} * (last_pattern + 1);
  const int track_count = music::ReadWord(bytes.data(), track_count_pos);
  if (track_count > music::kTrackNumberLimit) {
    return Fail("the song needs " + std::to_string(track_count) +
                " different tracks, a module holds at most 576");
  }
  if (bytes.size() > music::kMaxModuleSize) {
    return Fail("the module would be " + std::to_string(bytes.size()) +
                " bytes long, at most 65535");
  }

  // Written over the first bytes of the finished module. ParseTitle has held the title to
  // kTitleSize, so it cannot run past its place.
  if (title_) std::copy(title_->begin(), title_->end(), bytes.begin());
  for (const auto& [number, def] : instruments_) {
    // Instruments count from 1 and a name ends where its instrument's data begins. Number 1's name
    // starts kInstrumentNameSize bytes before kInstrumentDataOffset, number 2's one stride later.
    const size_t at = music::kInstrumentDataOffset +
                      size_t{music::kInstrumentStride} * static_cast<size_t>(number - 1) -
                      kInstrumentNameSize;
    std::copy(def.name.begin(), def.name.end(), bytes.begin() + static_cast<long>(at));
  }
  // With NDEBUG defined the call disappears, so nothing may depend on its having run.
  assert(music::CheckModule(bytes.data(), bytes.size(), nullptr));
  *module = std::move(bytes);
  return true;
}

}  // namespace

// A fresh Compiler for each call keeps sources apart. `error` may be null; `module` may not, as a
// success writes through it.
bool CompileSong(std::string_view source, std::vector<uint8_t>* module, SongError* error) {
  Compiler compiler;
  return compiler.Compile(source, module, error);
}

std::string FormatSongError(std::string_view file, const SongError& error) {
  std::string text(file);
  if (error.line > 0) text += ":" + std::to_string(error.line);
  return text + ": " + error.message;
}

}  // namespace song
