// The devices of the emulated PC, each a small class with no knowledge of time sources
// or threads: the machine core (machine.cpp) drives them and routes ports to them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "pc/machine/frame.h"
#include "pc/opl2/timers.h"

namespace machine {

// ---- 8259 interrupt controller (master only: IRQ 0 timer, IRQ 1 keyboard) ---------------
//
//   port 0x20 write 0x20: non-specific end-of-interrupt (clears the highest in-service bit)
//   port 0x20 read:       interrupt request register
//   port 0x21 read/write: interrupt mask register (1 = masked)
class Pic {
 public:
  void Raise(int irq) { irr_ |= static_cast<uint8_t>(1u << irq); }
  // The IRQ to deliver now, or -1: the lowest-numbered requested, unmasked IRQ whose
  // priority is above every IRQ in service.
  int Pending() const;
  // Moves the IRQ from requested to in service.
  void Acknowledge(int irq);
  void EndOfInterrupt();
  uint8_t Irr() const { return irr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t Imr() const { return imr_; }
  void SetImr(uint8_t mask) { imr_ = mask; }

 private:
  uint8_t irr_ = 0, isr_ = 0, imr_ = 0;
};

// ---- 8253 timer channel 0 (rate generator feeding IRQ 0) -----------------------------------
//
//   port 0x40 write: reload value, low byte then high byte (the access mode the BIOS set)
//   port 0x43 write: control word; resets the low/high flip-flop
//
// Ticks are kept in input clocks (1193182 Hz) so that thousands of them do not drift. A new
// reload takes effect when the interval in progress ends.
class Pit {
 public:
  static constexpr int64_t kInputHz = 1193182;

  void Reset(int64_t now_clocks);
  void WriteData(uint8_t value);
  void WriteControl(uint8_t value);
  // Input clock at which the next IRQ 0 fires.
  int64_t NextTickClock() const { return next_tick_clock_; }
  // Called when the tick at NextTickClock() has fired.
  void AdvanceTick();
  uint32_t Reload() const { return reload_ == 0 ? 65536u : reload_; }

 private:
  uint32_t reload_ = 0;          // 0 means 65536
  uint32_t pending_reload_ = 0;  // takes effect at the next tick
  bool reload_changed_ = false;
  bool low_byte_next_ = true;
  uint8_t low_byte_ = 0;
  int64_t next_tick_clock_ = 0;
};

// ---- Keyboard controller (8042 output buffer, IRQ 1) and system control port B -------------
//
//   port 0x60 read:  the scan code byte in the output buffer (empties it)
//   port 0x61 read/write: system control port B, kept as written
//
// Bytes come in one at a time, as a keyboard sends them: the keyboard holds its next byte
// while the output buffer is full and starts sending it when the buffer is read; the byte
// lands one transmission time (an 11-bit frame, about 1 ms) later. A byte queued while the
// line is idle lands at its own time. Every queued byte is kept, however many share a time.
class KeyboardController {
 public:
  static constexpr int64_t kByteTransmitNs = 1000000;

  struct Arrival {
    int64_t time_ns;
    uint8_t code;
  };
  void Queue(int64_t time_ns, uint8_t code) { queue_.push_back({time_ns, code}); }
  // Time at which the next queued byte lands in the output buffer, or INT64_MAX while the
  // buffer is full or nothing is queued.
  int64_t NextArrivalNs() const;
  // Latches the next byte into the output buffer; returns true (raise IRQ 1).
  bool LatchNext();
  // Port 0x60 read at machine time now_ns.
  uint8_t ReadData(int64_t now_ns);
  uint8_t port_b = 0;

 private:
  std::deque<Arrival> queue_;
  bool output_full_ = false;
  uint8_t output_ = 0;
  int64_t line_free_ns_ = 0;  // the next byte lands no sooner than this
};

// ---- VGA's DAC: 256 colours of 6-bit red, green and blue --------------------------------------
//
//   0x3C8 write: DAC write index        0x3C7 write: DAC read index
//   0x3C9 read/write: DAC data, red, green, blue in turn; after blue the index moves on
class VgaDac {
 public:
  // The BIOS's colours: its 64-colour table, four times over.
  void SetBiosColours();
  void WriteWriteIndex(uint8_t v) { write_index_ = v, write_part_ = 0; }
  void WriteReadIndex(uint8_t v) { read_index_ = v, read_part_ = 0; }
  void WriteData(uint8_t v);
  uint8_t ReadData();
  Rgb6 Entry(int i) const { return entries_[i]; }

 private:
  std::array<Rgb6, 256> entries_{};
  uint8_t write_index_ = 0, write_part_ = 0;
  uint8_t read_index_ = 0, read_part_ = 0;
};

// ---- VGA's attribute controller: text colours through the palette, blink --------------------
//
//   0x3C0 write: alternating index and data (flip-flop):
//        index byte: bits 0-4 register, bit 5 palette address source (0 = screen blanked)
//        registers 0x00-0x0F palette (text colour -> DAC index, writable only while the
//        palette address source is 0), 0x10 mode control (bit 3 blink, bit 2 ninth-column
//        line graphics), 0x11 overscan, 0x12 plane enable, 0x13 panning, 0x14 colour select
//   0x3C1 read: data at the current index
//   0x3DA read (input status 1) resets the flip-flop to the index state.
class VgaAttributeController {
 public:
  // BIOS mode 3: the BIOS's palette mapping, blink on, the screen shown, the index state.
  void SetMode3();
  void Write(uint8_t v);
  uint8_t ReadData() const;
  void ResetFlipFlop() { index_state_ = true; }
  void SetBlink(bool on);
  uint8_t Register(int i) const { return registers_[i]; }
  // The frame's 16 colours (through `dac`), blink and blanking; the blink phase from the
  // frame number.
  void Capture(Frame& frame, const VgaDac& dac, uint64_t frame_number) const;

 private:
  std::array<uint8_t, 0x15> registers_{};
  uint8_t index_ = 0;
  bool index_state_ = true;
  bool palette_source_ = true;
};

// ---- VGA's sequencer: the cells' width ---------------------------------------------------------
//
//   0x3C4 write: index   0x3C5 read/write: data at the index (index 1, clocking mode: bit 0 =
//        8-dot cells; other registers read 0, writes to them are lost)
class VgaSequencer {
 public:
  static constexpr uint8_t kClockingModeIndex = 0x01;

  void SetMode3() { clocking_mode_ = 0; }  // 9-dot cells
  void WriteIndex(uint8_t v) { index_ = v; }
  void WriteData(uint8_t v) {
    if (index_ == kClockingModeIndex) clocking_mode_ = v;
  }
  uint8_t ReadData() const { return index_ == kClockingModeIndex ? clocking_mode_ : 0; }
  bool EightDotCells() const;

 private:
  uint8_t index_ = 0;
  uint8_t clocking_mode_ = 0;
};

// ---- VGA's CRT controller: the text geometry, the scroll and the cursor ------------------------
//
//   0x3D4 write: index   0x3D5 read/write: data at the index (0x07 overflow, 0x08 preset row
//        scan, 0x09 maximum scan line, 0x0A cursor start with bit 5 = cursor off, 0x0B cursor
//        end, 0x0E/0x0F cursor location, 0x12 vertical display end; others read 0)
class VgaCrtc {
 public:
  // BIOS mode 3: 16-line cells over 400 displayed lines, no scroll, the cursor on lines
  // 13-14 at (0, 0). The index is kept.
  void SetMode3();
  void WriteIndex(uint8_t v) { index_ = v; }
  void WriteData(uint8_t v);
  uint8_t ReadData() const;

  void SetCursorShape(uint8_t start, uint8_t end);  // start bit 5: cursor off
  void SetCursorPosition(int x, int y);
  int CursorX() const { return cursor_offset_ % kFrameColumns; }
  int CursorY() const { return cursor_offset_ / kFrameColumns; }
  // The text geometry the registers give: a cell's scan lines (maximum scan line + 1), and
  // the rows of cells in the displayed lines (vertical display end + 1), at least 1, at most
  // kMaxFrameRows.
  int CellLines() const;
  int Rows() const;
  // The maximum scan line register's line count (bits 0-4), its other bits kept.
  void SetCellLines(int lines);
  // The frame's rows, cell lines, scroll and cursor; the cursor's phase from the frame
  // number.
  void Capture(Frame& frame, uint64_t frame_number) const;

 private:
  uint8_t index_ = 0;
  uint8_t preset_row_scan_ = 0;
  // Mode 3: 16-line cells over 400 displayed lines (vertical display end 0x18F, its bit 8
  // in the overflow register's bit 1, bit 9 in its bit 6).
  uint8_t overflow_ = 0x1F;
  uint8_t max_scan_line_ = 0x4F;
  uint8_t vertical_display_end_ = 0x8F;
  uint8_t cursor_start_ = 13, cursor_end_ = 14;
  uint16_t cursor_offset_ = 0;
};

// ---- VGA in colour text mode: video memory, the fonts, and its register groups -----------------
//
// Each group claims its own ports (ports.cpp): VgaDac, VgaAttributeController, VgaSequencer,
// VgaCrtc; input status 1 (0x3DA) is RetraceStatus below. The registers' bit diagrams and
// their accessors are beside the decoding, in devices.cpp.
class Vga {
 public:
  static constexpr int kVideoBytes = 0x8000;  // segment 0xB800, 32 KiB

  Vga();
  // BIOS mode 3: blanks (0x20, 0x07) everywhere, the BIOS's DAC and attribute mapping, blink
  // on, 9-dot cells, 25 rows of 16 lines, cursor shown at (0, 0), the ROM font.
  void SetMode3();

  VgaDac& Dac() { return dac_; }
  const VgaDac& Dac() const { return dac_; }
  VgaAttributeController& Attributes() { return attributes_; }
  const VgaAttributeController& Attributes() const { return attributes_; }
  VgaSequencer& Sequencer() { return sequencer_; }
  const VgaSequencer& Sequencer() const { return sequencer_; }
  VgaCrtc& Crtc() { return crtc_; }
  const VgaCrtc& Crtc() const { return crtc_; }

  // The frame as displayed now; blink and cursor phases from the frame number.
  void Capture(Frame& frame, uint64_t frame_number) const;

  // INT 10h AH=11h: `count` glyphs of `height` scan lines from `glyphs` into block `block`
  // from character `first` (AL=00h; the slot's lines below `height` are cleared), the
  // ROM font back into a block (AL=04h), the character map select (AL=03h).
  void LoadFont(uint8_t block, uint16_t first, uint16_t count, uint8_t height,
                const uint8_t* glyphs);
  void LoadRomFont(uint8_t block);
  void SelectCharacterMaps(uint8_t select);

  uint8_t* Memory() { return memory_.data(); }

 private:
  // A copy on every change, so that captured frames keep the glyphs they showed.
  FontMemory& EditFont();

  std::array<uint8_t, kVideoBytes> memory_{};
  std::shared_ptr<const FontMemory> font_;
  VgaDac dac_;
  VgaAttributeController attributes_;
  VgaSequencer sequencer_;
  VgaCrtc crtc_;
};

// Input status 1 (0x3DA, read): bit 7-4 0 | 3 vertical retrace | 2 1 0 | 0 display disabled
inline constexpr uint8_t kVerticalRetrace = 0x08;
inline constexpr uint8_t kDisplayDisabled = 0x01;

// The VGA's 70.086 Hz frame clock (25.175 MHz dot clock, 800 dots by 449 lines). Frame k's
// vertical retrace starts at RetraceStartNs(k) and lasts two lines; the 400 displayed lines
// begin 37 lines after the retrace start.
struct FrameClock {
  static constexpr int64_t kDotHz = 25175000;
  static constexpr int64_t kDotsPerLine = 800;
  static constexpr int64_t kLinesPerFrame = 449;
  static int64_t RetraceStartNs(uint64_t frame);
  // The first frame whose retrace starts at or after time_ns.
  static uint64_t FrameAtOrAfter(int64_t time_ns);
  // Input status 1 bits 3 and 0 at time_ns.
  static uint8_t InputStatus(int64_t time_ns);
};

// Input status 1 (0x3DA, read) as a poll loop sees it: bit 3 vertical retrace, bit 0 display
// disabled. A read that follows a clear one with no other port access of the program between
// is part of a loop waiting for the next retrace. Only such a read may sleep (SleepUntilNs:
// until shortly before the retrace instead of spinning towards it), and a retrace that began
// and ended since the previous read (the host woke late from that sleep, or was busy
// elsewhere) is reported by it, once: the loop sees every retrace within its frame, whatever
// the host's wake-up latency. A read after other port accesses never sleeps: it may be one
// that only resets the attribute flip-flop, and a sleep there would swallow the retrace that
// the program waits for next.
class RetraceStatus {
 public:
  static constexpr int64_t kWakeBeforeNs = 50000;
  // When a read at now_ns may sleep until, before it answers; now_ns when it may not.
  int64_t SleepUntilNs(int64_t now_ns) const;
  // The value of a read at now_ns (after any sleep).
  uint8_t Read(int64_t now_ns);
  // A port access of the program other than a read of 0x3DA.
  void OtherAccess() { polling_ = false; }

 private:
  bool RetraceSinceLastRead(int64_t now_ns) const;
  int64_t last_read_ns_ = 0;
  bool polling_ = false;  // the last read was clear, and nothing else was accessed since
};

// The OPL2 card's ports: a read of 0x388 is the status (the timers' flags), a write to 0x388
// latches the register address, a write to 0x389 writes the latched register. Without a
// card, reads are open bus (0xFF) and writes go nowhere.
class OplPorts {
 public:
  explicit OplPorts(bool present) : present_(present) {}
  uint8_t ReadStatus(int64_t now_ns) const { return present_ ? timers_.Status(now_ns) : 0xFF; }
  void WriteAddress(uint8_t value) { address_ = value; }
  // True when the write reached a chip (its register is Address()).
  bool WriteData(uint8_t value, int64_t now_ns);
  uint8_t Address() const { return address_; }

 private:
  bool present_;
  uint8_t address_ = 0;
  opl2::Timers timers_;
};

// ---- BIOS keyboard: the INT 09h translation into the 16-entry keyboard buffer --------------
class BiosKeyboard {
 public:
  // One byte from the keyboard controller.
  void Translate(uint8_t code);
  bool Empty() const { return head_ == tail_; }
  // (ASCII, scan code) of the oldest key; Empty() must be false.
  uint16_t Pop();

 private:
  void Push(uint8_t ascii, uint8_t scan);
  std::array<uint16_t, 16> buffer_{};  // holds 15 keys, as the BIOS's 32-byte ring does
  int head_ = 0, tail_ = 0;
  bool extended_ = false;
  bool shift_ = false, ctrl_ = false, alt_ = false, caps_ = false;
};

}  // namespace machine
