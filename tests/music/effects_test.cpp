// The effects as a module plays them: what each writes to the chip and the timer, and
// what it leaves in the channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formats/module_writer/module_writer.h"
#include "music/module_player.h"
#include "player_rig.h"

namespace {

using music::OplDriver;
using music_test::Ev;
using music_test::OfChannel;
using music_test::Pattern;
using music_test::PlayerRig;
using music_test::RegWrite;
using music_test::Rows;
using music_test::SourceEvent;

using music_test::kSpeed;
using music_test::RowTick;

// Notes count from 1 for C to 12 for B, and pitch is a linear scale with 344 steps to the octave,
// so A of octave 4 is 235 + 4 * 344 = 1611.
int Pitch(uint8_t note, uint8_t octave) { return OplDriver::NoteToPitch(note, octave); }

// Plays channel 0's rows (the other channels empty) for `rows` rows.
void Play(PlayerRig& rig, std::initializer_list<music_test::RowEvent> channel0, int rows) {
  rig.Start(music_test::BuildModule({Pattern({Rows(channel0)})}));
  // Ends on the last effect step of the last row, one tick before the next row step, so the work
  // area read afterwards is as that row left it. This holds while the rows keep the start speed.
  rig.RunTicks(static_cast<int>(RowTick(rows - 1)) + kSpeed - 1);
}

// The pitch each effect step of `row` wrote on channel 0 (-1 for a step without).
std::vector<int> EffectStepPitches(const PlayerRig& rig, int row) {
  std::vector<int> out;
  // Starts one tick after the row step, so whatever the row step itself writes is left out; at the
  // start speed a row gives five entries.
  for (size_t tick = RowTick(row) + 1; tick < RowTick(row + 1); ++tick) {
    out.push_back(PlayerRig::LastPitch(OfChannel(rig.TickWrites(tick), 0), 0));
  }
  return out;
}

// Parameters 1 to 31 set the speed in ticks per row. From 32 on the parameter is a tick rate in Hz
// and the reload is 1193182 / param rounded down: 1193182 / 50 gives 23863. Parameter 0 leaves the
// speed alone and takes the longest reload used here, 0xFFFF.
TEST(Effects, SpeedOrTempo) {
  struct Case {
    uint8_t param;
    uint32_t reload;  // 0: unchanged
    uint8_t speed;
  };
  const Case cases[] = {{0, 0xFFFF, 6}, {31, 0, 31},    {32, 37286, 6},
                        {50, 23863, 6}, {127, 9395, 6}, {1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "param " << int(c.param));
    PlayerRig rig;
    rig.Start(music_test::BuildModule(
        {Pattern({Rows({{0, Ev(0, 0, 0, 7, c.param)}, {1, Ev(1, 4, 1)}})})}));
    // Tick kSpeed is the row step of row 0, so the counter checked below has just been refilled
    // with the new speed and not yet counted down.
    rig.RunTicks(kSpeed);
    EXPECT_EQ(rig.work.Speed, c.speed);
    EXPECT_EQ(rig.work.TickCounter, c.speed);
    if (c.reload == 0) {
      EXPECT_EQ(rig.PitWrites().size(), 2u) << "only the start's reload";
    } else {
      // The start's two writes come first, then the new reload, low byte before high byte: 37286
      // is 0x91A6 and goes out as 0xA6, 0x91.
      ASSERT_EQ(rig.PitWrites().size(), 4u);
      EXPECT_EQ(rig.PitWrites()[2].value, c.reload & 0xFF);
      EXPECT_EQ(rig.PitWrites()[3].value, c.reload >> 8);
    }
    // The rate changes through the counter's data port alone, in the mode it already has.
    EXPECT_FALSE(rig.ControlWordWritten());
    // The next row step comes `speed` ticks later, at the new rate.
    rig.RunTicks(c.speed + 2);
    // Row 0 has no note and row 1 has one, so the first tick with chip writes marks where the row
    // step of row 1 falls.
    for (size_t tick = RowTick(0) + 1; tick <= RowTick(0) + c.speed; ++tick) {
      const bool row_step = tick == RowTick(0) + c.speed;
      EXPECT_EQ(rig.TickWrites(tick).empty(), !row_step) << tick;
    }
    // 0x5D37 is 23863, the same reload that parameter 50 gives, so the player starts at 50 Hz.
    const uint32_t reload = c.reload == 0 ? 0x5D37 : c.reload;
    EXPECT_EQ(rig.Machine().Probe().PitReload(), reload);
    // The last interval is measured because a reload written during a period does not shorten that
    // period; the ticks run past the row step leave a full interval at the new rate.
    const size_t last = rig.TickCount();
    EXPECT_NEAR(static_cast<double>(rig.TickEndNs(last) - rig.TickEndNs(last - 1)),
                reload * 1e9 / 1193182, 2.0);
  }
}

// The row step already moves the pitch once, so the first effect step shows two moves: a slide of
// 5 reads +10, +15 and so on up to +30 after six moves. Both ends clamp, 0 below and 2713 above.
TEST(Effects, SlidesMoveThePitchAndStopAtTheEndsOfTheRange) {
  struct Case {
    const char* name;
    SourceEvent row0;
    SourceEvent row1;
    std::vector<int> row1_steps;  // pitch of each effect step of row 1
    // The distance from the note's own pitch that the channel keeps. It is cut to what was really
    // moved: a slide of 15 near the top ends at the distance to 2713, not at 6 * 15 = 90.
    int offset_after;
  };
  const int a4 = Pitch(10, 4);
  const Case cases[] = {
      {"slide up 5",
       Ev(10, 4, 1),
       Ev(0, 0, 0, 1, 5),
       {a4 + 10, a4 + 15, a4 + 20, a4 + 25, a4 + 30},
       30},
      {"slide down 7",
       Ev(10, 4, 1),
       Ev(0, 0, 0, 2, 7),
       {a4 - 14, a4 - 21, a4 - 28, a4 - 35, a4 - 42},
       -42},
      {"slide up stops at B of octave 7",
       Ev(12, 7, 1),
       Ev(0, 0, 0, 1, 100),
       {2713, 2713, 2713, 2713, 2713},
       0},
      {"slide up reaching the top",
       Ev(11, 7, 1),
       Ev(0, 0, 0, 1, 15),
       {Pitch(11, 7) + 30, 2713, 2713, 2713, 2713},
       2713 - Pitch(11, 7)},
      {"slide down stops at 0",
       Ev(2, 0, 1),
       Ev(0, 0, 0, 2, 9),
       {Pitch(2, 0) - 18, 0, 0, 0, 0},
       -Pitch(2, 0)},
      {"slide on a channel without a note does nothing",
       Ev(0, 0, 1),
       Ev(0, 0, 0, 1, 5),
       {-1, -1, -1, -1, -1},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    // Row 0 starts the note and row 1 slides without one, so the slide's writes are not mixed with
    // those of a note.
    Play(rig, {{0, c.row0}, {1, c.row1}}, 2);
    EXPECT_EQ(EffectStepPitches(rig, 1), c.row1_steps);
    EXPECT_EQ(static_cast<int>(rig.work.Channels[0].PitchOffset), c.offset_after);
  }
}

TEST(Effects, SlideUpAfterReachingZeroStartsFromZero) {
  PlayerRig rig;
  // C of octave 0 has pitch 1, so the first move of 5 down is cut at 0 and the offset stays at -1.
  // Were the offset to run on to -30, the six moves of 1 up in row 1 would still leave the pitch
  // at 0.
  Play(rig, {{0, Ev(1, 0, 1, 2, 5)}, {1, Ev(0, 0, 0, 1, 1)}}, 2);
  EXPECT_EQ(EffectStepPitches(rig, 0), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(RowTick(1)), 0), 1);
  EXPECT_EQ(EffectStepPitches(rig, 1), (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(Effects, ASlideInARowThatStartsANoteKeepsItsFirstStep) {
  PlayerRig rig;
  Play(rig, {{0, Ev(10, 4, 1, 1, 5)}}, 1);
  const auto writes = rig.TickWrites(RowTick(0));
  // The effect runs before the note in a row step: two pitch writes from the slide, then all the
  // writes of PlayNote.
  ASSERT_EQ(writes.size(), 2u + music::kPlayNoteWrites);
  EXPECT_EQ(PlayerRig::LastPitch({writes[0], writes[1]}, 0), Pitch(10, 4) + 5);
  EXPECT_EQ(PlayerRig::LastPitch(writes, 0), Pitch(10, 4)) << "the note overwrites it";
  // PlayNote writes the bare pitch but leaves the offset of 5 from the row step, so the first
  // effect step continues at +10 instead of +5.
  EXPECT_EQ(EffectStepPitches(rig, 0),
            (std::vector<int>{Pitch(10, 4) + 10, Pitch(10, 4) + 15, Pitch(10, 4) + 20,
                              Pitch(10, 4) + 25, Pitch(10, 4) + 30}));
}

TEST(Effects, TonePortamentoUsesTheLastNonZeroParameter) {
  // Slide up 5 from C of octave 3, then portamento toward E of octave 3 with parameter 0,
  // then twice more without a note.
  PlayerRig rig;
  // The remembered parameter is shared between effects: the 5 comes from the slide in row 0, since
  // no portamento here brings a value of its own.
  Play(rig,
       {{0, Ev(1, 3, 1, 1, 5)},
        {1, Ev(5, 3, 0, 8, 0)},
        {2, Ev(0, 0, 0, 8, 0)},
        {3, Ev(0, 0, 0, 8, 0)}},
       4);
  const int c3 = Pitch(1, 3);
  const int e3 = Pitch(5, 3);
  // Row 0 left the pitch at c3 + 30 after six moves, so the portamento's first move gives c3 + 35.
  const auto row1 = rig.TickWrites(RowTick(1));
  EXPECT_EQ(row1.size(), 2u + 2u) << "the volume, then one portamento step; no note";
  EXPECT_EQ(PlayerRig::LastPitch(row1, 0), c3 + 35);
  // Bit 0x20 of register 0xB0 is key-on for channel 0; a write without it would cut the sounding
  // note before the glide.
  for (const RegWrite& w : row1) {
    if (w.reg == 0xB0) {
      EXPECT_EQ(w.value & 0x20, 0x20) << "never keyed off";
    }
  }
  EXPECT_EQ(EffectStepPitches(rig, 1),
            (std::vector<int>{c3 + 40, c3 + 45, c3 + 50, c3 + 55, c3 + 60}));
  // Without a note the row step does nothing and the earlier target stays.
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(RowTick(2)), 0), -1);
  EXPECT_EQ(EffectStepPitches(rig, 2),
            (std::vector<int>{c3 + 65, c3 + 70, c3 + 75, c3 + 80, c3 + 85}));
  // One more move of 5 from c3 + 85 reaches e3 or would pass it, so the pitch is set to e3 and
  // stays there for the rest of the row.
  EXPECT_EQ(EffectStepPitches(rig, 3), (std::vector<int>{e3, e3, e3, e3, e3}));
  // The glide lives in the offset and the target, while note and octave stay those of row 0. Code
  // that works from the channel's note, such as the arpeggio, therefore still adds the offset to C
  // of octave 3.
  const auto& ch = rig.work.Channels[0];
  EXPECT_EQ(ch.Note, 1) << "the portamento's note does not become the channel's";
  EXPECT_EQ(ch.Octave, 3);
  EXPECT_EQ(static_cast<int>(ch.PortaTarget), e3);
  EXPECT_EQ(static_cast<int>(ch.PitchOffset), e3 - c3);
}

TEST(Effects, TonePortamentoArrivesWithoutPassingItsTarget) {
  // Row 0 at speed 1 slides C of octave 0 up to pitch 50; row 1 at speed 2 goes down
  // toward pitch 1 with step 60 (channel 1 sets the speeds).
  PlayerRig rig;
  // At speed 1 row 0 has no effect steps, so the slide moves once: 1 + 49 = 50. Channel 0 is
  // handled before channel 1's speed change matters, and row 1 then has one row step and one
  // effect step.
  rig.Start(music_test::BuildModule({Pattern({
      Rows({{0, Ev(1, 0, 1, 1, 49)}, {1, Ev(1, 0, 0, 8, 60)}}),
      Rows({{0, Ev(0, 0, 0, 7, 1)}, {1, Ev(0, 0, 0, 7, 2)}}),
  })}));
  rig.RunTicks(kSpeed + 2);
  // The slide's two writes come first; the note after them writes pitch 1 again, but the offset of
  // 49 remains for the portamento to start from.
  const auto row0 = rig.TickWrites(kSpeed);
  ASSERT_GE(row0.size(), 2u);
  EXPECT_EQ(PlayerRig::LastPitch({row0[0], row0[1]}, 0), 50);
  // 50 - 60 would be -10, past the target on the way down, so the pitch stops at 1.
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(kSpeed + 1), 0), 1);
  EXPECT_EQ(PlayerRig::LastPitch(rig.TickWrites(kSpeed + 2), 0), 1) << "written at the target too";
}

TEST(Effects, TonePortamentoOnAChannelWithoutANoteDoesNothing) {
  PlayerRig rig;
  // The event carries a note, but with effect 8 it only names a target. The channel has nothing to
  // glide from, so it stays without a note.
  Play(rig, {{0, Ev(5, 3, 1, 8, 10)}}, 1);
  EXPECT_EQ(rig.TickWrites(RowTick(0)).size(), 2u) << "only the volume of the new instrument";
  EXPECT_EQ(EffectStepPitches(rig, 0), (std::vector<int>{-1, -1, -1, -1, -1}));
  EXPECT_EQ(rig.work.Channels[0].Note, 0);
}

// The tens digit is the second note's distance in semitones and the units digit the third's. With
// 47 on A of octave 3, 10 + 4 = 14 becomes note 2 of octave 4 and 10 + 7 = 17 note 5.
TEST(Effects, ArpeggioCyclesTheNoteAndItsTwoOffsets) {
  struct Case {
    const char* name;
    std::initializer_list<music_test::RowEvent> rows;
    int row;
    std::vector<int> steps;
  };
  const int a3 = Pitch(10, 3), cs4 = Pitch(2, 4), e4 = Pitch(5, 4);
  // Five effect steps end in the middle of the three-note cycle, which is how the second case
  // shows the restart: without it row 1 would begin at the third note. In the last case 12 + 12 =
  // 24 gives note 12, one octave up.
  const Case cases[] = {
      {"47 on A of octave 3", {{0, Ev(10, 3, 1, 0, 47)}}, 0, {a3, cs4, e4, a3, cs4}},
      {"the row handler restarts the cycle",
       {{0, Ev(10, 3, 1, 0, 47)}, {1, Ev(0, 0, 0, 0, 47)}},
       1,
       {a3, cs4, e4, a3, cs4}},
      {"B of octave 7 cannot go higher",
       {{0, Ev(12, 7, 1, 0, 10)}},
       0,
       {2713, 2713, 2713, 2713, 2713}},
      {"the pitch offset is kept",
       {{0, Ev(1, 2, 1, 1, 3)}, {1, Ev(0, 0, 0, 0, 12)}},
       1,
       {Pitch(1, 2) + 18, Pitch(2, 2) + 18, Pitch(3, 2) + 18, Pitch(1, 2) + 18, Pitch(2, 2) + 18}},
      {"parameter 0 does nothing", {{0, Ev(10, 3, 1, 0, 0)}}, 0, {-1, -1, -1, -1, -1}},
      {"no note yet: nothing", {{0, Ev(0, 0, 1, 0, 47)}}, 0, {-1, -1, -1, -1, -1}},
      {"tens digit 12 wraps within the octave",
       {{0, Ev(12, 3, 1, 0, 120)}},
       0,
       {Pitch(12, 3), Pitch(12, 4), Pitch(12, 3), Pitch(12, 3), Pitch(12, 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    // The row under check is the last one played, so the rows before it only prepare the channel.
    Play(rig, c.rows, c.row + 1);
    EXPECT_EQ(EffectStepPitches(rig, c.row), c.steps);
  }
}

TEST(Effects, SetVolumeAppliesAtOnceAndBeforeTheNote) {
  struct Case {
    const char* name;
    SourceEvent event;
    uint8_t volume;
    uint8_t effect_carrier;  // the effect's write, with the channel's level before the note
    uint8_t carrier;         // what PlayNote writes with the instrument's level
  };
  // Instrument 1: carrier base level 5, key-scale bits 0x80. The fresh channel's level
  // is 0 until the note loads the instrument.
  const Case cases[] = {
      {"instrument, note and volume 20", Ev(10, 4, 1, 4, 20), 20, 0x80 | (63 - 35),
       0x80 | (63 - 35 + 5)},
      {"volume 0", Ev(10, 4, 1, 4, 0), 0, 0x80 | 63, 0x80 | 63},
      {"volume 63", Ev(10, 4, 1, 4, 63), 63, 0x80, 0x80 | 5},
      {"volume 100 is kept and plays as 63", Ev(10, 4, 1, 4, 100), 100, 0x80, 0x80 | 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    Play(rig, {{0, c.event}}, 1);
    EXPECT_EQ(rig.work.Channels[0].Volume, c.volume);
    // The effect writes its two level registers before PlayNote loads the instrument, so the two
    // carrier values differ by the base level. Volume 20 has loudness 35: 63 - 35 = 28 from the
    // effect, then 28 + 5 = 33 from the note.
    const auto writes = rig.TickWrites(RowTick(0));
    ASSERT_EQ(writes.size(), 2u + music::kPlayNoteWrites);
    EXPECT_EQ(writes[0], (RegWrite{0x43, c.effect_carrier})) << "the effect's own volume write";
    // Two writes of the effect and ten operator registers of PlayNote come before the carrier
    // level.
    EXPECT_EQ(writes[2 + 10], (RegWrite{0x43, c.carrier})) << "the note's carrier level";
  }
}

TEST(Effects, DepthSwitchesWriteBothBitsToTheDepthRegister) {
  PlayerRig rig;
  Play(rig,
       {{0, Ev(0, 0, 0, 9, 5)},
        {1, Ev(0, 0, 0, 9, 15)},
        {2, Ev(0, 0, 0, 9, 0)},
        {3, Ev(0, 0, 0, 9, 10)},
        {4, Ev(0, 0, 0, 9, 19)}},
       5);
  // Tens digit 0 switches bit 0x80 and tens digit 1 bit 0x40; a units digit other than 0 sets the
  // bit. The other bit is kept, so each value builds on the row before: 5 gives 0x80, 15 adds
  // 0x40, 0 takes 0x80 away.
  const uint8_t expected[] = {0x80, 0xC0, 0x40, 0x00, 0x40};
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rig.TickWrites(RowTick(row)), (std::vector<RegWrite>{{0xBD, expected[row]}}));
    EXPECT_EQ(EffectStepPitches(rig, row), (std::vector<int>{-1, -1, -1, -1, -1}));
  }
  EXPECT_EQ(rig.player.DepthBits, 0x40);
}

TEST(Effects, ExtendedVolumeSlides) {
  struct Case {
    const char* name;
    uint8_t start_volume;
    uint8_t param;
    int after_row_step;
    int after_row;
    bool every_tick;
  };
  // Tens digits 2 and 3 act in the row step and in five effect steps, so 23 on volume 40 ends at
  // 40 + 6 * 3 = 58. Digits 4 and 5 act once. Raising caps the result at 63, while lowering keeps
  // a stored volume above 63: 100 - 5 = 95.
  const Case cases[] = {
      {"23 raises by 3 in the row step and every effect step", 40, 23, 43, 58, true},
      {"43 raises by 3 once", 40, 43, 43, 43, false},
      {"33 lowers every step", 40, 33, 37, 22, true},
      {"53 lowers once", 40, 53, 37, 37, false},
      {"39 on volume 4 stops at 0", 4, 39, 0, 0, true},
      {"29 on volume 60 stops at 63", 60, 29, 63, 63, true},
      {"55 on volume 100 (from effect 4) gives 95", 100, 55, 95, 95, false},
      {"21 on volume 100 gives 63", 100, 21, 63, 63, true},
      {"tens digit 6 does nothing", 40, 65, 40, 40, false},
      {"tens digit 9 does nothing", 40, 99, 40, 40, false},
      {"tens digit 10 does nothing", 40, 100, 40, 40, false},
      {"tens digit 12 does nothing", 40, 127, 40, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    Play(rig, {{0, Ev(1, 4, 1, 4, c.start_volume)}, {1, Ev(0, 0, 0, 9, c.param)}}, 2);
    const auto& ch = rig.work.Channels[0];
    EXPECT_EQ(ch.Volume, c.after_row);
    // The depth switches share effect number 9, so the volume digits must leave the depth bits
    // alone.
    EXPECT_EQ(rig.player.DepthBits, 0);
    // A slide already at its limit still writes both levels on every tick, as the cases ending at
    // 0 and 63 show.
    for (size_t tick = RowTick(1) + 1; tick < RowTick(2); ++tick) {
      EXPECT_EQ(rig.TickWrites(tick).size(), c.every_tick ? 2u : 0u) << tick;
    }
    const auto row_step = rig.TickWrites(RowTick(1));
    // The row step applies the volume for the event without a note, then the effect.
    const size_t expected_writes = 2 + (c.param / 10 >= 2 && c.param / 10 <= 5 ? 2 : 0);
    EXPECT_EQ(row_step.size(), expected_writes);
    // Stored volumes may be above 63, so the table index is capped; 5 is the instrument's carrier
    // base level and 0x80 its key-scale bits.
    const int loudness = music::VolumeTable[std::min(63, c.after_row_step)];
    EXPECT_EQ(row_step[row_step.size() - 2],
              (RegWrite{0x43, static_cast<uint8_t>(0x80 | std::min(63, 63 - loudness + 5))}));
  }
}

TEST(Effects, EffectsWithoutHandlersOnlyPlayTheNote) {
  for (uint8_t effect : {3, 10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE(testing::Message() << "effect " << int(effect));
    PlayerRig rig;
    // Effect 3 works through PlayNote, so 55 in row 0 sets the carrier level to 63 - 7 * 5 = 28.
    // The 90 in row 1 would give 0 but has no note, and 28 stays.
    Play(rig, {{0, Ev(10, 4, 1, effect, 55)}, {1, Ev(0, 0, 0, effect, 90)}}, 2);
    EXPECT_EQ(rig.TickWrites(RowTick(0)).size(), music::kPlayNoteWrites + 0u);
    EXPECT_EQ(EffectStepPitches(rig, 0), (std::vector<int>{-1, -1, -1, -1, -1}));
    // Without a note the row step only applies the volume; effect 3 changes no level.
    EXPECT_EQ(rig.TickWrites(RowTick(1)).size(), 2u);
    EXPECT_EQ(rig.work.CarrierLevel[0], effect == 3 ? 63 - 7 * 5 : 5);
  }
}

}  // namespace
