// The song compiler: what a source becomes in the module, what the player does with it,
// and the error for each kind of fault.
#include "formats/song/song_compiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/module_writer/module_writer.h"
#include "music/module_format.h"
#include "music/opl_driver.h"
#include "music/player_rig.h"

namespace {

using music::SourceEvent;
using music_test::OfChannel;
using music_test::PlayerRig;

// Reports a source that does not compile with its line and message, then returns the module
// anyway. CompileSong leaves the module alone on failure, as the Errors test checks, so it is
// empty here; callers assert that it is not before they read from it.
std::vector<uint8_t> Compile(const std::string& source) {
  std::vector<uint8_t> module;
  song::SongError error;
  EXPECT_TRUE(song::CompileSong(source, &module, &error))
      << "line " << error.line << ": " << error.message;
  return module;
}

// The rest a source needs to compile.
constexpr const char* kOnePattern = "order 0\npattern 0\n";

TEST(SongCompiler, EachOperatorFieldLandsInItsBits) {
  struct Row {
    const char* field;
    int byte;  // of the modulator's five; the carrier's are 5 further on
    uint8_t bits;
  };
  // The highest value of a field shows its full width and place, while values such as attack 9
  // (0x90) and level 33 (0x21) show that the number itself arrives and not just a full set of
  // bits.
  const Row rows[] = {
      {"attack 15", 2, 0xF0},   {"decay 15", 2, 0x0F},    {"sustain 15", 3, 0xF0},
      {"release 15", 3, 0x0F},  {"multiple 15", 0, 0x0F}, {"level 63", 1, 0x3F},
      {"ksl 3", 1, 0xC0},       {"waveform 3", 4, 0x03},  {"tremolo on", 0, 0x80},
      {"vibrato on", 0, 0x40},  {"sustained 1", 0, 0x20}, {"ksr on", 0, 0x10},
      {"attack 9", 2, 0x90},    {"level 33", 1, 0x21},    {"ksl 1", 1, 0x40},
      {"tremolo off", 0, 0x00},
  };
  for (const Row& row : rows) {
    for (const bool carrier : {false, true}) {
      SCOPED_TRACE(std::string(carrier ? "carrier " : "modulator ") + row.field);
      // Only this one field is given, so any other bit set in the instrument is an error.
      const std::vector<uint8_t> module =
          Compile(std::string("instrument 3\n") + (carrier ? "carrier " : "modulator ") +
                  row.field + "\n" + kOnePattern);
      ASSERT_FALSE(module.empty());
      // Starts as all zeros, so the comparison of the whole instrument also catches a field that
      // spills into a neighbouring byte.
      music::InstrumentBytes expected{};
      // Attack 15 of the carrier, for example, is expected as 0xF0 in byte 2 + 5 = 7.
      expected[static_cast<size_t>(row.byte) + (carrier ? 5 : 0)] = row.bits;
      const uint8_t* data = music::InstrumentData(module.data(), 3);
      EXPECT_EQ(std::vector<uint8_t>(data, data + music::kInstrumentDataSize),
                std::vector<uint8_t>(expected.begin(), expected.end()));
    }
  }
}

TEST(SongCompiler, ChannelFieldsAndAWholeInstrument) {
  const std::vector<uint8_t> module = Compile(
      "instrument 26 lead\n"
      "  modulator tremolo on vibrato on sustained on ksr on multiple 5\n"
      "  modulator ksl 2 level 33 attack 12 decay 3 sustain 4 release 9 waveform 3\n"
      "  carrier multiple 1 level 0 attack 15 decay 1 sustain 2 release 6 waveform 1\n"
      "  feedback 5 connection additive\n" +
      std::string(kOnePattern));
  ASSERT_FALSE(module.empty());
  const uint8_t* data = music::InstrumentData(module.data(), 26);
  // The first byte is tremolo 0x80, vibrato 0x40, sustained 0x20, ksr 0x10 and multiple 5,
  // together 0xF5. The second is ksl 2 in the top two bits with level 33, 0x80 | 0x21 = 0xA1. The
  // last is feedback 5 moved up one bit with the additive connection in bit 0, 0x0B.
  const std::vector<uint8_t> expected = {0xF5, 0xA1, 0xC3, 0x49, 0x03, 0x01,
                                         0x00, 0xF1, 0x26, 0x01, 0x0B};
  EXPECT_EQ(std::vector<uint8_t>(data, data + music::kInstrumentDataSize), expected);

  const std::vector<uint8_t> fm =
      Compile("instrument 1\nfeedback 7\nconnection fm\n" + std::string(kOnePattern));
  ASSERT_FALSE(fm.empty());
  // Feedback 7 moved up one bit is 0x0E; the fm connection leaves bit 0 clear.
  EXPECT_EQ(music::InstrumentData(fm.data(), 1)[10], 0x0E);
}

// A source and the module ModuleWriter builds from the same song are the same bytes,
// apart from the title and names that only the source has.
TEST(SongCompiler, ModuleEqualsTheWritersModule) {
  // The layout is uneven on purpose: two order lines that join into one list, pattern 1 ahead of
  // pattern 0, a row number without its zero, blank channels of any width, and a pattern with no
  // rows. None of this may show in the module.
  const std::string source =
      "title Same\n"
      "order 1 0 1 2   ; three patterns\n"
      "order 0\n"
      "instrument 2 pad\n"
      "  carrier attack 15 level 4\n"
      "pattern 1\n"
      "00 | C-4 02 . ... | ... |      | D#0 .. 1 005\n"
      "02 |              | --- 02 4 063\n"
      "63 | B-7 02 9 059 |     |      |   |  | | | | A#3 02 0 047 |\n"
      "pattern 0\n"
      " 5|E-2 02\n"
      "pattern 2\n";
  const std::vector<uint8_t> compiled = Compile(source);
  ASSERT_FALSE(compiled.empty());

  music::ModuleWriter writer;
  music::InstrumentBytes pad{};
  // The carrier's five bytes follow the modulator's, so its attack is in byte 5 + 2 and its level
  // in byte 5 + 1.
  pad[5 + 2] = 0xF0;
  pad[5 + 1] = 4;
  writer.SetInstrument(2, pad);
  // Indexed by channel first and then by row. Notes count from 1 at C, so D# is 4, A# is 11 and B
  // is 12.
  music::PatternRows p0{}, p1{};
  p0[0][5] = SourceEvent{.Note = 5, .Octave = 2, .Instrument = 2};
  p1[0][0] = SourceEvent{.Note = 1, .Octave = 4, .Instrument = 2};
  p1[3][0] = SourceEvent{.Note = 4, .Octave = 0, .Effect = 1, .Param = 5};
  p1[1][2] = SourceEvent{.Instrument = 2, .Effect = 4, .Param = 63};
  p1[0][63] = SourceEvent{.Note = 12, .Octave = 7, .Instrument = 2, .Effect = 9, .Param = 59};
  // Blank channels between the bars still count: seven of them after B-7 put the A#3 in channel 8.
  p1[8][63] = SourceEvent{.Note = 11, .Octave = 3, .Instrument = 2, .Effect = 0, .Param = 47};
  // Patterns are added in the order of their numbers and not as the source lists them, since
  // AddPattern is given no number.
  writer.AddPattern(p0);
  writer.AddPattern(p1);
  writer.AddPattern(music::PatternRows{});
  writer.SetOrder({1, 0, 1, 2, 0});
  std::vector<uint8_t> expected = writer.Build();

  // Fatal, because the copies and string ranges below use the same offsets in both modules.
  ASSERT_EQ(compiled.size(), expected.size());
  EXPECT_EQ(std::string(compiled.begin(), compiled.begin() + 4), "Same");
  // One stride past the data of the first instrument lies that of the second, and its name is the
  // kInstrumentNameSize bytes right in front.
  const size_t name_at =
      music::kInstrumentDataOffset + music::kInstrumentStride - size_t{song::kInstrumentNameSize};
  // The length of 4 takes in the zero behind "pad", so the end of the name is checked too.
  EXPECT_EQ(std::string(compiled.begin() + name_at, compiled.begin() + name_at + 4),
            std::string("pad\0", 4));
  // Only the letters of the title and name are copied over. Each byte behind them must already be
  // equal, or the comparison of the whole modules fails.
  std::copy(compiled.begin(), compiled.begin() + 4, expected.begin());
  std::copy(compiled.begin() + name_at, compiled.begin() + name_at + 3, expected.begin() + name_at);
  EXPECT_EQ(compiled, expected);
}

TEST(SongCompiler, TheDocumentedExampleCompiles) {
  std::ifstream in(std::string(VELTRIX_SOURCE_DIR) + "/docs/song-format.md");
  ASSERT_TRUE(in);
  const std::string doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t start = doc.find("```song\n");
  ASSERT_NE(start, std::string::npos);
  // "```song\n" is 8 characters long; the search starts behind it, and the same 8 are taken off
  // the length below.
  const size_t end = doc.find("```\n", start + 8);
  ASSERT_NE(end, std::string::npos);
  const std::vector<uint8_t> module = Compile(doc.substr(start + 8, end - start - 8));
  std::string message;
  EXPECT_TRUE(music::CheckModule(module.data(), module.size(), &message)) << message;
}

// Effects 0-9 in one song, played on the emulated PC: each does what its digit and
// parameter say, at the tick its row falls on.
TEST(SongCompiler, EveryEffectPlays) {
  // Row 0 starts the notes, slides and levels on separate channels, so that each effect can be
  // followed in the writes of its own channel. Row 1 then uses effect 7 twice: 100 changes the
  // tempo and 3 the speed.
  const std::string source =
      "instrument 1 fm\n"
      "  modulator level 16 ksl 1 attack 15 multiple 1\n"
      "  carrier level 5 ksl 2 attack 15 multiple 1 sustained on\n"
      "  feedback 7\n"
      "instrument 2 additive\n"
      "  modulator level 10 attack 15\n"
      "  carrier level 8 ksl 3 attack 15\n"
      "  connection additive\n"
      "order 0 1 2\n"
      "pattern 0\n"
      ";   0 note       1 arpeggio     2 slide up     3 slide down   4 levels\n"
      ";   5 volume     6 vol. slide   7 tremolo      8 vibrato\n"
      "00 | A-4 01 . ... | A-3 02 0 047 | C-4 01 1 005 | C-4 01 2 005 | C-4 01 3 090 "
      "| C-4 01 4 032 | C-4 02 9 033 | --- .. 9 005 | --- .. 9 015\n"
      ";    portamento    tempo          speed          break\n"
      "01 | C-5 .. 8 020 | --- .. 7 100 | --- .. 7 003\n"
      "02 |              |              |              | --- .. 6 010\n"
      "pattern 1\n"
      "10 | E-4 01\n"
      "11 | --- .. 5 002\n"
      "12 | B-4 01\n"
      "pattern 2\n"
      "00 | G-4 01\n";
  const std::vector<uint8_t> module = Compile(source);
  ASSERT_FALSE(module.empty());
  std::string message;
  ASSERT_TRUE(music::CheckModule(module.data(), module.size(), &message)) << message;

  PlayerRig rig;
  rig.Start(module);
  // Speed 6 up to row 1 of pattern 0 (ticks 6 and 12), then speed 3: row 2 at tick 15,
  // after the break row 10 of pattern 1 at 18, its row 11 at 21 and, after the jump, row 0
  // of pattern 2 at 24.
  rig.RunTicks(25);

  // Notes count from 1 at C, so pitch(10, 4) is A-4.
  const auto pitch = [](uint8_t note, uint8_t octave) {
    return static_cast<int>(music::OplDriver::NoteToPitch(note, octave));
  };
  struct PitchRow {
    const char* what;
    size_t tick;
    int channel;
    int pitch;
  };
  // The arpeggio 047 on A-3 goes four semitones up to C#4 (note 2) and seven up to E-4 (note 5). A
  // slide of 5 has already moved once in the row's own tick 6, which makes 10 at tick 7 and 15 at
  // tick 8. The portamento of 20 likewise starts in its row's tick 12.
  const PitchRow pitches[] = {
      {"note at its row", 6, 0, pitch(10, 4)},
      {"arpeggio base", 7, 1, pitch(10, 3)},
      {"arpeggio +4", 8, 1, pitch(2, 4)},
      {"arpeggio +7", 9, 1, pitch(5, 4)},
      {"slide up", 7, 2, pitch(1, 4) + 10},
      {"slide up", 8, 2, pitch(1, 4) + 15},
      {"slide down", 7, 3, pitch(1, 4) - 10},
      {"portamento", 12, 0, pitch(10, 4) + 20},
      {"portamento", 13, 0, pitch(10, 4) + 40},
      {"portamento", 14, 0, pitch(10, 4) + 60},
      {"speed 3 and the break to row 10", 18, 0, pitch(5, 4)},
      {"the jump to order position 2", 24, 0, pitch(8, 4)},
  };
  for (const PitchRow& row : pitches) {
    SCOPED_TRACE(testing::Message() << row.what << ", tick " << row.tick);
    EXPECT_EQ(PlayerRig::LastPitch(OfChannel(rig.TickWrites(row.tick), row.channel), row.channel),
              row.pitch);
  }
  // The row's note: F-number 577 (0x241) and block 4, keyed off and then on.
  EXPECT_EQ(PlayerRig::ValuesTo(rig.TickWrites(6), 0xA0), std::vector<uint8_t>{0x41});
  // The first write has the key-on bit clear. The second is key on 0x20, block 4 as 0x10 and the
  // top two bits of the F-number 0x02, together 0x32.
  EXPECT_EQ(PlayerRig::ValuesTo(rig.TickWrites(6), 0xB0), (std::vector<uint8_t>{0x02, 0x32}));
  // LastPitch gives -1 when the tick wrote no pitch for the channel.
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(21), 0), -1) << "the jump's row plays no note";

  // Operator levels: carrier level 63 - 7 * 9 = 0 with the instrument's key-scale bits.
  EXPECT_EQ(PlayerRig::ValuesTo(rig.TickWrites(6), 0x4C).back(), 0x80);
  // Volume 32: (63 - VolumeTable[32]) + 5.
  EXPECT_EQ(PlayerRig::ValuesTo(rig.TickWrites(6), 0x4D).back(),
            0x80 | ((63 - music::VolumeTable[32]) + 5));
  // Volume down by 3 in the row step and in every effect step: 60, 57, 54.
  for (size_t tick : {6, 7, 8}) {
    const int volume = 63 - 3 * static_cast<int>(tick - 5);
    SCOPED_TRACE(testing::Message() << "volume slide, tick " << tick);
    // 0x53 is the level register of channel 6's carrier. The 0xC0 is instrument 2's ksl 3, and the
    // 8 its own level, to which the volume's attenuation is added.
    EXPECT_EQ(PlayerRig::ValuesTo(rig.TickWrites(tick), 0x53).back(),
              0xC0 | ((63 - music::VolumeTable[volume]) + 8));
  }
  // Tremolo depth, then vibrato depth.
  EXPECT_EQ(PlayerRig::ValuesTo(rig.TickWrites(6), 0xBD), (std::vector<uint8_t>{0x80, 0xC0}));
  // Tempo 100: reload 1193180 / 100, written in row 1's step.
  ASSERT_EQ(rig.PitWrites().size(), 4u);
  // The reload goes out low byte first: 11931 is 0x2E9B, so 0x9B and then 0x2E. The two writes
  // before these belong to an earlier setting of the timer.
  EXPECT_EQ(rig.PitWrites()[2].value, 11931 & 0xFF);
  EXPECT_EQ(rig.PitWrites()[3].value, 11931 >> 8);
  // Row 1 falls on tick 12, so both writes must lie between the end of tick 11 and the end of tick
  // 12.
  EXPECT_GT(rig.PitWrites()[2].time_ns, rig.TickEndNs(11));
  EXPECT_LT(rig.PitWrites()[3].time_ns, rig.TickEndNs(12));
}

// The effects of every event of a module.
std::set<int> EffectsUsed(const std::vector<uint8_t>& module) {
  std::set<int> effects;
  // The module stores the number of its last pattern and not how many there are, hence the + 1
  // when the table is stepped over.
  const size_t last_pattern = module[music::kLastPatternOffset];
  size_t pos = music::kPatternTableOffset + music::kPatternRecordSize * (last_pattern + 1);
  const int track_count = music::ReadWord(module.data(), pos);
  pos += 2;
  for (int track = 0; track < track_count; ++track) {
    pos += 2;  // the track number
    // There is no step in the loop's head because an entry may cover several rows. A byte with the
    // run flag passes over as many rows as its low seven bits say; anything else is one event for
    // one row. One event and a run of 63 complete a track of 64 rows.
    for (int rows = 0; rows < music::kRowsPerPattern;) {
      if (module[pos] & music::kRunFlag) {
        rows += module[pos++] & 0x7F;
      } else {
        effects.insert(music::DecodeEvent(&module[pos]).Effect);
        pos += music::kEventSize;
        ++rows;
      }
    }
  }
  return effects;
}

TEST(SongCompiler, TheDemoSongsCompileAndTogetherUseEveryEffect) {
  // Collected over both songs, so neither has to use all ten effects by itself.
  std::set<int> effects;
  for (const char* name : {"ZOVUZO.txt", "NIGHTRUN.txt"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(VELTRIX_SOURCE_DIR) + "/demo/songs/" + name);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> module =
        Compile({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    ASSERT_FALSE(module.empty());
    const std::set<int> used = EffectsUsed(module);
    effects.insert(used.begin(), used.end());
  }
  EXPECT_EQ(effects, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Makes a source whose tracks all differ, so that none can be stored once and shared: 65 patterns
// of 9 channels need 585 tracks. More rows for each track make the module longer without changing
// their number.
std::string ManyPatterns(int patterns, int rows_per_track) {
  std::string source = "instrument 1\norder 0\n";
  for (int p = 0; p < patterns; ++p) {
    source += "pattern " + std::to_string(p) + "\n";
    for (int row = 0; row < rows_per_track; ++row) {
      source += std::to_string(row) + " |";
      for (int k = 0; k < 9; ++k) {
        // The first row of each channel of each pattern differs from every other's.
        static constexpr const char* kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                 "F#", "G-", "G#", "A-", "A#", "B-"};
        // Numbers the channels through the whole song. The remainder by 128 becomes the effect's
        // parameter and the rest picks the note, so no two are alike: n = 584 gives E-0 with
        // parameter 72.
        const int n = p * 9 + k;
        source += row == 0
                      ? std::string(" ") + kNames[n / 128 % 12] + std::to_string(n / 128 / 12) +
                            " 01 1 " + std::to_string(n % 128) + " |"
                      : std::string(" C-4 01 |");
      }
      source += "\n";
    }
  }
  return source;
}

TEST(SongCompiler, Errors) {
  struct Row {
    std::string source;
    // The line of the fault, counted from 1, or 0 when it belongs to the song as a whole, such as
    // a missing order list.
    int line;
    std::string message;
  };
  const std::string order = "order 0\n";
  const std::string pattern = "order 0\npattern 0\n";  // lines 1 and 2
  const Row rows[] = {
      {"foo bar", 1, "'foo' is not a keyword (title, instrument, order, pattern)"},
      // Echoed words are escaped and cut short.
      {std::string(1 << 20, 'w'), 1,
       "'" + std::string(64, 'w') + "...' is not a keyword (title, instrument, order, pattern)"},
      {"\x1b[31m\xc3 x", 1,
       "'\\x1B[31m\\xC3' is not a keyword (title, instrument, order, pattern)"},
      {"\n00 | C-4 01", 2, "a row outside a pattern"},
      {"modulator attack 1", 1, "'modulator' outside an instrument"},
      {"title A\ntitle B", 2, "the title is given twice (first at line 1)"},
      {"title " + std::string(49, 'x'), 1, "the title is 49 characters long, at most 48"},
      {"title a\x01z", 1, "the title has characters outside printable ASCII"},
      {"title", 1, "title needs a text"},
      {"instrument", 1, "instrument needs a number, 1 to 26"},
      {"instrument 27", 1, "instrument number '27' is not 1 to 26"},
      {"instrument 0", 1, "instrument number '0' is not 1 to 26"},
      {"instrument 3\ninstrument 03", 2, "instrument 3 is defined twice (first at line 1)"},
      {"instrument 3 " + std::string(24, 'n'), 1,
       "the name of instrument 3 is 24 characters long, at most 23"},
      {"instrument 1\n  modulator atack 15", 2,
       "'atack' is not a field of the modulator (attack, decay, sustain, release, multiple, "
       "level, ksl, waveform, tremolo, vibrato, sustained, ksr)"},
      {"instrument 1\n  carrier attack 16", 2, "carrier attack '16' is not 0 to 15"},
      {"instrument 1\n  carrier level 64", 2, "carrier level '64' is not 0 to 63"},
      {"instrument 1\n  carrier waveform -1", 2, "carrier waveform '-1' is not 0 to 3"},
      {"instrument 1\n  carrier ksl 1 attack", 2, "carrier attack needs a value"},
      {"instrument 1\n  carrier", 2, "carrier needs fields and values"},
      {"instrument 1\n  modulator tremolo yes", 2, "modulator tremolo 'yes' is not on or off"},
      {"instrument 1\n  modulator level 3\n  modulator attack 3 level 4", 3,
       "modulator level is given twice"},
      {"instrument 1\n  feedback 8", 2, "feedback '8' is not 0 to 7"},
      {"instrument 1\n  feedback 1 feedback 2", 2, "feedback is given twice"},
      {"instrument 1\n  connection am", 2, "connection 'am' is not fm or additive"},
      {"instrument 1\n  feedback 1 connection", 2, "connection needs a value"},
      {"instrument 1\n  feedback 1 level 3", 2,
       "'level' is not a field of the instrument (feedback, connection)"},
      {"instrument 1\n  sustain 3", 2,
       "'sustain' is not a keyword (modulator, carrier, feedback, connection, or title, "
       "instrument, order, pattern)"},
      {"order", 1, "order needs pattern numbers"},
      {"order 1 255", 1, "pattern number '255' is not 0 to 254"},
      {"order" +
           [] {
             std::string s;
             for (int i = 0; i < 130; ++i) s += " 0";
             return s;
           }() +
           "\norder 0 0 0 0 0 0 0 0 0 0",
       2, "the order list has more than 138 positions"},
      {"pattern x", 1, "pattern number 'x' is not 0 to 254"},
      {"pattern", 1, "pattern needs a number, 0 to 254"},
      {"pattern 1 2", 1, "unexpected '2' after the pattern number"},
      {"pattern 1\npattern 1", 2, "pattern 1 is defined twice (first at line 1)"},
      {pattern + "note", 3,
       "'note' is not a row number or a keyword (title, instrument, order, pattern)"},
      {pattern + "64 | C-4 01", 3, "row number '64' is not 0 to 63"},
      {pattern + "1x | C-4 01", 3, "row number '1x' is not 0 to 63"},
      {pattern + "03 C-4 01", 3, "row 3 has no '|' before its first channel"},
      {pattern + "05 |\n03 |", 4, "row 3 comes after row 5; rows must increase"},
      {pattern + "05 |\n5 |", 4, "row 5 comes after row 5; rows must increase"},
      {pattern + "00 | | | | | | | | | | x", 3, "row 0 has 10 channels, at most 9"},
      {pattern + "00 | C-4", 3,
       "channel 0: expected NOTE INSTRUMENT [EFFECT PARAMETER], found 'C-4'"},
      {pattern + "00 | ... | C-4 01 4", 3,
       "channel 1: expected NOTE INSTRUMENT [EFFECT PARAMETER], found 'C-4 01 4'"},
      {pattern + "00 | | | H-4 01", 3,
       "channel 2: 'H-4' is not a note (C-4, C#4 ... B-4, octaves 0 to 7, or ---)"},
      {pattern + "00 | C-8 01", 3,
       "channel 0: 'C-8' is not a note (C-4, C#4 ... B-4, octaves 0 to 7, or ---)"},
      {pattern + "00 | E#4 01", 3,
       "channel 0: 'E#4' is not a note (C-4, C#4 ... B-4, octaves 0 to 7, or ---)"},
      {pattern + "00 | c-4 01", 3,
       "channel 0: 'c-4' is not a note (C-4, C#4 ... B-4, octaves 0 to 7, or ---)"},
      {pattern + "00 | C-4 27", 3, "channel 0: instrument '27' is not 1 to 26 or .."},
      {pattern + "00 | C-4 00", 3, "channel 0: instrument '00' is not 1 to 26 or .."},
      {pattern + "00 | C-4 .. A 015", 3, "channel 0: effect 'A' is not a digit 0 to 9 or ."},
      {pattern + "00 | C-4 .. 4 ...", 3, "channel 0: effect 4 needs a parameter, 0 to 127"},
      {pattern + "00 | C-4 .. . 015", 3, "channel 0: parameter '015' without an effect"},
      {pattern + "00 | C-4 .. 1 128", 3, "channel 0: parameter '128' is not 0 to 127"},
      {pattern + "00 | C-4 .. 1 x", 3, "channel 0: parameter 'x' is not 0 to 127"},
      {pattern + "00 | C-4 .. 3 100", 3, "channel 0: effect 3 takes two digits, not 100"},
      {pattern + "00 | --- .. 4 64", 3, "channel 0: volume 64 is above 63"},
      {pattern + "00 | --- .. 6 064", 3, "channel 0: pattern break to row 64, above 63"},
      {pattern + "00 | --- .. 9 060", 3,
       "channel 0: effect 9 with 60 does nothing (tens digit 0 to 5)"},
      {pattern + "00 | ... | --- .. 5 001", 3,
       "channel 1: position jump to order position 1, the order list has 1"},
      {pattern + "00 | ... | ... | C-4 05\n01 | C-4 06", 3,
       "channel 2: instrument 5 is not defined"},
      {"pattern 0\norder 0\norder 0 4", 3,
       "order position 2 names pattern 4, which is not defined"},
      {"", 0, "the song has no patterns"},
      {order + "; nothing else", 0, "the song has no patterns"},
      {"pattern 0", 0, "the song has no order list"},
      {ManyPatterns(65, 1), 0, "the song needs 585 different tracks, a module holds at most 576"},
      {ManyPatterns(40, 64), 0, "the module would be 71634 bytes long, at most 65535"},
  };
  for (const Row& row : rows) {
    // Cut to 200 characters because one of the sources is a megabyte long.
    SCOPED_TRACE(row.source.substr(0, 200));
    // Filled beforehand, so that a failed compile which clears the module or writes part of it is
    // noticed.
    std::vector<uint8_t> module = {1, 2, 3};
    song::SongError error;
    EXPECT_FALSE(song::CompileSong(row.source, &module, &error));
    EXPECT_EQ(error.line, row.line);
    EXPECT_EQ(error.message, row.message);
    EXPECT_EQ(module, (std::vector<uint8_t>{1, 2, 3})) << "the module is left as it was";
  }
}

TEST(SongCompiler, ErrorText) {
  EXPECT_EQ(song::FormatSongError("a/b.txt", {12, "row 3 has no '|'"}),
            "a/b.txt:12: row 3 has no '|'");
  EXPECT_EQ(song::FormatSongError("b.txt", {0, "the song has no patterns"}),
            "b.txt: the song has no patterns");
}

TEST(SongCompiler, CommentsBlanksAndLineEnds) {
  // Differs from the second source only in what must not matter: comments, CR LF line ends, a tab,
  // a closing bar and numbers with leading zeros. Were ";; level 3" not skipped as a comment, the
  // carrier's level would differ.
  const std::vector<uint8_t> a = Compile(
      "; a comment\r\n"
      "\tinstrument 1 x ; y\r\n"
      "  carrier attack 15   ;; level 3\r\n"
      "\r\n"
      "order 0\r\n"
      "pattern 0\r\n"
      "00|C#4 01 7 003|\r\n");
  const std::vector<uint8_t> b =
      Compile("instrument 1 x\ncarrier attack 15\norder 0\npattern 0\n0 | C#4 01 7 3");
  // Two failed compiles would also compare equal, both being empty, so this has to be ruled out
  // first.
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

}  // namespace
