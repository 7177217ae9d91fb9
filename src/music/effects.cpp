/*
 * Carries out the effect of a module event on its channel's state and passes the result to the
 * sound driver. RowStep calls through RowHandlers once, after storing Effect and Param in the
 * channel; EffectStep calls through TickHandlers on the ticks between rows. Slides and portamento
 * accumulate in PitchOffset, relative to the channel's note, so the note itself stays unchanged.
 * Jumps only leave a request in the player, which RowStep carries out after it has gone through
 * the channels.
 */
#include "music/effects.h"

#include <algorithm>

#include "music/module_player.h"

namespace music {
namespace {

constexpr uint8_t kTremoloDepth = 0x80;
constexpr uint8_t kVibratoDepth = 0x40;
constexpr uint8_t kDepthRegister = 0xBD;
constexpr uint32_t kPitClock = 1193180;  // 0x1234DC; reload = kPitClock / ticks per second

ChannelState& Channel(ModulePlayer& player, int channel) {
  return player.WorkArea()->Channels[channel];
}

void ApplyVolume(ModulePlayer& player, int channel) {
  player.Opl.ApplyVolume(channel, player.Module(), *player.WorkArea());
}

// The pitch value of the channel's note without its offset. Pitch effects do nothing on a
// channel that has had no note yet.
bool BasePitch(const ChannelState& ch, int* base) {
  // Start zeroes the work area and RowStep stores only nonzero notes, so 0 means that no note has
  // started. The caller's base is left untouched then.
  if (ch.Note == 0) return false;
  *base = OplDriver::NoteToPitch(ch.Note, ch.Octave);
  return true;
}

// ---- 0: arpeggio ------------------------------------------------------------------------

void ArpeggioRow(ModulePlayer& player, int channel) { Channel(player, channel).ArpPhase = 0; }

// Cycles the note, note + tens digit, note + units digit, one per effect step.
void ArpeggioTick(ModulePlayer& player, int channel) {
  ChannelState& ch = Channel(player, channel);
  // The parameter is read as two decimal parts: 47 plays the note, then 4 semitones up, then 7
  // semitones up, and starts over.
  const int offsets = ch.Param & 0x7F;
  if (offsets == 0 || ch.Note == 0) return;
  const int phase = ch.ArpPhase;
  ch.ArpPhase = static_cast<uint8_t>((phase + 1) % 3);
  int note = ch.Note;
  if (phase == 1) note += offsets / 10;
  if (phase == 2) note += offsets % 10;
  int octave = ch.Octave;
  // The largest parameter, 127, gives a tens part of 12, so note is at most 24 and one octave
  // carry brings it back into 1..12.
  if (note > 12) {
    note -= 12;
    octave += 1;
    // Octaves end at 7, so a carry beyond that is held at the top note: note 10 in octave 7 plus 4
    // becomes note 2 in octave 8, played as note 12 in octave 7.
    if (octave >= 8) {
      octave = 7;
      note = 12;
    }
  }
  // An earlier slide stays audible through PitchOffset. The sum is not stored, so the next step
  // starts from the plain note again.
  const int pitch =
      OplDriver::NoteToPitch(static_cast<uint8_t>(note), static_cast<uint8_t>(octave)) +
      ch.PitchOffset;
  player.Opl.WritePitch(channel, static_cast<int16_t>(pitch));
}

// ---- 1, 2: slides -----------------------------------------------------------------------

void SlideUp(ModulePlayer& player, int channel) {
  // Being in both tables, a slide moves once in the row step and once per effect step: parameter 4
  // at speed 6 adds 24 in a row.
  ChannelState& ch = Channel(player, channel);
  int base = 0;
  if (!BasePitch(ch, &base)) return;
  ch.PitchOffset = static_cast<int16_t>(ch.PitchOffset + ch.Param);
  int pitch = base + ch.PitchOffset;
  if (pitch >= kHighestPitch) {
    // The offset is cut back along with the pitch. Otherwise it would grow past the limit, and a
    // later slide down would first have to work off the excess.
    ch.PitchOffset = static_cast<int16_t>(kHighestPitch - base);
    pitch = kHighestPitch;
  }
  player.Opl.WritePitch(channel, static_cast<int16_t>(pitch));
}

void SlideDown(ModulePlayer& player, int channel) {
  ChannelState& ch = Channel(player, channel);
  int base = 0;
  if (!BasePitch(ch, &base)) return;
  ch.PitchOffset = static_cast<int16_t>(ch.PitchOffset - ch.Param);
  int pitch = base + ch.PitchOffset;
  if (pitch < 0) {
    // The same holds at the bottom: base 300 with offset -290 and parameter 20 would reach -10, so
    // the offset becomes -300 and the pitch 0.
    ch.PitchOffset = static_cast<int16_t>(-base);
    pitch = 0;
  }
  player.Opl.WritePitch(channel, static_cast<int16_t>(pitch));
}

// ---- 4: set volume ----------------------------------------------------------------------

void SetVolume(ModulePlayer& player, int channel) {
  // RowStep has already set the volume to 63 if the event names an instrument, so the parameter
  // overrides that.
  ChannelState& ch = Channel(player, channel);
  ch.Volume = ch.Param;  // 64..127 are kept; ApplyVolume plays them as 63
  ApplyVolume(player, channel);
}

// ---- 5, 6: jumps ------------------------------------------------------------------------

void PositionJump(ModulePlayer& player, int channel) {
  // Both jump effects set the order and the row, so when several channels jump in one row, the
  // highest channel decides alone.
  player.JumpOrder = Channel(player, channel).Param;
  player.JumpRow = 0;
  player.JumpPending = 1;
}

void PatternBreak(ModulePlayer& player, int channel) {
  // The row is a plain binary number reduced to 0..63, so 70 gives row 6.
  player.JumpRow = Channel(player, channel).Param & 0x3F;
  player.JumpOrder = static_cast<uint8_t>(player.WorkArea()->OrderPos + 1);
  player.JumpPending = 1;
}

// ---- 7: speed or tempo ------------------------------------------------------------------

void SpeedOrTempo(ModulePlayer& player, int channel) {
  const uint8_t param = Channel(player, channel).Param;
  // Zero is kept out of the speed range: a TickCounter of 0 would wrap to 255 at the next tick and
  // hold the row for 256 ticks.
  if (param == 0) {
    player.WriteTimerReload(0xFFFF);  // about 18.2 ticks a second
  } else if (param < 32) {
    player.WorkArea()->Speed = param;
    // Tick reloaded the counter from the old Speed before this row ran, so it is set here too and
    // the new speed counts from this row on.
    player.WorkArea()->TickCounter = param;
  } else {
    // Parameters from 32 up keep the quotient within 16 bits: 32 gives 37286 and 127 gives 9395.
    player.WriteTimerReload(static_cast<uint16_t>(kPitClock / param));  // about param Hz
  }
}

// ---- 8: tone portamento -----------------------------------------------------------------

// Moves the pitch PortaSpeed steps toward PortaTarget, not beyond it, and writes it.
void PortamentoStep(ModulePlayer& player, int channel) {
  ChannelState& ch = Channel(player, channel);
  int base = 0;
  if (!BasePitch(ch, &base)) return;
  int current = base + ch.PitchOffset;
  const int target = ch.PortaTarget;
  // With speed 8 a pitch of 100 goes to 108 and then stops at the target 110. After a move up,
  // current is at most target, so the next line cannot undo it.
  if (current < target) current = std::min(current + ch.PortaSpeed, target);
  if (current > target) current = std::max(current - ch.PortaSpeed, target);
  ch.PitchOffset = static_cast<int16_t>(current - base);
  player.Opl.WritePitch(channel, static_cast<int16_t>(current));
}

// Without a note the earlier target stays. The event's note does not become the channel's.
void PortamentoRow(ModulePlayer& player, int channel) {
  // The note must come from CurrentEvent, because RowStep does not store the note of an effect 8
  // event in the channel.
  const ModuleEvent& event = player.WorkArea()->CurrentEvent;
  if (event.Note == 0) return;
  Channel(player, channel).PortaTarget = OplDriver::NoteToPitch(event.Note, event.Octave);
  PortamentoStep(player, channel);
}

// ---- 9: extended ------------------------------------------------------------------------

void SetDepthBit(ModulePlayer& player, int channel, uint8_t bit) {
  // The units digit switches the bit: 10 clears vibrato depth, 11 to 19 set it.
  if (Channel(player, channel).Param % 10 == 0) {
    player.DepthBits = static_cast<uint8_t>(player.DepthBits & ~bit);
  } else {
    player.DepthBits = static_cast<uint8_t>(player.DepthBits | bit);
  }
  // The register is written as a whole, so DepthBits carries the other depth bit along.
  player.Opl.WriteRegister(kDepthRegister, player.DepthBits);
}

void TremoloDepth(ModulePlayer& player, int channel) {
  SetDepthBit(player, channel, kTremoloDepth);
}

void VibratoDepth(ModulePlayer& player, int channel) {
  SetDepthBit(player, channel, kVibratoDepth);
}

void VolumeUp(ModulePlayer& player, int channel) {
  ChannelState& ch = Channel(player, channel);
  ch.Volume = static_cast<uint8_t>(std::min(63, ch.Volume + ch.Param % 10));
  ApplyVolume(player, channel);
}

void VolumeDown(ModulePlayer& player, int channel) {
  ChannelState& ch = Channel(player, channel);
  ch.Volume = static_cast<uint8_t>(std::max(0, ch.Volume - ch.Param % 10));
  ApplyVolume(player, channel);
}

void ExtendedRow(ModulePlayer& player, int channel) {
  // A 7-bit parameter reaches 127, whose tens part of 12 lies past the ten table entries.
  const int tens = Channel(player, channel).Param / 10;
  if (tens < 10 && ExtendedRowHandlers[tens] != nullptr) ExtendedRowHandlers[tens](player, channel);
}

void ExtendedTick(ModulePlayer& player, int channel) {
  const int tens = Channel(player, channel).Param / 10;
  if (tens < 10 && ExtendedTickHandlers[tens] != nullptr) {
    ExtendedTickHandlers[tens](player, channel);
  }
}

}  // namespace

// The entries not listed are null, and a 4-bit effect number cannot index past 15. The extern
// declarations in the header give these const tables external linkage.
const EffectHandler RowHandlers[16] = {ArpeggioRow,   SlideUp,      SlideDown,    nullptr,
                                       SetVolume,     PositionJump, PatternBreak, SpeedOrTempo,
                                       PortamentoRow, ExtendedRow};

const EffectHandler TickHandlers[16] = {ArpeggioTick,   SlideUp,     SlideDown, nullptr,
                                        nullptr,        nullptr,     nullptr,   nullptr,
                                        PortamentoStep, ExtendedTick};

const EffectHandler ExtendedRowHandlers[10] = {TremoloDepth, VibratoDepth, VolumeUp,
                                               VolumeDown,   VolumeUp,     VolumeDown};

// Volume changes 2 and 3 are in both extended tables, 4 and 5 only in the row table: at speed 6,
// parameter 23 adds up to 18 in a row, 43 only 3.
const EffectHandler ExtendedTickHandlers[10] = {nullptr, nullptr, VolumeUp, VolumeDown};

}  // namespace music
