#include "pc/machine/devices.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "pc/machine/scan_codes.h"
#include "pc/machine/wide_int.h"

namespace machine {

// ---- Pic -------------------------------------------------------------------------------------

int Pic::Pending() const {
  const uint8_t requested = irr_ & static_cast<uint8_t>(~imr_);
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) return -1;  // an IRQ of this or higher priority is in service
    if (requested & bit) return irq;
  }
  return -1;
}

void Pic::Acknowledge(int irq) {
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
}

void Pic::EndOfInterrupt() {
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) {
      isr_ &= static_cast<uint8_t>(~bit);
      return;
    }
  }
}

// ---- Pit -------------------------------------------------------------------------------------

void Pit::Reset(int64_t now_clocks) {
  reload_ = 0;
  reload_changed_ = false;
  low_byte_next_ = true;
  next_tick_clock_ = now_clocks + Reload();
}

void Pit::WriteData(uint8_t value) {
  if (low_byte_next_) {
    low_byte_ = value;
    low_byte_next_ = false;
    return;
  }
  low_byte_next_ = true;
  pending_reload_ = static_cast<uint32_t>(value) << 8 | low_byte_;
  reload_changed_ = true;
}

void Pit::WriteControl(uint8_t /*value*/) { low_byte_next_ = true; }

void Pit::AdvanceTick() {
  if (reload_changed_) {
    reload_ = pending_reload_;
    reload_changed_ = false;
  }
  next_tick_clock_ += Reload();
}

// ---- KeyboardController ----------------------------------------------------------------------

int64_t KeyboardController::NextArrivalNs() const {
  if (output_full_ || queue_.empty()) return INT64_MAX;
  return std::max(queue_.front().time_ns, line_free_ns_);
}

bool KeyboardController::LatchNext() {
  if (output_full_ || queue_.empty()) return false;
  output_ = queue_.front().code;
  queue_.pop_front();
  output_full_ = true;
  return true;
}

uint8_t KeyboardController::ReadData(int64_t now_ns) {
  // A read of an empty buffer answers the last byte again and starts nothing.
  if (output_full_) {
    output_full_ = false;
    line_free_ns_ = now_ns + kByteTransmitNs;
  }
  return output_;
}

// ---- Vga -------------------------------------------------------------------------------------

namespace {

// The BIOS's 64-colour table for DAC entries 0-63: bits 2/1/0 give two thirds of red, green,
// blue (0x2A), bits 5/4/3 one third (0x15).
Rgb6 EgaColour(int i) {
  auto level = [i](int high_bit, int low_bit) {
    return static_cast<uint8_t>(((i >> high_bit) & 1) * 0x2A + ((i >> low_bit) & 1) * 0x15);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

constexpr std::array<uint8_t, 16> kBiosAttributeMap = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The registers text mode decodes, one accessor a field (the ports are in ports.cpp).
//
// Attribute controller (0x3C0, at its index):
//   0x00-0x0F palette          bit 7 6 - | 5-0 DAC index bits 5-0
//   0x10 mode control          bit 7-4 (not decoded) | 3 blink | 2 line graphics |
//                              1 0 (not decoded)
//   0x11 overscan, 0x12 plane enable, 0x13 panning: kept, not decoded
//   0x14 colour select         bit 7-4 - | 3 2 DAC index bits 7 6 | 1 0 (not decoded)
constexpr uint8_t kModeControl = 0x10;
constexpr uint8_t kPlaneEnable = 0x12;
constexpr uint8_t kPanning = 0x13;
constexpr uint8_t kColourSelect = 0x14;

struct PaletteRegister {
  uint8_t bits;
  int DacIndexLow() const { return bits & 0x3F; }
};

struct ModeControl {
  static constexpr uint8_t kBlink = 0x08;
  static constexpr uint8_t kLineGraphics = 0x04;
  uint8_t bits;
  bool Blink() const { return (bits & kBlink) != 0; }
  uint8_t WithBlink(bool on) const {
    return static_cast<uint8_t>(on ? bits | kBlink : bits & ~kBlink);
  }
};

struct ColourSelect {
  uint8_t bits;
  int DacIndexHigh() const { return (bits & 0x0C) << 4; }
};

// Sequencer (0x3C5, at its index):
//   0x01 clocking mode         bit 7-1 (not decoded) | 0 8-dot cells
//   0x03 character map select  bit 7 6 - | 5 map A bit 2 | 4 map B bit 2 | 3 2 map A bits 1 0 |
//                              1 0 map B bits 1 0 (set through INT 10h AX=1103h)
struct ClockingMode {
  uint8_t bits;
  bool EightDotCells() const { return (bits & 0x01) != 0; }
};

struct CharacterMapSelect {
  uint8_t bits;
  uint8_t MapA() const { return static_cast<uint8_t>((bits & 0x0C) >> 2 | (bits & 0x20) >> 3); }
  uint8_t MapB() const { return static_cast<uint8_t>((bits & 0x03) | (bits & 0x10) >> 2); }
};

// DAC data (0x3C9): bit 7 6 - | 5-0 level of red, green or blue
struct DacData {
  uint8_t bits;
  uint8_t Level() const { return bits & 0x3F; }
};

}  // namespace

Vga::Vga() { SetMode3(); }

void Vga::SetMode3() {
  for (size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = 0x20;
    memory_[i + 1] = 0x07;
  }
  dac_.SetBiosColours();
  attributes_.SetMode3();
  sequencer_.SetMode3();
  crtc_.SetMode3();
  font_.reset();
}

FontMemory& Vga::EditFont() {
  auto copy = font_ ? std::make_shared<FontMemory>(*font_) : std::make_shared<FontMemory>();
  FontMemory& font = *copy;
  font_ = std::move(copy);
  return font;
}

void Vga::LoadFont(uint8_t block, uint16_t first, uint16_t count, uint8_t height,
                   const uint8_t* glyphs) {
  if (block >= FontMemory::kBlocks || glyphs == nullptr) return;
  height = std::min<uint8_t>(height, FontMemory::kSlotBytes);
  FontMemory& font = EditFont();
  font.loaded[block] = true;
  for (uint32_t i = 0; i < count && first + i < 256; ++i) {
    uint8_t* slot = font.glyphs.data() + (size_t{block} * 256 + first + i) * FontMemory::kSlotBytes;
    std::memset(slot, 0, FontMemory::kSlotBytes);
    std::memcpy(slot, glyphs + size_t{i} * height, height);
  }
}

void Vga::LoadRomFont(uint8_t block) {
  if (block >= FontMemory::kBlocks || !font_ || !font_->loaded[block]) return;
  FontMemory& font = EditFont();
  font.loaded[block] = false;
  if (!font.loaded[0] && !font.loaded[1] && font.map_a == 0 && font.map_b == 0) font_.reset();
}

void Vga::SelectCharacterMaps(uint8_t select) {
  const CharacterMapSelect maps{select};
  const uint8_t map_b = maps.MapB();
  const uint8_t map_a = maps.MapA();
  if (!font_ && map_a == 0 && map_b == 0) return;
  FontMemory& font = EditFont();
  font.map_a = map_a;
  font.map_b = map_b;
  if (!font.loaded[0] && !font.loaded[1] && map_a == 0 && map_b == 0) font_.reset();
}

void VgaDac::SetBiosColours() {
  for (int i = 0; i < 256; ++i) entries_[i] = EgaColour(i & 63);
  write_index_ = write_part_ = read_index_ = read_part_ = 0;
}

void VgaDac::WriteData(uint8_t v) {
  Rgb6& entry = entries_[write_index_];
  const uint8_t level = DacData{v}.Level();
  if (write_part_ == 0) entry.r = level;
  if (write_part_ == 1) entry.g = level;
  if (write_part_ == 2) entry.b = level;
  if (++write_part_ == 3) {
    write_part_ = 0;
    ++write_index_;
  }
}

uint8_t VgaDac::ReadData() {
  const Rgb6& entry = entries_[read_index_];
  const uint8_t parts[3] = {entry.r, entry.g, entry.b};
  const uint8_t v = parts[read_part_];
  if (++read_part_ == 3) {
    read_part_ = 0;
    ++read_index_;
  }
  return v;
}

namespace {

// The attribute controller's index byte (0x3C0 in the index state):
//
//   bit  7 6 | 5   | 4 3 2 1 0
//        -   | PAS | register
//
// PAS, the palette address source: 0 hands the palette to the CPU and blanks the screen.
struct AttributeIndexByte {
  uint8_t bits;
  uint8_t Register() const { return bits & 0x1F; }
  bool PaletteAddressSource() const { return (bits & 0x20) != 0; }
};

}  // namespace

void VgaAttributeController::SetMode3() {
  registers_.fill(0);
  for (int i = 0; i < 16; ++i) registers_[i] = kBiosAttributeMap[i];
  registers_[kModeControl] = ModeControl::kBlink | ModeControl::kLineGraphics;
  registers_[kPlaneEnable] = 0x0F;
  registers_[kPanning] = 0x08;
  index_ = 0;
  index_state_ = true;
  palette_source_ = true;
}

void VgaAttributeController::Write(uint8_t v) {
  if (index_state_) {
    const AttributeIndexByte index{v};
    index_ = index.Register();
    palette_source_ = index.PaletteAddressSource();
  } else if (index_ < registers_.size()) {
    // The palette registers are locked while the display reads them.
    if (index_ >= kModeControl || !palette_source_) registers_[index_] = v;
  }
  index_state_ = !index_state_;
}

uint8_t VgaAttributeController::ReadData() const {
  return index_ < registers_.size() ? registers_[index_] : 0;
}

void VgaAttributeController::SetBlink(bool on) {
  registers_[kModeControl] = ModeControl{registers_[kModeControl]}.WithBlink(on);
}

void VgaAttributeController::Capture(Frame& frame, const VgaDac& dac, uint64_t frame_number) const {
  const ColourSelect colour_select{registers_[kColourSelect]};
  for (int i = 0; i < 16; ++i) {
    const int dac_index =
        colour_select.DacIndexHigh() | PaletteRegister{registers_[i]}.DacIndexLow();
    frame.colours[i] = palette_source_ ? dac.Entry(dac_index) : Rgb6{};
  }
  frame.blink_enabled = ModeControl{registers_[kModeControl]}.Blink();
  frame.blink_visible = (frame_number / 16) % 2 == 0;
  frame.blanked = !palette_source_;
}

bool VgaSequencer::EightDotCells() const { return ClockingMode{clocking_mode_}.EightDotCells(); }

// The CRT controller registers text mode decodes (0x3D5, at the index written to 0x3D4):
//
//   0x07 overflow          bit 6 vertical display end bit 9 | 1 its bit 8 | others kept,
//                          not decoded
//   0x08 preset row scan   bit 7 - | 6 5 byte panning (not decoded) | 4-0 first scan line
//   0x09 maximum scan line bit 7 6 5 (not decoded, kept) | 4-0 a cell's last scan line
//   0x0A cursor start      bit 7 6 - | 5 cursor off | 4-0 first scan line of the cursor
//   0x0B cursor end        bit 7 - | 6 5 skew (not decoded) | 4-0 last scan line
//   0x0E, 0x0F             cursor location, high byte and low byte
//   0x12 vertical display end, bits 0-7: the last displayed line
namespace {

constexpr uint8_t kOverflow = 0x07;
constexpr uint8_t kPresetRowScan = 0x08;
constexpr uint8_t kMaxScanLine = 0x09;
constexpr uint8_t kCursorStart = 0x0A;
constexpr uint8_t kCursorEnd = 0x0B;
constexpr uint8_t kCursorLocationHigh = 0x0E;
constexpr uint8_t kCursorLocationLow = 0x0F;
constexpr uint8_t kVerticalDisplayEnd = 0x12;

struct PresetRowScan {
  uint8_t bits;
  uint8_t FirstLine() const { return bits & 0x1F; }
};

// Kept with its cursor-off bit, as it reads back.
struct CursorStart {
  uint8_t bits;
  uint8_t Kept() const { return bits & 0x3F; }
  bool CursorOff() const { return (bits & 0x20) != 0; }
  uint8_t FirstLine() const { return bits & 0x1F; }
};

struct CursorEnd {
  uint8_t bits;
  uint8_t LastLine() const { return bits & 0x1F; }
};

struct MaxScanLine {
  uint8_t bits;
  int CellLines() const { return (bits & 0x1F) + 1; }
  uint8_t WithCellLines(int lines) const {
    return static_cast<uint8_t>((bits & 0xE0) | ((lines - 1) & 0x1F));
  }
};

// The vertical display end's bits 8 and 9 (the register itself holds bits 0-7).
struct Overflow {
  uint8_t bits;
  int DisplayEndHigh() const { return (bits & 0x02) << 7 | (bits & 0x40) << 3; }
};

}  // namespace

void VgaCrtc::SetMode3() {
  cursor_start_ = 13;
  cursor_end_ = 14;
  cursor_offset_ = 0;
  preset_row_scan_ = 0;
  overflow_ = 0x1F;
  max_scan_line_ = 0x4F;
  vertical_display_end_ = 0x8F;
}

void VgaCrtc::WriteData(uint8_t v) {
  switch (index_) {
    case kOverflow:
      overflow_ = v;
      break;
    case kMaxScanLine:
      max_scan_line_ = v;
      break;
    case kVerticalDisplayEnd:
      vertical_display_end_ = v;
      break;
    case kPresetRowScan:
      preset_row_scan_ = PresetRowScan{v}.FirstLine();
      break;
    case kCursorStart:
      cursor_start_ = CursorStart{v}.Kept();
      break;
    case kCursorEnd:
      cursor_end_ = CursorEnd{v}.LastLine();
      break;
    case kCursorLocationHigh:
      cursor_offset_ = static_cast<uint16_t>((cursor_offset_ & 0x00FF) | v << 8);
      break;
    case kCursorLocationLow:
      cursor_offset_ = static_cast<uint16_t>((cursor_offset_ & 0xFF00) | v);
      break;
    default:
      break;
  }
}

uint8_t VgaCrtc::ReadData() const {
  switch (index_) {
    case kOverflow:
      return overflow_;
    case kMaxScanLine:
      return max_scan_line_;
    case kVerticalDisplayEnd:
      return vertical_display_end_;
    case kPresetRowScan:
      return preset_row_scan_;
    case kCursorStart:
      return cursor_start_;
    case kCursorEnd:
      return cursor_end_;
    case kCursorLocationHigh:
      return static_cast<uint8_t>(cursor_offset_ >> 8);
    case kCursorLocationLow:
      return static_cast<uint8_t>(cursor_offset_);
    default:
      return 0;
  }
}

int VgaCrtc::CellLines() const { return MaxScanLine{max_scan_line_}.CellLines(); }

int VgaCrtc::Rows() const {
  const int lines = (vertical_display_end_ | Overflow{overflow_}.DisplayEndHigh()) + 1;
  return std::clamp(lines / CellLines(), 1, kMaxFrameRows);
}

void VgaCrtc::SetCellLines(int lines) {
  max_scan_line_ = MaxScanLine{max_scan_line_}.WithCellLines(lines);
}

void VgaCrtc::SetCursorShape(uint8_t start, uint8_t end) {
  cursor_start_ = CursorStart{start}.Kept();
  cursor_end_ = CursorEnd{end}.LastLine();
}

void VgaCrtc::SetCursorPosition(int x, int y) {
  cursor_offset_ = static_cast<uint16_t>(y * kFrameColumns + x);
}

void VgaCrtc::Capture(Frame& frame, uint64_t frame_number) const {
  frame.rows = Rows();
  frame.cell_lines = CellLines();
  frame.cursor_enabled = !CursorStart{cursor_start_}.CursorOff();
  frame.cursor_visible_phase = (frame_number / 8) % 2 == 0;
  frame.cursor_start = CursorStart{cursor_start_}.FirstLine();
  frame.cursor_end = cursor_end_;
  frame.cursor_x = CursorX();
  frame.cursor_y = CursorY();
  // Lines beyond a cell's show nothing of its rows; its last is the most a scroll uses.
  frame.scan_offset = std::min<uint8_t>(preset_row_scan_, static_cast<uint8_t>(CellLines() - 1));
}

void Vga::Capture(Frame& frame, uint64_t frame_number) const {
  crtc_.Capture(frame, frame_number);
  const size_t shown = frame.CellBytes();
  std::memcpy(frame.cells.data(), memory_.data(), shown);
  std::memset(frame.cells.data() + shown, 0, frame.cells.size() - shown);
  attributes_.Capture(frame, dac_, frame_number);
  frame.eight_dot_cells = sequencer_.EightDotCells();
  frame.font = font_;
  std::memcpy(frame.next_row.data(), memory_.data() + shown, frame.next_row.size());
  frame.number = frame_number;
}

// ---- FrameClock --------------------------------------------------------------------------------

int64_t FrameClock::RetraceStartNs(uint64_t frame) {
  // frame * 800 * 449 dots at 25.175 MHz; exact in 128 bits, rounded up to the nanosecond.
  const Int128 dots = static_cast<Int128>(frame) * kDotsPerLine * kLinesPerFrame;
  const Int128 ns = (dots * 1000000000 + kDotHz - 1) / kDotHz;
  return static_cast<int64_t>(ns);
}

uint64_t FrameClock::FrameAtOrAfter(int64_t time_ns) {
  if (time_ns <= 0) return 0;
  const Int128 dots_per_frame = kDotsPerLine * kLinesPerFrame;
  uint64_t frame =
      static_cast<uint64_t>(static_cast<Int128>(time_ns) * kDotHz / (dots_per_frame * 1000000000));
  while (RetraceStartNs(frame) < time_ns) ++frame;
  while (frame > 0 && RetraceStartNs(frame - 1) >= time_ns) --frame;
  return frame;
}

uint8_t FrameClock::InputStatus(int64_t time_ns) {
  const Int128 dots_per_frame = kDotsPerLine * kLinesPerFrame;
  const Int128 dot = static_cast<Int128>(time_ns) * kDotHz / 1000000000;
  const int64_t in_frame = static_cast<int64_t>(dot % dots_per_frame);
  const int64_t line = in_frame / kDotsPerLine;
  const int64_t dot_in_line = in_frame % kDotsPerLine;
  uint8_t status = 0;
  if (line < 2) status |= kVerticalRetrace;  // the first two lines of the frame
  const bool displayed_line = line >= 37 && line < 437;
  if (!displayed_line || dot_in_line >= 640) status |= kDisplayDisabled;
  return status;
}

bool RetraceStatus::RetraceSinceLastRead(int64_t now_ns) const {
  return FrameClock::RetraceStartNs(FrameClock::FrameAtOrAfter(last_read_ns_ + 1)) <= now_ns;
}

int64_t RetraceStatus::SleepUntilNs(int64_t now_ns) const {
  if (!polling_ || (FrameClock::InputStatus(now_ns) & kVerticalRetrace) ||
      RetraceSinceLastRead(now_ns)) {
    return now_ns;
  }
  const int64_t next_retrace = FrameClock::RetraceStartNs(FrameClock::FrameAtOrAfter(now_ns));
  return next_retrace - now_ns > 2 * kWakeBeforeNs ? next_retrace - kWakeBeforeNs : now_ns;
}

uint8_t RetraceStatus::Read(int64_t now_ns) {
  uint8_t value = FrameClock::InputStatus(now_ns);
  if (polling_ && !(value & kVerticalRetrace) && RetraceSinceLastRead(now_ns)) {
    value |= kVerticalRetrace;
  }
  last_read_ns_ = now_ns;
  polling_ = !(value & kVerticalRetrace);
  return value;
}

bool OplPorts::WriteData(uint8_t value, int64_t now_ns) {
  if (!present_) return false;
  timers_.Write(address_, value, now_ns);
  return true;
}

// ---- BiosKeyboard ----------------------------------------------------------------------------

namespace {

// A byte from the keyboard controller that is no prefix: bit 7 break | 6-0 scan code.
struct KeyByte {
  uint8_t bits;
  bool Break() const { return (bits & kBreakBit) != 0; }
  uint8_t Scan() const { return bits & static_cast<uint8_t>(~kBreakBit); }
};

// A key in the BIOS's buffer: bit 15-8 scan code | 7-0 ASCII (0 for an extended key).
uint16_t BufferedKey(uint8_t scan, uint8_t ascii) {
  return static_cast<uint16_t>(scan << 8 | ascii);
}

}  // namespace

void BiosKeyboard::Translate(uint8_t code) {
  if (code == kExtendedPrefix || code == kPausePrefix) {
    extended_ = true;
    return;
  }
  const bool extended = extended_;
  extended_ = false;
  const KeyByte key{code};
  const bool release = key.Break();
  const uint8_t scan = key.Scan();
  switch (scan) {
    case kScanLeftShift:
    case kScanRightShift:
      if (!extended) shift_ = !release;
      return;
    case kScanCtrl:
      ctrl_ = !release;
      return;
    case kScanAlt:
      alt_ = !release;
      return;
    case kScanCapsLock:
      if (!release) caps_ = !caps_;
      return;
    default:
      break;
  }
  if (release) return;
  char ascii = extended ? '\0' : AsciiForScanCode(scan, shift_);
  if (extended && scan == kScanEnter) ascii = '\r';  // the keypad's Enter
  if (caps_ && ascii >= 'a' && ascii <= 'z')
    ascii = static_cast<char>(ascii - 'a' + 'A');
  else if (caps_ && ascii >= 'A' && ascii <= 'Z')
    ascii = static_cast<char>(ascii - 'A' + 'a');
  if (ctrl_ && ((ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z'))) {
    ascii = static_cast<char>((ascii & 0x1F));
  }
  if (alt_) ascii = 0;
  if (ascii == 0 && scan == 0) return;
  Push(static_cast<uint8_t>(ascii), scan);
}

void BiosKeyboard::Push(uint8_t ascii, uint8_t scan) {
  const int next = (tail_ + 1) % static_cast<int>(buffer_.size());
  if (next == head_) return;  // full: the BIOS beeps and drops the key
  buffer_[tail_] = BufferedKey(scan, ascii);
  tail_ = next;
}

uint16_t BiosKeyboard::Pop() {
  const uint16_t key = buffer_[head_];
  head_ = (head_ + 1) % static_cast<int>(buffer_.size());
  return key;
}

}  // namespace machine
