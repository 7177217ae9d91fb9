// The module writer's bytes, the check a module passes before it plays, and modules that
// pass it playing without reading outside them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/module_writer/module_writer.h"
#include "music/module_format.h"
#include "music/module_player.h"
#include "player_rig.h"

namespace {

using music::CheckModule;
using music_test::Ev;

TEST(ModuleWriter, EncodesEventsAndPacksEmptyRowsAsRuns) {
  // The parameter has the first byte to itself. The second holds the instrument's low four bits
  // and the effect, the third the note, the octave and the instrument's fifth bit: 17 splits into
  // 1 and 1, giving 0x19 and 0xA0 + 3 * 2 + 1 = 0xA7.
  const auto bytes = music::EncodeEvent(Ev(10, 3, 17, 9, 100));
  EXPECT_EQ(bytes, (std::array<uint8_t, 3>{100, 0x19, 0xA7}));
  const music::ModuleEvent event = music::DecodeEvent(bytes.data());
  EXPECT_EQ(event.Note, 10);
  EXPECT_EQ(event.Octave, 3);
  EXPECT_EQ(event.Instrument, 17);
  EXPECT_EQ(event.Effect, 9);
  EXPECT_EQ(event.Param, 100);

  // A byte with bit 7 set is a run of empty rows, its low seven bits the count, so 0xC0 is all 64
  // rows. An event starts with its parameter, which must therefore stay below 128 to be told from
  // a run.
  EXPECT_EQ(music::PackRows({}), std::vector<uint8_t>{0xC0});
  music::TrackRows rows{};
  rows[3] = Ev(1, 0, 1);
  // Three empty rows, one event, then 60 empty rows: 3 + 1 + 60 = 64. With a second event in row
  // 63 the last run shrinks to 59, or 0xBB.
  EXPECT_EQ(music::PackRows(rows), (std::vector<uint8_t>{0x83, 0x00, 0x10, 0x10, 0xBC}));
  rows[63] = Ev(1, 0, 1);
  EXPECT_EQ(music::PackRows(rows),
            (std::vector<uint8_t>{0x83, 0x00, 0x10, 0x10, 0xBB, 0x00, 0x10, 0x10}));
}

TEST(ModuleWriter, LaysOutHeaderOrderListPatternTableAndTracks) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  writer.SetInstrument(26, music_test::kAdditiveInstrument);
  music::PatternRows rows{};
  // The first index is the channel and the second the row, so only channel 2 gets a track of its
  // own; the other eight share the empty one.
  rows[2][0] = Ev(5, 4, 26);
  writer.AddPattern(rows);  // channel 2's track is 1, the empty one 0
  writer.AddPattern(music::PatternTracks{1, 1, 1, 1, 1, 1, 1, 1, 400});
  writer.SetOrder({1, 0, 1});
  const auto module = writer.Build();
  EXPECT_TRUE(CheckModule(module.data(), module.size(), nullptr));
  EXPECT_EQ(module[0x047], music_test::kFmInstrument[0]);
  // Instrument records are 34 bytes apart, so byte 10 of instrument 26 lands at 0x3A3, directly
  // before the song length.
  EXPECT_EQ(module[0x047 + 34 * 25 + 10], music_test::kAdditiveInstrument[10]);
  EXPECT_EQ(module[0x3A4], 3);  // SongLength
  EXPECT_EQ(module[0x3A5], 1);  // LastPattern
  EXPECT_EQ(module[0x3A6], 1);
  EXPECT_EQ(module[0x3A8], 1);
  // A pattern record is nine words, one track number for each channel, so pattern 1 starts 18
  // bytes after pattern 0 and the two end at 0x454. Track 400 is named but not stored, which the
  // check accepts.
  EXPECT_EQ(music::ReadWord(module.data(), 0x430 + 2 * 2), 1);
  EXPECT_EQ(music::ReadWord(module.data(), 0x430 + 18 + 2 * 8), 400);
  EXPECT_EQ(music::ReadWord(module.data(), 0x430 + 36), 2);  // TrackCount
  EXPECT_EQ(music::ReadWord(module.data(), 0x456), 0);       // the empty track
  EXPECT_EQ(module[0x458], 0xC0);
  EXPECT_EQ(music::ReadWord(module.data(), 0x459), 1);
  // Track 1 holds a three-byte event and one run byte after its number.
  EXPECT_EQ(module.size(), 0x45Bu + 3 + 1);
}

// A small well-formed module with its parts at known positions:
//   0x430 pattern 0: tracks 7, 8 x 8; 0x442 pattern 1: tracks 8 x 8, 9 (not stored)
//   0x454 TrackCount 2
//   0x456 track 7: 0x458 an event, 0x45B run of 63
//   0x45C track 8: 0x45E run of 64; the module ends at 0x45F
std::vector<uint8_t> SmallModule() {
  // Track numbers 7 and 8 differ from their places 0 and 1 in the file, so a message that counts
  // tracks can be told from one that gives a track's number.
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const auto note = music::EncodeEvent(Ev(1, 4, 1));
  // One event and a run of 63 make the full 64 rows.
  writer.AddPackedTrack(7, {note[0], note[1], note[2], 0xBF});
  writer.AddPackedTrack(8, {0xC0});
  writer.AddPattern(music::PatternTracks{7, 8, 8, 8, 8, 8, 8, 8, 8});
  writer.AddPattern(music::PatternTracks{8, 8, 8, 8, 8, 8, 8, 8, 9});
  writer.SetOrder({0, 1});
  return writer.Build();
}

TEST(CheckModule, AcceptsWhatThePlayerCanPlayAndSaysWhatIsWrongOtherwise) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* name;
    // Edits a fresh SmallModule at the positions listed above it; a change there that moves any
    // part shifts the meaning of these cases.
    std::function<void(Bytes&)> change;
    const char* message;       // empty: accepted
    const char* warning = "";  // the one warning of an accepted module, if any
  };
  // Words are stored low byte first.
  const auto set_word = [](Bytes& m, size_t pos, uint16_t value) {
    m[pos] = static_cast<uint8_t>(value);
    m[pos + 1] = static_cast<uint8_t>(value >> 8);
  };
  const auto set_event = [](Bytes& m, size_t pos, music::SourceEvent e) {
    const auto bytes = music::EncodeEvent(e);
    std::copy(bytes.begin(), bytes.end(), m.begin() + static_cast<long>(pos));
  };
  // An accepted module has an empty message and may carry one warning; a rejected one gives the
  // exact text. Sizes in messages are decimal, so 0x42F bytes reads as 1071.
  const Case cases[] = {
      {"well-formed", [](Bytes&) {}, ""},
      {"empty", [](Bytes& m) { m.clear(); }, "module of 0 bytes ends before its pattern table"},
      {"cut before the pattern table", [](Bytes& m) { m.resize(0x42F); },
       "module of 1071 bytes ends before its pattern table"},
      {"cut inside the pattern table", [](Bytes& m) { m.resize(0x440); },
       "module of 1088 bytes ends inside its pattern table"},
      {"cut inside TrackCount", [](Bytes& m) { m.resize(0x455); },
       "module of 1109 bytes ends inside its pattern table"},
      {"larger than positions reach", [](Bytes& m) { m.resize(65536); },
       "module of 65536 bytes is larger than 65535 bytes"},
      {"65535 bytes", [](Bytes& m) { m.resize(65535); }, ""},
      {"song length 138", [](Bytes& m) { m[0x3A4] = 138; }, ""},
      // Position 138 is the byte at 0x430, the low byte of pattern 0's first track number.
      {"song length 139",
       [&](Bytes& m) {
         // The low byte of 0x100 is 0, so position 138 names pattern 0, which exists. Without this
         // change that byte is the 7 of track number 7, and the record of pattern 7 would start at
         // 0x430 + 7 * 18 = 0x4AE, past the end, as the next case shows.
         m[0x3A4] = 139;
         set_word(m, 0x430, 0x100);
       },
       "",
       "song length 139 is above 138: order positions from 138 on are the bytes after the "
       "order list"},
      {"song length 139 naming a pattern past the module", [](Bytes& m) { m[0x3A4] = 139; },
       "order position 138 names pattern 7, whose record is past the end of the module"},
      {"song length reading past the module", [](Bytes& m) { m[0x3A4] = 200; },
       "song length 200 reads order positions past the end of the module"},
      {"last pattern 255: the track count is read at the table's start",
       [&](Bytes& m) {
         // The table has one record more than the last pattern's number, and 255 + 1 wraps to 0 in
         // a byte. The words at 0x430 then serve both as the track count and as pattern 0's first
         // track numbers.
         m[0x3A5] = 255;
         m[0x3A6] = 0;
         set_word(m, 0x430, 1);  // TrackCount 1: the track from 0x432 on
         set_word(m, 0x432, 3);  // its number
         m[0x434] = 0xC0;        // 64 empty rows
       },
       "",
       "last pattern 255 leaves the pattern table with no records: the track count is read "
       "from its start"},
      {"order names a pattern above the last, inside the module",
       [](Bytes& m) {
         // Pattern 2's record would start at 0x430 + 2 * 18 = 0x454, where the track count lies.
         // Its 18 bytes end at 0x466, so the module is made just long enough to hold them; the
         // next case leaves it shorter and is rejected.
         m[0x3A7] = 2;
         m.resize(0x466);
       },
       "",
       "order position 1 names pattern 2, above the last pattern 1: its tracks are read from "
       "the bytes after the pattern table"},
      {"order names a pattern whose record is past the module", [](Bytes& m) { m[0x3A7] = 2; },
       "order position 1 names pattern 2, whose record is past the end of the module"},
      {"song length 0 still plays position 0",
       [](Bytes& m) {
         // Position 0 is checked even for an empty song, because the player starts there whatever
         // the length says.
         m[0x3A4] = 0;
         m[0x3A6] = 5;
       },
       "order position 0 names pattern 5, whose record is past the end of the module"},
      {"order positions beyond the song length are not played", [](Bytes& m) { m[0x3A8] = 200; },
       ""},
      {"no tracks", [&](Bytes& m) { set_word(m, 0x454, 0); }, "",
       "module stores no tracks: every channel plays empty rows"},
      {"more tracks than stored", [&](Bytes& m) { set_word(m, 0x454, 3); },
       "track 2 of 3 starts past the end of the module"},
      {"track number 575", [&](Bytes& m) { set_word(m, 0x456, 575); }, ""},
      {"track number 576", [&](Bytes& m) { set_word(m, 0x456, 576); },
       "track 0 has number 576, above 575"},
      {"rows cut short", [](Bytes& m) { m.resize(0x45E); },
       "track number 8 ends past the end of the module"},
      {"event cut short",
       [&](Bytes& m) {
         // Cuts off the third byte of the event at 0x458. The count drops to 1 so that the missing
         // second track is not what gets reported.
         m.resize(0x45A);
         set_word(m, 0x454, 1);
       },
       "track number 7 ends past the end of the module"},
      {"run byte 0x80, the track going on after it",
       [](Bytes& m) {
         // The run of 63 moves one byte on, so the track still has 64 rows after the empty run.
         // Track 8 moves with it and is still found, as each track is read from where the one
         // before it ends.
         m[0x45B] = 0x80;
         m.insert(m.begin() + 0x45C, 0xBF);
       },
       "",
       "track number 7 has the empty run byte 0x80 at position 0x045B: the channel plays no "
       "event for the rest of the pattern"},
      {"a last run past row 64", [](Bytes& m) { m[0x45B] = 0xFF; }, ""},
      {"instrument 26", [&](Bytes& m) { set_event(m, 0x458, Ev(1, 0, 26)); }, ""},
      {"instrument 27", [&](Bytes& m) { set_event(m, 0x458, Ev(1, 0, 27)); }, "",
       "track number 7 names instrument 27 at position 0x0458: played without note and "
       "instrument"},
      {"instrument 31", [&](Bytes& m) { set_event(m, 0x458, Ev(0, 0, 31)); }, "",
       "track number 7 names instrument 31 at position 0x0458: played without note and "
       "instrument"},
      {"note 12", [&](Bytes& m) { set_event(m, 0x458, Ev(12, 7, 1)); }, ""},
      {"note 13", [&](Bytes& m) { set_event(m, 0x458, Ev(13, 0, 1)); }, "",
       "track number 7 has note 13 at position 0x0458: played without note and instrument"},
      {"note 15", [&](Bytes& m) { set_event(m, 0x458, Ev(15, 7, 0)); }, "",
       "track number 7 has note 15 at position 0x0458: played without note and instrument"},
      {"a pattern naming a track that is not stored", [&](Bytes& m) { set_word(m, 0x430, 99); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes module = SmallModule();
    c.change(module);
    // In a block of exactly its size, so that a read past the end would be caught.
    const auto copy = std::make_unique<uint8_t[]>(module.size());
    std::copy(module.begin(), module.end(), copy.get());
    // A marker text: an accepted module must leave the message as it was, while a rejected one
    // replaces it.
    std::string message = "unchanged";
    std::vector<std::string> warnings;
    // An empty module is passed as a null pointer with size 0, which the check must reject before
    // reading a byte.
    const bool ok =
        CheckModule(module.empty() ? nullptr : copy.get(), module.size(), &message, &warnings);
    if (c.message[0] == '\0') {
      EXPECT_TRUE(ok) << message;
      EXPECT_EQ(message, "unchanged");
      // The whole list is compared, so an unexpected extra warning fails the case as well.
      EXPECT_EQ(warnings, c.warning[0] == '\0' ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.warning});
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(message, c.message);
    }
  }
}

TEST(CheckModule, RejectsEveryCutOfAModuleWithoutReadingPastIt) {
  const auto module = SmallModule();
  // The run byte of track 8 is the last byte of the module, so even the cut that drops just one
  // byte leaves a track without its rows.
  for (size_t size = 0; size < module.size(); ++size) {
    SCOPED_TRACE(size);
    const auto copy = std::make_unique<uint8_t[]>(size + 1);
    std::copy(module.begin(), module.begin() + static_cast<long>(size), copy.get());
    EXPECT_FALSE(CheckModule(copy.get(), size, nullptr));
  }
}

// Random well-formed modules: any effect and parameter, runs, patterns naming tracks that
// are not stored, jumps anywhere. Played for a while, none reads outside its block (the
// address sanitizer watches), none leaves the song's bounds, and no tick writes more
// registers than the bound allows.
TEST(CheckModule, AcceptedModulesPlayWithinTheirBounds) {
  // The fixed seed makes a failing round repeatable with the same build; the trace gives the
  // round's number.
  std::mt19937 random(20240611);
  // Gives 0 to n - 1, so below(13) covers no note and notes 1 to 12.
  const auto below = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    music::ModuleWriter writer;
    for (int i = 1; i <= 26; ++i) {
      music::InstrumentBytes data;
      // Instrument bytes may take any value, since the check sets no limits on them.
      for (auto& byte : data) byte = static_cast<uint8_t>(below(256));
      writer.SetInstrument(i, data);
    }
    const int patterns = 1 + below(4);
    for (int p = 0; p < patterns; ++p) {
      music::PatternRows rows{};
      for (auto& track : rows) {
        for (auto& row : track) {
          // About one row in three gets an event; the others stay empty and become runs. The
          // ranges below stay inside what the event format holds: octaves to 7, effects to 15,
          // parameters to 127.
          if (below(3) != 0) continue;
          row = Ev(static_cast<uint8_t>(below(13)), static_cast<uint8_t>(below(8)),
                   static_cast<uint8_t>(below(27)), static_cast<uint8_t>(below(16)),
                   static_cast<uint8_t>(below(128)));
          // Keep the tempo near the start rate, so that a round plays many rows.
          if (row->Effect == 7 && (row->Param == 0 || row->Param >= 32)) row->Param = 100;
        }
      }
      writer.AddPattern(rows);
    }
    music::PatternTracks missing{};
    // Half the entries are the highest track number a module may store, the rest any word at all.
    // A number drawn here may also match a stored track, which is just as valid.
    for (auto& track : missing) track = static_cast<uint16_t>(below(2) ? 575 : below(65536));
    writer.AddPattern(missing);
    std::vector<uint8_t> order(static_cast<size_t>(1 + below(12)));
    // The pattern of missing tracks was added last and has the number patterns, so the bound is
    // one higher to let the order list reach it.
    for (auto& p : order) p = static_cast<uint8_t>(below(patterns + 1));
    writer.SetOrder(order);
    // May be 0 or shorter than the order list, so unplayed positions and the empty song are
    // covered too.
    writer.SetSongLength(static_cast<uint8_t>(below(static_cast<int>(order.size()) + 1)));
    const auto module = writer.Build();
    std::string message;
    ASSERT_TRUE(CheckModule(module.data(), module.size(), &message)) << message;

    music_test::PlayerRig rig;
    rig.Start(module);
    // Read back from the built bytes, so the bound below uses the value the player sees.
    const uint8_t song_length = module[music::kSongLengthOffset];
    for (int tick = 1; tick <= 1500; ++tick) {
      // Ticks run one at a time so that each bound is checked after every single step, not just at
      // the end.
      rig.RunTicks(1);
      ASSERT_LT(rig.work.Row, 64);
      // With song length 0 position 0 is still played, hence the lower limit of 1.
      ASSERT_LT(rig.work.OrderPos, std::max<int>(song_length, 1));
      ASSERT_LE(rig.TickWrites(rig.TickCount()).size(),
                static_cast<size_t>(music::kMaxRegisterWritesPerTick));
      // Effect 4 keeps its parameter (up to 127); the volume effects stay within 0..63.
      for (const auto& ch : rig.work.Channels) ASSERT_LE(ch.Volume, 127);
    }
  }
}

}  // namespace
