// The menu: a list of entries read from an .AL archive entry, its selection, and the
// window of the screen page it is drawn in.
//
// .AL text: one entry per line, the caption, a double quote, the target name, LF (a CR
// before it is dropped). Caption bytes are kept as they are (CR, LF and control bytes
// included) until the quote; target bytes are kept only in 0x20-0x7F, and LF ends the
// entry. Both keep their first 32 characters. A line without a quote runs on into the
// next caption. There is always one more entry after the last LF, and reading stops at
// the 255th LF, so a list has 1 to 256 entries.
#pragma once

#include <cstdint>

#include "base/pstring.h"
#include "keyboard/keyboard.h"

struct ScreenBuffer;

struct MenuEntry {
  PString32 Caption;  // padded with spaces to at least the window width
  PString32 Target;   // the archive entry the menu entry opens
};

inline constexpr int kMaxMenuEntries = 256;

// The keys that move the bar.
inline constexpr uint8_t kMenuKeys[] = {kScanUp,  kScanDown,  kScanHome, kScanLeft,
                                        kScanEnd, kScanRight, kScanPgUp, kScanPgDn};
// Forgets the presses of those keys made before the menu is in front (in the intro or a
// picture), so that only keys pressed in the menu move it.
void DiscardMenuKeyPresses();
// Reading stops at this line end; the entry begun there is the last one.
inline constexpr int kMaxMenuLineEnds = 255;

struct MenuList {
  // The window in page cells, all four bounds inclusive; at most 32 columns wide.
  int16_t WinLeft = 0;
  int16_t WinTop = 0;
  int16_t WinRight = 0;
  int16_t WinBottom = 0;
  MenuEntry* Entries = nullptr;  // exactly Count entries from platform::GetMem, or nullptr
  int16_t Count = 0;
  int16_t Selected = -1;     // kept within 0..Count-1 by HandleKeys
  PString SelectedTarget;    // the Target of entry Selected; what Enter opens
  int16_t FirstVisible = 0;  // the entry in the window's top row
  bool Changed = true;       // the list must be drawn again
  // The menu key pressed last, which alone goes on moving the bar while it is held; 0
  // before any press (then every key held moves it).
  uint8_t Repeating = 0;

  // An empty list with no selection in the given window. SelectedTarget is empty until a
  // list is parsed.
  void Init(int16_t win_left, int16_t win_top, int16_t win_right, int16_t win_bottom);
  // Replaces the entries by those of the .AL bytes and selects the first one. The bytes
  // are not kept. A size of 0 or less leaves the list empty, with Changed and
  // SelectedTarget as they were.
  void Parse(const uint8_t* data, int32_t size);
  // Writes the visible entries into the page (the selected one white on magenta, the
  // others light magenta on black, captions wider than the window cut with "..") and
  // presents the window. Does nothing for an empty list.
  void Draw(ScreenBuffer& screen);
  // Moves the selection by the keys pressed since the last call (TakeKeyPress) and the key
  // held (KeyDown) that was pressed last, and scrolls it into view.
  void HandleKeys();
  // Releases the entries. The program's list is never released; tests and tools use it.
  void Done();

  int16_t Width() const { return static_cast<int16_t>(WinRight - WinLeft + 1); }
  int16_t Height() const { return static_cast<int16_t>(WinBottom - WinTop + 1); }
};

// Loads the .AL entry `name` from Archive into Menu, blanks Menu's window in Screen
// (black on black) and reads Archive's directory again; Menu is drawn on the browser's
// next pass. A missing entry writes
// "Error reading List..." at Screen's cursor and leaves Menu as it was.
void LoadMenuList(const PString& name);
