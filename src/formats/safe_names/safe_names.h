// File names for archive entries: an entry name is never used as a path.
//
//   - every byte outside printable ASCII (0x20-0x7E), and every '/' and '\', becomes '_'
//   - a leading '.' becomes '_' (so no ".", ".." or hidden files); an empty name is "_"
//   - a name is cut to kMaxFileName bytes
//   - a name equal to an earlier entry's file name when letter case is ignored gets ~2,
//     ~3, ... in front of its extension ("PIC.ANS", then "pic~2.ans")
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace safe_names {

inline constexpr size_t kMaxFileName = 200;

// The file name for one entry name, before collisions are resolved.
std::string SafeBase(std::string_view name);

// The file name of every entry, in directory order: safe and unique without letter case.
std::vector<std::string> SafeFileNames(const std::vector<std::string_view>& entry_names);

// A name with the letters a-z as A-Z, the viewer's way of comparing names.
std::string FoldName(std::string_view name);

}  // namespace safe_names
