// The emulated PC that the program runs on: one clock, the interrupt controller, PIT
// channel 0, the keyboard controller, the VGA in text mode, the OPL2 ports, the BIOS
// (INT 08h, 09h, 10h, keyboard buffer, teletype console) and DOS (files, vectors, heap).
//
// A machine is bound to the thread that runs the program (Machine::Run); the free
// functions of pc/platform.h reach it there. Front-ends drive it through a
// MachineHost: they receive frames and console text and, in real time, feed keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine/dos_files.h"
#include "pc/machine/frame.h"
#include "pc/machine/machine_clock.h"
#include "pc/machine/port_bus.h"
#include "pc/platform.h"

namespace machine {

enum class TimeMode {
  kVirtual,  // advances only through delays, halts and 1 us per port access
  kReal,     // the host's monotonic clock
};

// A bare DOS file name that stands for a host file anywhere, or for bytes held in memory:
// what the command line chose as the program's "ansi.dat".
struct MappedFile {
  std::string name;
  std::string host_path = {};                              // a host file, read-only
  std::shared_ptr<const std::vector<uint8_t>> bytes = {};  // or these, when host_path is empty
  std::shared_ptr<ServedFile> served = {};                 // or this, before both
};

struct MachineConfig {
  TimeMode time_mode = TimeMode::kVirtual;
  bool adlib = true;      // an OPL2 card at 0x388/0x389
  int windows_major = 0;  // 0: no Windows answers INT 2Fh AX=160Ah
  int windows_minor = 0;
  std::string dos_directory = ".";            // the DOS current directory, on the host
  std::vector<MappedFile> mapped_files = {};  // found by name before dos_directory
  // The BIOS's 8-line font (256 glyphs of 8 bytes, kRomFont8Bytes), which INT 10h AX=1112h
  // loads into the character generator; without it that call changes the cells' height
  // alone (front-ends then show the top lines of their font's glyphs).
  std::shared_ptr<const std::vector<uint8_t>> rom_font_8 = {};
};
inline constexpr size_t kRomFont8Bytes = 256 * 8;

// A stamped write to the OPL2 chip (register select and data already combined).
struct OplWrite {
  int64_t time_ns;
  uint8_t reg;
  uint8_t value;
};

// Receives every OPL2 register write, in time order.
class OplSink {
 public:
  virtual ~OplSink() = default;
  virtual void OnOplWrite(const OplWrite& write) = 0;
};

// Receives every port access of the program (and of the BIOS's handlers), in time order.
class PortSink {
 public:
  virtual ~PortSink() = default;
  virtual void OnPortAccess(const PortAccess& access) = 0;
};

// What a front-end provides. Every callback runs on the program's thread, inside a
// platform call.
class MachineHost {
 public:
  virtual ~MachineHost() = default;
  // At the start of every vertical retrace (70.086 Hz of machine time).
  virtual void OnFrame(const Frame& /*frame*/) {}
  // Text the program writes through the console (PC character set bytes; line ends
  // as CR LF), including the echo of what is typed at a line read.
  virtual void OnConsoleText(std::string_view /*cp437*/) {}
  // Real time only: sleep until deadline_ns of machine time or until host input
  // arrives, feeding keys with Machine::QueueScanCode. Returns early on input.
  virtual void WaitHost(int64_t /*deadline_ns*/) {}
  // Real time only: poll host input without blocking.
  virtual void PollHost() {}
};

// Thrown through the program to end the process (exit, run-time error, window closed).
struct ProgramExit {
  int exit_code;
};

class MachineProbe;
struct GuestServices;

// The machine as front-ends, tools and the platform calls use it.
class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine bound to this thread, or nullptr.
  static Machine* Current();

  // Binds the machine to this thread for the scope's lifetime.
  class Binding {
   public:
    explicit Binding(Machine& machine);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    Machine* previous_;
  };

  // Runs `program` bound to this thread until it returns (exit code 0) or ends the
  // process; returns the exit code.
  int Run(const std::function<void()>& program);
  // The text of the last run-time error ("Runtime error N: ..."), empty if none.
  const std::string& LastRunError() const;

  void SetHost(MachineHost* host);
  void AddOplSink(OplSink* sink);
  void RemoveOplSink(OplSink* sink);
  void AddPortSink(PortSink* sink);
  void RemovePortSink(PortSink* sink);
  // The port accesses no device answered (port_bus.h).
  const UnclaimedPorts& UnclaimedPortAccesses() const;

  // ---- Time ----------------------------------------------------------------------------
  // Machine time as the program last saw it (at the last interrupt point).
  int64_t NowNs() const;
  // Real time: the clock itself, for the front-ends and other threads.
  const MachineClock& Clock() const;
  MachineClock& Clock();
  // Runs `action` at machine time at_ns, at the first interrupt point at or after it
  // (actions at the same time run in the order they were scheduled).
  void ScheduleAt(int64_t at_ns, std::function<void()> action);

  // ---- Input -----------------------------------------------------------------------------
  // A scan code byte (set 1) arriving at the keyboard controller at machine time at_ns.
  // Times must not decrease; a time in the past means "now".
  void QueueScanCode(int64_t at_ns, uint8_t code);

  // ---- Frames ------------------------------------------------------------------------------
  // The frame captured at the last retrace (before the first retrace: the state now).
  const Frame& LastFrame() const;
  // The frame the VGA would show if a retrace started now.
  Frame CaptureFrame() const;

  // ---- DOS files ------------------------------------------------------------------------------
  // A file held in memory that DosOpen finds by its bare name (without regard to letter
  // case) before looking in dos_directory: tests and fuzz targets run on files that never
  // touch the disk. A second file of the same name replaces the first.
  void AddMemoryFile(std::string_view name, std::vector<uint8_t> bytes);
  void AddServedFile(std::string_view name, std::shared_ptr<ServedFile> served);

  // Limits the heap to this many bytes in use (default: 600 KiB, conventional memory).
  void SetHeapLimit(uint64_t bytes);
  // Limits extended memory to this many bytes in all (default: 64 MiB).
  void SetExtendedMemoryLimit(uint64_t bytes);

  // What tests observe and inject (see MachineProbe).
  MachineProbe Probe();

  // What the program's calls reach: pc/platform.h forwards every one of them here
  // (guest_services.h).
  GuestServices Guest();

  struct State;  // the devices; defined in machine_state.h, for the machine's own files

 private:
  friend State& StateOf(Machine& m);
  std::unique_ptr<State> state_;
};

// What tests read of a machine's devices and the faults they inject; nothing a front-end
// needs. A view of the machine it was made from.
class MachineProbe {
 public:
  explicit MachineProbe(Machine& m) : m_(m) {}

  // Called for every port access.
  void SetPortTap(std::function<void(const PortAccess&)> tap);

  uint32_t BiosTickCount() const;
  // The DAC entry and attribute palette register, as a test reads them back.
  Rgb6 DacEntry(int index) const;
  uint8_t AttributeRegister(int index) const;
  // Current reload of PIT channel 0 (65536 for 0).
  uint32_t PitReload() const;
  bool KeyboardBufferEmpty() const;
  uint64_t HeapInUse() const;
  uint64_t ExtendedMemoryInUse() const;

  // The nth DOS read from now (1 = the next one) fails with DOS error `error`, or when
  // `error` is 0 returns only `short_count` bytes.
  void FailDosReadAt(int nth, uint16_t error, uint16_t short_count = 0);
  // The nth heap allocation from now fails.
  void FailAllocationAt(int nth);

 private:
  Machine& m_;
};

}  // namespace machine
