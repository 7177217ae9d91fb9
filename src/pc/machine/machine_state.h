// The machine's state and its core's steps, shared by the files of the machine (the core in
// machine.cpp, the BIOS in bios.cpp). Not for use outside this folder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine/devices.h"
#include "pc/machine/dos_files.h"
#include "pc/machine/extended_memory.h"
#include "pc/machine/heap.h"
#include "pc/machine/machine.h"

namespace machine {

struct Machine::State {
  MachineConfig config;
  MachineHost* host = nullptr;
  std::vector<OplSink*> opl_sinks;
  std::function<void(const PortAccess&)> port_tap;
  std::vector<PortSink*> port_sinks;

  // Time.
  int64_t now_ns = 0;
  MachineClock clock;  // real time
  int64_t last_poll_ns = 0;

  // CPU.
  bool interrupt_flag = true;
  uint64_t interrupts_delivered = 0;
  int handler_depth = 0;  // interrupt handlers running
  std::array<platform::InterruptHandler, 256> vectors{};

  // Devices, and the bus that routes the program's port accesses to them (ports.cpp).
  PortBus ports;
  Pic pic;
  Pit pit;
  KeyboardController keyboard;
  Vga vga;
  OplPorts opl{true};
  RetraceStatus retrace_status;

  // Frames.
  uint64_t next_frame = 0;
  Frame last_frame;

  // Scheduled actions, by time then order of scheduling.
  std::multimap<std::pair<int64_t, uint64_t>, std::function<void()>> actions;
  uint64_t action_sequence = 0;

  // BIOS.
  uint32_t bios_ticks = 0;
  BiosKeyboard bios_keyboard;
  uint8_t console_attribute = 0x07;
  int pending_extended_scan = -1;  // second byte of an extended key for ReadKey

  // DOS.
  DosFiles files;
  Heap heap;
  ExtendedMemory extended_memory;
  std::string last_run_error;

  bool RealTime() const { return config.time_mode == TimeMode::kReal; }
};

// The state of a machine (the machine's own files only).
Machine::State& StateOf(Machine& m);

// An interrupt point: the clock moves on by `cost_ns` (virtual time) or to the wall clock,
// and due events are processed.
void InterruptPoint(Machine::State& s, int64_t cost_ns);
// Runs the handlers of the pending interrupts while the interrupt flag is set.
void DeliverInterrupts(Machine::State& s);
// Lets machine time pass until deadline_ns, running interrupts as they fall due; returns
// early, right after an interrupt was delivered, when until_interrupt is set.
void WaitUntil(Machine::State& s, int64_t deadline_ns, bool until_interrupt);
// Every device claims its ports on the machine's bus (ports.cpp).
void ClaimPorts(Machine::State& s);

// Input status 1: reading it is no access "other" than a retrace poll loop's.
inline constexpr uint16_t kInputStatus1Port = 0x3DA;

// The BIOS's own INT 08h and INT 09h handlers, installed at power-on (bios.cpp).
void BiosTimerInterrupt();
void BiosKeyboardInterrupt();

}  // namespace machine
