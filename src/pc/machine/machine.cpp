// The machine core: the clock, the event timeline (timer ticks, key arrivals, retraces,
// scheduled actions), interrupt delivery, the port table, DOS files and the heap. The BIOS
// is in bios.cpp.
#include "pc/machine/machine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <thread>

#include "pc/machine/guest_services.h"
#include "pc/machine/machine_state.h"
#include "pc/machine/wide_int.h"

namespace machine {

namespace {

thread_local Machine* g_current = nullptr;

constexpr int64_t kPortAccessNs = 1000;
constexpr int64_t kNsPerSecond = 1000000000;
// Real time: host input is polled at least this often while the program is busy.
constexpr int64_t kHostPollIntervalNs = 2000000;

int64_t PitClockToNs(int64_t clock) {
  // Rounded up, so that a tick never fires before its exact time.
  return static_cast<int64_t>((static_cast<Int128>(clock) * kNsPerSecond + Pit::kInputHz - 1) /
                              Pit::kInputHz);
}

}  // namespace

// ---- Binding and running ---------------------------------------------------------------------

Machine::Machine(MachineConfig config) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.config = std::move(config);
  s.files.SetDirectory(s.config.dos_directory);
  for (const MappedFile& file : s.config.mapped_files) {
    if (file.served) {
      s.files.AddServedFile(file.name, file.served);
    } else if (file.host_path.empty()) {
      s.files.AddMemoryFile(file.name, file.bytes);
    } else {
      s.files.MapHostFile(file.name, file.host_path);
    }
  }
  s.opl = OplPorts(s.config.adlib);
  ClaimPorts(s);
  s.vectors[platform::kTimerVector] = BiosTimerInterrupt;
  s.vectors[platform::kKeyboardVector] = BiosKeyboardInterrupt;
  s.pit.Reset(0);
  s.vga.Capture(s.last_frame, 0);
  s.console_attribute = s.vga.Memory()[1];  // the console starts with the colours under the cursor
}

Machine::~Machine() = default;

Machine* Machine::Current() { return g_current; }

Machine::State& StateOf(Machine& m) { return *m.state_; }

Machine::Binding::Binding(Machine& machine) : previous_(g_current) { g_current = &machine; }
Machine::Binding::~Binding() { g_current = previous_; }

int Machine::Run(const std::function<void()>& program) {
  Binding binding(*this);
  try {
    program();
    return 0;
  } catch (const ProgramExit& exit) {
    return exit.exit_code;
  }
}

void Machine::SetHost(MachineHost* host) { state_->host = host; }
void Machine::AddOplSink(OplSink* sink) { state_->opl_sinks.push_back(sink); }
void Machine::RemoveOplSink(OplSink* sink) {
  auto& sinks = state_->opl_sinks;
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}
void Machine::AddPortSink(PortSink* sink) { state_->port_sinks.push_back(sink); }
void Machine::RemovePortSink(PortSink* sink) {
  auto& sinks = state_->port_sinks;
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}
const UnclaimedPorts& Machine::UnclaimedPortAccesses() const { return state_->ports.Unclaimed(); }

GuestServices Machine::Guest() {
  return {GuestCpu(*state_), GuestDos(*state_), GuestConsole(*state_)};
}

// ---- Time and events -------------------------------------------------------------------------

int64_t Machine::NowNs() const { return state_->now_ns; }
const MachineClock& Machine::Clock() const { return state_->clock; }
MachineClock& Machine::Clock() { return state_->clock; }

void Machine::ScheduleAt(int64_t at_ns, std::function<void()> action) {
  state_->actions.emplace(std::make_pair(at_ns, state_->action_sequence++), std::move(action));
}

void Machine::QueueScanCode(int64_t at_ns, uint8_t code) {
  state_->keyboard.Queue(std::max(at_ns, state_->now_ns), code);
}

namespace {

// The earliest event on the timeline.
int64_t NextEventNs(const Machine::State& s) {
  int64_t next = PitClockToNs(s.pit.NextTickClock());
  next = std::min(next, s.keyboard.NextArrivalNs());
  next = std::min(next, FrameClock::RetraceStartNs(s.next_frame));
  if (!s.actions.empty()) next = std::min(next, s.actions.begin()->first.first);
  return next;
}

}  // namespace

// Processes every event up to and including time t, in time order, and sets the clock to t.
// Events only raise requests and capture frames; handlers run in DeliverInterrupts.
void AdvanceTo(Machine::State& s, int64_t t) {
  if (s.RealTime()) {
    // After a stall of the host, show the newest frame only, not every one missed.
    const uint64_t newest = FrameClock::FrameAtOrAfter(t + 1) - 1;
    if (newest > s.next_frame + 1) s.next_frame = newest;
  }
  for (;;) {
    const int64_t pit_ns = PitClockToNs(s.pit.NextTickClock());
    const int64_t key_ns = s.keyboard.NextArrivalNs();
    const int64_t frame_ns = FrameClock::RetraceStartNs(s.next_frame);
    const int64_t action_ns = s.actions.empty() ? INT64_MAX : s.actions.begin()->first.first;
    const int64_t next = std::min({pit_ns, key_ns, frame_ns, action_ns});
    if (next > t) break;
    s.now_ns = std::max(s.now_ns, next);
    if (next == pit_ns) {
      s.pit.AdvanceTick();
      s.pic.Raise(0);
    } else if (next == key_ns) {
      if (s.keyboard.LatchNext()) s.pic.Raise(1);
    } else if (next == frame_ns) {
      s.vga.Capture(s.last_frame, s.next_frame);
      s.last_frame.time_ns = frame_ns;
      ++s.next_frame;
      if (s.host) s.host->OnFrame(s.last_frame);
    } else {
      auto it = s.actions.begin();
      auto action = std::move(it->second);
      s.actions.erase(it);
      action();
    }
  }
  s.now_ns = std::max(s.now_ns, t);
}

namespace {

void SyncRealClock(Machine::State& s) {
  if (!s.RealTime()) return;
  s.now_ns = std::max(s.now_ns, s.clock.NowNs());
  if (s.host && s.now_ns - s.last_poll_ns >= kHostPollIntervalNs) {
    s.last_poll_ns = s.now_ns;
    s.host->PollHost();
  }
}

}  // namespace

// An interrupt point: the clock moves on by `cost_ns` (virtual time) or to the wall clock,
// due events are processed and pending interrupts delivered.
void InterruptPoint(Machine::State& s, int64_t cost_ns) {
  if (s.RealTime()) {
    SyncRealClock(s);
    AdvanceTo(s, s.now_ns);
  } else {
    AdvanceTo(s, s.now_ns + cost_ns);
  }
}

void DeliverInterrupts(Machine::State& s) {
  while (s.interrupt_flag) {
    const int irq = s.pic.Pending();
    if (irq < 0) return;
    s.pic.Acknowledge(irq);
    ++s.interrupts_delivered;
    const platform::InterruptHandler handler = s.vectors[0x08 + irq];
    s.interrupt_flag = false;  // INT clears IF; IRET restores it
    ++s.handler_depth;
    if (handler) {
      handler();
    } else {
      s.pic.EndOfInterrupt();
    }
    --s.handler_depth;
    s.interrupt_flag = true;
  }
}

// Lets machine time pass until `deadline_ns`, running interrupts as they fall due. Returns
// early, right after an interrupt was delivered, when `until_interrupt` is set.
void WaitUntil(Machine::State& s, int64_t deadline_ns, bool until_interrupt) {
  const uint64_t delivered_before = s.interrupts_delivered;
  for (;;) {
    if (s.RealTime()) SyncRealClock(s);
    AdvanceTo(s, std::min(s.now_ns, deadline_ns));
    DeliverInterrupts(s);
    if (until_interrupt && s.interrupts_delivered != delivered_before) return;
    if (s.now_ns >= deadline_ns) return;
    const int64_t next = std::min(NextEventNs(s), deadline_ns);
    if (s.RealTime()) {
      if (s.host) {
        s.host->WaitHost(next);
      } else {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(s.clock.SteadyAtNs(next))));
      }
    } else {
      AdvanceTo(s, next);
      DeliverInterrupts(s);
      if (until_interrupt && s.interrupts_delivered != delivered_before) return;
    }
  }
}

// ---- CPU ---------------------------------------------------------------------------------------

void GuestCpu::DisableInterrupts() { s_.interrupt_flag = false; }

void GuestCpu::EnableInterrupts() {
  s_.interrupt_flag = true;
  DeliverInterrupts(s_);
}

bool GuestCpu::InterruptsEnabled() const { return s_.interrupt_flag; }

void GuestCpu::Halt() {
  Machine::State& s = s_;
  if (!s.interrupt_flag) {
    // A real CPU would stop for good; move on to the next event instead.
    WaitUntil(s, NextEventNs(s), false);
    return;
  }
  WaitUntil(s, INT64_MAX, true);
}

void GuestCpu::Delay(uint32_t delay_ms) {
  Machine::State& s = s_;
  if (s.RealTime()) SyncRealClock(s);
  WaitUntil(s, s.now_ns + static_cast<int64_t>(delay_ms) * 1000000, false);
}

// ---- Ports
// ---------------------------------------------------------------------------------------

// Every access is an interrupt point that costs 1 us of virtual time; the bus (ports.cpp)
// finds the device. Any access other than a read of input status 1 ends a retrace poll loop.
namespace {

void NotifyPortAccess(Machine::State& s, const PortAccess& access) {
  if (s.port_tap) s.port_tap(access);
  for (PortSink* sink : s.port_sinks) sink->OnPortAccess(access);
}

}  // namespace

uint8_t GuestCpu::PortIn(uint16_t port) {
  Machine::State& s = s_;
  InterruptPoint(s, kPortAccessNs);
  if (port != kInputStatus1Port && s.handler_depth == 0) s.retrace_status.OtherAccess();
  const uint8_t value = s.ports.In(port, s.now_ns);
  NotifyPortAccess(s, {s.now_ns, port, value, false});
  DeliverInterrupts(s);
  return value;
}

void GuestCpu::PortOut(uint16_t port, uint8_t value) {
  Machine::State& s = s_;
  InterruptPoint(s, kPortAccessNs);
  if (s.handler_depth == 0) s.retrace_status.OtherAccess();
  NotifyPortAccess(s, {s.now_ns, port, value, true});
  s.ports.Out(port, value, s.now_ns);
  DeliverInterrupts(s);
}

static_assert(Vga::kVideoBytes == platform::kVideoBytes);
uint8_t* GuestCpu::TextVideoMemory() { return s_.vga.Memory(); }

// ---- Interrupt vectors -----------------------------------------------------

platform::InterruptHandler GuestCpu::GetInterruptVector(uint8_t vector) const {
  return s_.vectors[vector];
}

void GuestCpu::SetInterruptVector(uint8_t vector, platform::InterruptHandler handler) {
  s_.vectors[vector] = handler;
}

// ---- Frames, memory files, the heap's limit ----------------------------------------------------

const Frame& Machine::LastFrame() const { return state_->last_frame; }

Frame Machine::CaptureFrame() const {
  Frame frame;
  state_->vga.Capture(frame, state_->next_frame);
  frame.time_ns = state_->now_ns;
  return frame;
}

void Machine::AddServedFile(std::string_view name, std::shared_ptr<ServedFile> served) {
  state_->files.AddServedFile(name, std::move(served));
}

void Machine::AddMemoryFile(std::string_view name, std::vector<uint8_t> bytes) {
  state_->files.AddMemoryFile(name, std::move(bytes));
}

void Machine::SetHeapLimit(uint64_t bytes) { state_->heap.SetLimit(bytes); }
void Machine::SetExtendedMemoryLimit(uint64_t bytes) { state_->extended_memory.SetLimit(bytes); }
const std::string& Machine::LastRunError() const { return state_->last_run_error; }

// ---- The probe
// ------------------------------------------------------------------------------------

MachineProbe Machine::Probe() { return MachineProbe(*this); }

void MachineProbe::SetPortTap(std::function<void(const PortAccess&)> tap) {
  StateOf(m_).port_tap = std::move(tap);
}
uint32_t MachineProbe::BiosTickCount() const { return StateOf(m_).bios_ticks; }
Rgb6 MachineProbe::DacEntry(int index) const { return StateOf(m_).vga.Dac().Entry(index & 0xFF); }
uint8_t MachineProbe::AttributeRegister(int index) const {
  return StateOf(m_).vga.Attributes().Register(index);
}
uint32_t MachineProbe::PitReload() const { return StateOf(m_).pit.Reload(); }
bool MachineProbe::KeyboardBufferEmpty() const { return StateOf(m_).bios_keyboard.Empty(); }
uint64_t MachineProbe::HeapInUse() const { return StateOf(m_).heap.InUse(); }
uint64_t MachineProbe::ExtendedMemoryInUse() const { return StateOf(m_).extended_memory.InUse(); }
void MachineProbe::FailDosReadAt(int nth, uint16_t error, uint16_t short_count) {
  StateOf(m_).files.FailReadAt(nth, error, short_count);
}
void MachineProbe::FailAllocationAt(int nth) { StateOf(m_).heap.FailAllocationAt(nth); }

// ---- DOS
// -------------------------------------------------------------------------------------------

uint16_t GuestDos::Open(std::string_view name, uint8_t access, platform::DosHandle* handle) {
  InterruptPoint(s_, 0);
  return s_.files.Open(name, access, handle);
}

uint16_t GuestDos::Read(platform::DosHandle handle, void* buffer, uint16_t count,
                        uint16_t* bytes_read) {
  InterruptPoint(s_, 0);
  return s_.files.Read(handle, buffer, count, bytes_read);
}

uint16_t GuestDos::Seek(platform::DosHandle handle, uint32_t position) {
  return s_.files.Seek(handle, position);
}

uint16_t GuestDos::Tell(platform::DosHandle handle, uint32_t* position) {
  return s_.files.Tell(handle, position);
}

uint16_t GuestDos::Close(platform::DosHandle handle) { return s_.files.Close(handle); }

void GuestDos::ExitProcess(int exit_code) { throw ProgramExit{exit_code}; }

void* GuestDos::GetMem(uint32_t size) {
  void* block = nullptr;
  if (!s_.heap.Allocate(size, &block)) {
    RunError(platform::kRunErrorHeapOverflow,
             "heap overflow: no room for a block of " + std::to_string(size) + " bytes");
  }
  return block;
}

void GuestDos::FreeMem(void* block, uint32_t size) { s_.heap.Free(block, size); }

// The driver's calls are far calls, not interrupts: no interrupt point.
uint8_t GuestDos::XmsAllocate(uint32_t size_kb, platform::XmsHandle* handle) {
  return s_.extended_memory.Allocate(size_kb, handle);
}
uint8_t GuestDos::XmsFree(platform::XmsHandle handle) { return s_.extended_memory.Free(handle); }
uint8_t GuestDos::XmsStore(platform::XmsHandle handle, uint32_t offset, const void* from,
                           uint32_t length) {
  return s_.extended_memory.Store(handle, offset, from, length);
}
uint8_t GuestDos::XmsLoad(platform::XmsHandle handle, uint32_t offset, void* to, uint32_t length) {
  return s_.extended_memory.Load(handle, offset, to, length);
}

void GuestDos::RunError(uint16_t code, std::string_view what) {
  std::string line = "Runtime error " + std::to_string(code);
  if (!what.empty()) line += ": " + std::string(what);
  s_.last_run_error = line;
  GuestConsole console(s_);
  console.Write(line);
  console.WriteLine();
  throw ProgramExit{code};
}

}  // namespace machine
