#include "menu/menu_list.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <memory>

#include "keyboard/keyboard.h"
#include "pc/platform.h"
#include "screen/screen_buffer.h"

namespace {

// Row colours: the selection bar and the other entries.
constexpr uint8_t kSelectedForeground = 15;  // white
constexpr uint8_t kSelectedBackground = 5;   // magenta
constexpr uint8_t kEntryForeground = 13;     // light magenta
constexpr uint8_t kEntryBackground = 0;      // black

constexpr uint8_t kQuote = 0x22;
constexpr uint8_t kLineFeed = 0x0A;

uint32_t EntryBytes(int count) { return static_cast<uint32_t>(count) * sizeof(MenuEntry); }

MenuEntry* AllocateEntries(int count) {
  auto* entries = static_cast<MenuEntry*>(platform::GetMem(EntryBytes(count)));
  std::uninitialized_value_construct_n(entries, count);
  return entries;
}

void ReleaseEntries(MenuEntry* entries, int count) {
  std::destroy_n(entries, count);
  platform::FreeMem(entries, EntryBytes(count));
}

}  // namespace

void MenuList::Init(int16_t win_left, int16_t win_top, int16_t win_right, int16_t win_bottom) {
  WinLeft = win_left;
  WinTop = win_top;
  WinRight = win_right;
  WinBottom = win_bottom;
  // Captions hold 32 characters, and a cut caption needs room for its "..".
  assert(Width() >= 2 && Width() <= static_cast<int>(PString32::Capacity()));
  assert(Height() >= 1);
  Count = 0;
  Selected = -1;
  Entries = nullptr;
  FirstVisible = 0;
  Changed = true;
  Repeating = 0;
  // Before the first list an Enter opens nothing.
  SelectedTarget = PString();
}

void MenuList::Done() {
  if (Entries != nullptr && Count != 0) ReleaseEntries(Entries, Count);
  Entries = nullptr;
  Count = 0;
}

void MenuList::Parse(const uint8_t* data, int32_t size) {
  Done();
  Selected = 0;
  FirstVisible = 0;
  if (size <= 0) return;
  assert(data != nullptr);
  if (data == nullptr) return;

  // Built in a scratch array of the largest list, then kept at its real size.
  MenuEntry* scratch = AllocateEntries(kMaxMenuEntries);
  int count = 0;  // index of the entry under construction
  bool in_target = false;
  for (int32_t i = 0; i < size; ++i) {
    const uint8_t ch = data[i];
    MenuEntry& entry = scratch[count];
    if (!in_target) {
      if (ch == kQuote) {
        in_target = true;
      } else {
        entry.Caption.Append(ch);  // every other byte, line ends included; full: dropped
      }
    } else if (ch == kLineFeed) {
      ++count;  // the next scratch entry is still empty
      if (count == kMaxMenuLineEnds) break;
      in_target = false;
    } else if (ch >= 0x20 && ch <= 0x7F) {
      entry.Target.Append(ch);  // a second quote included; CR and the rest are dropped
    }
  }
  ++count;  // the entry begun last, empty when the data ended with a line end

  const std::size_t width = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<int>(Width(), 0)), PString32::Capacity());
  for (int i = 0; i < count; ++i) {
    PString32& caption = scratch[i].Caption;
    while (caption.Length < width) caption.Append(' ');
  }

  Entries = AllocateEntries(count);
  std::copy_n(scratch, count, Entries);
  ReleaseEntries(scratch, kMaxMenuEntries);
  Count = static_cast<int16_t>(count);

  Changed = true;
  SelectedTarget = Entries[0].Target;
}

void MenuList::Draw(ScreenBuffer& screen) {
  if (Count <= 0) return;
  const int width = Width();
  const int height = Height();

  screen.GotoXY(WinLeft, WinTop);
  int rows = 0;
  for (int index = std::max<int>(FirstVisible, 0); index < Count && rows < height;
       ++index, ++rows) {
    const PString32& caption = Entries[index].Caption;
    PString32 text = caption;
    if (caption.Length > width) {
      text.Assign(caption.View().substr(0, static_cast<std::size_t>(std::max(width - 2, 0))));
      text.Append('.');
      text.Append('.');
    }
    if (index == Selected) {
      screen.SetForeground(kSelectedForeground);
      screen.SetBackground(kSelectedBackground);
    } else {
      screen.SetForeground(kEntryForeground);
      screen.SetBackground(kEntryBackground);
    }
    // CR and LF in a caption move the cursor, and the rows below follow it.
    screen.WriteString(text);
    screen.GotoXY(WinLeft, screen.GetY() + 1);
  }

  screen.Present(WinLeft, WinTop, WinRight, WinBottom);
  Changed = false;
}

void DiscardMenuKeyPresses() {
  for (const uint8_t key : kMenuKeys) DiscardKeyPresses(key);
}

void MenuList::HandleKeys() {
  const int height = Height();
  int selected = Selected;
  // A press of a key not yet taken acts once, one press a call: a tap that began and ended
  // while the program waited after a step still moves the bar, and two such taps move it
  // twice. A key held acts again at every call
  // only while no other key has been pressed after it, as a keyboard repeats only the key
  // pressed last: a tap made while the key before it is still held (a soft key's hold
  // running on into the next tap) moves the bar instead of being cancelled by that hold.
  bool pressed[std::size(kMenuKeys)];
  for (size_t i = 0; i < std::size(kMenuKeys); ++i) {
    pressed[i] = TakeKeyPress(kMenuKeys[i]);
    if (pressed[i]) Repeating = kMenuKeys[i];
  }
  bool down[std::size(kMenuKeys)];
  for (size_t i = 0; i < std::size(kMenuKeys); ++i) {
    const bool repeats = Repeating == 0 || Repeating == kMenuKeys[i];
    down[i] = pressed[i] || (KeyDown[kMenuKeys[i]] != 0 && repeats);
  }
  const auto held = [&down](uint8_t key) {
    return down[std::find(std::begin(kMenuKeys), std::end(kMenuKeys), key) - std::begin(kMenuKeys)];
  };

  // Held keys, in this order; keys held together all act within one call.
  if (held(kScanUp)) {
    selected -= 1;
    Changed = true;
  }
  if (held(kScanDown)) {
    selected += 1;
    Changed = true;
  }
  if (held(kScanHome) || held(kScanLeft)) {
    selected = 0;
    Changed = true;
  }
  if (held(kScanEnd) || held(kScanRight)) {
    selected = Count - 1;
    Changed = true;
  }
  if (held(kScanPgUp)) {
    selected -= height;
    Changed = true;
  }
  if (held(kScanPgDn)) {
    selected += height;
    Changed = true;
  }

  // No wrap-around; an empty list ends at 0.
  if (selected > Count - 1) selected = Count - 1;
  if (selected < 0) selected = 0;
  Selected = static_cast<int16_t>(selected);

  // Scroll only as far as keeps the selection in view.
  if (Selected < FirstVisible) FirstVisible = Selected;
  if (Selected > FirstVisible + height - 1) {
    FirstVisible = static_cast<int16_t>(Selected - (height - 1));
  }

  // An empty list has no entry to copy: SelectedTarget keeps what it holds.
  if (Count > 0) SelectedTarget = Entries[Selected].Target;
}
