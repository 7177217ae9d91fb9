// The BIOS's video services (INT 10h), as the phases and the picture loaders call them.
#pragma once

#include <cstdint>

#include "pc/platform.h"

// INT 10h with AX, BX, CX and DX, and ES:BP for the functions that take a table.
inline void CallVideo(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0,
                      const uint8_t* table = nullptr) {
  platform::Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  regs.es_bp = table;
  platform::CallInterrupt(0x10, regs);
}
