// Reading the words of a subcommand: options that take a value.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

enum class OptionMatch { kNo, kValue, kMissingValue };

// Whether args[i] is the option `long_name` ("--name=VALUE", or "--name VALUE" with the
// value in the next word) or `short_name` ("-x VALUE"; empty for none). On kValue the
// value is in *value and i is on the last word used.
inline OptionMatch MatchOption(const std::vector<std::string>& args, size_t& i,
                               std::string_view long_name, std::string_view short_name,
                               std::string* value) {
  const std::string& arg = args[i];
  if (arg.size() > long_name.size() && arg.compare(0, long_name.size(), long_name) == 0 &&
      arg[long_name.size()] == '=') {
    *value = arg.substr(long_name.size() + 1);
    return OptionMatch::kValue;
  }
  if (arg != long_name && (short_name.empty() || arg != short_name)) return OptionMatch::kNo;
  if (i + 1 == args.size()) return OptionMatch::kMissingValue;
  *value = args[++i];
  return OptionMatch::kValue;
}

// A subcommand that reads one file and writes another: "INPUT -o OUTPUT", -h/--help, and
// options of its own; or one that only reads: "INPUT" and -h/--help.
struct FileToFile {
  const char* command;         // "opl"
  const char* usage;           // printed for --help
  const char* input_kind;      // "register log", as in "no register log given"
  const char* output_example;  // "OUT.wav", as in "no output file given (-o OUT.wav)"; null
                               // when it writes no file
};

// What an option of the subcommand's own made of args[i]. kRefused: the word is the
// command's option but wrong, and already reported with UsageError.
enum class OwnOption { kNotMine, kTaken, kRefused };
using OwnOptions = std::function<OwnOption(const std::vector<std::string>& args, size_t& i)>;

// Reads `args` into *input and *output (null for a subcommand that writes no file: then
// -o is no option of it); `own` sees every word first. Returns the exit code to end with
// (the help shown or a usage error reported), or nothing when all is there.
std::optional<int> ReadFileToFileWords(const FileToFile& command,
                                       const std::vector<std::string>& args, std::string* input,
                                       std::string* output, const OwnOptions& own = {});

}  // namespace tool
