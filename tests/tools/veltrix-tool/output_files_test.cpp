// Where the tool's outputs go: devices and FIFOs in place, planted links never followed,
// every failed write an error, standard output checked.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace tool_test {
namespace {

// A log of a few samples, and what `opl` and `pack` make of it.
constexpr const char* kLog = "w 20 01\ns 10\n";

class OutputFilesTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    Write("a.log", std::string(kLog));
  }

  // The two ways the tool writes a file: a WAV rendered in steps, and bytes made whole.
  struct Command {
    const char* name;
    std::vector<std::string> words;  // OUT stands for the output
    const char* starts_with;         // what the output begins with
  };
  static std::vector<Command> Commands() {
    return {{"opl", {"opl", "a.log", "-o", "OUT"}, "RIFF"}, {"pack", {"pack", "OUT", "a.log"}, ""}};
  }
  static std::vector<std::string> WithOutput(std::vector<std::string> words,
                                             const std::string& out) {
    for (std::string& word : words) {
      if (word == "OUT") word = out;
    }
    return words;
  }
};

TEST_F(OutputFilesTest, DevicesAndFifosAreWrittenInPlace) {
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    fs::remove_all(dir_ / "null");
    fs::create_symlink("/dev/null", dir_ / "null");
    Result result = Run(WithOutput(command.words, "null"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "null")) << "the link to the device is kept";

    fs::remove_all(dir_ / "fifo");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    auto reader = std::async(std::launch::async, [&] { return ReadFile(dir_ / "fifo"); });
    result = Run(WithOutput(command.words, "fifo"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
    const std::string streamed = reader.get();
    EXPECT_FALSE(streamed.empty());
    EXPECT_EQ(streamed.rfind(command.starts_with, 0), 0u);
  }
}

// A link that leads to no file yet is written through, as a shell's redirection writes it:
// the link stays and the file it names is made.
TEST_F(OutputFilesTest, ADanglingLinkIsWrittenThrough) {
  fs::create_directories(dir_ / "made");
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    fs::remove_all(dir_ / "made" / "new");
    fs::remove(dir_ / "link");
    fs::remove(dir_ / "chain");
    fs::create_symlink("made/new", dir_ / "link");
    fs::create_symlink("link", dir_ / "chain");
    const Result result = Run(WithOutput(command.words, "chain"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "chain"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(ReadFile(dir_ / "made" / "new").rfind(command.starts_with, 0), 0u);
    EXPECT_EQ(FilesIn("made"), std::vector<std::string>{"new"}) << "no temporary file";
  }
}

TEST_F(OutputFilesTest, AWriteThatFailsIsAnErrorAndKeepsTheTarget) {
  fs::create_symlink("/dev/full", dir_ / "full");
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    const Result result = Run(WithOutput(command.words, "full"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "veltrix-tool " + std::string(command.name) + ": full: No space left on device\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "full"));
  }
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"a.log", "full"})) << "no temporary file";
}

TEST_F(OutputFilesTest, StandardOutputThatCannotBeWrittenIsAnError) {
  ASSERT_EQ(Run({"pack", "a.dat", "a.log"}).exit_code, 0);
  ChildSetup full;
  full.stdout_path = "/dev/full";
  const std::vector<std::string> commands[] = {
      {"--help"}, {"list", "--help"}, {"list", "a.dat"}, {"check", "a.dat"}};
  for (const std::vector<std::string>& words : commands) {
    SCOPED_TRACE(words[0] + " " + words.back());
    const Result result = Run(words, full);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "veltrix-tool: standard output: No space left on device\n");
  }
}

TEST_F(OutputFilesTest, AClosedStandardOutputIsNotAFailure) {
  ChildSetup closed;
  closed.close_stdout = true;
  const Result result = Run({"pack", "a.dat", "a.log"}, closed);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Entries("a.dat").size(), 1u);
}

// Links planted where a temporary file could be made must not redirect the output.
TEST_F(OutputFilesTest, PlantedLinksAreNeverFollowed) {
  Write("victim", std::string("precious"));
  ChildSetup plant;
  plant.before_exec = [] {
    const std::string pid = std::to_string(getpid());
    std::vector<std::string> names = {"out.wav.tmp" + pid};
    for (int n = 0; n < 4; ++n)
      names.push_back(".out.wav." + pid + "-" + std::to_string(n) + ".tmp");
    for (const std::string& name : names) {
      if (symlink("victim", name.c_str()) != 0) _exit(126);
    }
  };
  const Result result = Run({"opl", "a.log", "-o", "out.wav"}, plant);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(dir_ / "victim"), "precious");
  EXPECT_EQ(ReadFile(dir_ / "out.wav").rfind("RIFF", 0), 0u);
}

TEST_F(OutputFilesTest, ALogTooLongForAWavIsRefusedBeforeRendering) {
  Write("long.log", std::string("s 8589934592\ns 8589934592\n"));
  const Result result = Run({"opl", "long.log", "-o", "out.wav"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "veltrix-tool opl: out.wav: long.log lasts 17179869184 samples, more than a WAV file "
            "holds (2147483629)\n");
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"a.log", "long.log"}));
}

TEST_F(OutputFilesTest, AnInterruptedRenderLeavesNoTemporaryFile) {
  Write("long.log", std::string("w 20 01\ns 2000000000\n"));  // 11 hours
  const pid_t pid = Start({"opl", "long.log", "-o", "out.wav"});
  // Until the temporary file is there.
  for (int i = 0; i < 1000 && FilesIn(".").size() < 3; ++i) usleep(10000);
  EXPECT_EQ(FilesIn(".").size(), 3u);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"a.log", "long.log"}));
}

// An output that names an input (itself, through a link, a hard link, a file of the folder
// built) is refused before anything is written, and the input is kept as it was.
TEST_F(OutputFilesTest, AnOutputThatIsAnInputIsRefused) {
  Write("same.ans", std::string("\x1b[1;31mHI"));
  Write("z.txt", std::string("tempo 125\n"));
  Write("dir/A.ANS", std::string("A"));
  Write("y/X.ANS", std::string("X"));
  fs::create_symlink("same.ans", dir_ / "link.png");
  fs::create_hard_link(dir_ / "a.log", dir_ / "hard.wav");
  fs::create_symlink("dir/A.ANS", dir_ / "out.dat");
  ASSERT_EQ(Run({"pack", "X.ANS", "y/X.ANS"}).exit_code, 0);
  const std::vector<std::string> before = FilesIn(".");
  struct Case {
    std::vector<std::string> words;
    const char* input;  // the file that must be kept
    const char* err;
  };
  const Case cases[] = {
      {{"render", "same.ans", "-o", "same.ans"},
       "same.ans",
       "veltrix-tool render: same.ans: the output is the input same.ans; nothing written\n"},
      {{"render", "same.ans", "-o", "link.png"},
       "same.ans",
       "veltrix-tool render: link.png: the output is the input same.ans; nothing written\n"},
      {{"song", "z.txt", "-o", "z.txt"},
       "z.txt",
       "veltrix-tool song: z.txt: the output is the input z.txt; nothing written\n"},
      {{"opl", "a.log", "-o", "hard.wav"},
       "a.log",
       "veltrix-tool opl: hard.wav: the output is the input a.log; nothing written\n"},
      {{"build", "dir", "-o", "dir/A.ANS"},
       "dir/A.ANS",
       "veltrix-tool build: dir/A.ANS: the output is the input dir/A.ANS; nothing written\n"},
      {{"build", "dir", "-o", "out.dat"},
       "dir/A.ANS",
       "veltrix-tool build: out.dat: the output is the input dir/A.ANS; nothing written\n"},
      {{"pack", "a.log", "a.log"},
       "a.log",
       "veltrix-tool pack: a.log: the output is the input a.log; nothing written\n"},
      {{"pack", "dir/A.ANS", "dir"},
       "dir/A.ANS",
       "veltrix-tool pack: dir/A.ANS: the output is the input dir/A.ANS; nothing written\n"},
      {{"extract", "X.ANS", "--force"},
       "X.ANS",
       "veltrix-tool extract: ./X.ANS: the output is the input X.ANS; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " -> " + c.words.back());
    const std::string kept = ReadFile(dir_ / c.input);
    const Result result = Run(c.words);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(dir_ / c.input), kept);
    EXPECT_EQ(FilesIn("."), before);
    EXPECT_EQ(FilesIn("dir"), std::vector<std::string>{"A.ANS"});
  }
  // Another file of the folder built is no input of it.
  EXPECT_EQ(Run({"build", "dir", "-o", "dir/pack.dat"}).exit_code, 0);
}

// The files extract writes go through temporary files too: a signal while one is written
// leaves neither it nor a part of the entry behind.
TEST_F(OutputFilesTest, AnInterruptedExtractLeavesNoTemporaryFile) {
  SparsePack(dir_ / "big.dat", 256 << 20);  // long enough to write to be caught at it
  fs::create_directories(dir_ / "out");
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir_ / "out").c_str(), IN_CREATE), 0);
  const pid_t pid = Start({"extract", "big.dat", "-C", "out"});
  // Signalled the moment the temporary file is made.
  pollfd ready{watch, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 20000), 1) << "no file was made";
  kill(pid, SIGTERM);
  close(watch);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(FilesIn("out"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tool_test
