// What the program sees of the PC: ports, interrupt vectors, text video memory, the DOS
// file and heap services, the BIOS calls and the text console.
//
// Every call here is an interrupt point: pending interrupts (timer, keyboard) are
// delivered inside it when the interrupt flag is set. Between two calls the program's
// own code runs undisturbed. Nothing of the host (files, clocks, threads, windows) is
// reachable from the program except through these calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// An interrupt handler is a plain function; the machine saves and restores the
// interrupt flag around it as the CPU does on INT and IRET.
using InterruptHandler = void (*)();

// Interrupt vectors the program hooks.
inline constexpr uint8_t kTimerVector = 0x08;
inline constexpr uint8_t kKeyboardVector = 0x09;

// ---- Ports (one byte; each access costs 1 microsecond of virtual time) -----------------
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// ---- CPU ------------------------------------------------------------------------------
void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI
bool InterruptsEnabled();
// HLT: waits until the next interrupt has been delivered (with interrupts enabled).
void Halt();

// ---- Text video memory, segment 0xB800: 80 x 25 cells of character and attribute -------
// The screen shows the 80 x 25 cells from the start of the VGA's 32 KiB; with a preset row
// scan (CRTC register 0x08) it starts that many scan lines down row 0, and the row after
// the 25th (kTextBytes on, 160 bytes) shows in the lines below.
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextBytes = kTextColumns * kTextRows * 2;
inline constexpr int kVideoBytes = 0x8000;
uint8_t* TextVideoMemory();

// ---- The DAC (ports 0x3C8/0x3C9): 6-bit levels a channel ---------------------------------
// The 8-bit intensity a level shows as: its six bits followed by their top two, as a VGA's
// output is widened to 8 bits (0 -> 0, 21 -> 85, 42 -> 170, 63 -> 255). The one rule of
// the system: the screen, shots, the terminal, the web page and the picture colours. A
// computation, not a call: no interrupt point.
constexpr uint8_t DacLevelTo8Bits(uint8_t level) {
  return static_cast<uint8_t>((level & 0x3F) << 2 | (level & 0x3F) >> 4);
}

// ---- DOS (INT 21h) ----------------------------------------------------------------------
InterruptHandler GetInterruptVector(uint8_t vector);                // AH=35h
void SetInterruptVector(uint8_t vector, InterruptHandler handler);  // AH=25h

// DOS error codes returned by the file services (0 = success).
enum DosError : uint16_t {
  kDosOk = 0,
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidAccessMode = 12,
  kDosReadFault = 30,
};

// Access modes of the open call (AH=3Dh, AL).
enum DosAccess : uint8_t { kDosReadOnly = 0, kDosWriteOnly = 1, kDosReadWrite = 2 };

using DosHandle = uint16_t;
uint16_t DosOpen(std::string_view name, uint8_t access, DosHandle* handle);              // AH=3Dh
uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* bytes_read);  // 3Fh
uint16_t DosSeek(DosHandle handle, uint32_t position);   // 42h, AL=0
uint16_t DosTell(DosHandle handle, uint32_t* position);  // 42h, AL=1
uint16_t DosClose(DosHandle handle);                     // 3Eh

// Ends the process with an exit code (AH=4Ch). Nothing of the program runs afterwards.
[[noreturn]] void ExitProcess(int exit_code);

// ---- Heap (the language runtime's GetMem/FreeMem) ------------------------------------------
// Blocks carry no size: whoever frees one passes the size it was allocated with. An
// exhausted heap is run-time error 203. A request for 0 bytes gives nullptr.
void* GetMem(uint32_t size);
void FreeMem(void* block, uint32_t size);

// The run-time error path: writes "Runtime error N: what" on the console (and standard
// error), then ends the process with exit code N.
[[noreturn]] void RunError(uint16_t code, std::string_view what);

inline constexpr uint16_t kRunErrorDiskRead = 100;
inline constexpr uint16_t kRunErrorHeapOverflow = 203;

// ---- Extended memory (the XMS driver's services) -------------------------------------------
// Memory above conventional memory, reached only by copying to and from it: a block is
// named by a handle, its bytes by offsets from 0. Results are the driver's error codes.
using XmsHandle = uint16_t;
enum XmsError : uint8_t {
  kXmsOk = 0,
  kXmsOutOfMemory = 0xA0,
  kXmsOutOfHandles = 0xA1,
  kXmsInvalidHandle = 0xA2,
  kXmsInvalidOffset = 0xA4,
  kXmsInvalidLength = 0xA7,
};
uint8_t XmsAllocate(uint32_t size_kb, XmsHandle* handle);  // AH=89h: any size, in KiB
uint8_t XmsFree(XmsHandle handle);                         // AH=0Ah
// AH=0Bh with conventional memory on one side: `length` bytes (an even number) from
// `from` into the block at `offset`, or from the block at `offset` into `to`.
uint8_t XmsStore(XmsHandle handle, uint32_t offset, const void* from, uint32_t length);
uint8_t XmsLoad(XmsHandle handle, uint32_t offset, void* to, uint32_t length);

// ---- Software interrupts answered by the BIOS and DOS ---------------------------------------
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  const uint8_t* es_bp = nullptr;  // the far pointer ES:BP, for the calls that take a table
  uint8_t Ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t Al() const { return static_cast<uint8_t>(ax); }
  uint8_t Bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t Bl() const { return static_cast<uint8_t>(bx); }
};
// INT 10h (video: AX=0003h mode 3, AX=1003h blink/intensity, AH=01h cursor shape,
// AH=02h cursor position; character generator: AX=1100h loads CX glyphs of BH scan lines
// from ES:BP into block BL from character DX, AX=1103h selects the character maps from BL,
// AX=1104h puts the ROM's 8 x 16 font back into block BL) and INT 2Fh (AX=160Ah Windows
// identification). Registers the service does not answer are left as they were.
void CallInterrupt(uint8_t number, Registers& regs);

// ---- Text console (teletype output on the screen, the BIOS keyboard buffer) ---------------
void ConsoleSetForeground(uint8_t colour);  // 0..15
void ConsoleSetBackground(uint8_t colour);  // 0..7
void ConsoleWrite(std::string_view text);   // PC character set bytes
void ConsoleWriteLine();                    // CR LF
void ConsoleFlush();
void ConsoleReadLine();  // echoes what is typed until Enter; the text is discarded
bool ConsoleKeyPressed();
uint8_t ConsoleReadKey();  // waits; an extended key gives 0, then its scan code

// Busy-wait delay in milliseconds of machine time.
void Delay(uint32_t delay_ms);

}  // namespace platform
