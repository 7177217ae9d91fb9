// 128-bit integers for exact time conversions between clocks (a GCC and Clang extension).
#pragma once

namespace machine {
__extension__ typedef __int128 Int128;
}  // namespace machine
