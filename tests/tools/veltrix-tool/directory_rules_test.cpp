// The tool reads a directory by the program's own rules: for every broken archive its
// reader stops with the message the program's DataArchive stops with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "formats/archive_writer/archive_writer.h"
#include "pc/machine/machine.h"

namespace {

using archive_writer::AppendBytes;
using archive_writer::AppendInt32;
using archive_writer::AppendRecord;

// Six header bytes and the count, without records; callers append what the case needs, which may
// be less than `count` promises.
std::vector<uint8_t> Header(int32_t count) {
  // Built from a braced list: GCC 12 reports an insert into an empty vector falsely.
  std::vector<uint8_t> out = {'H', 'E', 'A', 'D', 'E', 'R'};
  AppendInt32(out, count);
  return out;
}

// The program's reader on `bytes`: "" when it opens, else its run-time error.
std::string ProgramVerdict(const std::filesystem::path& folder, const std::vector<uint8_t>& bytes,
                           int32_t* data_start) {
  {
    // The inner block closes the stream, so the bytes are on disk before the machine opens the
    // file. Truncating drops what a longer case left behind.
    std::ofstream out(folder / "ansi.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  machine::MachineConfig config;
  config.adlib = false;
  config.dos_directory = folder.string();
  machine::Machine pc(config);
  // If Open stops with a run-time error, Run returns its code and the rest of the lambda is
  // skipped, so `data_start` keeps the caller's value.
  const int code = pc.Run([&] {
    DataArchive archive;
    archive.Open("ansi.dat");
    *data_start = archive.DataStart;
    archive.Close();
  });
  return code == 0 ? "" : pc.LastRunError();
}

// The table holds no expected results: the program's own verdict on the bytes is what the tool's
// reader is measured against.
TEST(DirectoryRulesTest, TheToolAndTheProgramAgree) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"well formed", archive_writer::BuildArchive({{"A.ANS", "abc"}, {"b", ""}})});
  cases.push_back({"no entries", Header(0)});
  cases.push_back({"a negative count", Header(-3)});
  cases.push_back({"header cut short", {1, 2, 3}});
  // Six header bytes and one of the four count bytes.
  cases.push_back({"count cut short", {1, 2, 3, 4, 5, 6, 7}});
  std::vector<uint8_t> bytes = Header(1);
  AppendInt32(bytes, 256);
  // The case keeps a copy, so `bytes` can be built anew for the next one.
  cases.push_back({"name length above 255", bytes});
  bytes = Header(1);
  AppendInt32(bytes, -1);
  cases.push_back({"negative name length", bytes});
  bytes = Header(3);
  AppendRecord(bytes, "ONE", 0, 0);
  cases.push_back({"fewer records than counted", bytes});
  bytes = Header(1);
  // Four name bytes announced, two present.
  AppendInt32(bytes, 4);
  AppendBytes(bytes, "AB");
  cases.push_back({"name cut short", bytes});
  bytes = Header(1);
  AppendRecord(bytes, "NEG", -1, 5);
  cases.push_back({"negative offset", bytes});
  bytes = Header(1);
  AppendRecord(bytes, "NEG", 0, -5);
  cases.push_back({"negative size", bytes});
  bytes = Header(1);
  // 255 is the upper end of the range, the partner of the 256 above.
  AppendRecord(bytes, std::string(255, 'N'), 0, 0);
  cases.push_back({"the longest name", bytes});

  const std::filesystem::path folder =
      std::filesystem::path(VELTRIX_BINARY_DIR) / "veltrix_tool_test" / "DirectoryRules";
  // An output stream does not create folders, so the folder must exist before the first case is
  // written.
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As an unsigned number -1 is 4,294,967,295, which no directory this small can yield, so a
    // value that was never set cannot pass for agreement.
    int32_t data_start = -1;
    const std::string program = ProgramVerdict(folder, c.bytes, &data_start);
    archive_format::Directory directory;
    std::string message;
    const bool ok = archive_format::ReadDirectory(c.bytes, &directory, &message);
    if (program.empty()) {
      EXPECT_TRUE(ok) << message;
      EXPECT_EQ(directory.data_start, static_cast<uint32_t>(data_start));
    } else {
      EXPECT_FALSE(ok);
      // The tool's message is the bare reason; the program puts the error number and file name in
      // front. That prefix is the same for every refusal, whether bytes are missing or a value is
      // out of range.
      EXPECT_EQ(program, "Runtime error 100: ansi.dat: " + message);
    }
  }
}

}  // namespace
