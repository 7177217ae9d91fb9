/*
 * Plays a module from the timer interrupt. Start indexes the tracks and then takes over the timer
 * vector; from there TimerHandler calls Tick, which runs either a row step or an effect step.
 * RowStep unpacks one row for each channel, using ReadPos for the next packed byte and RunState
 * for the empty rows still to wait, and then moves the song position. The module is read in place,
 * so its bytes and the work area must stay valid until Stop.
 */
#include "music/module_player.h"

#include <cassert>
#include <cstring>

#include "music/effects.h"
#include "music/module_format.h"

namespace music {

// The interrupt handler receives no argument and finds its player here, so only one player can run
// at a time.
ModulePlayer* ModulePlayer::started_ = nullptr;

namespace {

// RunState of a channel whose pattern names a track the module does not store: idle in
// every row of the pattern (64 further empty rows counted from row 0).
constexpr uint8_t kMissingTrackRunState = kRunFlag | kRowsPerPattern;

}  // namespace

void ModulePlayer::Start(const uint8_t* module, size_t module_size, PlayerWorkArea* work_area) {
  assert(CheckModule(module, module_size, nullptr));
  (void)module_size;
  module_ = module;
  work_ = work_area;
  Opl.DetectAndReset();
  // Zero is a meaningful start state: order position and row 0, no notes, and no track stored. It
  // must come before BuildTrackStart, which fills in the tracks that exist.
  std::memset(work_area, 0, sizeof(PlayerWorkArea));
  BuildTrackStart();
  // The first row plays when this count runs out. The effect steps before it find effect 0 with
  // parameter 0 and do nothing.
  work_->TickCounter = kStartSpeed;
  work_->Speed = kStartSpeed;

  platform::DisableInterrupts();
  SavedTimerVector = platform::GetInterruptVector(platform::kTimerVector);
  // Set before the vector, since the handler uses it on the first interrupt.
  started_ = this;
  platform::SetInterruptVector(platform::kTimerVector, &ModulePlayer::TimerHandler);
  WriteTimerReload(kStartReload);
  platform::EnableInterrupts();
}

void ModulePlayer::Stop() {
  assert(started_ == this);  // SavedTimerVector holds the handler to give back
  platform::DisableInterrupts();
  WriteTimerReload(kStopReload);
  platform::SetInterruptVector(platform::kTimerVector, SavedTimerVector);
  platform::EnableInterrupts();
  if (started_ == this) started_ = nullptr;
  // The chip is reset only after the handler is unhooked, so no tick can write notes to it
  // afterwards.
  Opl.DetectAndReset();
}

void ModulePlayer::WriteTimerReload(uint16_t reload) {
  // The timer takes its reload value as two bytes, low byte first: 37286 (0x91A6) goes out as
  // 0xA6, then 0x91.
  Opl.Io.Out(kPitPort, static_cast<uint8_t>(reload & 0xFF));
  Opl.Io.Out(kPitPort, static_cast<uint8_t>(reload >> 8));
}

// Runs one tick and then acknowledges the interrupt; without that the interrupt controller would
// hold back further timer interrupts. The saved handler is not called while the player is
// installed.
void ModulePlayer::TimerHandler() {
  ModulePlayer* player = started_;
  // The vector is ours only between Start and Stop, so a player is always there.
  assert(player != nullptr);
  player->Tick();
  player->Opl.Io.Out(kPicCommandPort, kEndOfInterrupt);
}

// Tracks carry no length, so each one is decoded up to its 64th row to find the next. There are no
// bounds tests here; CheckModule must have passed.
void ModulePlayer::BuildTrackStart() {
  const uint8_t patterns = static_cast<uint8_t>(module_[kLastPatternOffset] + 1);
  size_t pos = kPatternTableOffset + kPatternRecordSize * patterns;
  const int track_count = ReadWord(module_, pos);
  pos += 2;
  for (int track = 0; track < track_count; ++track) {
    const uint16_t number = ReadWord(module_, pos);
    pos += 2;
    // This is the position of the first packed row, after the track number. It is never 0, which
    // leaves 0 to mark a missing track; if a number occurs twice, the later track is used.
    work_->TrackStart[number] = static_cast<uint16_t>(pos);
    int rows = 0;
    while (rows < kRowsPerPattern) {
      const uint8_t first = module_[pos];
      if (first & kRunFlag) {
        rows += first & 0x7F;
        pos += 1;
      } else {
        rows += 1;
        pos += kEventSize;
      }
    }
  }
}

void ModulePlayer::Tick() {
  // Without a chip the song position stands still.
  if (Opl.ChipPresent == 0) return;
  PlayerWorkArea& work = *work_;
  work.TickCounter = static_cast<uint8_t>(work.TickCounter - 1);
  // Speed 6 gives five effect steps and then a row.
  if (work.TickCounter != 0) {
    EffectStep();
    return;
  }
  work.TickCounter = work.Speed;
  RowStep();
}

void ModulePlayer::EffectStep() {
  for (int k = 0; k < kChannelCount; ++k) {
    // The flag marks a channel whose current row is empty, so its last effect does not go on.
    if (work_->RunState[k] & kRunFlag) continue;
    const EffectHandler handler = TickHandlers[work_->Channels[k].Effect & 0x0F];
    if (handler != nullptr) handler(*this, k);
  }
}

void ModulePlayer::StartPattern() {
  PlayerWorkArea& work = *work_;
  const uint8_t pattern = module_[kOrderListOffset + work.OrderPos];
  const size_t record = kPatternTableOffset + size_t{kPatternRecordSize} * pattern;
  for (int k = 0; k < kChannelCount; ++k) {
    const uint16_t track = ReadWord(module_, record + 2 * static_cast<size_t>(k));
    const uint16_t start = track < kTrackNumberLimit ? work.TrackStart[track] : 0;
    work.ReadPos[k] = start;
    // RunState 0 makes RowStep read the track's first byte at once and drops what is left of a run
    // that overshot the previous pattern.
    work.RunState[k] = start != 0 ? 0 : kMissingTrackRunState;
  }
}

// Starts the pattern and skips the packed data of the rows before the given one, as tracks can
// only be read from their beginning.
void ModulePlayer::RepositionAt(uint8_t row) {
  PlayerWorkArea& work = *work_;
  StartPattern();
  for (int k = 0; k < kChannelCount; ++k) {
    if (work.RunState[k] == kMissingTrackRunState) {
      work.RunState[k] = static_cast<uint8_t>(kRunFlag | (kRowsPerPattern - row));
      continue;
    }
    int left = 0;  // further empty rows of the run in progress
    for (int r = 0; r < row; ++r) {
      if (left != 0) {
        --left;
        continue;
      }
      const uint8_t first = module_[work.ReadPos[k]];
      if (first & kRunFlag) {
        work.ReadPos[k] = static_cast<uint16_t>(work.ReadPos[k] + 1);
        // For row 4 inside a run of 10 begun at row 0, left starts at 9 and three more rows bring
        // it to 6, the empty rows 4 to 9.
        left = (first & 0x7F) - 1;
      } else {
        work.ReadPos[k] = static_cast<uint16_t>(work.ReadPos[k] + kEventSize);
      }
    }
    // With left at 0 the next row step reads an event or run, while the flag keeps effects idle
    // until then.
    work.RunState[k] = static_cast<uint8_t>(kRunFlag | left);
  }
}

void ModulePlayer::RowStep() {
  PlayerWorkArea& work = *work_;
  if (work.Row == 0) StartPattern();
  // Cleared before the channels run, so a jump found afterwards belongs to this row.
  JumpPending = 0;

  for (int k = 0; k < kChannelCount; ++k) {
    ChannelState& ch = work.Channels[k];
    if (work.RunState[k] & 0x7F) {
      work.RunState[k] = static_cast<uint8_t>(work.RunState[k] - 1);  // bit 7 stays set
      continue;
    }
    // Clearing the flag lets EffectStep run this event's effect until the next row.
    work.RunState[k] = 0;
    const uint8_t first = module_[work.ReadPos[k]];
    if (first & kRunFlag) {
      // A run of n empty rows: idle now and for n - 1 further rows.
      work.ReadPos[k] = static_cast<uint16_t>(work.ReadPos[k] + 1);
      work.RunState[k] = static_cast<uint8_t>(first - 1);
      continue;
    }
    work.CurrentEvent = DecodeEvent(module_ + work.ReadPos[k]);
    work.ReadPos[k] = static_cast<uint16_t>(work.ReadPos[k] + kEventSize);
    if (PlaysWithoutNote(work.CurrentEvent)) {
      // A note or instrument outside the tables: no note starts; the effect still applies.
      work.CurrentEvent.Note = 0;
      work.CurrentEvent.Instrument = 0;
    }
    const ModuleEvent& event = work.CurrentEvent;

    if (event.Instrument != 0) {
      ch.Instrument = event.Instrument;
      ch.Volume = 63;
    }
    // Effect 8 slides to its note instead of starting it; the channel keeps the old note as the
    // base for PitchOffset.
    const bool starts_note = event.Note != 0 && event.Effect != 8;
    if (starts_note) {
      ch.Note = event.Note;
      ch.Octave = event.Octave;
      ch.PitchOffset = 0;
    } else {
      Opl.ApplyVolume(k, module_, work);
    }
    ch.Effect = event.Effect;
    ch.Param = event.Param;
    if (event.Param != 0) ch.PortaSpeed = event.Param;
    const EffectHandler handler = RowHandlers[event.Effect];
    // The effect runs before the note starts, so a set volume or first slide step is already in
    // the channel state when PlayNote is called.
    if (handler != nullptr) handler(*this, k);
    if (starts_note) Opl.PlayNote(k, module_, work);
  }

  // Move the position on.
  const uint8_t song_length = module_[kSongLengthOffset];
  if (JumpPending) {
    work.OrderPos = JumpOrder;
    work.Row = JumpRow;
    if (work.Row != 0) {
      // Idle for the rest of this row, then continue at the row jumped to.
      for (int k = 0; k < kChannelCount; ++k) work.RunState[k] |= kRunFlag;
      // A target past the song end is skipped, since the test below restarts at row 0 and
      // StartPattern then sets up the channels.
      if (work.OrderPos < song_length) RepositionAt(work.Row);
    }
  } else {
    work.Row = static_cast<uint8_t>(work.Row + 1);
    if (work.Row < kRowsPerPattern) return;
    work.Row = 0;
    work.OrderPos = static_cast<uint8_t>(work.OrderPos + 1);
  }
  // With a song length of 10, a break to row 16 from position 9 asks for position 10 and so
  // restarts at position 0, row 0.
  if (work.OrderPos >= song_length) {
    work.OrderPos = 0;
    work.Row = 0;
  }
}

}  // namespace music
