// The program's view of the PC: every call goes to the machine bound to this thread.
#include "pc/platform.h"

#include <cassert>

#include "pc/machine/machine.h"

namespace platform {

namespace {
machine::Machine& M() {
  machine::Machine* m = machine::Machine::Current();
  assert(m && "no machine is bound to this thread");
  return *m;
}
}  // namespace

uint8_t PortIn(uint16_t port) { return M().PortIn(port); }
void PortOut(uint16_t port, uint8_t value) { M().PortOut(port, value); }
void DisableInterrupts() { M().DisableInterrupts(); }
void EnableInterrupts() { M().EnableInterrupts(); }
bool InterruptsEnabled() { return M().InterruptsEnabled(); }
void Halt() { M().Halt(); }
uint8_t* TextVideoMemory() { return M().TextVideoMemory(); }
InterruptHandler GetInterruptVector(uint8_t vector) { return M().GetInterruptVector(vector); }
void SetInterruptVector(uint8_t vector, InterruptHandler handler) {
  M().SetInterruptVector(vector, handler);
}
uint16_t DosOpen(std::string_view name, uint8_t access, DosHandle* handle) {
  return M().DosOpen(name, access, handle);
}
uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* bytes_read) {
  return M().DosRead(handle, buffer, count, bytes_read);
}
uint16_t DosSeek(DosHandle handle, uint32_t position) { return M().DosSeek(handle, position); }
uint16_t DosTell(DosHandle handle, uint32_t* position) { return M().DosTell(handle, position); }
uint16_t DosClose(DosHandle handle) { return M().DosClose(handle); }
void ExitProcess(int exit_code) { M().ExitProcess(exit_code); }
void* GetMem(uint32_t size) { return M().GetMem(size); }
void FreeMem(void* block, uint32_t size) { M().FreeMem(block, size); }
uint8_t XmsAllocate(uint32_t size_kb, XmsHandle* handle) {
  return M().XmsAllocate(size_kb, handle);
}
uint8_t XmsFree(XmsHandle handle) { return M().XmsFree(handle); }
uint8_t XmsStore(XmsHandle handle, uint32_t offset, const void* from, uint32_t length) {
  return M().XmsStore(handle, offset, from, length);
}
uint8_t XmsLoad(XmsHandle handle, uint32_t offset, void* to, uint32_t length) {
  return M().XmsLoad(handle, offset, to, length);
}
void RunError(uint16_t code, std::string_view what) { M().RunError(code, what); }
void CallInterrupt(uint8_t number, Registers& regs) { M().CallInterrupt(number, regs); }
void ConsoleSetForeground(uint8_t colour) { M().ConsoleSetForeground(colour); }
void ConsoleSetBackground(uint8_t colour) { M().ConsoleSetBackground(colour); }
void ConsoleWrite(std::string_view text) { M().ConsoleWrite(text); }
void ConsoleWriteLine() { M().ConsoleWriteLine(); }
void ConsoleFlush() { M().ConsoleFlush(); }
void ConsoleReadLine() { M().ConsoleReadLine(); }
bool ConsoleKeyPressed() { return M().ConsoleKeyPressed(); }
uint8_t ConsoleReadKey() { return M().ConsoleReadKey(); }
void Delay(uint32_t delay_ms) { M().Delay(delay_ms); }

}  // namespace platform
