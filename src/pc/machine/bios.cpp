// The BIOS and DOS services beyond the files and the heap: the INT 08h and INT 09h handlers,
// INT 10h video, INT 2Fh identification, and the console (teletype output, keyboard buffer).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "pc/machine/guest_services.h"
#include "pc/machine/machine_state.h"

namespace machine {

// ---- The BIOS's interrupt handlers ------------------------------------------------------------

void BiosTimerInterrupt() {
  Machine::State& s = StateOf(*Machine::Current());
  ++s.bios_ticks;
  GuestCpu(s).PortOut(0x20, 0x20);
}

void BiosKeyboardInterrupt() {
  Machine::State& s = StateOf(*Machine::Current());
  GuestCpu cpu(s);
  const uint8_t code = cpu.PortIn(0x60);
  s.bios_keyboard.Translate(code);
  const uint8_t port_b = cpu.PortIn(0x61);
  cpu.PortOut(0x61, port_b | 0x80);
  cpu.PortOut(0x61, port_b & 0x7F);
  cpu.PortOut(0x20, 0x20);
}

// ---- BIOS video and DOS multiplex
// ------------------------------------------------------------------

void GuestCpu::CallInterrupt(uint8_t number, platform::Registers& regs) {
  Machine::State& s = s_;
  InterruptPoint(s, 0);
  if (number == 0x10) {
    switch (regs.Ah()) {
      case 0x00:
        if ((regs.Al() & 0x7F) == 0x03) s.vga.SetMode3();
        break;
      case 0x01:
        s.vga.SetCursorShape(static_cast<uint8_t>(regs.cx >> 8), static_cast<uint8_t>(regs.cx));
        break;
      case 0x02:
        s.vga.SetCursorPosition(regs.dx & 0xFF, regs.dx >> 8);
        break;
      case 0x03:
        regs.dx = static_cast<uint16_t>(s.vga.CursorY() << 8 | s.vga.CursorX());
        break;
      case 0x0F:
        regs.ax = 0x5003;
        regs.bx &= 0x00FF;
        break;
      case 0x10:
        if (regs.Al() == 0x03) s.vga.SetBlink(regs.Bl() != 0);
        break;
      case 0x11:
        if (regs.Al() == 0x00) {
          s.vga.LoadFont(regs.Bl(), regs.dx, regs.cx, regs.Bh(), regs.es_bp);
        } else if (regs.Al() == 0x03) {
          s.vga.SelectCharacterMaps(regs.Bl());
        } else if (regs.Al() == 0x04) {
          s.vga.LoadRomFont(regs.Bl());
        }
        break;
      default:
        break;
    }
  } else if (number == 0x2F && regs.ax == 0x160A && s.config.windows_major > 0) {
    regs.ax = 0;
    regs.bx = static_cast<uint16_t>(s.config.windows_major << 8 | (s.config.windows_minor & 0xFF));
    regs.cx = 3;  // enhanced mode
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
  std::memmove(mem, mem + kRowBytes, kRowBytes * (kFrameRows - 1));
  for (int x = 0; x < kFrameColumns; ++x) {
    mem[kRowBytes * (kFrameRows - 1) + 2 * x] = 0x20;
    mem[kRowBytes * (kFrameRows - 1) + 2 * x + 1] = attribute;
  }
}

void Teletype(Vga& vga, uint8_t ch, uint8_t attribute) {
  int x = vga.CursorX(), y = vga.CursorY();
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
  if (y == kFrameRows) {
    ScrollUp(vga, attribute);
    y = kFrameRows - 1;
  }
  vga.SetCursorPosition(x, y);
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
