// The BIOS and DOS services beyond the files and the heap: the INT 08h and INT 09h handlers,
// INT 10h video, INT 2Fh identification, and the console (teletype output, keyboard buffer).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "pc/machine/guest_services.h"
#include "pc/machine/machine_state.h"

namespace machine {

namespace {

// The ports the BIOS's handlers use (their bits: ports.cpp).
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kPortB = 0x61;
constexpr uint8_t kPortBKeyboardAcknowledge = 0x80;

// INT 10h, the functions it answers (AH) and the registers each takes or gives:
//
//   00h set mode          AL bit 7 keep video memory (not decoded) | 6-0 mode (03h only)
//   01h cursor shape      CH first scan line (bit 5 cursor off) | CL last scan line
//   02h cursor position   DH row | DL column (page 0)
//   03h read cursor       -> DH row | DL column
//   0Fh video mode        -> AH 50h columns | AL 03h mode; BH 00h page
//   10h palette           AL 03h: BL 1 blink, 0 bright backgrounds
//   11h character font    AL 00h: ES:BP glyphs, CX count, DX first character, BL block,
//                                 BH scan lines a glyph
//                         AL 03h: BL character map select (sequencer register 3)
//                         AL 04h: BL block, the ROM's 8 x 16 font into it
// INT 2Fh AX=160Ah, Windows' version (answered only when the machine is set to run under
// it): -> AX 0 | BH major, BL minor | CX 3, enhanced mode
constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kSetMode = 0x00;
constexpr uint8_t kCursorShape = 0x01;
constexpr uint8_t kCursorPosition = 0x02;
constexpr uint8_t kReadCursor = 0x03;
constexpr uint8_t kVideoMode = 0x0F;
constexpr uint8_t kPalette = 0x10;
constexpr uint8_t kPaletteBlink = 0x03;
constexpr uint8_t kFont = 0x11;
constexpr uint8_t kFontLoad = 0x00;
constexpr uint8_t kFontSelectMaps = 0x03;
constexpr uint8_t kFontLoadRom = 0x04;
constexpr uint8_t kTextMode = 0x03;
constexpr uint8_t kTextColumns = 0x50;
constexpr uint8_t kMultiplexInterrupt = 0x2F;
constexpr uint16_t kWindowsVersion = 0x160A;
constexpr uint16_t kWindowsEnhancedMode = 3;

uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word); }
uint16_t Word(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

// AL of INT 10h AH=00h.
struct ModeByte {
  uint8_t bits;
  uint8_t Mode() const { return bits & 0x7F; }
};

}  // namespace

// ---- The BIOS's interrupt handlers ------------------------------------------------------------

void BiosTimerInterrupt() {
  Machine::State& s = StateOf(*Machine::Current());
  ++s.bios_ticks;
  GuestCpu(s).PortOut(kPicCommandPort, kNonSpecificEoi);
}

void BiosKeyboardInterrupt() {
  Machine::State& s = StateOf(*Machine::Current());
  GuestCpu cpu(s);
  const uint8_t code = cpu.PortIn(kKeyboardDataPort);
  s.bios_keyboard.Translate(code);
  const uint8_t port_b = cpu.PortIn(kPortB);
  cpu.PortOut(kPortB, static_cast<uint8_t>(port_b | kPortBKeyboardAcknowledge));
  cpu.PortOut(kPortB, static_cast<uint8_t>(port_b & ~kPortBKeyboardAcknowledge));
  cpu.PortOut(kPicCommandPort, kNonSpecificEoi);
}

// ---- BIOS video and DOS multiplex
// ------------------------------------------------------------------

namespace {

// INT 10h AX=1112h (8 lines) and AX=1114h (16 lines): a ROM font into block `block`, the
// text geometry made for it (cells of its lines over the 400 displayed lines: 50 or 25
// rows), and the cursor on the cell's last two lines, as a VGA BIOS leaves them.
void LoadRomTextFont(Machine::State& s, uint8_t block, int lines) {
  const auto& rom8 = s.config.rom_font_8;
  if (lines == 8 && rom8 && rom8->size() == kRomFont8Bytes) {
    s.vga.LoadFont(block, 0, 256, 8, rom8->data());
  } else {
    s.vga.LoadRomFont(block);
  }
  s.vga.Crtc().SetCellLines(lines);
  s.vga.Crtc().SetCursorShape(static_cast<uint8_t>(lines - 2), static_cast<uint8_t>(lines - 1));
}

}  // namespace

void GuestCpu::CallInterrupt(uint8_t number, platform::Registers& regs) {
  Machine::State& s = s_;
  InterruptPoint(s, 0);
  if (number == kVideoInterrupt) {
    switch (regs.Ah()) {
      case kSetMode:
        if (ModeByte{regs.Al()}.Mode() == kTextMode) s.vga.SetMode3();
        break;
      case kCursorShape:
        s.vga.Crtc().SetCursorShape(High(regs.cx), Low(regs.cx));
        break;
      case kCursorPosition:
        s.vga.Crtc().SetCursorPosition(Low(regs.dx), High(regs.dx));
        break;
      case kReadCursor:
        regs.dx = Word(static_cast<uint8_t>(s.vga.Crtc().CursorY()),
                       static_cast<uint8_t>(s.vga.Crtc().CursorX()));
        break;
      case kVideoMode:
        regs.ax = Word(kTextColumns, kTextMode);
        regs.bx = Word(0, regs.Bl());
        break;
      case kPalette:
        if (regs.Al() == kPaletteBlink) s.vga.Attributes().SetBlink(regs.Bl() != 0);
        break;
      case kFont:
        if (regs.Al() == kFontLoad) {
          s.vga.LoadFont(regs.Bl(), regs.dx, regs.cx, regs.Bh(), regs.es_bp);
        } else if (regs.Al() == kFontSelectMaps) {
          s.vga.SelectCharacterMaps(regs.Bl());
        } else if (regs.Al() == kFontLoadRom) {
          s.vga.LoadRomFont(regs.Bl());
        } else if (regs.Al() == 0x12 || regs.Al() == 0x14) {
          LoadRomTextFont(s, regs.Bl(), regs.Al() == 0x12 ? 8 : 16);
        }
        break;
      default:
        break;
    }
  } else if (number == kMultiplexInterrupt && regs.ax == kWindowsVersion &&
             s.config.windows_major > 0) {
    regs.ax = 0;
    regs.bx = Word(static_cast<uint8_t>(s.config.windows_major),
                   static_cast<uint8_t>(s.config.windows_minor));
    regs.cx = kWindowsEnhancedMode;
  }
  DeliverInterrupts(s);
}

// ---- Console: BIOS teletype output and the keyboard buffer
// --------------------------------------------

void GuestConsole::SetForeground(uint8_t colour) {
  s_.console_attribute = static_cast<uint8_t>((s_.console_attribute & 0xF0) | (colour & 0x0F));
}

void GuestConsole::SetBackground(uint8_t colour) {
  s_.console_attribute = static_cast<uint8_t>((s_.console_attribute & 0x0F) | (colour & 0x07) << 4);
}

namespace {

void ScrollUp(Vga& vga, uint8_t attribute) {
  uint8_t* mem = vga.Memory();
  constexpr int kRowBytes = kFrameColumns * 2;
  const int last = vga.Crtc().Rows() - 1;
  std::memmove(mem, mem + kRowBytes, static_cast<size_t>(kRowBytes) * last);
  for (int x = 0; x < kFrameColumns; ++x) {
    mem[kRowBytes * last + 2 * x] = 0x20;
    mem[kRowBytes * last + 2 * x + 1] = attribute;
  }
}

void Teletype(Vga& vga, uint8_t ch, uint8_t attribute) {
  int x = vga.Crtc().CursorX(), y = vga.Crtc().CursorY();
  switch (ch) {
    case '\r':
      x = 0;
      break;
    case '\n':
      ++y;
      break;
    case '\b':
      x = std::max(0, x - 1);
      break;
    case 0x07:
      break;
    default: {
      uint8_t* cell = vga.Memory() + 2 * (y * kFrameColumns + x);
      cell[0] = ch;
      cell[1] = attribute;
      if (++x == kFrameColumns) x = 0, ++y;
    }
  }
  if (y >= vga.Crtc().Rows()) {
    ScrollUp(vga, attribute);
    y = vga.Crtc().Rows() - 1;
  }
  vga.Crtc().SetCursorPosition(x, y);
}

}  // namespace

void GuestConsole::Write(std::string_view text) {
  Machine::State& s = s_;
  InterruptPoint(s, 0);
  for (char c : text) Teletype(s.vga, static_cast<uint8_t>(c), s.console_attribute);
  if (s.host) s.host->OnConsoleText(text);
  DeliverInterrupts(s);
}

void GuestConsole::WriteLine() { Write("\r\n"); }

void GuestConsole::Flush() { InterruptPoint(s_, 0); }

bool GuestConsole::KeyPressed() {
  Machine::State& s = s_;
  InterruptPoint(s, 0);
  DeliverInterrupts(s);
  return s.pending_extended_scan >= 0 || !s.bios_keyboard.Empty();
}

uint8_t GuestConsole::ReadKey() {
  Machine::State& s = s_;
  if (s.pending_extended_scan >= 0) {
    const uint8_t scan = static_cast<uint8_t>(s.pending_extended_scan);
    s.pending_extended_scan = -1;
    return scan;
  }
  while (!KeyPressed()) GuestCpu(s).Halt();
  const uint16_t key = s.bios_keyboard.Pop();
  const uint8_t ascii = static_cast<uint8_t>(key);
  if (ascii == 0) s.pending_extended_scan = key >> 8;
  return ascii;
}

void GuestConsole::ReadLine() {
  int typed = 0;
  for (;;) {
    const uint8_t ch = ReadKey();
    if (ch == 0) {
      ReadKey();  // the scan code of an extended key
    } else if (ch == '\r') {
      WriteLine();
      return;
    } else if (ch == '\b') {
      if (typed > 0) {
        --typed;
        Write("\b \b");
      }
    } else if (ch >= 0x20) {
      ++typed;
      Write(std::string_view(reinterpret_cast<const char*>(&ch), 1));
    }
  }
}

}  // namespace machine
