/*
 * Walks a subcommand's words once, offering each first to the command's own options, then to -o,
 * and taking what is left as the input file. The checks for missing names and for an output that
 * would overwrite the input come after the walk, so the order of the words does not matter to
 * them.
 */
#include "options.h"

#include <iostream>

#include "commands.h"
#include "formats/tool_files/tool_files.h"

namespace tool {

std::optional<int> ReadFileToFileWords(const FileToFile& command,
                                       const std::vector<std::string>& args, std::string* input,
                                       std::string* output, const OwnOptions& own) {
  const std::string kind = command.input_kind;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << command.usage;
      return kExitOk;
    }
    if (own) {
      const OwnOption taken = own(args, i);
      if (taken == OwnOption::kRefused) return kExitUsage;
      if (taken == OwnOption::kTaken) continue;
    }
    // With no output wanted, -o is never matched and falls through to the unknown option error. If
    // -o is repeated, the last name wins.
    switch (output == nullptr ? OptionMatch::kNo : MatchOption(args, i, "--output", "-o", output)) {
      case OptionMatch::kValue:
        continue;
      case OptionMatch::kMissingValue:
        return UsageError(command.command,
                          "option '" + host_files::ShownWord(arg) + "' needs a file name");
      case OptionMatch::kNo:
        break;
    }
    // A lone "-" is not an option and is taken as the input name.
    if (arg.size() > 1 && arg[0] == '-') {
      return UsageError(command.command, "unknown option '" + host_files::ShownWord(arg) + "'");
    }
    // An empty string counts as no input, both here and in the check after the loop.
    if (!input->empty()) return UsageError(command.command, "more than one " + kind + " given");
    *input = arg;
  }
  if (input->empty()) return UsageError(command.command, "no " + kind + " given");
  if (output != nullptr && output->empty()) {
    return UsageError(command.command,
                      std::string("no output file given (-o ") + command.output_example + ")");
  }
  std::string error;
  if (output != nullptr && OutputIsAnInput(*output, {*input}, &error)) {
    return Failure(command.command, error);
  }
  return std::nullopt;
}

}  // namespace tool
