// What the program's calls reach (pc/platform.h forwards every one of them here): the CPU's
// ports, interrupt flag and vectors with the BIOS calls, the DOS services, and the console.
// Each is a view of a machine's state, made by Machine::Guest().
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/machine/machine.h"
#include "pc/platform.h"

namespace machine {

// Ports, the interrupt flag, halting and waiting, text memory, the vectors and INT calls.
class GuestCpu {
 public:
  explicit GuestCpu(Machine::State& s) : s_(s) {}
  uint8_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint8_t value);
  void DisableInterrupts();
  void EnableInterrupts();
  bool InterruptsEnabled() const;
  void Halt();
  void Delay(uint32_t delay_ms);
  uint8_t* TextVideoMemory();
  platform::InterruptHandler GetInterruptVector(uint8_t vector) const;
  void SetInterruptVector(uint8_t vector, platform::InterruptHandler handler);
  void CallInterrupt(uint8_t number, platform::Registers& regs);

 private:
  Machine::State& s_;
};

// DOS: files, the heap, the extended memory driver, ending the process.
class GuestDos {
 public:
  explicit GuestDos(Machine::State& s) : s_(s) {}
  uint16_t Open(std::string_view name, uint8_t access, platform::DosHandle* handle);
  uint16_t Read(platform::DosHandle handle, void* buffer, uint16_t count, uint16_t* bytes_read);
  uint16_t Seek(platform::DosHandle handle, uint32_t position);
  uint16_t Tell(platform::DosHandle handle, uint32_t* position);
  uint16_t Close(platform::DosHandle handle);
  void* GetMem(uint32_t size);
  void FreeMem(void* block, uint32_t size);
  uint8_t XmsAllocate(uint32_t size_kb, platform::XmsHandle* handle);
  uint8_t XmsFree(platform::XmsHandle handle);
  uint8_t XmsStore(platform::XmsHandle handle, uint32_t offset, const void* from, uint32_t length);
  uint8_t XmsLoad(platform::XmsHandle handle, uint32_t offset, void* to, uint32_t length);
  [[noreturn]] void ExitProcess(int exit_code);
  [[noreturn]] void RunError(uint16_t code, std::string_view what);

 private:
  Machine::State& s_;
};

// The console: BIOS teletype output in the console's colours, the keyboard buffer.
class GuestConsole {
 public:
  explicit GuestConsole(Machine::State& s) : s_(s) {}
  void SetForeground(uint8_t colour);
  void SetBackground(uint8_t colour);
  void Write(std::string_view text);
  void WriteLine();
  void Flush();
  void ReadLine();
  bool KeyPressed();
  uint8_t ReadKey();

 private:
  Machine::State& s_;
};

struct GuestServices {
  GuestCpu cpu;
  GuestDos dos;
  GuestConsole console;
};

}  // namespace machine
