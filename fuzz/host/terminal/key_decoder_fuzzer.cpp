// Terminal input through the key decoder. The first byte picks read sizes (1 to 16 bytes);
// the rest is what the terminal sends. Checked:
//   - the bytes give the same scan codes whether they come in one read or in many at the
//     same moment (an unfinished sequence is carried on, never lost or read twice), and
//     again once every deadline has passed;
//   - with 7 ms between the reads, and the decoder woken at every deadline it names, the
//     scan codes come in time order, no earlier than the read that caused them, and each
//     deadline lies after the moment it was asked at;
//   - every 0xE0 prefix is followed by a code that is not one.
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/terminal/terminal.h"
#include "pc/machine/scan_codes.h"

namespace {

constexpr int64_t kReadGapNs = 7000000;
constexpr int64_t kEndNs = int64_t{1} << 50;

std::string Codes(const std::vector<terminal::ScanEvent>& events) {
  std::string codes;
  for (const terminal::ScanEvent& event : events) codes += static_cast<char>(event.code);
  return codes;
}

void CheckPrefixes(const std::vector<terminal::ScanEvent>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].code != machine::kExtendedPrefix) continue;
    fuzz::Check(i + 1 < events.size() && events[i + 1].code != machine::kExtendedPrefix &&
                    events[i + 1].time_ns == events[i].time_ns,
                "a prefix goes with the code after it");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t read_bytes = 1 + (data[0] & 0x0F);
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  terminal::KeyDecoder whole, split;
  whole.Feed(input, 0);
  for (size_t at = 0; at < input.size(); at += read_bytes) {
    split.Feed(input.substr(at, read_bytes), 0);
  }
  fuzz::Check(Codes(whole.TakeEvents()) == Codes(split.TakeEvents()),
              "the read boundaries change no key");
  whole.Expire(kEndNs);
  split.Expire(kEndNs);
  fuzz::Check(Codes(whole.TakeEvents()) == Codes(split.TakeEvents()),
              "the read boundaries change no key once the deadlines have passed");
  fuzz::Check(whole.InterruptRequested() == split.InterruptRequested(), "the same interrupt");

  terminal::KeyDecoder timed;
  std::vector<terminal::ScanEvent> events;
  int64_t now_ns = 0;
  const auto wake_until = [&](int64_t until_ns) {
    while (timed.NextDeadlineNs() <= until_ns) {
      const int64_t deadline = timed.NextDeadlineNs();
      fuzz::Check(deadline >= now_ns, "no deadline in the past");
      now_ns = deadline;
      timed.Expire(now_ns);
      fuzz::Check(timed.NextDeadlineNs() > now_ns, "a deadline is over once woken at");
    }
    now_ns = until_ns;
  };
  for (size_t at = 0; at < input.size(); at += read_bytes) {
    wake_until(now_ns + kReadGapNs);
    for (const terminal::ScanEvent& event : timed.TakeEvents()) events.push_back(event);
    const int64_t read_ns = now_ns;
    timed.Feed(input.substr(at, read_bytes), read_ns);
    for (const terminal::ScanEvent& event : timed.TakeEvents()) {
      fuzz::Check(event.time_ns >= read_ns, "no key before the read that brought it");
      events.push_back(event);
    }
  }
  wake_until(now_ns + 10 * terminal::KeyDecoder::kHeldHoldNs);
  for (const terminal::ScanEvent& event : timed.TakeEvents()) events.push_back(event);
  for (size_t i = 1; i < events.size(); ++i) {
    fuzz::Check(events[i].time_ns >= events[i - 1].time_ns, "scan codes in time order");
  }
  CheckPrefixes(events);
  return 0;
}
