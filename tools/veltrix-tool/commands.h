// The subcommands of veltrix-tool. Each takes the words after its name, handles its own
// --help, and returns the process exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* summary;  // one line for the tool's --help
  int (*run)(const std::vector<std::string>& args);
};

// Prints "veltrix-tool NAME: what" and a hint to standard error; returns kExitUsage.
int UsageError(const char* name, const std::string& what);

// Prints "veltrix-tool NAME: what" to standard error; returns kExitFailure.
int Failure(const char* name, const std::string& what);

// Prints "veltrix-tool NAME: warning: what" to standard error.
void Warning(const char* name, const std::string& what);

// Runs `work`, what command NAME does with the file `where` once it is read, and returns
// its exit code; running out of memory in it is "veltrix-tool NAME: WHERE: out of memory"
// and kExitFailure, as running out while the file is read is.
int WorkOnFile(const char* name, const std::string& where, const std::function<int()>& work);

int RunOpl(const std::vector<std::string>& args);
int RunSong(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);
int RunPack(const std::vector<std::string>& args);
int RunList(const std::vector<std::string>& args);
int RunExtract(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);
int RunBuild(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);

}  // namespace tool
