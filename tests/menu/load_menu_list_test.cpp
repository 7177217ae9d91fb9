// LoadMenuList on the program's globals, with an archive file on the emulated PC's disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "formats/archive_writer/archive_writer.h"
#include "menu/menu_list.h"
#include "menu_test_support.h"
#include "pc/machine/machine.h"
#include "screen/screen_buffer.h"
#include "support/scratch_dir.h"

namespace {

using menu_test::kWinBottom;
using menu_test::kWinLeft;
using menu_test::kWinRight;
using menu_test::kWinTop;

// Writes ansi.dat into `dir`; returns the folder.
std::string WriteArchive(const testing_support::ScratchDir& dir,
                         const std::vector<archive_writer::SourceEntry>& entries) {
  // BuildArchive lays the archive out in memory. The copy into a string is made from an iterator
  // range, so zero bytes inside the archive do not cut it short.
  const std::vector<uint8_t> bytes = archive_writer::BuildArchive(entries);
  dir.Write("ansi.dat", std::string(bytes.begin(), bytes.end()));
  return dir.path().string();
}

// The scratch folder becomes the emulated PC's DOS directory, which is why the fixture can open
// the archive by its bare name.
machine::MachineConfig ConfigIn(const std::string& dir) {
  machine::MachineConfig config;
  config.dos_directory = dir;
  return config;
}

// The program's three objects, as the intro sets them up.
class LoadMenuListTest : public ::testing::Test {
 protected:
  // WriteArchive runs inside m_'s initializer, so the archive is on disk before the machine
  // exists. This needs dir_ to be declared ahead of m_.
  LoadMenuListTest()
      : m_(ConfigIn(WriteArchive(dir_, {
                                           {"MAIN.AL", menu_test::NumberedList(30)},
                                           {"short.al", "One\"ONE.ANS\r\nTwo\"TWO.ANS"},
                                           {"EMPTY.AL", ""},
                                       }))) {
    screen_.Init(80, 175);
    archive_.Open("ansi.dat");
    menu_.Init(kWinLeft, kWinTop, kWinRight, kWinBottom);
    Screen = &screen_;
    Archive = &archive_;
    Menu = &menu_;
  }
  ~LoadMenuListTest() override {
    // The globals are reset while the objects they were pointed at are still open. The objects are
    // then shut down in the reverse of the order in which the constructor set them up.
    ResetProgramGlobals();
    menu_.Done();
    archive_.Close();
    screen_.Done();
  }

  bool WindowIsBlackBlanks() const {
    for (int y = kWinTop; y <= kWinBottom; ++y) {
      for (int x = kWinLeft; x <= kWinRight; ++x) {
        // A cell is two bytes, character then attribute, in rows of 80 cells. Column 7 of row 1
        // starts at byte 2 * (80 + 7) = 174.
        const uint8_t* cell = screen_.Page + 2 * (y * 80 + x);
        if (cell[0] != ' ' || cell[1] != 0x00) return false;
      }
    }
    return true;
  }

  testing_support::ScratchDir dir_;
  machine::Machine m_;
  // Members are built in this order and destroyed in reverse, so the binding is in place before
  // the screen, archive and menu are constructed and is dropped only after they are gone.
  machine::Machine::Binding bind_{m_};
  ScreenBuffer screen_;
  DataArchive archive_;
  MenuList menu_;
};

TEST_F(LoadMenuListTest, LoadsTheListAndBlanksTheWindow) {
  // Taken after the fixture's setup, so the differences below leave out what the screen and the
  // archive already hold.
  const uint64_t baseline = m_.Probe().HeapInUse();
  LoadMenuList("MAIN.AL");
  EXPECT_EQ(menu_.Count, 30);
  EXPECT_EQ(menu_.SelectedTarget.View(), "E0.ANS");
  EXPECT_TRUE(menu_.Changed);
  EXPECT_TRUE(WindowIsBlackBlanks());
  EXPECT_EQ(screen_.Attribute, 0x00) << "black on black stays set";
  // Only the list's own array stays allocated: the loaded block was released.
  EXPECT_EQ(m_.Probe().HeapInUse() - baseline, 30 * sizeof(MenuEntry));

  // A shorter list replaces it; the rows of the longer one are wiped.
  menu_.Draw(screen_);
  // The archive was given this entry as short.al, so the load also depends on names matching
  // regardless of case.
  LoadMenuList("SHORT.AL");
  EXPECT_EQ(menu_.Count, 2);
  EXPECT_EQ(menu_.Selected, 0);
  EXPECT_EQ(menu_.SelectedTarget.View(), "ONE.ANS");
  EXPECT_TRUE(WindowIsBlackBlanks());
  EXPECT_EQ(m_.Probe().HeapInUse() - baseline, 2 * sizeof(MenuEntry));
  // Nothing is shown until the list is drawn: the screen still shows the long list.
  EXPECT_EQ(m_.CaptureFrame().Char(kWinLeft, kWinTop + 5), 'E');
}

TEST_F(LoadMenuListTest, AnEntryOfSizeZeroEmptiesTheListAndStillBlanksTheWindow) {
  LoadMenuList("MAIN.AL");
  // Drawing fills the window with captions, so the blank check below passes only if the second
  // load wipes them.
  menu_.Draw(screen_);
  LoadMenuList("EMPTY.AL");
  EXPECT_EQ(menu_.Count, 0);
  EXPECT_EQ(menu_.Entries, nullptr);
  // The target is still the one from MAIN.AL, because parsing zero bytes gives the list no new
  // target.
  EXPECT_EQ(menu_.SelectedTarget.View(), "E0.ANS");
  EXPECT_TRUE(WindowIsBlackBlanks());
}

TEST_F(LoadMenuListTest, AMissingListWritesAnErrorLineAndKeepsTheCurrentList) {
  LoadMenuList("MAIN.AL");
  // These values differ from what a successful load leaves (0, E0.ANS and true), so a reset of the
  // list would show.
  menu_.Selected = 4;
  menu_.SelectedTarget = "E4.ANS";
  menu_.Changed = false;
  const MenuEntry* entries = menu_.Entries;
  const uint64_t heap = m_.Probe().HeapInUse();
  const machine::Frame shown = m_.CaptureFrame();

  screen_.GotoXY(7, 2);
  // Foreground 14 on background 1 gives the attribute 1 * 16 + 14 = 0x1E expected below.
  screen_.SetForeground(14);
  screen_.SetBackground(1);
  LoadMenuList("NOSUCH.AL");

  const std::string message = "Error reading List...";
  for (size_t i = 0; i < message.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(screen_.Page[2 * (2 * 80 + 7 + i)], static_cast<uint8_t>(message[i]));
    EXPECT_EQ(screen_.Page[2 * (2 * 80 + 7 + i) + 1], 0x1E);
  }
  EXPECT_EQ(screen_.GetX(), 0);  // followed by CR LF
  EXPECT_EQ(screen_.GetY(), 3);
  EXPECT_EQ(menu_.Entries, entries);
  EXPECT_EQ(menu_.Count, 30);
  EXPECT_EQ(menu_.Selected, 4);
  EXPECT_EQ(menu_.SelectedTarget.View(), "E4.ANS");
  EXPECT_FALSE(menu_.Changed);
  EXPECT_EQ(m_.Probe().HeapInUse(), heap);
  EXPECT_EQ(m_.CaptureFrame().cells, shown.cells) << "nothing is presented";
}

TEST_F(LoadMenuListTest, AMissingFirstListLeavesTheListEmpty) {
  LoadMenuList("NOSUCH.AL");
  EXPECT_EQ(menu_.Count, 0);
  // The selection keeps the -1 from Init, since nothing was parsed. An entry of size zero would
  // have set it to 0.
  EXPECT_EQ(menu_.Selected, -1);
  EXPECT_TRUE(menu_.SelectedTarget.Empty());
}

}  // namespace
