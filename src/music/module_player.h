// The module player: takes over the timer interrupt and plays a module from it. Every
// timer interrupt runs one Tick: every Speed ticks a row step reads one row of all nine
// channels, runs the effects' row handlers and starts the notes; the other ticks run the
// effects' tick handlers. The song repeats until Stop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/opl_driver.h"
#include "music/player_work_area.h"
#include "pc/platform.h"

namespace music {

inline constexpr uint16_t kPitPort = 0x40;  // PIT channel 0 reload, low byte then high byte
inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint8_t kEndOfInterrupt = 0x20;
inline constexpr uint16_t kStartReload = 0x5D37;  // about 50 ticks a second
inline constexpr uint16_t kStopReload = 0xFFFF;
inline constexpr uint8_t kStartSpeed = 6;

// The most register writes one Tick can make: a row step in which every channel starts a
// note (16 writes) after a one-step pitch effect (2 writes). An effect step makes at most
// two per channel. Beyond the writes, a tick reads at most one packed byte per channel,
// or walks at most 63 rows per channel when it re-positions after a jump.
inline constexpr int kMaxRegisterWritesPerTick = kChannelCount * (kPlayNoteWrites + 2);

class ModulePlayer {
 public:
  OplDriver Opl;

  // Set by the position-jump and pattern-break effects during a row step.
  uint8_t JumpPending = 0;
  uint8_t JumpOrder = 0;
  uint8_t JumpRow = 0;
  // Shadow of the chip's register 0xBD: bit 7 tremolo depth, bit 6 vibrato depth. Kept
  // from song to song.
  uint8_t DepthBits = 0;

  // The handler of INT 08h before Start.
  platform::InterruptHandler SavedTimerVector = nullptr;

  // Plays `module` (which CheckModule accepts) in `work_area`: detects and resets the
  // chip, zeroes the work area, indexes the tracks, then, with interrupts disabled,
  // points INT 08h at TimerHandler and sets the PIT reload to 0x5D37. No control word is
  // written; the timer keeps the mode the BIOS set. Callers stop any earlier song first.
  void Start(const uint8_t* module, size_t module_size, PlayerWorkArea* work_area);

  // With interrupts disabled: PIT reload 0xFFFF and the saved INT 08h handler back; then
  // resets the chip if it still answers, which silences every voice.
  void Stop();

  // One sequencer step. Does nothing while no chip answered.
  void Tick();

  // The INT 08h entry: one Tick of the started player, then the end of interrupt. It does
  // not chain to the saved handler, so the BIOS tick count stands still while a song plays.
  static void TimerHandler();

  const uint8_t* Module() const { return module_; }
  PlayerWorkArea* WorkArea() const { return work_; }

  // Used by the effects.
  void WriteTimerReload(uint16_t reload);

 private:
  void BuildTrackStart();
  void StartPattern();
  void RepositionAt(uint8_t row);
  void RowStep();
  void EffectStep();

  const uint8_t* module_ = nullptr;
  PlayerWorkArea* work_ = nullptr;

  static ModulePlayer* started_;  // the player whose song TimerHandler plays
};

}  // namespace music
