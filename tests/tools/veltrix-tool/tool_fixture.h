// Runs the built veltrix-tool as a user does, in a fresh folder per test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_directory.h"
#include "support/read_file.h"
#include "support/sanitizer.h"

namespace tool_test {

namespace fs = std::filesystem;

struct Result {
  int exit_code = -1;
  std::string out, err;
};

using testing_support::ReadFile;

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An archive whose one entry, BIG.ANS, holds `size` bytes of a sparse file: large on the
// file system's books, nothing on its disk.
inline fs::path SparsePack(const fs::path& path, int32_t size) {
  std::string head(6, 'V');
  const auto put32 = [&head](int32_t value) {
    for (int i = 0; i < 4; ++i) head += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  };
  put32(1);
  put32(7);
  head += "BIG.ANS";
  put32(0);
  put32(size);
  std::ofstream(path, std::ios::binary) << head;
  fs::resize_file(path, head.size() + static_cast<uint64_t>(size));
  return path;
}

// How the child that runs the tool is set up, beyond the defaults.
struct ChildSetup {
  std::string stdout_path;            // standard output goes here (empty: into Result::out)
  bool close_stdout = false;          // the tool starts with descriptor 1 closed
  std::function<void()> before_exec;  // runs in the child, in the test's folder
};

// The sanitizer's shadow memory needs no address limit.
inline constexpr bool kSanitized = testing_support::kAddressSanitizer;

// The tool with at most `bytes` of address space (not with the sanitizer: see kSanitized).
inline ChildSetup WithMemoryLimit(rlim_t bytes) {
  ChildSetup setup;
  setup.before_exec = [bytes] {
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  };
  return setup;
}

class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: ctest runs them in parallel.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(VELTRIX_BINARY_DIR) / "veltrix_tool_test" /
           (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // Runs the tool with `args` as its words, in dir_; no shell, so any byte can be passed.
  Result Run(const std::vector<std::string>& args) { return Run(args, ChildSetup()); }
  Result Run(const std::vector<std::string>& args, const ChildSetup& setup) {
    const pid_t pid = Start(args, setup);
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(dir_ / ".out.txt");
    result.err = ReadFile(dir_ / ".err.txt");
    return result;
  }
  // Starts the tool as Run does, without waiting for it: its process id.
  pid_t Start(const std::vector<std::string>& args, const ChildSetup& setup = ChildSetup()) {
    const fs::path out = dir_ / ".out.txt", err = dir_ / ".err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const std::string out_path = setup.stdout_path.empty() ? out.string() : setup.stdout_path;
      const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      close(out_fd);
      close(err_fd);
      if (setup.close_stdout) close(1);
      if (setup.before_exec) setup.before_exec();
      std::vector<char*> argv;
      std::string tool = VELTRIX_TOOL_PATH;
      argv.push_back(tool.data());
      std::vector<std::string> words = args;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  // Runs `veltrix-tool WORDS` through the shell, in dir_: words as a user types them.
  Result RunLine(const std::string& words) {
    const fs::path out = dir_ / ".out.txt", err = dir_ / ".err.txt";
    const std::string command = "cd '" + dir_.string() + "' && '" + VELTRIX_TOOL_PATH + "' " +
                                words + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  fs::path Write(const fs::path& relative, const std::string& bytes) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path Write(const fs::path& relative, const std::vector<uint8_t>& bytes) {
    return Write(relative, std::string(bytes.begin(), bytes.end()));
  }

  // The entries of an archive file: name and bytes, in directory order.
  std::vector<std::pair<std::string, std::string>> Entries(const fs::path& relative) {
    const std::string file = ReadFile(dir_ / relative);
    archive_format::Directory directory;
    std::string message;
    const std::vector<uint8_t> bytes = Bytes(file);
    EXPECT_TRUE(archive_format::ReadDirectory(bytes, &directory, &message)) << message;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const archive_format::DirectoryEntry& entry : directory.entries) {
      entries.emplace_back(entry.name, file.substr(directory.data_start + entry.offset,
                                                   static_cast<size_t>(entry.size)));
    }
    return entries;
  }

  // The names in a folder, sorted, without the captured output files.
  std::vector<std::string> FilesIn(const fs::path& relative) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / relative)) {
      const std::string name = entry.path().filename().string();
      if (name != ".out.txt" && name != ".err.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

}  // namespace tool_test
