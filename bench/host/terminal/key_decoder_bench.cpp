// Decoding terminal input: an escape sequence that comes in many reads (a terminal
// answering slowly, or a hostile stream that never ends one) must cost its length, not
// its length squared. The argument is the sequence's length; bytes_per_second staying the
// same from 16 KiB to 1 MiB shows the cost is linear.
#include <benchmark/benchmark.h>

#include <string>

#include "host/terminal/terminal.h"

namespace {

constexpr size_t kReadBytes = 64;  // what one read from the terminal brings

void BM_LongSequenceInSmallReads(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  std::string sequence = "\x1b[";
  while (sequence.size() < length - 1) sequence += "1;";
  sequence += 'u';
  for (auto _ : state) {
    terminal::KeyDecoder decoder;
    for (size_t at = 0; at < sequence.size(); at += kReadBytes) {
      decoder.Feed(std::string_view(sequence).substr(at, kReadBytes), 0);
    }
    benchmark::DoNotOptimize(decoder.TakeEvents());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sequence.size()));
}
BENCHMARK(BM_LongSequenceInSmallReads)->Arg(16 << 10)->Arg(128 << 10)->Arg(1 << 20);

}  // namespace
