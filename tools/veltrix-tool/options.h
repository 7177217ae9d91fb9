// Reading the words of a subcommand: options that take a value.
#pragma once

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

}  // namespace tool
