// A short tune for the sound tests: one voice keyed on at 10 ms whose pitch changes every
// 20 ms, as stamped writes, and the chip's output for them rendered the reference way.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine/machine.h"
#include "pc/opl2/chip.h"
#include "pc/opl2/output_stage.h"
#include "pc/opl2/stamped_renderer.h"
#include "support/collecting_sink.h"

namespace audio_test {

inline std::vector<machine::OplWrite> Tune(int64_t until_ns) {
  constexpr int64_t kMs = 1'000'000;
  std::vector<machine::OplWrite> writes;
  auto w = [&writes](int64_t t, uint8_t reg, uint8_t value) { writes.push_back({t, reg, value}); };
  // Channel 0: a sustained modulator and carrier, the carrier at full level.
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x21},
                            {0x23, 0x21},
                            {0x40, 0x18},
                            {0x43, 0x00},
                            {0x60, 0xF4},
                            {0x63, 0xF4},
                            {0x80, 0x24},
                            {0x83, 0x24},
                            {0xC0, 0x06}}) {
    w(kMs + writes.size() * 1000, reg, value);
  }
  w(10 * kMs, 0xA0, 0x40);
  w(10 * kMs + 1000, 0xB0, 0x31);
  uint8_t fnum = 0x40;
  for (int64_t t = 30 * kMs; t < until_ns; t += 20 * kMs) {
    fnum = static_cast<uint8_t>(fnum + 0x13);
    w(t, 0xA0, fnum);
  }
  return writes;
}

// The card's first `samples` samples for the writes (the chip through its output stage),
// through StampedRenderer.
inline std::vector<int16_t> Reference(const std::vector<machine::OplWrite>& writes,
                                      int64_t samples) {
  testing_support::CollectingSink sink;
  opl2::Chip chip;
  opl2::CardOutput card(sink);
  opl2::StampedRenderer renderer(chip, card);
  for (const machine::OplWrite& write : writes) {
    if (opl2::SampleAt(write.time_ns) >= samples) break;
    renderer.Write(write.time_ns, write.reg, write.value);
  }
  renderer.RenderUntil(opl2::SampleStartNs(samples));
  return sink.samples;
}

}  // namespace audio_test
