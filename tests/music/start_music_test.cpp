// StartMusic and StopMusic with an archive on the emulated PC: what they load, allocate,
// free, and when they leave the timer and the chip alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "formats/archive_writer/archive_writer.h"
#include "formats/module_writer/module_writer.h"
#include "music/music.h"
#include "pc/machine/machine.h"
#include "player_rig.h"
#include "support/scratch_dir.h"

namespace {

using music_test::Ev;
using music_test::Pattern;
using music_test::Rows;

// The range constructor copies by length, so zero bytes inside a module or archive survive; a
// C-string conversion would cut the data at the first one.
std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Song A plays a note every row and sets tempo 100; song B plays another note.
std::vector<uint8_t> SongA() {
  // Only the event of row 0 carries the extra 7 and 100, the tempo effect. Once a tick has played
  // that row, the timer reload must be 1193180 / 100 = 11931.
  return music_test::BuildModule(
      {Pattern({Rows({{0, Ev(10, 4, 1, 7, 100)}, {1, Ev(10, 4, 1)}, {2, Ev(10, 4, 1)}})})});
}
std::vector<uint8_t> SongB() {
  return music_test::BuildModule({Pattern({Rows({{0, Ev(1, 2, 2)}})})});
}

// ansi.dat with the songs of the tests, in a scratch folder.
std::string SongFolder(const testing_support::ScratchDir& dir) {
  const auto song = SongA();
  // The first 0x440 (1088) bytes of song A make an entry that exists in the archive and can be
  // loaded but is not a whole module. Song A must stay at least that long, or the end iterator
  // runs past its data.
  const std::vector<uint8_t> broken(song.begin(), song.begin() + 0x440);
  const auto archive = archive_writer::BuildArchive({
      {"SONG.AMD", AsString(song)},
      {"OTHER.AMD", AsString(SongB())},
      {"BROKEN.AMD", AsString(broken)},
      {"EMPTY.AMD", ""},
  });
  dir.Write("ansi.dat", AsString(archive));
  return dir.path().string();
}

// The order of the members matters. dir_ comes first because building m_ writes the archive into
// it, and bind_ precedes bios_timer_ so that the vector is read from this machine. The constructor
// body then runs with the machine bound and sets the globals that StartMusic and StopMusic work
// on.
class StartMusicTest : public ::testing::Test {
 protected:
  StartMusicTest() {
    m_.AddOplSink(&opl_);
    // Counts accesses to the PIT (0x40, 0x43) and the OPL chip (0x388, 0x389), so a test can prove
    // that a call left both alone rather than merely that it put them back.
    m_.Probe().SetPortTap([this](const machine::PortAccess& a) {
      if (a.port == 0x40 || a.port == 0x43 || a.port == 0x388 || a.port == 0x389) {
        timer_and_chip_accesses_++;
      }
    });
    // A fresh program: the player's state starts at zero.
    ResetProgramGlobals();
    // Set after the reset, so that the reset cannot undo it.
    MusicEnabled = true;
    Archive = NewDataArchive("ansi.dat");
    // Taken with the archive already open, so its own memory belongs to the baseline and
    // differences come from the music.
    heap_before_ = m_.Probe().HeapInUse();
  }
  ~StartMusicTest() override {
    // A failed ASSERT can leave a test with the song still running, so it is stopped while the
    // archive and the globals still exist. After a normal test the flag is still true as well, and
    // this becomes one more stop with nothing to free.
    if (MusicPlaying && MusicEnabled) StopMusic();
    DisposeDataArchive(Archive);
    ResetProgramGlobals();
    // opl_ is declared after m_ and so destroyed before it; the machine must not keep a pointer to
    // it.
    m_.RemoveOplSink(&opl_);
  }

  testing_support::ScratchDir dir_;
  machine::Machine m_{machine::MachineConfig{.dos_directory = SongFolder(dir_)}};
  machine::Machine::Binding bind_{m_};
  music_test::OplLog opl_;
  int timer_and_chip_accesses_ = 0;
  uint64_t heap_before_ = 0;
  const platform::InterruptHandler bios_timer_ =
      platform::GetInterruptVector(platform::kTimerVector);
};

TEST_F(StartMusicTest, DisabledMusicTouchesNeitherTimerNorChip) {
  MusicEnabled = false;
  // Starts out true so that the check after StartMusic shows the flag being cleared, not just left
  // false.
  MusicPlaying = true;
  StartMusic("SONG.AMD");
  EXPECT_FALSE(MusicPlaying);
  MusicPlaying = true;  // even when a caller believes a song plays
  StopMusic();
  // At the BIOS rate of one tick per 54.9 ms this lets about five ticks pass, enough for a wrongly
  // installed handler to show itself.
  platform::Delay(300);
  EXPECT_EQ(timer_and_chip_accesses_, 0);
  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), bios_timer_);
  EXPECT_EQ(m_.Probe().HeapInUse(), heap_before_);
  EXPECT_TRUE(opl_.writes.empty());
}

TEST_F(StartMusicTest, MissingAndUnplayableEntriesAreSilence) {
  for (const char* name : {"MISSING.AMD", "BROKEN.AMD", "EMPTY.AMD", ""}) {
    SCOPED_TRACE(name);
    MusicPlaying = true;
    // Covers a name that is not in the archive as well as entries that are found but cannot be
    // played. In the second case a block may already be loaded when the start gives up, hence the
    // heap check.
    StartMusic(name);
    EXPECT_FALSE(MusicPlaying);
    platform::Delay(200);
    EXPECT_EQ(timer_and_chip_accesses_, 0);
    EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), bios_timer_);
    EXPECT_EQ(m_.Probe().HeapInUse(), heap_before_) << "the loaded block is freed";
    StopMusic();
    EXPECT_EQ(timer_and_chip_accesses_, 0);
  }
}

TEST_F(StartMusicTest, PlaysTheEntryAndStopFreesItsBlocks) {
  // The entry is stored as SONG.AMD, so the lookup must ignore letter case.
  StartMusic("song.amd");
  ASSERT_TRUE(MusicPlaying);
  const auto song = SongA();
  ASSERT_EQ(MusicModuleSize, song.size());
  EXPECT_EQ(std::memcmp(MusicModule, song.data(), song.size()), 0);
  EXPECT_EQ(m_.Probe().HeapInUse(), heap_before_ + song.size() + music::kPlayerWorkAreaSize);
  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector),
            &music::ModulePlayer::TimerHandler);
  EXPECT_EQ(MusicPlayer.WorkArea(), MusicWorkArea);

  // Starting may itself write to the chip, so only writes beyond this count show that the ticks
  // are playing notes.
  const size_t reset_writes = opl_.writes.size();
  platform::Delay(400);
  EXPECT_GT(opl_.writes.size(), reset_writes) << "the song sounds";
  EXPECT_EQ(m_.Probe().PitReload(), 1193180u / 100) << "and its tempo effect ran";

  StopMusic();
  EXPECT_TRUE(MusicPlaying) << "StopMusic leaves the flag to the next StartMusic";
  EXPECT_EQ(m_.Probe().HeapInUse(), heap_before_);
  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), bios_timer_);
  // A new reload takes effect when the running interval ends, about 10 ms at 11931 counts, so time
  // must pass before the check. 0xFFFF gives 18.2 ticks a second again.
  platform::Delay(100);
  EXPECT_EQ(m_.Probe().PitReload(), 0xFFFFu);

  // A second stop finds nothing to free.
  const int accesses = timer_and_chip_accesses_;
  // MusicPlaying is still true here, so something other than the flag has to prevent a second
  // free.
  StopMusic();
  EXPECT_EQ(timer_and_chip_accesses_, accesses);
  EXPECT_EQ(m_.Probe().HeapInUse(), heap_before_);
}

TEST_F(StartMusicTest, SwitchingSongsStartsTheNewOneFromItsBeginning) {
  StartMusic("SONG.AMD");
  platform::Delay(400);
  EXPECT_GT(MusicWorkArea->Row, 0);
  StopMusic();

  StartMusic("OTHER.AMD");
  ASSERT_TRUE(MusicPlaying);
  EXPECT_EQ(MusicModuleSize, SongB().size());
  EXPECT_EQ(MusicWorkArea->Row, 0);
  EXPECT_EQ(MusicWorkArea->Speed, 6);
  platform::Delay(200);
  // 0x5D37 is 23863 counts, or 1193180 / 50: 50 ticks a second. Song A's tempo of 100 must not
  // carry over.
  EXPECT_EQ(m_.Probe().PitReload(), 0x5D37u) << "the start tempo again";
  EXPECT_EQ(MusicWorkArea->Channels[0].Note, 1);
  StopMusic();

  // The same song again restarts it.
  StartMusic("OTHER.AMD");
  EXPECT_EQ(MusicWorkArea->Row, 0);
  // No tick has run since the start, so row 0 has not been played yet; the 1 seen above must not
  // survive from the earlier run.
  EXPECT_EQ(MusicWorkArea->Channels[0].Note, 0);
  StopMusic();

  // A song that is not there leaves the music off.
  StartMusic("GONE.AMD");
  EXPECT_FALSE(MusicPlaying);
  const size_t writes = opl_.writes.size();
  platform::Delay(300);
  EXPECT_EQ(opl_.writes.size(), writes);
  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), bios_timer_);
  EXPECT_EQ(m_.Probe().HeapInUse(), heap_before_);
}

}  // namespace
