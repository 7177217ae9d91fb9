// Force-included into every source of the program's libraries (veltrix_library, for the
// folders of src/ outside pc/, host/, formats/ and main/): the program reaches the host
// only through pc/platform.h, so naming a host service here is an error at compile time.
//
// The standard headers a program file may include (tests/layers/check_program_includes.cmake)
// come first, so that their own declarations of these names are read before the names are
// poisoned; their include guards make the program's later includes of them empty.
#ifndef VELTRIX_FORBIDDEN_SYMBOLS_H
#define VELTRIX_FORBIDDEN_SYMBOLS_H

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cassert>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Files and the standard streams: DOS file services and the console are the platform's.
#pragma GCC poison fopen freopen fclose fread fwrite fgets fputs fgetc fputc fprintf printf
#pragma GCC poison vprintf vfprintf puts putchar getchar scanf fscanf tmpfile tmpnam fflush
#pragma GCC poison cin cout cerr clog wcout wcerr fstream ifstream ofstream
#pragma GCC poison open creat unlink
// The environment and other programs.
#pragma GCC poison getenv secure_getenv setenv unsetenv putenv system popen
// Clocks and waiting: the program's time is the timer interrupt's.
#pragma GCC poison steady_clock system_clock high_resolution_clock file_clock utc_clock
#pragma GCC poison clock gettimeofday clock_gettime sleep usleep nanosleep sleep_for
#pragma GCC poison sleep_until
// Threads: the program runs on one, interrupts come through the platform.
#pragma GCC poison thread jthread this_thread async
// Leaving the process: the program ends through platform::RunError or its main sequence.
#pragma GCC poison exit quick_exit _Exit atexit abort signal raise

#endif
