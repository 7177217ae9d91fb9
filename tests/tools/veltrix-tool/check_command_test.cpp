// veltrix-tool check: a table of broken archives and what it says about each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/archive_writer/archive_writer.h"
#include "formats/module_writer/module_writer.h"
#include "music/module_format.h"
#include "support/sauce_bytes.h"
#include "support/wide_ice_draw.h"
#include "test_pack.h"
#include "tool_fixture.h"

namespace {

using archive_writer::AppendBytes;
using archive_writer::AppendInt32;
using archive_writer::SourceEntry;
using tool_test::Result;

using PackEntries = std::vector<SourceEntry>;

// Everything the viewer needs, and a list that reaches each kind of entry.
PackEntries GoodPack() {
  // A list is caption, double quote, target, with CR LF between entries and none after the last,
  // since a closing line end draws a warning. The expected texts below depend on the order:
  // NOTE.ASC is record 5, entries added by a case start at record 7, and ZOVUZO.AMD comes last, so
  // bytes cut from the archive's end are its bytes.
  return {
      {"MAIN.AL", "Title\"VELTRIX.ANS\r\nMore\"SUB.AL\r\nNotes\"NOTE.ASC\r\nSong\"ZOVUZO.AMD"},
      {"SUB.AL", "Back\"MAIN.AL"},
      {"VELTRIX.ANS", "\x1b[1;37mVeltrix\r\n"},
      {"KVO!PANEL.ANS", "\x1b[44m\x1b[2J"},
      {"NOTE.ASC", "Plain text\r\n"},
      {"ZOVUZO.AMD", testing_support::OneNoteSong()},
  };
}

// The pack comes in by value, so `change` edits a private copy and no case can alter the pack of
// another.
PackEntries With(PackEntries entries, const std::function<void(PackEntries&)>& change) {
  change(entries);
  return entries;
}

// Hands out a reference into `entries`, good until the vector grows; names are compared with their
// letter case. A missing name is recorded as a test failure and the first entry's data stands in,
// because something must be returned, so `entries` must not be empty.
std::string& Data(PackEntries& entries, const std::string& name) {
  for (SourceEntry& entry : entries) {
    if (entry.name == name) return entry.data;
  }
  ADD_FAILURE() << name;
  return entries.front().data;
}

// Writes the six mark bytes and the count, with no record behind them. Nothing ties `count` to
// what a caller appends, which is how a directory can claim more records than it holds.
std::vector<uint8_t> Header(int32_t count) {
  // Built from a braced list: GCC 12 reports an insert into an empty vector falsely.
  std::vector<uint8_t> out = {'V', 'L', 'T', 'R', 'X', '1'};
  AppendInt32(out, count);
  return out;
}

// Adds nothing to ToolTest, which brings Run and Write; the class gives these tests a suite name
// of their own.
class CheckCommandTest : public tool_test::ToolTest {};

// Broken inputs are built first, then a table pairs each archive with its exact output, and the
// loop at the end runs them through the tool. One error is enough for exit code 1, while warnings
// alone leave it 0. If the directory cannot be read, the closing tally counts errors alone;
// otherwise a tally gives errors and warnings.
TEST_F(CheckCommandTest, FindingsOfBrokenArchives) {
  const std::string module = testing_support::OneNoteSong();
  // Three bytes less make a module that CheckModule refuses. Its message is kept for the table, so
  // the expected line follows the player's wording instead of repeating it here.
  const std::string cut_module = module.substr(0, module.size() - 3);
  std::string module_message;
  ASSERT_FALSE(music::CheckModule(reinterpret_cast<const uint8_t*>(cut_module.data()),
                                  cut_module.size(), &module_message));
  // The module's note as note 13: played as an event without note and instrument.
  std::string odd_module = module;
  // These fields must equal the one note of OneNoteSong, or the search below finds nothing. The
  // two events differ in the note number alone, 1 against 13.
  const auto note = music::EncodeEvent(music::SourceEvent{1, 4, 1, 0, 0});
  const auto odd_note = music::EncodeEvent(music::SourceEvent{13, 4, 1, 0, 0});
  // The search starts at the pattern table, so equal bytes in front of it cannot be taken for the
  // note.
  const size_t note_at =
      odd_module.find(std::string(note.begin(), note.end()), music::kPatternTableOffset);
  ASSERT_NE(note_at, std::string::npos);
  // Three bytes go out and one encoded event goes in; the module keeps its size and later offsets
  // as long as an event encodes to three bytes.
  odd_module.replace(note_at, 3, std::string(odd_note.begin(), odd_note.end()));
  std::vector<std::string> oddities;
  // Unlike the cut module, this one must pass: the odd note is reported through the fourth
  // argument and does not make the check fail.
  ASSERT_TRUE(music::CheckModule(reinterpret_cast<const uint8_t*>(odd_module.data()),
                                 odd_module.size(), nullptr, &oddities));
  // The table reads oddities[0] and expects exactly one warning, so any other count has to stop
  // the test here.
  ASSERT_EQ(oddities.size(), 1u);

  // No name bytes follow the length 300, yet the expected error is about the range and not about
  // the file's end: the length has to be judged before the name is read.
  std::vector<uint8_t> bad_length = Header(1);
  AppendInt32(bad_length, 300);
  // Record 1 is whole. Record 2 announces a name of 5 bytes and the file ends after 3 of them.
  std::vector<uint8_t> cut_record = Header(2);
  archive_writer::AppendRecord(cut_record, "A.ANS", 0, 0);
  AppendInt32(cut_record, 5);
  AppendBytes(cut_record, "B.A");
  // The record is complete and only its size is wrong, so the directory can still be read and the
  // checks for needed entries run as well.
  std::vector<uint8_t> negative = Header(1);
  archive_writer::AppendRecord(negative, "A.ANS", 0, -5);
  // Two bytes off the end leave the directory whole and shorten the last entry's data, hence a
  // single finding.
  std::vector<uint8_t> past_end = archive_writer::BuildArchive(GoodPack());
  past_end.resize(past_end.size() - 2);
  size_t module_offset = 0;  // in the data area: behind every entry before it
  // Adds up the sizes of the five entries in front of the module: 63 + 12 + 16 + 9 + 12 = 112, the
  // offset the expected error must show.
  for (const SourceEntry& entry : GoodPack()) {
    if (entry.name == "ZOVUZO.AMD") break;
    module_offset += entry.data.size();
  }

  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {"a good pack", archive_writer::BuildArchive(GoodPack()), 0, "case.dat: no problems found\n"},
      {"header cut short",
       {'V', 'L', 'T'},
       1,
       "error: case.dat: the file ends inside the header\n"
       "case.dat: 1 error\n"},
      {"entry count cut short",
       {'V', 'L', 'T', 'R', 'X', '1', 1, 0},
       1,
       "error: case.dat: the file ends inside the entry count\n"
       "case.dat: 1 error\n"},
      {"name length out of range", bad_length, 1,
       "error: case.dat: directory record 1 has name length 300 (0 to 255 allowed)\n"
       "case.dat: 1 error\n"},
      {"record cut short", cut_record, 1,
       "error: case.dat: the directory claims 2 entries, but the file ends inside record 2\n"
       "case.dat: 1 error\n"},
      // A record is only refused by the viewer when it is loaded: the rest is checked too.
      {"negative size", negative, 1,
       "error: entry \"A.ANS\" has a negative size (-5)\n"
       "error: \"MAIN.AL\" is missing (the first menu)\n"
       "error: \"VELTRIX.ANS\" is missing (the title picture)\n"
       "error: \"KVO!PANEL.ANS\" is missing (the menu's panel picture)\n"
       "error: \"ZOVUZO.AMD\" is missing (the music of the intro)\n"
       "case.dat: 5 errors, 0 warnings\n"},
      {"an entry past the end of the file", past_end, 1,
       "error: entry \"ZOVUZO.AMD\" (offset " + std::to_string(module_offset) + ", size " +
           std::to_string(module.size()) +
           ") reaches past the end of the file\n"
           "case.dat: 1 error, 0 warnings\n"},
      {"no entries", Header(0), 1,
       "warning: the archive has no entries\n"
       "error: \"MAIN.AL\" is missing (the first menu)\n"
       "error: \"VELTRIX.ANS\" is missing (the title picture)\n"
       "error: \"KVO!PANEL.ANS\" is missing (the menu's panel picture)\n"
       "error: \"ZOVUZO.AMD\" is missing (the music of the intro)\n"
       "case.dat: 4 errors, 1 warning\n"},
      {"list problems",
       archive_writer::BuildArchive(With(GoodPack(),
                                         [](PackEntries& e) {
                                           // Seven lines make six entries. The line without a
                                           // quote does not end its entry, so it and "Joined" form
                                           // the caption of entry 4, with MAIN.AL as target;
                                           // "Nothing" is then entry 5 and "Spaced" entry 6.
                                           // Lower-case "note.asc" fails on its extension, and the
                                           // space after "NOTE.ASC " is part of the target, so
                                           // that name is not found.
                                           Data(e, "SUB.AL") =
                                               "Gone\"GONE.ANS\r\n"
                                               "Small\"note.asc\r\n"
                                               "Odd\"NOTE.TXT\r\n"
                                               "no quote here\r\n"
                                               "Joined\"MAIN.AL\r\n"
                                               "Nothing\"\r\n"
                                               "Spaced\"NOTE.ASC \r\n";
                                         })),
       1,
       "error: SUB.AL: entry 1 opens \"GONE.ANS\", which is not in the archive\n"
       "error: SUB.AL: entry 2 opens \"note.asc\", which has no extension the viewer opens "
       "(.AL, .ANS, .ASC, .XB, .BIN, .ADF, .IDF, .PCB, .TND, .AVT, .AMD)\n"
       "error: SUB.AL: entry 3 opens \"NOTE.TXT\", which has no extension the viewer opens "
       "(.AL, .ANS, .ASC, .XB, .BIN, .ADF, .IDF, .PCB, .TND, .AVT, .AMD)\n"
       "warning: SUB.AL: the caption of entry 4 holds a line end: a line without a double "
       "quote runs on into it\n"
       "warning: SUB.AL: entry 5 has no target\n"
       "error: SUB.AL: entry 6 opens \"NOTE.ASC \", which is not in the archive\n"
       "warning: SUB.AL: the list ends with a line end, which makes an empty last entry\n"
       "case.dat: 4 errors, 3 warnings\n"},
      {"a module the player refuses",
       archive_writer::BuildArchive(
           With(GoodPack(), [&](PackEntries& e) { Data(e, "ZOVUZO.AMD") = cut_module; })),
       1,
       "error: ZOVUZO.AMD: the player refuses the module: " + module_message +
           "\n"
           "case.dat: 1 error, 0 warnings\n"},
      {"a module the player plays, with a note it cannot",
       archive_writer::BuildArchive(
           With(GoodPack(), [&](PackEntries& e) { Data(e, "ZOVUZO.AMD") = odd_module; })),
       0,
       "warning: ZOVUZO.AMD: " + oddities[0] +
           "\n"
           "case.dat: 0 errors, 1 warning\n"},
      {"names",
       archive_writer::BuildArchive(
           With(GoodPack(),
                [](PackEntries& e) {
                  // The added entries become records 7 to 10. "note.asc" collides with record 5,
                  // and the long name has 33 + 4 = 37 characters against the 32 a list holds. All
                  // four are warnings, so the exit code stays 0.
                  e.push_back({"note.asc", "shadowed"});
                  e.push_back({std::string(33, 'L') + ".ASC", "long"});
                  e.push_back({"", "nameless"});
                  e.push_back({"ART.ANS", "Art" + tool_test::SauceWithTitle("T")});
                })),
       0,
       "warning: \"note.asc\" (record 7) has the name of \"NOTE.ASC\" (record 5) when letter "
       "case is ignored; only the first can be loaded\n"
       "warning: \"" +
           std::string(33, 'L') +
           ".ASC\" (record 8) has 37 characters; lists hold 32, so none can open it\n"
           "warning: record 9 has an empty name; it can never be loaded\n"
           "warning: ART.ANS: ends with a SAUCE record, which the viewer shows as text (build "
           "--strip-sauce leaves it out)\n"
           "case.dat: 0 errors, 4 warnings\n"},
      // The scene's kinds are read as the viewer reads them; a SAUCE font name with no font
      // at hand is a warning.
      {"scene pictures and SAUCE fonts",
       archive_writer::BuildArchive(With(
           GoodPack(),
           [](PackEntries& e) {
             // The literal is split because a hex escape takes every hex digit after it: "\x041"
             // would be one character. The four bytes are a correct header with no font or palette
             // behind it.
             e.push_back({"BAD.IDF",
                          "\x04"
                          "1.4"});
             // The viewer reads one whole up to 256 KiB, and holds 64 MiB of cells: 513 runs
             // of 65,535 cells in a window of 65,536 columns pass that.
             e.push_back({"FITS.PCB", std::string(256 * 1024, 'x')});
             // One byte more than FITS.PCB, which has exactly 262,144 bytes and draws no finding:
             // the limit itself is still allowed.
             e.push_back({"BIG.PCB", std::string(256 * 1024 + 1, 'x')});
             // At two bytes a cell, 512 rows of 65,536 cells fill 64 MiB exactly (67,108,864
             // bytes), so row 513 is the first that does not fit.
             e.push_back({"WIDE.IDF", testing_support::WideIceDraw(65536, 513)});
             e.push_back(
                 {"TOPAZ.BIN",
                  "AA\x1A" + testing_support::SauceRecordBytes(
                                 {.data_type = 5, .file_type = 1, .font = "Amiga Topaz 1"})});
             // The counterpart of TOPAZ.BIN: a font name that is at hand must give no warning.
             e.push_back({"VGA.BIN",
                          "AA\x1A" + testing_support::SauceRecordBytes(
                                         {.data_type = 5, .file_type = 1, .font = "IBM VGA 866"})});
             // An XBin's record names the font of one without its own.
             const std::string topaz = "\x1A" + testing_support::SauceRecordBytes(
                                                    {.data_type = 6, .font = "Amiga Topaz 1"});
             // The length 10 is needed because the header holds zero bytes, at which a plain C
             // string would end. After the mark come width 1, height 1 and font height 16; the
             // flags byte is added per entry below.
             const std::string header("XBIN\x1A\x01\x00\x01\x00\x10", 10);
             e.push_back({"TOPAZ.XB", header + '\0' + "A\x07" + topaz});
             // Flag 2 says that a font follows, here 256 glyphs of 16 bytes. With a font of its
             // own the picture does not need the one its record names, so no warning is expected.
             e.push_back(
                 {"OWN.XB", header + '\x02' + std::string(256 * 16, '\x18') + "A\x07" + topaz});
           })),
       1,
       "error: BAD.IDF: the viewer cannot show the picture: not an iCE Draw picture (no 1.4 "
       "header, or no font and palette)\n"
       "error: BIG.PCB: the viewer cannot show the picture: its 262145 bytes are more than the "
       "256 KiB it reads whole (build --convert makes an XBin of it)\n"
       "error: WIDE.IDF: the viewer cannot show the picture: its 65536 x 513 cells need more "
       "than the 64 MiB of extended memory the viewer has\n"
       "warning: TOPAZ.BIN: its SAUCE record asks for the font \"Amiga Topaz 1\", which is not at "
       "hand; render draws it in the nearest PC font\n"
       "warning: TOPAZ.XB: its SAUCE record asks for the font \"Amiga Topaz 1\", which is not at "
       "hand; render draws it in the nearest PC font\n"
       "case.dat: 3 errors, 2 warnings\n"},
      // 600 KiB of memory (614,400 bytes) in all, of which the screen page, the directory,
      // the menu and the music take about 40,000: 580,000 bytes of picture do not fit,
      // 500,000 do.
      {"too large for the viewer's memory",
       archive_writer::BuildArchive(With(GoodPack(),
                                         [](PackEntries& e) {
                                           e.push_back({"FITS.ANS", std::string(500000, 'x')});
                                           e.push_back({"BIG.ANS", std::string(580000, 'x')});
                                           e.push_back({"HUGE.ASC", std::string(620000, 'x')});
                                           // With no double quote in it, the text is one entry
                                           // without a target, hence the warning. The block
                                           // refused is 16,896 bytes and not 560,000, so memory
                                           // gives out at another, smaller request than the one
                                           // for the text.
                                           e.push_back({"LONG.AL", std::string(560000, 'x')});
                                         })),
       1,
       "warning: LONG.AL: entry 1 has no target\n"
       "error: BIG.ANS: the viewer's memory cannot hold it while it shows a menu (Runtime "
       "error 203: heap overflow: no room for a block of 580000 bytes)\n"
       "error: HUGE.ASC: the viewer's memory cannot hold it while it shows a menu (Runtime "
       "error 203: heap overflow: no room for a block of 620000 bytes)\n"
       "error: LONG.AL: the viewer's memory cannot hold it while it shows a menu (Runtime "
       "error 203: heap overflow: no room for a block of 16896 bytes)\n"
       "case.dat: 3 errors, 1 warning\n"},
      {"a directory too large for the viewer's memory",
       archive_writer::BuildArchive(With(GoodPack(),
                                         [](PackEntries& e) {
                                           // The refused block is as large as all names together.
                                           // "E", the digits and ".TXT" come to 5 x 20,000 +
                                           // 88,890 = 188,890 characters, and the six names of the
                                           // good pack add 55, which makes 188,945. Changing the
                                           // count or a name in GoodPack changes the expected
                                           // message.
                                           for (int i = 0; i < 20000; ++i) {
                                             e.push_back({"E" + std::to_string(i) + ".TXT", ""});
                                           }
                                         })),
       1,
       "error: the viewer runs out of memory before its menu is shown (Runtime error 203: "
       "heap overflow: no room for a block of 188945 bytes)\n"
       "case.dat: 1 error, 0 warnings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the file of the one before; the fixed name case.dat is part of the
    // expected texts.
    Write("case.dat", c.archive);
    const Result r = Run({"check", "case.dat"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    // Findings belong on standard output, even errors, so standard error has to stay empty for
    // broken archives too.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CheckCommandTest, AnUnreadableFileIsAFailureNotAFinding) {
  // No file of that name is written here. The exit code is 1 as for an archive with errors, so the
  // stream is what tells the two apart: nothing on standard output, the reason on standard error.
  const Result r = Run({"check", "none.dat"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "veltrix-tool check: none.dat: No such file or directory\n");
}

}  // namespace
