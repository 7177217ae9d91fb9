// The smallest song the player takes: one note on channel 0 (C of octave 4, instrument 1) in
// the first row of one pattern.
#pragma once

#include <string>

namespace testing_support {

// The module's bytes.
std::string OneNoteSong();

}  // namespace testing_support
