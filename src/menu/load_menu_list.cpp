#include "archive/data_archive.h"
#include "base/globals.h"
#include "menu/menu_list.h"
#include "pc/platform.h"
#include "screen/screen_buffer.h"

void LoadMenuList(const PString& name) {
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (Archive->LoadEntry(data, size, name) != 0) {
    // The current list and its selection stay; nothing is presented here.
    Screen->WriteLine("Error reading List...");
    return;
  }
  Menu->Parse(data, size);
  // Black blanks over the window wipe the rows of a longer previous list; they are shown
  // when the browser draws the new list.
  Screen->FillRect(Menu->WinLeft, Menu->WinTop, Menu->WinRight, Menu->WinBottom, 0, 0);
  if (data != nullptr) platform::FreeMem(data, static_cast<uint32_t>(size));
  // A pack served as it is browsed now names what this list opens.
  Archive->Reload();
}
