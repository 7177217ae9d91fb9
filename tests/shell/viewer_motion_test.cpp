// Pictures that move by themselves, in whole runs of the program, frame by frame.
// Arriving at a modem's rate: each frame shows the still drawing of the bytes that a line
// of that rate (10 bits a byte) has brought by the frame's start, counted from the retrace
// the arrival starts at; the keys that cut it short; a picture longer than the page and
// one larger than the heap. Scrolling by itself: the rate, the pause at the end, the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/globals.h"
#include "formats/module_writer/module_writer.h"
#include "pc/machine/machine.h"
#include "pictures/ansi_interpreter.h"
#include "program/test_pack.h"
#include "screen/screen_buffer.h"
#include "shell/main_sequence.h"
#include "support/read_file.h"

namespace {

constexpr int64_t kMs = 1000000;
// Enter on the menu's first entry, once the intro has handed over the keyboard.
constexpr int64_t kOpenMs = 4000;
// The VGA's frame: 800 dots by 449 lines at 25.175 MHz.
constexpr uint64_t kDotsPerFrame = 800 * 449;
constexpr uint64_t kDotClockHz = 25175000;

constexpr uint8_t kEnter = 0x1C, kEsc = 0x01, kEnd = 0x4F, kModemKey = 0x30;
constexpr uint8_t kRelease = 0x80;

// A frame's cells: 25 rows, the bytes after them zero.
using Screen80x25 = decltype(machine::Frame::cells);

// What `frames` frames of a line of `rate` bits a second bring, 10 bits a byte.
int64_t BytesBy(uint64_t frames, uint32_t rate) {
  return static_cast<int64_t>(frames * kDotsPerFrame * rate / (kDotClockHz * 10));
}

class FrameLog : public machine::MachineHost, public machine::OplSink {
 public:
  void OnFrame(const machine::Frame& frame) override { frames.push_back(frame); }
  void OnOplWrite(const machine::OplWrite& write) override {
    opl_write_times.push_back(write.time_ns);
  }
  std::vector<machine::Frame> frames;
  std::vector<int64_t> opl_write_times;
};

// A song that keys a note on every row, so that the chip hears it all the time.
std::string NoteEveryRow() {
  music::ModuleWriter writer;
  writer.SetInstrument(1, {0x01, 0x10, 0xF0, 0x77, 0x00, 0x01, 0x00, 0xF0, 0x77, 0x00, 0x00});
  music::PatternRows rows{};
  for (auto& event : rows[0]) event = music::SourceEvent{.Note = 1, .Octave = 4, .Instrument = 1};
  writer.AddPattern(rows);
  writer.SetOrder({0});
  const std::vector<uint8_t> bytes = writer.Build();
  return std::string(bytes.begin(), bytes.end());
}

struct Key {
  int64_t at_ms;
  uint8_t code;  // a make code; its release follows 50 ms later
};

// A run whose menu opens `picture` first (Enter at kOpenMs) with pictures arriving at
// `rate`; `keys` follow, then Esc twice at `leave_ms` leaves the viewer and the program.
FrameLog RunArriving(const std::string& picture, uint32_t rate, const std::vector<Key>& keys,
                     int64_t leave_ms, bool music = false, uint16_t autoscroll = 0) {
  auto entries = testing_support::DefaultPackEntries();
  entries["PIC.ANS"] = picture;
  entries["ZOVUZO.AMD"] = NoteEveryRow();
  machine::MachineConfig config;
  config.dos_directory = "/nonexistent/veltrix-arrival";
  machine::Machine m(config);
  m.AddMemoryFile("ansi.dat", testing_support::PackBytes(entries));
  FrameLog log;
  m.SetHost(&log);
  m.AddOplSink(&log);
  std::vector<Key> all = {{100, static_cast<uint8_t>(music ? 0x15 : 0x31)}, {kOpenMs, kEnter}};
  all.insert(all.end(), keys.begin(), keys.end());
  all.push_back({leave_ms, kEsc});
  all.push_back({leave_ms + 1000, kEsc});
  std::vector<std::pair<int64_t, uint8_t>> codes;
  for (const Key& key : all) {
    codes.push_back({key.at_ms, key.code});
    codes.push_back({key.at_ms + 50, static_cast<uint8_t>(key.code | kRelease)});
  }
  std::stable_sort(codes.begin(), codes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at_ms, code] : codes) m.QueueScanCode(at_ms * kMs, code);
  ResetProgramGlobals();
  ModemRate = rate;
  AutoscrollRate = autoscroll;
  EXPECT_EQ(m.Run(MainSequence), 0);
  m.RemoveOplSink(&log);
  m.SetHost(nullptr);
  ResetProgramGlobals();
  return log;
}

// Still drawings, as the viewer makes them without a modem: the picture area blanked, the
// bytes rendered from page row 25, on a page of its own with room for `rows` picture rows.
class StillDrawings {
 public:
  StillDrawings(std::string picture, int32_t rows) : picture_(std::move(picture)), binding_(pc_) {
    pc_.SetHeapLimit(64u << 20);
    page_ = NewScreenBuffer(80, 25 + rows - 50);
  }
  ~StillDrawings() { DisposeScreenBuffer(page_); }

  // The screen the first `count` bytes show where the viewer stands while they arrive: the
  // first screen, or the picture's end just below the screen, as End shows it.
  Screen80x25 Of(int64_t count) {
    page_->Clear();
    page_->FillRect(0, 25, 79, page_->Rows - 1, 0, 0);
    RenderAnsi(reinterpret_cast<const uint8_t*>(picture_.data()),
               static_cast<int32_t>(std::min<int64_t>(count, picture_.size())), *page_, 0, 25);
    const int32_t top = std::min(-25, 25 - page_->EndRow());
    Screen80x25 screen{};
    for (int row = 0; row < 25; ++row) {
      std::memcpy(&screen[row * 160], page_->Page + (row - top) * 160, 160);
    }
    return screen;
  }

 private:
  std::string picture_;
  machine::Machine pc_;
  machine::Machine::Binding binding_;
  ScreenBuffer* page_ = nullptr;
};

// The frame in which the picture's first byte, a glyph, shows at the top left: the one
// after the retrace the arrival starts at.
size_t FirstArrivedFrame(const FrameLog& log, char first) {
  size_t f = 0;
  while (f < log.frames.size() &&
         (log.frames[f].time_ns < kOpenMs * kMs || log.frames[f].Char(0, 0) != first)) {
    ++f;
  }
  return f;
}

std::string FrameRow(const machine::Frame& frame, int row) {
  std::string text;
  for (int x = 0; x < machine::kFrameColumns; ++x) text += static_cast<char>(frame.Char(x, row));
  return text;
}

const std::string& Animation() {
  static const std::string data =
      testing_support::ReadFile(std::string(VELTRIX_TEST_DATA_DIR) + "/pictures/arrival.ans");
  return data;
}

// The drawing kit's animation (40 frames of cursor moves and clears, then a clear of the
// whole page) at each rate of the modem key: every frame from the arrival's start to well
// after its end is the still drawing of the bytes arrived by then.
TEST(Arrival, EveryFrameShowsTheBytesArrivedByItsStart) {
  const std::string& picture = Animation();
  ASSERT_GT(picture.size(), 5000u);
  ASSERT_EQ(picture[0], 'a') << "the first byte shows";
  StillDrawings stills(picture, 200);
  for (const uint32_t rate : {2400u, 9600u, 14400u, 28800u, 57600u, 115200u}) {
    SCOPED_TRACE(rate);
    const int64_t arrive_ms = static_cast<int64_t>(picture.size()) * 10 * 1000 / rate;
    const FrameLog log = RunArriving(picture, rate, {}, kOpenMs + arrive_ms + 1000);
    const size_t first = FirstArrivedFrame(log, 'a');
    ASSERT_LT(first, log.frames.size());
    const size_t start = first - 1;
    EXPECT_EQ(log.frames[start].cells, stills.Of(0)) << "the retrace it starts at";
    bool arrived = false;
    for (size_t f = start;
         f < log.frames.size() && log.frames[f].time_ns < (kOpenMs + arrive_ms + 500) * kMs; ++f) {
      const int64_t count = BytesBy(f - start, rate);
      ASSERT_EQ(log.frames[f].cells, stills.Of(count))
          << "frame " << f - start << ", " << count << " bytes";
      arrived = count >= static_cast<int64_t>(picture.size());
    }
    EXPECT_TRUE(arrived);
  }
}

// Rows "Row 1" to "Row N", CR LF after each.
std::string NumberedRows(int rows) {
  std::string text;
  for (int i = 1; i <= rows; ++i) text += "Row " + std::to_string(i) + "\r\n";
  return text;
}

// 400 rows, twice what the page holds below the menu page: the view goes down with the
// rows as they arrive, and every frame still shows what the still drawing of the bytes
// arrived shows on a page large enough for all of them.
TEST(Arrival, APictureLongerThanThePageArrivesWhole) {
  const std::string picture = NumberedRows(400);
  constexpr uint32_t kRate = 57600;
  const int64_t arrive_ms = static_cast<int64_t>(picture.size()) * 10 * 1000 / kRate;
  const FrameLog log = RunArriving(picture, kRate, {}, kOpenMs + arrive_ms + 1000);
  const size_t first = FirstArrivedFrame(log, 'R');
  ASSERT_LT(first, log.frames.size());
  StillDrawings stills(picture, 450);
  const size_t start = first - 1;
  size_t f = start;
  for (; f < log.frames.size() &&
         BytesBy(f - start, kRate) < static_cast<int64_t>(picture.size()) + 1000;
       ++f) {
    ASSERT_EQ(log.frames[f].cells, stills.Of(BytesBy(f - start, kRate))) << "frame " << f - start;
  }
  EXPECT_EQ(FrameRow(log.frames[f - 1], 24).substr(0, 8), "Row 400 ");
}

// The keys while a picture arrives at 2400 bit/s (the animation would take 22 s): End and a
// second Enter show it whole at once, the modem key goes on at the next rate, and Esc
// leaves at once for the menu page; the music plays on meanwhile.
TEST(Arrival, KeysCutItShort) {
  const std::string& picture = Animation();
  StillDrawings stills(picture, 200);
  const Screen80x25 whole = stills.Of(static_cast<int64_t>(picture.size()));
  constexpr int64_t kKeyMs = kOpenMs + 2000;
  struct Case {
    const char* name;
    uint8_t key;
    int64_t whole_by_ms;  // after the key; -1: not whole, the menu page instead
  } cases[] = {
      {"End", kEnd, 30},
      {"Enter again", kEnter, 30},
      // From 2400 to 9600 bit/s: the rest, about 4,800 bytes, in about five seconds.
      {"the modem key", kModemKey, 5600},
      {"Esc", kEsc, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameLog log = RunArriving(picture, 2400, {{kKeyMs, c.key}}, kKeyMs + 8000, true);
    auto frame_at = [&](int64_t ms) {
      size_t f = 0;
      while (f + 1 < log.frames.size() && log.frames[f + 1].time_ns <= ms * kMs) ++f;
      return log.frames[f];
    };
    EXPECT_NE(frame_at(kKeyMs).cells, whole) << "still arriving when the key goes down";
    if (c.whole_by_ms < 0) {
      EXPECT_EQ(FrameRow(frame_at(kKeyMs + 200), 0).substr(0, 5), "PANEL");
    } else {
      EXPECT_NE(frame_at(kKeyMs + c.whole_by_ms - 500).cells, whole) << "not before";
      EXPECT_EQ(frame_at(kKeyMs + c.whole_by_ms).cells, whole);
    }
    const auto writes_while_arriving =
        std::count_if(log.opl_write_times.begin(), log.opl_write_times.end(),
                      [](int64_t t) { return t > (kOpenMs + 500) * kMs && t < (kKeyMs)*kMs; });
    EXPECT_GT(writes_while_arriving, 0) << "the music plays on";
  }
}

// An entry of more than the 600 KiB heap: the still viewer could not load it, but it
// arrives read a part at a time, and End shows its last rows.
TEST(Arrival, AnEntryLargerThanTheHeapArrivesAPartAtATime) {
  const std::string picture = NumberedRows(70000);
  ASSERT_GT(picture.size(), 700u * 1024);
  const FrameLog log = RunArriving(picture, 9600, {{kOpenMs + 1000, kEnd}}, kOpenMs + 2000);
  size_t f = 0;
  while (f + 1 < log.frames.size() && log.frames[f + 1].time_ns <= (kOpenMs + 1100) * kMs) ++f;
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(FrameRow(log.frames[f], row).substr(0, 10),
              "Row " + std::to_string(69976 + row) + " ");
  }
}

// The number of the "Row N" on screen row `row` (0 for anything else).
int RowNumber(const machine::Frame& frame, int row) {
  const std::string text = FrameRow(frame, row);
  return text.rfind("Row ", 0) == 0 ? std::stoi(text.substr(4)) : 0;
}

const machine::Frame& FrameAt(const FrameLog& log, int64_t ms) {
  size_t f = 0;
  while (f + 1 < log.frames.size() && log.frames[f + 1].time_ns <= ms * kMs) ++f;
  return log.frames[f];
}

// 180 rows at --autoscroll=10 from the picture's first screen: 10 rows a second by the frame
// clock, a scan line at a time, until its last row is on the screen's last, where it stays.
TEST(Autoscroll, ScrollsAtItsRateAndStopsAtTheEnd) {
  const FrameLog log = RunArriving(NumberedRows(180), 0, {}, kOpenMs + 20000, false, 10);
  // From the first frame that has scrolled, each frame is one of the next.
  size_t f = 0;
  while (f < log.frames.size() &&
         (log.frames[f].time_ns < kOpenMs * kMs || RowNumber(log.frames[f], 0) != 2)) {
    ++f;
  }
  ASSERT_LT(f, log.frames.size());
  const int64_t start_ns = log.frames[f].time_ns;
  for (const int64_t after_ms : {1000, 5000, 14000}) {
    SCOPED_TRACE(after_ms);
    const int rows = RowNumber(FrameAt(log, start_ns / kMs + after_ms), 0) - 1;
    EXPECT_NEAR(rows, after_ms / 100, 1);
  }
  for (const int64_t at_ms : {kOpenMs + 19000, kOpenMs + 19900}) {
    EXPECT_EQ(RowNumber(FrameAt(log, at_ms), 24), 180) << "stays at the end";
  }
  // A scan line at a time through the preset row scan: 160 lines a second are 2 or 3 a
  // frame, until the end, where the scan is 0 again and nothing moves.
  const auto line = [&](size_t g) {
    return (RowNumber(log.frames[g], 0) - 1) * 16 + log.frames[g].scan_offset;
  };
  size_t g = f + 1;
  for (; g < log.frames.size() && RowNumber(log.frames[g], 24) != 180; ++g) {
    const int step = line(g) - line(g - 1);
    ASSERT_TRUE(step == 2 || step == 3) << "frame " << g << ": " << step << " lines";
  }
  ASSERT_LT(g, log.frames.size());
  EXPECT_GT(line(g), line(g - 1)) << "the last step lands on the end";
  for (++g; g < log.frames.size() && log.frames[g].time_ns < (kOpenMs + 19900) * kMs; ++g) {
    ASSERT_EQ(log.frames[g].scan_offset, 0) << "frame " << g;
    ASSERT_EQ(line(g), line(g - 1)) << "frame " << g;
  }
}

// The scroll key starts it (at 10 rows a second without --autoscroll) and stops it; a
// movement key takes over from it.
TEST(Autoscroll, KeysStartStopAndTakeOver) {
  constexpr uint8_t kScrollKey = 0x1E, kDown = 0x50;
  constexpr int64_t kShownMs = kOpenMs + 1000;
  struct Case {
    const char* name;
    uint16_t autoscroll;
    std::vector<Key> keys;
    int rows_at_3s;     // scrolled by then, from the picture's top (-1: what Down moved)
    int rows_3s_to_6s;  // scrolled in the next three seconds
  } cases[] = {
      {"the key starts it", 0, {{kShownMs, kScrollKey}}, 30, 30},
      {"and stops it", 0, {{kShownMs, kScrollKey}, {kShownMs + 2000, kScrollKey}}, 20, 0},
      // Scrolling from the picture's first screen on, Down at 2.9 s moves it on as Down
      // does, and then nothing moves by itself.
      {"Down takes over", 10, {{kShownMs + 2000, kDown}}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameLog log =
        RunArriving(NumberedRows(180), 0, c.keys, kOpenMs + 8000, false, c.autoscroll);
    const int at_3s = RowNumber(FrameAt(log, kShownMs + 3000), 0) - 1;
    if (c.rows_at_3s >= 0) {
      EXPECT_NEAR(at_3s, c.rows_at_3s, 1);
    }
    EXPECT_NEAR(RowNumber(FrameAt(log, kShownMs + 6000), 0) - 1 - at_3s, c.rows_3s_to_6s, 1);
  }
}

// The modem and scroll keys say what they chose, at the top right, for a moment.
TEST(ViewerKeys, TheModemAndScrollKeysSayTheRateTheyChose) {
  constexpr uint8_t kScrollKey = 0x1E;
  constexpr int64_t kKeyMs = kOpenMs + 1000;
  struct Case {
    const char* name;
    uint32_t rate;
    uint8_t key;
    std::string said;
  } cases[] = {
      {"modem from off", 0, kModemKey, " 2400 bit/s "},
      {"modem from the last", 115200, kModemKey, " modem off "},
      {"scroll on", 0, kScrollKey, " scroll 10 rows/s "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameLog log = RunArriving(NumberedRows(30), c.rate, {{kKeyMs, c.key}}, kKeyMs + 4000);
    const auto said = [&](int64_t ms) {
      return FrameRow(FrameAt(log, ms), 0).substr(80 - c.said.size());
    };
    EXPECT_EQ(said(kKeyMs + 200), c.said);
    EXPECT_EQ(FrameAt(log, kKeyMs + 200).Attr(79, 0), 0x1F);
    EXPECT_NE(said(kKeyMs + 3000), c.said) << "for a moment only";
  }
}

}  // namespace
