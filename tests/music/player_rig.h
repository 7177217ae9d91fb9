// A player on an emulated PC in virtual time, with what the machine saw: the stamped OPL
// register writes, the PIT reload writes and the end of every timer interrupt.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/module_writer/module_writer.h"
#include "music/module_player.h"
#include "pc/machine/guest_services.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"

namespace music_test {

using music::InstrumentBytes;
using music::SourceEvent;

// A modulation instrument (connection bit clear): modulator level 0x10 with key-scale
// level 1, carrier level 0x05 with key-scale level 2.
inline constexpr InstrumentBytes kFmInstrument = {0x01, 0x50, 0xF2, 0x73, 0x01, 0x21,
                                                  0x85, 0xE4, 0x65, 0x02, 0x0E};
// An additive instrument (connection bit set): modulator level 0x0A, carrier level 0x08.
inline constexpr InstrumentBytes kAdditiveInstrument = {0x02, 0x0A, 0xF3, 0x74, 0x00, 0x22,
                                                        0xC8, 0xE5, 0x66, 0x03, 0x01};

// The speed a module starts at: ticks per row.
inline constexpr int kSpeed = 6;
// The tick whose row step plays `row` of the first pattern at the start speed.
constexpr size_t RowTick(int row) { return size_t{kSpeed} * static_cast<size_t>(row + 1); }

struct RegWrite {
  uint8_t reg;
  uint8_t value;
  bool operator==(const RegWrite&) const = default;
};

inline void PrintTo(const RegWrite& w, std::ostream* os) {
  *os << "{0x" << std::hex << int(w.reg) << " <- 0x" << int(w.value) << std::dec << "}";
}

class OplLog : public machine::OplSink {
 public:
  void OnOplWrite(const machine::OplWrite& write) override { writes.push_back(write); }
  std::vector<machine::OplWrite> writes;
};

struct PitWrite {
  int64_t time_ns;
  uint8_t value;
  bool interrupts_enabled;
};

inline SourceEvent Ev(uint8_t note, uint8_t octave, uint8_t instrument, uint8_t effect = 0,
                      uint8_t param = 0) {
  return {
      .Note = note, .Octave = octave, .Instrument = instrument, .Effect = effect, .Param = param};
}

// Whether `reg` belongs to channel `k`: its frequency, key and connection registers and the
// registers of its two operators.
inline bool IsChannelRegister(uint8_t reg, int k) {
  if (reg == 0xA0 + k || reg == 0xB0 + k || reg == 0xC0 + k) return true;
  const int op = music::OperatorTable[k] - 0x20;
  for (int group : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
    if (reg == group + op || reg == group + op + 3) return true;
  }
  return false;
}

inline std::vector<RegWrite> OfChannel(const std::vector<RegWrite>& writes, int k) {
  std::vector<RegWrite> out;
  for (const RegWrite& w : writes) {
    if (IsChannelRegister(w.reg, k)) out.push_back(w);
  }
  return out;
}

// Events by row for one channel: {row, event}.
struct RowEvent {
  int row;
  SourceEvent event;
};

inline music::TrackRows Rows(std::initializer_list<RowEvent> events) {
  music::TrackRows rows{};
  for (const RowEvent& e : events) rows[e.row] = e.event;
  return rows;
}

// One pattern: the rows of channel 0..8 (channels not given are empty).
inline music::PatternRows Pattern(std::initializer_list<music::TrackRows> channels) {
  music::PatternRows pattern{};
  int k = 0;
  for (const music::TrackRows& rows : channels) pattern[k++] = rows;
  return pattern;
}

// A module of the given patterns played in order once each (or by `order`), with
// kFmInstrument as instrument 1 and kAdditiveInstrument as instrument 2.
inline std::vector<uint8_t> BuildModule(std::initializer_list<music::PatternRows> patterns,
                                        std::vector<uint8_t> order = {},
                                        std::optional<uint8_t> song_length = {}) {
  music::ModuleWriter writer;
  writer.SetInstrument(1, kFmInstrument);
  writer.SetInstrument(2, kAdditiveInstrument);
  uint8_t number = 0;
  for (const music::PatternRows& pattern : patterns) {
    number = static_cast<uint8_t>(writer.AddPattern(pattern) + 1);
  }
  if (order.empty()) {
    for (uint8_t p = 0; p < number; ++p) order.push_back(p);
  }
  writer.SetOrder(order);
  if (song_length) writer.SetSongLength(*song_length);
  return writer.Build();
}

class PlayerRig {
 public:
  explicit PlayerRig(machine::MachineConfig config = {}) : machine_(config) {
    machine_.AddOplSink(&opl_);
    machine_.Probe().SetPortTap([this](const machine::PortAccess& access) {
      if (!access.is_write) return;
      if (access.port == 0x40) {
        pit_writes_.push_back(
            {access.time_ns, access.value, machine_.Guest().cpu.InterruptsEnabled()});
      }
      if (access.port == 0x43) control_word_written_ = true;
      if (access.port == 0x20 && access.value == 0x20) eoi_ns_.push_back(access.time_ns);
    });
  }
  ~PlayerRig() {
    if (started_) player.Stop();
    machine_.RemoveOplSink(&opl_);
  }

  // Plays a copy of `module` in a block of exactly its size, so that the address sanitizer
  // sees any read past its end.
  void Start(const std::vector<uint8_t>& module) {
    module_ = std::vector<uint8_t>(module.begin(), module.end());
    ASSERT_TRUE(music::CheckModule(module_.data(), module_.size(), nullptr));
    opl_.writes.clear();
    player.Start(module_.data(), module_.size(), &work);
    started_ = true;
    start_ns_ = pit_writes_.back().time_ns;  // the vector is ours from here on
    start_write_ = opl_.writes.size();
  }

  void Stop() {
    player.Stop();
    started_ = false;
  }

  // Lets time pass until `count` more timer interrupts have ended.
  void RunTicks(int count) {
    const size_t target = TickCount() + static_cast<size_t>(count);
    for (int ms = 0; TickCount() < target; ++ms) {
      ASSERT_LT(ms, 60000) << "the timer stopped";
      platform::Delay(1);
    }
  }

  // Timer interrupts ended since Start.
  size_t TickCount() const { return static_cast<size_t>(eoi_ns_.end() - FirstTick()); }
  // End of tick `tick` (1 = the first after Start), or -1 if it has not ended.
  int64_t TickEndNs(size_t tick) const {
    return tick >= 1 && tick <= TickCount() ? FirstTick()[static_cast<long>(tick - 1)] : -1;
  }

  // Register writes made in tick `tick` (1-based, counted from Start).
  std::vector<RegWrite> TickWrites(size_t tick) const {
    const int64_t from = tick == 1 ? start_ns_ : TickEndNs(tick - 1);
    const int64_t to = TickEndNs(tick);
    const auto by_time = [](const machine::OplWrite& w, int64_t t) { return w.time_ns <= t; };
    auto it = std::lower_bound(opl_.writes.begin(), opl_.writes.end(), from, by_time);
    std::vector<RegWrite> out;
    for (; it != opl_.writes.end() && it->time_ns < to; ++it) out.push_back({it->reg, it->value});
    return out;
  }
  // Register writes since Start (not counting Start's reset).
  std::vector<RegWrite> WritesSinceStart() const {
    std::vector<RegWrite> out;
    for (size_t i = start_write_; i < opl_.writes.size(); ++i) {
      out.push_back({opl_.writes[i].reg, opl_.writes[i].value});
    }
    return out;
  }

  // The values written to register `reg`, in order.
  static std::vector<uint8_t> ValuesTo(const std::vector<RegWrite>& writes, uint8_t reg) {
    std::vector<uint8_t> out;
    for (const RegWrite& w : writes) {
      if (w.reg == reg) out.push_back(w.value);
    }
    return out;
  }

  // The pitch value keyed on by the last 0xA0/0xB0 pair of `channel` in `writes`, or -1.
  static int LastPitch(const std::vector<RegWrite>& writes, int channel) {
    const auto low = ValuesTo(writes, static_cast<uint8_t>(0xA0 + channel));
    const auto high = ValuesTo(writes, static_cast<uint8_t>(0xB0 + channel));
    if (low.empty() || high.empty()) return -1;
    const int f_number = low.back() | ((high.back() & 0x03) << 8);
    const int block = (high.back() >> 2) & 0x07;
    return (f_number - 342) + 344 * block;
  }

  std::vector<int64_t>::const_iterator FirstTick() const {
    return std::upper_bound(eoi_ns_.begin(), eoi_ns_.end(), start_ns_);
  }

  const std::vector<PitWrite>& PitWrites() const { return pit_writes_; }
  bool ControlWordWritten() const { return control_word_written_; }
  machine::Machine& Machine() { return machine_; }
  const std::vector<uint8_t>& ModuleBytes() const { return module_; }

  music::ModulePlayer player;
  music::PlayerWorkArea work{};

 private:
  machine::Machine machine_;
  machine::Machine::Binding binding_{machine_};
  OplLog opl_;
  std::vector<PitWrite> pit_writes_;
  std::vector<int64_t> eoi_ns_;
  bool control_word_written_ = false;
  std::vector<uint8_t> module_;
  int64_t start_ns_ = 0;
  size_t start_write_ = 0;
  bool started_ = false;
};

}  // namespace music_test
