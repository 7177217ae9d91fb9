// The program's view of the PC: every call goes to the machine bound to this thread.
#include "pc/platform.h"

#include <cassert>

#include "pc/machine/guest_services.h"
#include "pc/machine/machine.h"

namespace platform {

namespace {
// Looked up afresh on each call and never cached, so a thread reaches whichever machine is bound
// to it at that moment. A machine must be bound before any function below is called; the assert
// checks this only in builds without NDEBUG.
machine::GuestServices G() {
  machine::Machine* m = machine::Machine::Current();
  assert(m && "no machine is bound to this thread");
  return m->Guest();
}
// These three return by value because G() yields a temporary: a reference to its member would
// dangle on return.
machine::GuestCpu Cpu() { return G().cpu; }
machine::GuestDos Dos() { return G().dos; }
machine::GuestConsole Console() { return G().console; }
}  // namespace

uint8_t PortIn(uint16_t port) { return Cpu().PortIn(port); }
void PortOut(uint16_t port, uint8_t value) { Cpu().PortOut(port, value); }
void DisableInterrupts() { Cpu().DisableInterrupts(); }
void EnableInterrupts() { Cpu().EnableInterrupts(); }
bool InterruptsEnabled() { return Cpu().InterruptsEnabled(); }
void Halt() { Cpu().Halt(); }
uint8_t* TextVideoMemory() { return Cpu().TextVideoMemory(); }
InterruptHandler GetInterruptVector(uint8_t vector) { return Cpu().GetInterruptVector(vector); }
void SetInterruptVector(uint8_t vector, InterruptHandler handler) {
  Cpu().SetInterruptVector(vector, handler);
}
uint16_t DosOpen(std::string_view name, uint8_t access, DosHandle* handle) {
  return Dos().Open(name, access, handle);
}
// The 16-bit count limits one call to 65535 bytes, so longer data takes several reads.
uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* bytes_read) {
  return Dos().Read(handle, buffer, count, bytes_read);
}
uint16_t DosSeek(DosHandle handle, uint32_t position) { return Dos().Seek(handle, position); }
uint16_t DosTell(DosHandle handle, uint32_t* position) { return Dos().Tell(handle, position); }
uint16_t DosClose(DosHandle handle) { return Dos().Close(handle); }
// Declared [[noreturn]] in the header, so the service behind it must not come back; returning from
// here would be undefined behaviour. RunError is bound by the same rule.
void ExitProcess(int exit_code) { Dos().ExitProcess(exit_code); }
void* GetMem(uint32_t size) { return Dos().GetMem(size); }
void FreeMem(void* block, uint32_t size) { Dos().FreeMem(block, size); }
// The size is in KiB, while XmsStore and XmsLoad count offsets and lengths in bytes: a block
// allocated with 64 has offsets 0 through 65535.
uint8_t XmsAllocate(uint32_t size_kb, XmsHandle* handle) {
  return Dos().XmsAllocate(size_kb, handle);
}
uint8_t XmsFree(XmsHandle handle) { return Dos().XmsFree(handle); }
uint8_t XmsStore(XmsHandle handle, uint32_t offset, const void* from, uint32_t length) {
  return Dos().XmsStore(handle, offset, from, length);
}
uint8_t XmsLoad(XmsHandle handle, uint32_t offset, void* to, uint32_t length) {
  return Dos().XmsLoad(handle, offset, to, length);
}
void RunError(uint16_t code, std::string_view what) { Dos().RunError(code, what); }
// The registers go in and out through the same reference, so callers must reload any they need
// unchanged.
void CallInterrupt(uint8_t number, Registers& regs) { Cpu().CallInterrupt(number, regs); }
void ConsoleSetForeground(uint8_t colour) { Console().SetForeground(colour); }
void ConsoleSetBackground(uint8_t colour) { Console().SetBackground(colour); }
void ConsoleWrite(std::string_view text) { Console().Write(text); }
void ConsoleWriteLine() { Console().WriteLine(); }
void ConsoleFlush() { Console().Flush(); }
void ConsoleReadLine() { Console().ReadLine(); }
bool ConsoleKeyPressed() { return Console().KeyPressed(); }
// An extended key takes two calls, the first giving 0 and the second the scan code.
uint8_t ConsoleReadKey() { return Console().ReadKey(); }
void Delay(uint32_t delay_ms) { Cpu().Delay(delay_ms); }

}  // namespace platform
