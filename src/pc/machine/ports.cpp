// The machine's port map: every device claims its ports here, at power-on, and the
// decoding of each port's bytes is written beside its claim.
#include "pc/machine/machine_state.h"

namespace machine {

namespace {

// ---- 8259 interrupt controller (master only: IRQ 0 timer, IRQ 1 keyboard) ---------------
//
//   0x20 write  OCW2   7 R | 6 SL | 5 EOI | 4-3 00 | 2-0 level
//                      0x20 (EOI alone) is the non-specific end of interrupt: the highest
//                      in-service IRQ is done. Other commands are not decoded.
//   0x20 read   IRR    bit n: IRQ n requested
//   0x21 r/w    IMR    bit n: IRQ n masked
constexpr uint8_t kNonSpecificEoi = 0x20;

void ClaimPic(PortBus& bus, Pic& pic) {
  bus.Claim(
      0x20, "8259 PIC", [&pic] { return pic.Irr(); },
      [&pic](uint8_t v) {
        if (v == kNonSpecificEoi) pic.EndOfInterrupt();
      });
  bus.Claim(
      0x21, "8259 PIC", [&pic] { return pic.Imr(); }, [&pic](uint8_t v) { pic.SetImr(v); });
}

// ---- 8253 timer, channel 0 (IRQ 0) ------------------------------------------------------
//
//   0x40 write  channel 0 reload: low byte, then high byte
//   0x43 write  control word  7-6 channel | 5-4 access | 3-1 mode | 0 BCD
//               Only the access order is kept: the next byte to 0x40 is a low byte. The
//               BIOS's mode (rate generator, low then high) is the only one there is.
void ClaimPit(PortBus& bus, Pit& pit) {
  bus.Claim(0x40, "8253 PIT", {}, [&pit](uint8_t v) { pit.WriteData(v); });
  bus.Claim(0x43, "8253 PIT", {}, [&pit](uint8_t v) { pit.WriteControl(v); });
}

// ---- Keyboard controller and system control port B ---------------------------------------
//
//   0x60 read   the scan code byte in the output buffer (reading empties it)
//   0x61 r/w    port B  7 keyboard acknowledge (INT 09h pulses it) | 6-0 kept as written
void ClaimKeyboard(PortBus& bus, KeyboardController& keyboard, const int64_t& now_ns) {
  bus.Claim(0x60, "keyboard controller", [&keyboard, &now_ns] { return keyboard.ReadData(now_ns); },
            {});
  bus.Claim(
      0x61, "keyboard controller", [&keyboard] { return keyboard.port_b; },
      [&keyboard](uint8_t v) { keyboard.port_b = v; });
}

// ---- VGA: each register group claims its ports (the registers' bit diagrams are beside
// their decoding, in devices.cpp) ------------------------------------------------------------
//
//   0x3C0 write  attribute controller, index and data in turn
//   0x3C1 read   attribute data at the current index
void ClaimAttributeController(PortBus& bus, VgaAttributeController& attributes) {
  bus.Claim(0x3C0, "VGA attribute controller", {},
            [&attributes](uint8_t v) { attributes.Write(v); });
  bus.Claim(0x3C1, "VGA attribute controller", [&attributes] { return attributes.ReadData(); }, {});
}

//   0x3C4 write  sequencer index         0x3C5 r/w    sequencer data
void ClaimSequencer(PortBus& bus, VgaSequencer& sequencer) {
  bus.Claim(0x3C4, "VGA sequencer", {}, [&sequencer](uint8_t v) { sequencer.WriteIndex(v); });
  bus.Claim(
      0x3C5, "VGA sequencer", [&sequencer] { return sequencer.ReadData(); },
      [&sequencer](uint8_t v) { sequencer.WriteData(v); });
}

//   0x3C7 write  DAC read index          0x3C8 write  DAC write index
//   0x3C9 r/w    DAC data: red, green, blue in turn
void ClaimDac(PortBus& bus, VgaDac& dac) {
  bus.Claim(0x3C7, "VGA DAC", {}, [&dac](uint8_t v) { dac.WriteReadIndex(v); });
  bus.Claim(0x3C8, "VGA DAC", {}, [&dac](uint8_t v) { dac.WriteWriteIndex(v); });
  bus.Claim(
      0x3C9, "VGA DAC", [&dac] { return dac.ReadData(); }, [&dac](uint8_t v) { dac.WriteData(v); });
}

//   0x3D4 write  CRT controller index    0x3D5 r/w    CRT controller data
void ClaimCrtc(PortBus& bus, VgaCrtc& crtc) {
  bus.Claim(0x3D4, "VGA CRT controller", {}, [&crtc](uint8_t v) { crtc.WriteIndex(v); });
  bus.Claim(
      0x3D5, "VGA CRT controller", [&crtc] { return crtc.ReadData(); },
      [&crtc](uint8_t v) { crtc.WriteData(v); });
}

// ---- Input status 1 -------------------------------------------------------------------------
//
//   0x3DA read   7-4 0 | 3 vertical retrace | 2-1 0 | 0 display disabled
//                Resets the attribute controller to its index state. A read of a poll loop
//                may sleep until shortly before the retrace (RetraceStatus, devices.h).
void ClaimInputStatus(PortBus& bus, Machine::State& s) {
  bus.Claim(kInputStatus1Port, "VGA input status",
            [&s] {
              s.vga.Attributes().ResetFlipFlop();
              const int64_t wake_ns = s.retrace_status.SleepUntilNs(s.now_ns);
              if (wake_ns > s.now_ns) WaitUntil(s, wake_ns, false);
              return s.retrace_status.Read(s.now_ns);
            },
            {});
}

// ---- OPL2 card ------------------------------------------------------------------------------
//
//   0x388 read   status  7 IRQ | 6 timer 1 flag | 5 timer 2 flag | 4-0 (opl2/timers.h)
//   0x388 write  register address, latched
//   0x389 write  data for the latched register; the chip's timers see it, and so does every
//                OplSink
// A machine configured without the card still answers here as an empty slot does (reads
// 0xFF, writes lost): the program's probe of an absent card is expected, not a fault.
void ClaimOpl(PortBus& bus, Machine::State& s) {
  bus.Claim(
      0x388, "OPL2 card", [&s] { return s.opl.ReadStatus(s.now_ns); },
      [&s](uint8_t v) { s.opl.WriteAddress(v); });
  bus.Claim(0x389, "OPL2 card", {}, [&s](uint8_t v) {
    if (s.opl.WriteData(v, s.now_ns)) {
      for (OplSink* sink : s.opl_sinks) sink->OnOplWrite({s.now_ns, s.opl.Address(), v});
    }
  });
}

}  // namespace

void ClaimPorts(Machine::State& s) {
  ClaimPic(s.ports, s.pic);
  ClaimPit(s.ports, s.pit);
  ClaimKeyboard(s.ports, s.keyboard, s.now_ns);
  ClaimAttributeController(s.ports, s.vga.Attributes());
  ClaimSequencer(s.ports, s.vga.Sequencer());
  ClaimDac(s.ports, s.vga.Dac());
  ClaimCrtc(s.ports, s.vga.Crtc());
  ClaimInputStatus(s.ports, s);
  ClaimOpl(s.ports, s);
}

}  // namespace machine
