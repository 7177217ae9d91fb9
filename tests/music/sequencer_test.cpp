// The sequencer driven by the emulated timer in virtual time: start and stop, the row and
// effect steps, run bytes, jumps and re-positioning, the order list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/module_writer/module_writer.h"
#include "music/module_format.h"
#include "music/module_player.h"
#include "player_rig.h"

namespace {

using music::ModulePlayer;
using music::OplDriver;
using music_test::Ev;
using music_test::OfChannel;
using music_test::Pattern;
using music_test::PlayerRig;
using music_test::RegWrite;
using music_test::Rows;

using music_test::kSpeed;
using music_test::RowTick;

TEST(ModulePlayerStart, TakesOverTheTimerAndStopGivesItBack) {
  PlayerRig rig;
  const auto bios_handler = platform::GetInterruptVector(platform::kTimerVector);
  std::memset(&rig.work, 0xAA, sizeof rig.work);
  rig.Start(music_test::BuildModule({Pattern({Rows({{0, Ev(1, 4, 1)}})})}));

  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), &ModulePlayer::TimerHandler);
  EXPECT_EQ(rig.player.SavedTimerVector, bios_handler);
  ASSERT_EQ(rig.PitWrites().size(), 2u);
  EXPECT_EQ(rig.PitWrites()[0].value, 0x37);
  EXPECT_EQ(rig.PitWrites()[1].value, 0x5D);
  EXPECT_FALSE(rig.PitWrites()[0].interrupts_enabled);
  EXPECT_FALSE(rig.PitWrites()[1].interrupts_enabled);
  EXPECT_FALSE(rig.ControlWordWritten());
  EXPECT_TRUE(platform::InterruptsEnabled());
  EXPECT_EQ(rig.player.Opl.ChipPresent, 1);

  // A fresh work area: zeroes but for the track index and the start speed.
  EXPECT_EQ(rig.work.Speed, 6);
  EXPECT_EQ(rig.work.TickCounter, 6);
  EXPECT_EQ(rig.work.OrderPos, 0);
  EXPECT_EQ(rig.work.Row, 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&rig.work);
  for (size_t i = sizeof rig.work.TrackStart; i < sizeof rig.work; ++i) {
    if (&bytes[i] == &rig.work.TickCounter || &bytes[i] == &rig.work.Speed) continue;
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  }

  rig.RunTicks(1);  // the interval in progress ends with the BIOS's count
  EXPECT_EQ(rig.Machine().Probe().PitReload(), 0x5D37u);
  const uint32_t bios_ticks_playing = rig.Machine().Probe().BiosTickCount();
  rig.RunTicks(5);
  EXPECT_EQ(rig.Machine().Probe().BiosTickCount(), bios_ticks_playing)
      << "the BIOS handler is not chained";
  rig.Stop();
  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), bios_handler);
  ASSERT_EQ(rig.PitWrites().size(), 4u);
  EXPECT_EQ(rig.PitWrites()[2].value, 0xFF);
  EXPECT_EQ(rig.PitWrites()[3].value, 0xFF);
  EXPECT_FALSE(rig.PitWrites()[2].interrupts_enabled);
  EXPECT_FALSE(rig.PitWrites()[3].interrupts_enabled);
  EXPECT_TRUE(platform::InterruptsEnabled());
  // The reset after the hand-back silences every voice: key-off of all nine channels.
  const auto writes = rig.WritesSinceStart();
  ASSERT_GE(writes.size(), 256u);
  const std::vector<RegWrite> tail(writes.end() - 256, writes.end());
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(tail[0xB0 + k - 1], (RegWrite{static_cast<uint8_t>(0xB0 + k), 0})) << k;
  }
  EXPECT_EQ(tail.back(), (RegWrite{0x01, 0x20}));
  // The BIOS counts ticks again.
  const uint32_t ticks = rig.Machine().Probe().BiosTickCount();
  platform::Delay(200);
  EXPECT_GT(rig.Machine().Probe().BiosTickCount(), ticks);
  EXPECT_EQ(rig.Machine().Probe().PitReload(), 0xFFFFu);
}

TEST(ModulePlayerStart, IndexesEveryStoredTrackByNumber) {
  music::ModuleWriter writer;
  const auto note = music::EncodeEvent(Ev(1, 1, 1));
  // Track 5: one event, then a run of 127 rows that carries the count past 64.
  writer.AddPackedTrack(5, {note[0], note[1], note[2], 0xFF});
  writer.AddPackedTrack(575, {0xC0});
  writer.AddPackedTrack(300, {0xA0, 0xA0});  // 32 + 32 rows
  writer.AddPattern(music::PatternTracks{5, 575, 300, 5, 5, 5, 5, 5, 5});
  writer.SetOrder({0});
  PlayerRig rig;
  rig.Start(writer.Build());
  const uint16_t first = music::kPatternTableOffset + 18 + 2 + 2;
  for (int number = 0; number < music::kTrackNumberLimit; ++number) {
    SCOPED_TRACE(number);
    const uint16_t expected = number == 5     ? first
                              : number == 575 ? first + 4 + 2
                              : number == 300 ? first + 4 + 2 + 1 + 2
                                              : 0;
    EXPECT_EQ(rig.work.TrackStart[number], expected);
  }
}

TEST(Sequencer, FirstRowStepIsTheSixthTickAndRowsLastSixTicks) {
  music::PatternRows all{};
  for (auto& channel : all) channel = Rows({{0, Ev(10, 4, 1)}, {1, Ev(3, 2, 2)}});
  PlayerRig rig;
  rig.Start(music_test::BuildModule({all}));
  rig.RunTicks(13);
  for (size_t tick = 1; tick <= 13; ++tick) {
    SCOPED_TRACE(tick);
    const size_t expected = tick == 6 || tick == 12 ? 9 * music::kPlayNoteWrites : 0;
    EXPECT_EQ(rig.TickWrites(tick).size(), expected);
  }
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(6), 8), OplDriver::NoteToPitch(10, 4));
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(12), 0), OplDriver::NoteToPitch(3, 2));
  // Idle ticks come at 1193182 / 0x5D37 Hz.
  for (size_t tick = 1; tick <= 4; ++tick) {
    EXPECT_NEAR(static_cast<double>(rig.TickEndNs(tick + 1) - rig.TickEndNs(tick)),
                23863e9 / 1193182, 2.0);
  }
}

TEST(Sequencer, RunBytesKeepAChannelIdleForTheirRows) {
  for (int run : {1, 3, 15, 63}) {
    SCOPED_TRACE(testing::Message() << "run of " << run);
    music::ModuleWriter writer;
    writer.SetInstrument(1, music_test::kFmInstrument);
    const auto note = music::EncodeEvent(Ev(5, 3, 1));
    std::vector<uint8_t> packed = {static_cast<uint8_t>(0x80 | run), note[0], note[1], note[2]};
    if (run + 1 < 64) packed.push_back(static_cast<uint8_t>(0x80 | (63 - run)));
    writer.AddPackedTrack(0, packed);
    writer.AddPattern(music::PatternTracks{0, 0, 0, 0, 0, 0, 0, 0, 0});
    writer.SetOrder({0});
    PlayerRig rig;
    rig.Start(writer.Build());
    for (int row = 0; row < run; ++row) {
      rig.RunTicks(kSpeed);
      EXPECT_TRUE(rig.TickWrites(RowTick(row)).empty()) << "row " << row;
      EXPECT_EQ(rig.work.RunState[0], 0x80 | (run - 1 - row)) << "row " << row;
    }
    rig.RunTicks(kSpeed);
    EXPECT_EQ(rig.TickWrites(RowTick(run)).size(), 9u * music::kPlayNoteWrites) << "row " << run;
    EXPECT_EQ(rig.work.RunState[0], 0);
  }
}

TEST(Sequencer, JumpToARowRepositionsEveryChannelThere) {
  // Order position 0 breaks to row 10 of position 1. There channel 0 starts with 15 empty
  // rows; channel 2 has events in rows 9 and 10 and channel 4 a run across row 10.
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const uint8_t first = writer.AddPattern(Pattern({Rows({{0, Ev(1, 1, 1, 6, 10)}})}));
  const uint8_t second = writer.AddPattern(Pattern({
      Rows({{15, Ev(12, 5, 1)}}),
      {},
      Rows({{9, Ev(1, 3, 1)}, {10, Ev(2, 3, 1)}, {11, Ev(3, 3, 1)}}),
      {},
      Rows({{2, Ev(4, 3, 1)}, {13, Ev(5, 3, 1)}}),
  }));
  writer.SetOrder({first, second});
  PlayerRig rig;
  rig.Start(writer.Build());
  rig.RunTicks(kSpeed);
  EXPECT_EQ(rig.work.OrderPos, 1);
  EXPECT_EQ(rig.work.Row, 10);
  EXPECT_EQ(rig.work.RunState[0], 0x80 | 5);  // rows 10..14 of the 15-row run
  EXPECT_EQ(rig.work.RunState[2], 0x80);      // an event is next
  EXPECT_EQ(rig.work.RunState[4], 0x80 | 3);  // rows 10..12 of the run after row 2

  std::vector<int> channel0_rows, channel2_pitches, channel4_rows;
  for (int row = 10; row <= 15; ++row) {
    rig.RunTicks(kSpeed);
    const auto writes = rig.TickWrites(rig.TickCount());
    if (!OfChannel(writes, 0).empty()) channel0_rows.push_back(row);
    if (!OfChannel(writes, 4).empty()) channel4_rows.push_back(row);
    const int pitch = PlayerRig::LastPitch(OfChannel(writes, 2), 2);
    if (pitch >= 0) channel2_pitches.push_back(pitch);
  }
  EXPECT_EQ(channel0_rows, std::vector<int>{15});
  EXPECT_EQ(channel4_rows, std::vector<int>{13});
  EXPECT_EQ(channel2_pitches,
            (std::vector<int>{OplDriver::NoteToPitch(2, 3), OplDriver::NoteToPitch(3, 3)}));
}

TEST(Sequencer, JumpsMoveThePositionOnceTheRowIsDone) {
  struct Jump {
    int channel;
    uint8_t effect;
    uint8_t param;
  };
  struct Case {
    const char* name;
    std::vector<Jump> jumps;  // all in row 0 of order position 0
    uint8_t song_length;
    int order_pos;
    int row;
  };
  const Case cases[] = {
      {"pattern break to row 70 AND 63 of the next position", {{0, 6, 70}}, 3, 1, 6},
      {"pattern break in the last order position restarts the song", {{0, 6, 20}}, 1, 0, 0},
      {"position jump", {{0, 5, 2}}, 3, 2, 0},
      {"position jump at the song length restarts", {{0, 5, 3}}, 3, 0, 0},
      {"position jump far beyond restarts", {{0, 5, 127}}, 3, 0, 0},
      {"two jumps: the higher channel wins", {{2, 5, 2}, {6, 5, 1}}, 3, 1, 0},
      {"break, then a jump on a higher channel", {{3, 6, 7}, {5, 5, 2}}, 3, 2, 0},
      {"jump, then a break on a higher channel", {{3, 5, 2}, {5, 6, 7}}, 3, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    music::PatternRows first{};
    for (const Jump& j : c.jumps) first[j.channel] = Rows({{0, Ev(0, 0, 0, j.effect, j.param)}});
    PlayerRig rig;
    rig.Start(music_test::BuildModule({first, {}, {}}, {0, 1, 2}, c.song_length));
    rig.RunTicks(kSpeed);
    EXPECT_EQ(rig.work.OrderPos, c.order_pos);
    EXPECT_EQ(rig.work.Row, c.row);
  }
}

TEST(Sequencer, TickHandlersStopAfterAJumpToARowButGoOnAfterAJumpToRowZero) {
  struct Case {
    const char* name;
    uint8_t effect;
    uint8_t param;
    bool slides_on;
  };
  const Case cases[] = {
      {"pattern break to row 5", 6, 5, false},
      {"position jump (row 0)", 5, 1, true},
      {"pattern break to row 0", 6, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Channel 0 slides up from its note; channel 1 requests the jump in the same row.
    PlayerRig rig;
    rig.Start(music_test::BuildModule(
        {Pattern({Rows({{0, Ev(1, 2, 1, 1, 4)}}), Rows({{0, Ev(0, 0, 0, c.effect, c.param)}})}),
         {}},
        {0, 1}));
    rig.RunTicks(2 * kSpeed - 1);
    for (size_t tick = RowTick(0) + 1; tick < RowTick(1); ++tick) {
      const int pitch = PlayerRig::LastPitch(rig.TickWrites(tick), 0);
      if (c.slides_on) {
        EXPECT_EQ(pitch, OplDriver::NoteToPitch(1, 2) + 4 * static_cast<int>(tick - 5)) << tick;
      } else {
        EXPECT_EQ(pitch, -1) << tick;
      }
    }
  }
}

TEST(Sequencer, OrderPositionsRepeatAfterSongLength) {
  struct Case {
    const char* name;
    std::vector<uint8_t> order;
    uint8_t song_length;
    std::vector<int> patterns_played;  // by the note each pattern plays, pattern p: note p + 1
  };
  const Case cases[] = {
      {"song length 3", {0, 1, 2, 3}, 3, {0, 1, 2, 0, 1, 2, 0}},
      {"song length 0 repeats position 0", {1, 0}, 0, {1, 1, 1}},
      {"song length 1", {2, 0}, 1, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<music::PatternRows> patterns(4);
    for (int p = 0; p < 4; ++p) {
      // Speed 1 from row 0 on, so that a pattern lasts 64 ticks.
      patterns[p] = Pattern({Rows({{0, Ev(static_cast<uint8_t>(p + 1), 4, 1, 7, 1)}})});
    }
    PlayerRig rig;
    rig.Start(music_test::BuildModule({patterns[0], patterns[1], patterns[2], patterns[3]}, c.order,
                                      c.song_length));
    std::vector<int> played;
    const auto count = static_cast<int>(c.patterns_played.size());
    rig.RunTicks(kSpeed + 64 * (count - 1));
    for (int i = 0; i < count; ++i) {
      const int pitch =
          PlayerRig::LastPitch(rig.TickWrites(RowTick(0) + size_t{64} * static_cast<size_t>(i)), 0);
      for (int p = 0; p < 4; ++p) {
        if (pitch == OplDriver::NoteToPitch(static_cast<uint8_t>(p + 1), 4)) played.push_back(p);
      }
    }
    EXPECT_EQ(played, c.patterns_played);
  }
}

TEST(Sequencer, PatternNamingATrackThatIsNotStoredPlaysEmptyRows) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const uint16_t notes = writer.AddTrack(Rows({{0, Ev(1, 4, 1)}, {12, Ev(2, 4, 1)}}));
  // Channel 3 names track 400, channel 5 a number beyond the index; neither is stored.
  writer.AddPattern(
      music::PatternTracks{notes, notes, notes, 400, notes, 0xFFFF, notes, notes, notes});
  writer.SetOrder({0});
  PlayerRig rig;
  rig.Start(writer.Build());
  rig.RunTicks(kSpeed * 64 + 2 * kSpeed);  // a whole pattern and two rows of the next
  const auto writes = rig.WritesSinceStart();
  EXPECT_TRUE(OfChannel(writes, 3).empty());
  EXPECT_TRUE(OfChannel(writes, 5).empty());
  EXPECT_EQ(OfChannel(writes, 0).size(), 3u * music::kPlayNoteWrites);
  EXPECT_EQ(rig.work.RunState[3] & 0x80, 0x80);
  EXPECT_EQ(rig.work.RunState[5] & 0x80, 0x80);
}

TEST(Sequencer, JumpIntoAPatternWithMissingTracksKeepsThemEmpty) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const uint16_t breaks = writer.AddTrack(Rows({{0, Ev(1, 4, 1, 6, 20)}}));
  const uint16_t empty = writer.AddTrack({});
  writer.AddPattern(
      music::PatternTracks{breaks, empty, empty, empty, empty, empty, empty, empty, empty});
  writer.AddPattern(music::PatternTracks{500, 501, 502, 503, 504, 505, 506, 507, 508});
  writer.SetOrder({0, 1});
  PlayerRig rig;
  rig.Start(writer.Build());
  rig.RunTicks(kSpeed);
  EXPECT_EQ(rig.work.Row, 20);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(rig.work.RunState[k], 0x80 | 44) << k;
  const size_t before = rig.WritesSinceStart().size();
  rig.RunTicks(kSpeed * 44);
  EXPECT_EQ(rig.WritesSinceStart().size(), before);
  EXPECT_EQ(rig.work.OrderPos, 0);
  EXPECT_EQ(rig.work.Row, 0);
}

TEST(Sequencer, EventsSetTheChannelAsTheirFieldsSay) {
  PlayerRig rig;
  rig.Start(music_test::BuildModule({Pattern({Rows({
      {0, Ev(1, 2, 1, 1, 4)},   // note, instrument 1, slide up 4
      {1, Ev(5, 2, 0)},         // note without instrument
      {2, Ev(0, 0, 0, 1, 3)},   // slide up 3 from the new note
      {3, Ev(0, 0, 0, 4, 10)},  // volume 10
      {4, Ev(0, 0, 2)},         // instrument without note
      {5, Ev(0, 0, 0, 0, 0)},   // parameter 0 keeps PortaSpeed
  })})}));
  const auto& ch = rig.work.Channels[0];

  rig.RunTicks(RowTick(0) + 5);
  EXPECT_EQ(static_cast<int>(ch.PitchOffset), 6 * 4);
  EXPECT_EQ(ch.PortaSpeed, 4);

  rig.RunTicks(1);  // row 1: no instrument, so nothing plays, but the note is taken
  EXPECT_TRUE(rig.TickWrites(RowTick(1)).empty());
  EXPECT_EQ(ch.Note, 5);
  EXPECT_EQ(ch.Octave, 2);
  EXPECT_EQ(static_cast<int>(ch.PitchOffset), 0);
  EXPECT_EQ(ch.Instrument, 1);

  rig.RunTicks(kSpeed);  // row 2: the slide starts from the new note
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(RowTick(2)), 0), OplDriver::NoteToPitch(5, 2) + 3);
  EXPECT_EQ(ch.PortaSpeed, 3);

  rig.RunTicks(kSpeed);  // row 3
  EXPECT_EQ(ch.Volume, 10);
  EXPECT_EQ(ch.PortaSpeed, 10);

  rig.RunTicks(kSpeed);  // row 4: instrument 2, volume 63, applied at once
  EXPECT_EQ(ch.Instrument, 2);
  EXPECT_EQ(ch.Volume, 63);
  // Additive: both operators at their base levels (still the ones instrument 1 set),
  // with instrument 2's key-scale bits.
  EXPECT_EQ(rig.TickWrites(RowTick(4)),
            (std::vector<RegWrite>{{0x43, 0xC0 | 0x05}, {0x40, 0x00 | 0x10}}));

  rig.RunTicks(kSpeed);  // row 5
  EXPECT_EQ(ch.PortaSpeed, 10);
  EXPECT_EQ(ch.Effect, 0);
  EXPECT_EQ(ch.Param, 0);
}

TEST(Sequencer, WithoutAChipTheSongNeverMoves) {
  PlayerRig rig(machine::MachineConfig{.adlib = false});
  rig.Start(music_test::BuildModule({Pattern({Rows({{0, Ev(1, 4, 1, 7, 100)}})})}));
  EXPECT_EQ(rig.player.Opl.ChipPresent, 0);
  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), &ModulePlayer::TimerHandler);
  rig.RunTicks(20);
  EXPECT_EQ(rig.work.TickCounter, 6);
  EXPECT_EQ(rig.work.Row, 0);
  EXPECT_EQ(rig.work.Channels[0].Note, 0);
  EXPECT_EQ(rig.Machine().Probe().PitReload(), 0x5D37u) << "the tempo effect never ran";
  EXPECT_EQ(rig.PitWrites().size(), 2u);
}

TEST(Sequencer, ANewStartPlaysFromTheBeginningAtTheStartTempo) {
  // Row 0 sets tempo 100 and speed 3; row 1 switches the tremolo depth on.
  const auto module = music_test::BuildModule({Pattern({
      Rows({{0, Ev(1, 4, 1, 7, 100)}, {1, Ev(2, 4, 1, 9, 5)}}),
      Rows({{0, Ev(1, 4, 1, 7, 3)}}),
  })});
  PlayerRig rig;
  rig.Start(module);
  rig.RunTicks(kSpeed + 3);
  EXPECT_EQ(rig.Machine().Probe().PitReload(), 1193180u / 100);
  rig.RunTicks(1);
  EXPECT_EQ(rig.work.Speed, 3);
  EXPECT_EQ(rig.work.Row, 2);
  EXPECT_EQ(rig.player.DepthBits, 0x80);
  rig.Stop();
  rig.Start(module);
  EXPECT_EQ(rig.PitWrites().back().value, 0x5D);
  EXPECT_EQ(rig.work.Speed, 6);
  EXPECT_EQ(rig.work.TickCounter, 6);
  EXPECT_EQ(rig.work.OrderPos, 0);
  EXPECT_EQ(rig.work.Row, 0);
  EXPECT_EQ(rig.work.Channels[0].Note, 0);
  EXPECT_EQ(rig.player.DepthBits, 0x80) << "the depth shadow is kept from song to song";
}

TEST(Sequencer, NoTickWritesMoreThanItsBound) {
  // Every channel starts a note with a slide in every row, at speed 1; in row 5 channel 8
  // breaks to row 63 of the next position, so that row step also re-positions.
  music::PatternRows busy{};
  for (int k = 0; k < 9; ++k) {
    for (int row = 0; row < 64; ++row) {
      busy[k][row] = Ev(static_cast<uint8_t>(1 + row % 12), 3, 2, row == 0 && k == 0 ? 7 : 1,
                        row == 0 && k == 0 ? 1 : 9);
    }
  }
  busy[8][5] = Ev(1, 3, 2, 6, 63);
  PlayerRig rig;
  rig.Start(music_test::BuildModule({busy, busy}));
  rig.RunTicks(200);
  size_t most = 0;
  for (size_t tick = 1; tick <= 200; ++tick) most = std::max(most, rig.TickWrites(tick).size());
  EXPECT_LE(most, static_cast<size_t>(music::kMaxRegisterWritesPerTick));
  EXPECT_EQ(most, static_cast<size_t>(music::kMaxRegisterWritesPerTick)) << "the bound is reached";
}

}  // namespace

namespace {

const music::PatternTracks& TracksOn(uint16_t channel0, uint16_t rest) {
  static music::PatternTracks tracks;
  tracks.fill(rest);
  tracks[0] = channel0;
  return tracks;
}

// Order positions from 138 on are the bytes after the order list: the pattern table's.
TEST(Sequencer, ASongLengthAbove138ReadsOnIntoThePatternTable) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const uint16_t jump = writer.AddTrack(Rows({{0, Ev(2, 4, 1, 5, 127)}}));  // D, to 127
  const uint16_t next = writer.AddTrack(Rows({{0, Ev(1, 4, 1, 6, 0)}}));    // C, break
  const uint16_t empty = writer.AddTrack({});
  writer.AddPattern(TracksOn(jump, empty));  // pattern 0
  writer.AddPattern(TracksOn(next, empty));  // pattern 1
  std::vector<uint8_t> order(138, 1);
  order[0] = 0;
  writer.SetOrder(order);
  writer.SetSongLength(140);
  const std::vector<uint8_t> module = writer.Build();
  // Position 138: the low byte of pattern 0's first track number, 0.
  ASSERT_EQ(music::ReadWord(module.data(), 0x430), jump);
  ASSERT_EQ(jump, 0);

  PlayerRig rig;
  rig.Start(module);
  // A row step every 6 ticks: position 0 jumps to 127, positions 127 to 138 break on.
  const int c4 = OplDriver::NoteToPitch(1, 4), d4 = OplDriver::NoteToPitch(2, 4);
  rig.RunTicks(78);
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(72), 0), c4) << "position 137";
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(78), 0), d4) << "position 138: pattern 0";
  EXPECT_EQ(rig.work.OrderPos, 127) << "its jump";
}

// A pattern above LastPattern takes its record from the bytes after the pattern table:
// TrackCount, then the first track's number.
TEST(Sequencer, APatternAboveTheLastReadsItsRecordFromTheBytesThatFollow) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const uint16_t notes = writer.AddTrack(Rows({{0, Ev(1, 4, 1, 7, 1)}}));  // C, speed 1
  const uint16_t empty = writer.AddTrack({});
  writer.AddTrack(Rows({{0, Ev(1, 0, 0)}, {1, Ev(1, 0, 0)}, {2, Ev(1, 0, 0)}}));  // length
  writer.AddPattern(TracksOn(notes, empty));
  writer.SetOrder({0, 1});
  const std::vector<uint8_t> module = writer.Build();
  ASSERT_EQ(module[music::kLastPatternOffset], 0);
  ASSERT_EQ(music::ReadWord(module.data(), 0x442), 3) << "TrackCount: channel 0's track";
  ASSERT_EQ(music::ReadWord(module.data(), 0x444), notes) << "channel 1's track";

  PlayerRig rig;
  rig.Start(module);
  rig.RunTicks(kSpeed + 64);  // pattern 0 at speed 1, then row 0 of position 1
  EXPECT_EQ(rig.work.OrderPos, 1);
  const auto writes = rig.TickWrites(kSpeed + 64);
  EXPECT_EQ(PlayerRig::LastPitch(writes, 1), OplDriver::NoteToPitch(1, 4));
  EXPECT_TRUE(OfChannel(writes, 0).empty()) << "track 2 is not stored";
}

// An event whose note is above 12 or whose instrument is above 26 starts no note and
// leaves the channel's note and instrument; its effect applies.
TEST(Sequencer, AnEventOutsideTheNoteOrInstrumentTablesPlaysOnlyItsEffect) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const auto c = music::EncodeEvent(Ev(1, 4, 1));
  const auto volume = music::EncodeEvent(Ev(13, 5, 1, 4, 20));  // note 13, volume 20
  const auto slide = music::EncodeEvent(Ev(5, 5, 27, 1, 3));    // instrument 27, slide up 3
  writer.AddPackedTrack(
      0, {c[0], c[1], c[2], volume[0], volume[1], volume[2], slide[0], slide[1], slide[2], 0xBD});
  writer.AddPackedTrack(1, {0xC0});
  writer.AddPattern(TracksOn(0, 1));
  writer.SetOrder({0});
  std::vector<std::string> warnings;
  const std::vector<uint8_t> module = writer.Build();
  ASSERT_TRUE(music::CheckModule(module.data(), module.size(), nullptr, &warnings));
  EXPECT_EQ(warnings.size(), 2u);

  PlayerRig rig;
  rig.Start(module);
  const auto& ch = rig.work.Channels[0];
  rig.RunTicks(static_cast<int>(RowTick(1)));
  EXPECT_EQ(ch.Volume, 20);
  EXPECT_EQ(ch.Note, 1);
  EXPECT_EQ(ch.Octave, 4);
  rig.RunTicks(kSpeed * 2 - 1);  // to the end of row 2
  EXPECT_EQ(ch.Instrument, 1);
  EXPECT_EQ(ch.Effect, 1);
  EXPECT_EQ(static_cast<int>(ch.PitchOffset), 6 * 3) << "the slide from C of octave 4";
  for (size_t tick = RowTick(1); tick < RowTick(3); ++tick) {
    SCOPED_TRACE(tick);
    // Only a note loads its instrument: operator register 0x20 is written by nothing else.
    EXPECT_TRUE(PlayerRig::ValuesTo(rig.TickWrites(tick), 0x20).empty());
  }
}

// Both sides of each boundary of the tables: instrument 26 and note 12 play, instrument 27
// and note 13 play no note (the check warns of the same two).
TEST(Sequencer, TheLastInstrumentAndNotePlayAndTheNextOnesDoNot) {
  struct Case {
    const char* name;
    music::SourceEvent event;
    bool plays;
  } cases[] = {
      {"instrument 26", Ev(1, 4, 26), true},
      {"instrument 27", Ev(1, 4, 27), false},
      {"note 12", Ev(12, 4, 26), true},
      {"note 13", Ev(13, 4, 26), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    music::ModuleWriter writer;
    writer.SetInstrument(26, music_test::kAdditiveInstrument);
    writer.AddPattern(Pattern({Rows({{0, c.event}})}));
    writer.SetOrder({0});
    const std::vector<uint8_t> module = writer.Build();
    std::vector<std::string> warnings;
    ASSERT_TRUE(music::CheckModule(module.data(), module.size(), nullptr, &warnings));
    EXPECT_EQ(warnings.empty(), c.plays);
    PlayerRig rig;
    rig.Start(module);
    rig.RunTicks(static_cast<int>(RowTick(0)));
    const auto writes = OfChannel(rig.TickWrites(RowTick(0)), 0);
    const std::vector<uint8_t> key = PlayerRig::ValuesTo(writes, 0xB0);
    EXPECT_EQ(!key.empty() && (key.back() & 0x20) != 0, c.plays) << "key on";
    // The instrument's connection byte, written as the note loads it.
    ASSERT_EQ(PlayerRig::ValuesTo(writes, 0xC0).size(), c.plays ? 1u : 0u);
    if (c.plays) {
      EXPECT_EQ(PlayerRig::ValuesTo(writes, 0xC0)[0] & 0x0F,
                music_test::kAdditiveInstrument[10] & 0x0F);
      EXPECT_EQ(rig.work.Channels[0].Instrument, 26);
    }
  }
}

// What reads nothing outside the module plays: a run byte of no rows leaves its channel
// without events for the rest of the pattern, and a module of no tracks plays empty rows.
TEST(Sequencer, AnEmptyRunAndNoTracksPlay) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, music_test::kFmInstrument);
  const auto c = music::EncodeEvent(Ev(1, 4, 1));
  // Channel 0: a note, the empty run, a note that is never played, then 62 empty rows.
  writer.AddPackedTrack(0, {c[0], c[1], c[2], 0x80, c[0], c[1], c[2], 0xBE});
  writer.AddPackedTrack(1, music::PackRows(Rows({{0, Ev(1, 4, 1)}, {5, Ev(3, 4, 1)}})));
  writer.AddPattern(TracksOn(0, 1));
  writer.SetOrder({0});
  const std::vector<uint8_t> with_run = writer.Build();
  PlayerRig rig;
  rig.Start(with_run);
  rig.RunTicks(static_cast<int>(RowTick(63)));
  const auto writes = rig.WritesSinceStart();
  EXPECT_EQ(OfChannel(writes, 0).size(), 1u * music::kPlayNoteWrites) << "the first note only";
  EXPECT_EQ(OfChannel(writes, 1).size(), 2u * music::kPlayNoteWrites);
  rig.Stop();

  std::vector<uint8_t> no_tracks = with_run;
  const size_t track_count = music::kPatternTableOffset + music::kPatternRecordSize;
  no_tracks[track_count] = 0;
  no_tracks[track_count + 1] = 0;
  PlayerRig silent;
  silent.Start(no_tracks);
  silent.RunTicks(static_cast<int>(RowTick(63)));
  EXPECT_TRUE(silent.WritesSinceStart().empty());
}

}  // namespace
