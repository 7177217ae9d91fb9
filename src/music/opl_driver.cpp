#include "music/opl_driver.h"

#include <algorithm>

#include "music/module_format.h"

namespace music {
namespace {

// Registers (YM3812):
//   0x01        bit 5: waveform select enable
//   0x02        Timer 1 count
//   0x20+op     tremolo, vibrato, sustain, key-scale rate, frequency multiple
//   0x40+op     key-scale level (bits 6-7), attenuation (bits 0-5)
//   0x60+op     attack rate, decay rate
//   0x80+op     sustain level, release rate
//   0xA0+ch     F-number bits 0-7
//   0xB0+ch     key-on (bit 5), block (bits 2-4), F-number bits 8-9 (bits 0-1)
//   0xBD        tremolo depth (bit 7), vibrato depth (bit 6), rhythm section
//   0xC0+ch     feedback (bits 1-3), connection (bit 0: 1 additive, 0 modulation)
//   0xE0+op     waveform
// Status (read 0x388): bit 7 IRQ, bit 6 Timer 1 overflow, bit 5 Timer 2 overflow.
constexpr uint8_t kTimer1Overflow = 0x40;
constexpr uint8_t kKeyOn = 0x20;
constexpr uint8_t kWaveformSelect = 0x20;

}  // namespace

void OplDriver::WriteRegister(uint8_t reg, uint8_t value) {
  Io.Out(kOplStatusPort, reg);
  for (int i = 0; i < kReadsAfterRegister; ++i) Io.In(kOplStatusPort);
  Io.Out(kOplDataPort, value);
  for (int i = 0; i < kReadsAfterValue; ++i) Io.In(kOplStatusPort);
}

void OplDriver::DetectAndReset() {
  // A short pause would follow each of these two writes on a real bus; the emulated bus
  // settles within the access itself, so no port access stands in for it.
  Io.Out(kOplStatusPort, 0x02);
  Io.Out(kOplDataPort, 0x01);
  if (Io.In(kOplStatusPort) & kTimer1Overflow) return;  // no chip: the bus reads 0xFF
  ChipPresent = 1;
  for (int reg = 1; reg <= 255; ++reg) {
    WriteRegister(static_cast<uint8_t>(reg), reg >= 0x40 && reg <= 0x5F ? 0x3F : 0x00);
  }
  WriteRegister(0x01, kWaveformSelect);
}

uint16_t OplDriver::NoteToPitch(uint8_t note, uint8_t octave) {
  return static_cast<uint16_t>((FNumberTable[note - 1] - kLowestFNumber) +
                               kPitchStepsPerOctave * (octave & 7));
}

void OplDriver::WritePitch(int channel, int16_t pitch) {
  const int clamped = std::clamp<int>(pitch, 0, kHighestPitch);
  const int block = clamped / kPitchStepsPerOctave;
  const int f_number = clamped % kPitchStepsPerOctave + kLowestFNumber;  // 342..685
  WriteRegister(static_cast<uint8_t>(0xA0 + channel), static_cast<uint8_t>(f_number & 0xFF));
  WriteRegister(static_cast<uint8_t>(0xB0 + channel),
                static_cast<uint8_t>(block * 4 + (f_number >> 8) + kKeyOn));
}

void OplDriver::PlayNote(int channel, const uint8_t* module, PlayerWorkArea& work) {
  const ModuleEvent& event = work.CurrentEvent;
  if (event.Instrument == 0) return;
  const uint8_t* data = InstrumentData(module, event.Instrument);
  work.ModulatorLevel[channel] = data[1] & 0x3F;
  work.CarrierLevel[channel] = data[6] & 0x3F;
  if (event.Effect == 3) {
    // Operator levels: tens digit for the carrier, units digit for the modulator; a digit
    // of 0 keeps the instrument's level, and parameters above 99 give at most level 0.
    const int tens = event.Param / 10;
    const int units = event.Param % 10;
    if (tens != 0) work.CarrierLevel[channel] = static_cast<uint8_t>(std::max(0, 63 - 7 * tens));
    if (units != 0) work.ModulatorLevel[channel] = static_cast<uint8_t>(63 - 7 * units);
  }
  const uint8_t m = OperatorTable[channel];
  const uint8_t c = m + 3;
  WriteRegister(m, data[0]);
  WriteRegister(c, data[5]);
  WriteRegister(m + 0x20, data[1]);
  WriteRegister(c + 0x20, data[6]);
  WriteRegister(m + 0x40, data[2]);
  WriteRegister(c + 0x40, data[7]);
  WriteRegister(m + 0x60, data[3]);
  WriteRegister(c + 0x60, data[8]);
  WriteRegister(m + 0xC0, data[4]);
  WriteRegister(c + 0xC0, data[9]);
  ApplyVolume(channel, module, work);  // overwrites the two attenuations just written
  WriteRegister(static_cast<uint8_t>(0xC0 + channel), data[10]);
  const uint16_t f_number = FNumberTable[event.Note - 1];
  WriteRegister(static_cast<uint8_t>(0xA0 + channel), static_cast<uint8_t>(f_number & 0xFF));
  // Key off first, so that every note starts with a fresh attack.
  WriteRegister(static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(f_number >> 8));
  WriteRegister(static_cast<uint8_t>(0xB0 + channel),
                static_cast<uint8_t>((f_number >> 8) + event.Octave * 4 + kKeyOn));
}

void OplDriver::ApplyVolume(int channel, const uint8_t* module, PlayerWorkArea& work) {
  const ChannelState& ch = work.Channels[channel];
  if (ch.Instrument == 0) return;
  const uint8_t* data = InstrumentData(module, ch.Instrument);
  const int loudness = VolumeTable[std::min<int>(ch.Volume, 63)];
  const uint8_t m = OperatorTable[channel];
  const int carrier = std::min(63, (63 - loudness) + (work.CarrierLevel[channel] & 63));
  WriteRegister(m + 0x23, static_cast<uint8_t>(carrier | (data[6] & 0xC0)));
  if (data[10] & 0x01) {
    // Additive: both operators sound, so both follow the volume.
    const int modulator = std::min(63, (63 - loudness) + (work.ModulatorLevel[channel] & 63));
    WriteRegister(m + 0x20, static_cast<uint8_t>(modulator | (data[1] & 0xC0)));
  } else {
    // Frequency modulation: the modulator keeps its base level whatever the volume.
    WriteRegister(m + 0x20, static_cast<uint8_t>((data[1] & 0xC0) | work.ModulatorLevel[channel]));
  }
}

}  // namespace music
