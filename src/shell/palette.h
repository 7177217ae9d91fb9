// The 16 text colours: the base colour table, loading it with a brightness offset (every
// fade and flash of the program), and waiting for the vertical retrace.
#pragma once

#include <array>
#include <cstdint>

// Red, green, blue (levels 0-63) of text colours 0 to 15, in that order: 48 bytes.
extern const std::array<uint8_t, 48> BasePalette;

// 0 below 1, 63 above 62, otherwise the value itself.
uint8_t ClampLevel(int16_t value);

// Loads DAC colours 0-15 with BasePalette plus `offset` on every level (-63: all black,
// 0: the table, +63: all white) and maps text colour i onto DAC colour i.
void SetPaletteBrightness(int16_t offset);

// Loads DAC colours 0-15 with `levels` (48 bytes, as BasePalette) and maps text colour i
// onto DAC colour i: a picture's own colours.
void SetPalette(const uint8_t* levels);

// The width of the screen's character cells: 9 dots (mode 3's) or 8, the sequencer's
// clocking mode.
void SetLetterDots(int dots);

// Returns at the start of the next vertical retrace, never inside one already running.
void WaitRetrace();

// The CRTC's preset row scan: the screen starts `lines` (0-15) scan lines down its first
// row, the row after the 25th in video memory showing below: a scroll finer than a row.
void SetPresetRowScan(uint8_t lines);
