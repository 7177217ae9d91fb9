// Faults while the program loads a picture, a text picture, a list and a module from the
// archive: each loader ends the program with the archive's run-time error, and the heap
// then holds the program's objects and, for a failed read, the block being filled.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "fault_rig.h"
#include "menu/menu_list.h"
#include "music/music.h"
#include "music/player_work_area.h"
#include "pc/platform.h"
#include "pictures/picture_loaders.h"
#include "screen/screen_buffer.h"

namespace {

using faults_test::Fault;
using faults_test::FaultTest;

// Adds to the bound machine of FaultTest the program state the loaders run on.
// CreateProgramObjects works through the globals and the platform calls, so the objects land on
// the heap of whichever machine is bound at that moment.
class LoaderFaultTest : public FaultTest {
 protected:
  // The objects the intro creates before it loads anything.
  void CreateProgramObjects() {
    Screen = NewScreenBuffer(80, 175);
    Archive = NewDataArchive("ansi.dat");
    // Built in place in a block from platform::GetMem, so that the menu is part of the heap count
    // the tests take as their baseline.
    Menu = new (platform::GetMem(sizeof(MenuList))) MenuList;
    Menu->Init(7, 1, 24, 23);
    MusicEnabled = true;
  }
};

// The entry name serves twice: in the trace, and to work out the size and placement the expected
// message and heap count need.
struct Loader {
  const char* entry;
  std::function<void()> load;
};

TEST_F(LoaderFaultTest, EveryLoaderEndsWithTheArchivesError) {
  const Loader loaders[] = {
      {"PIC.ANS", [] { LoadAnsiPicture("PIC.ANS", 0, 25); }},
      {"NOTE.ASC", [] { LoadTextPicture("NOTE.ASC", 0, 25); }},
      {"SUB.AL", [] { LoadMenuList("SUB.AL"); }},
      {"SONG.AMD", [] { StartMusic("SONG.AMD"); }},
  };
  // Read 1 is the entry's record again, read 2 its bytes.
  const Fault faults[] = {{Fault::kReadError, 2}, {Fault::kShortRead, 2, 1}, {Fault::kNoMemory, 1}};
  for (const Loader& loader : loaders) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(loader.entry) + ", fault " + std::to_string(fault.kind));
      // Each pairing gets its own machine, so blocks left by one fault cannot shift the next
      // count. While it is bound, m_ is not the machine in use, which is why the error is caught
      // here and not through RunErrorOf, which reads m_.
      machine::Machine m(faults_test::MemoryOnly());
      machine::Machine::Binding bind(m);
      m.AddMemoryFile("ansi.dat", faults_test::PackBytes());
      // Must come before CreateProgramObjects: the globals still point at objects of the previous
      // round's machine.
      ResetProgramGlobals();
      CreateProgramObjects();
      const uint64_t objects = m.Probe().HeapInUse();
      // Injected only after the objects exist, because the nth call is counted from here; earlier,
      // the reads and allocations of the setup would use up the count.
      fault.InjectInto(m);

      // Stays 0 if the loader returns normally, which then fails the check of every case below.
      int code = 0;
      try {
        loader.load();
      } catch (const machine::ProgramExit& exit) {
        code = exit.exit_code;
      }
      const uint32_t size = faults_test::EntrySize(loader.entry);
      const std::string name = loader.entry;
      switch (fault.kind) {
        case Fault::kReadError:
          EXPECT_EQ(code, 30);
          EXPECT_EQ(m.LastRunError(), "Runtime error 30: ansi.dat: read error");
          // The block is allocated before read 2, so a failure there leaves its full size on the
          // heap, even when one byte arrived.
          EXPECT_EQ(m.Probe().HeapInUse(), objects + size);
          break;
        case Fault::kShortRead:
          EXPECT_EQ(code, 100);
          EXPECT_EQ(m.LastRunError(), "Runtime error 100: ansi.dat: entry \"" + name + "\" (" +
                                          faults_test::Placement(name) +
                                          ") reaches past the end of the file");
          EXPECT_EQ(m.Probe().HeapInUse(), objects + size);
          break;
        case Fault::kNoMemory:
          EXPECT_EQ(code, 203);
          EXPECT_EQ(m.LastRunError(), "Runtime error 203: heap overflow: no room for a block of " +
                                          std::to_string(size) + " bytes");
          EXPECT_EQ(m.Probe().HeapInUse(), objects);
          break;
      }
      EXPECT_FALSE(MusicPlaying);
    }
  }
}

TEST_F(LoaderFaultTest, NoRoomForTheWorkAreaAfterTheModuleLoaded) {
  CreateProgramObjects();
  const uint64_t objects = m_.Probe().HeapInUse();
  const platform::InterruptHandler timer = platform::GetInterruptVector(platform::kTimerVector);
  // Allocation 1 is the module's block and succeeds; allocation 2 is the work area, so the module
  // is what remains on the heap.
  m_.Probe().FailAllocationAt(2);
  const auto error = RunErrorOf([] { StartMusic("SONG.AMD"); });
  EXPECT_EQ(error.code, 203);
  EXPECT_EQ(error.text, "Runtime error 203: heap overflow: no room for a block of " +
                            std::to_string(music::kPlayerWorkAreaSize) + " bytes");
  EXPECT_EQ(m_.Probe().HeapInUse(), objects + faults_test::EntrySize("SONG.AMD"));
  EXPECT_EQ(platform::GetInterruptVector(platform::kTimerVector), timer)
      << "the player never took the timer";
}

}  // namespace
