// The demo pack as a user meets it: the viewer run headless through every entry of the
// menu, the gallery and back, both songs, and out again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program/run_veltrix.h"

namespace {

using testing_support::DumpRow;
using testing_support::ReadFile;
using testing_support::RunVeltrix;
using testing_support::ScratchDir;

const std::filesystem::path kPack = VELTRIX_BINARY_DIR "/ansi.dat";

// The intro has handed over the keyboard by then (prompt at 100 ms, two fades, the hold).
constexpr int kMenuReadyMs = 4000;

// One visit: the keys that reach an entry from the one before, and what the screen shows
// after Enter: `text` in screen row `row` from column `column`.
struct Visit {
  const char* name;
  const char* keys;  // taps before Enter, each on its own
  int row;
  int column;
  const char* text;
  bool leave_with_esc;  // a picture: Esc slides back to the menu
};

const Visit kVisits[] = {
    {"skyline", "", 3, 28, "n e o n   s k y l i n e", true},
    {"sunset", "Down", 1, 2, "s y n t h", true},
    {"plasma", "Down", 22, 29, "p l a s m a   c o r e", true},
    {"fire", "Down", 4, 36, "f i r e", true},
    {"gallery", "Down", 2, 7, " Colour chart", false},
    {"colour chart", "Down", 1, 29, "t h e   s i x t e e n", true},
    {"title in the gallery", "Down", 12, 17, "sixteen colours", true},
    {"panel in the gallery", "Down", 10, 45, "in the menu", true},
    {"back to the main list", "Home", 1, 7, " Neon Skyline", false},
    {"about", "Down Down Down Down Down", 6, 32, "the demo pack", true},
    {"how to", "Down", 6, 28, "make your own art pack", true},
    {"first song", "Down", 8, 7, " Music: Zovuzo", false},
    {"second song", "Down", 9, 7, " Music: Night Run", false},
};

// Columns [from, from + count) of a dumped text row, which holds one UTF-8 character per
// column.
std::string Columns(const std::string& row, int from, int count) {
  std::string out;
  int column = 0;
  for (size_t i = 0; i < row.size();) {
    const auto lead = static_cast<unsigned char>(row[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (column >= from && column < from + count) out += row.substr(i, length);
    i += length;
    ++column;
  }
  return out;
}

std::string Keys(const char* keys) {
  std::string script;
  std::istringstream words(keys);
  std::string key;
  while (words >> key) script += "+200 tap " + key + "\n";
  return script;
}

// The machine time of the second song's Enter, for the register log.
constexpr const char* kSecondSong = "second song";

class DemoPack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kPack)) << "build the demo_pack target first";
    std::filesystem::copy_file(kPack, dir_ / "ansi.dat");
  }
  std::string Dump(const std::string& name) const { return ReadFile(dir_ / name); }
  std::string Row(const std::string& dump, int row) const {
    return DumpRow(Dump(dump), "text", row);
  }
  ScratchDir dir_;
};

TEST_F(DemoPack, EveryEntryOpens) {
  std::string script =
      "100 tap y\n1900 dump title.txt\n" + std::to_string(kMenuReadyMs) + " dump menu.txt\n";
  for (size_t i = 0; i < std::size(kVisits); ++i) {
    const Visit& visit = kVisits[i];
    script += Keys(visit.keys);
    if (std::string(visit.name) == kSecondSong) script += "+300 dump song-switch.txt\n";
    script += "+300 tap Enter\n+700 dump visit" + std::to_string(i) + ".txt\n";
    if (visit.leave_with_esc)
      script += "+10 tap Esc\n+400 dump back" + std::to_string(i) + ".txt\n";
  }
  // The long picture's last screen, then out.
  script +=
      "+200 tap Home\n+300 tap Enter\n+600 tap End\n+300 dump bottom.txt\n+10 tap Esc\n"
      "+500 tap Esc\n+3000 tap Esc\n";
  const auto result = RunVeltrix(dir_, "--trace-opl=trace.log", script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Arts: Tolvin & Oska  Msx: Brannek  Code: Dovmire\n"),
            std::string::npos)
      << "the outro ran";

  EXPECT_EQ(Columns(Row("title.txt", 14), 17, 15), "sixteen colours") << "the title";
  EXPECT_NE(Row("menu.txt", 10).find("in the menu"), std::string::npos) << "the panel";
  EXPECT_EQ(Columns(Row("menu.txt", 1), 7, 13), " Neon Skyline") << "the main list";
  // The panel keeps the list window black: below the list's rows nothing shows there.
  const std::string menu = Dump("menu.txt");
  for (int row = 10; row <= 23; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(DumpRow(menu, "attr", row).substr(2 * 7, 2 * 18), std::string(36, '0'));
  }

  for (size_t i = 0; i < std::size(kVisits); ++i) {
    const Visit& visit = kVisits[i];
    SCOPED_TRACE(visit.name);
    const std::string name = "visit" + std::to_string(i) + ".txt";
    const std::string text = visit.text;
    EXPECT_EQ(Columns(Row(name, visit.row), visit.column, static_cast<int>(text.size())), text)
        << Dump(name);
    if (visit.leave_with_esc) {
      const std::string back = "back" + std::to_string(i) + ".txt";
      EXPECT_NE(Row(back, 10).find("in the menu"), std::string::npos)
          << "Esc slides back to the menu page\n"
          << Dump(back);
    }
  }
  EXPECT_NE(Row("bottom.txt", 18).find("neon skyline"), std::string::npos)
      << "End shows the skyline's signature\n"
      << Dump("bottom.txt");
}

// Both songs play: after the second song's Enter the chip gets new notes. The register log
// counts time in samples of the chip (49715.9 a second).
TEST_F(DemoPack, TheSecondSongPlays) {
  const std::string script = "100 tap y\n" + std::to_string(kMenuReadyMs) +
                             " tap End\n+300 tap Enter\n+300 dump switched.txt\n"
                             "+2000 tap Esc\n+3000 tap Esc\n";
  const auto result = RunVeltrix(dir_, "--trace-opl=trace.log", script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Columns(Row("switched.txt", 9), 7, 17), " Music: Night Run");

  // Key-on writes (registers 0xB0-0xB8 with bit 5) after the switch at 4300 ms.
  std::istringstream log(ReadFile(dir_ / "trace.log"));
  std::string line;
  double seconds = 0;
  int key_ons_after = 0;
  while (std::getline(log, line)) {
    unsigned reg = 0;
    unsigned value = 0;
    long samples = 0;
    if (std::sscanf(line.c_str(), "s %ld", &samples) == 1) {
      seconds += samples / 49715.9;
    } else if (std::sscanf(line.c_str(), "w %x %x", &reg, &value) == 2 && seconds > 4.4 &&
               reg >= 0xB0 && reg <= 0xB8 && (value & 0x20)) {
      ++key_ons_after;
    }
  }
  EXPECT_GT(key_ons_after, 4) << "the second song's notes";
}

// The XBin picture in the gallery: its own colours and bright backgrounds while it is
// shown, its caption at the bottom of its 120 columns, the menu's colours after Esc.
TEST_F(DemoPack, TheAuroraShowsInItsOwnColoursAndScrollsSideways) {
  const std::string script = "100 tap y\n" + std::to_string(kMenuReadyMs) + " dump menu.txt\n" +
                             Keys("Down Down Down Down") + "+300 tap Enter\n" +
                             Keys("Down Down Down Down") +
                             "+300 tap Enter\n+600 dump aurora.txt\n+100 tap End\n"
                             "+100 press Right\n+800 release Right\n+300 dump right.txt\n"
                             "+100 tap Esc\n+600 dump back.txt\n+300 tap Home\n+300 tap Esc\n"
                             "+3000 tap Esc\n";
  const auto result = RunVeltrix(dir_, "", script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string aurora = Dump("aurora.txt");
  EXPECT_EQ(DumpRow(aurora, "palette", 15), "15 58 56 63") << aurora;
  EXPECT_EQ(DumpRow(aurora, "palette", 0), "0 0 0 4");
  bool bright_background = false;
  for (int row = 0; row < 25; ++row) {
    const std::string attr = DumpRow(aurora, "attr", row);
    for (size_t i = 0; i < attr.size(); i += 2) bright_background |= attr[i] >= '8';
  }
  EXPECT_TRUE(bright_background) << aurora;
  // End shows rows 25-49; Right held goes to the last 80 of the 120 columns.
  EXPECT_EQ(Columns(Row("right.txt", 21), 20, 13), " a u r o r a ") << Dump("right.txt");
  EXPECT_EQ(DumpRow(Dump("back.txt"), "palette", 15), DumpRow(Dump("menu.txt"), "palette", 15));
}

TEST_F(DemoPack, TheToolFindsNothingWrong) {
  const std::string command = "cd '" + dir_.path().string() +
                              "' && '" VELTRIX_BINARY_DIR
                              "/tools/veltrix-tool/veltrix-tool' check ansi.dat >check.txt 2>&1";
  const int status = std::system(command.c_str());
  const std::string report = ReadFile(dir_ / "check.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_EQ(report.find("error:"), std::string::npos) << report;
  EXPECT_EQ(report.find("warning:"), std::string::npos) << report;
}

// The demo songs as the card plays them carry no DC offset (the chip's half-sine waveforms
// have one; the card's output stage takes it away): their mean over half a minute, as
// veltrix-tool play records them, is below 0.1% of full scale.
TEST_F(DemoPack, TheSongsHaveNoDcOffset) {
  constexpr double kMaxOffset = 0.001;
  for (const char* song : {"ZOVUZO", "NIGHTRUN"}) {
    SCOPED_TRACE(song);
    const std::string wav = (dir_ / (std::string(song) + ".wav")).string();
    const std::string command = "'" VELTRIX_BINARY_DIR
                                "/tools/veltrix-tool/veltrix-tool' play '" VELTRIX_BINARY_DIR
                                "/demo/" +
                                std::string(song) + ".AMD' -o '" + wav + "' --seconds 30";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = ReadFile(wav);
    ASSERT_GT(bytes.size(), 44u + 2 * 49716 * 29);
    double sum = 0, squares = 0;
    const size_t count = (bytes.size() - 44) / 2;
    for (size_t i = 0; i < count; ++i) {
      const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) |
                                               static_cast<uint8_t>(bytes[45 + 2 * i]) << 8);
      sum += sample;
      squares += double(sample) * sample;
    }
    const double offset = sum / double(count) / 32768;
    std::printf("%s: DC offset %+.4f%% of full scale (level %.1f%% RMS)\n", song, 100 * offset,
                100 * std::sqrt(squares / double(count)) / 32768);
    EXPECT_GT(squares / double(count), 1000.0 * 1000.0) << "the song is heard";
    EXPECT_LT(std::fabs(offset), kMaxOffset);
  }
}

}  // namespace
