// Parses the input as an .AL list in the program's window (columns 7-24, rows 1-23),
// draws it and moves the selection with held keys, drawing after every move, as the
// browser does. The input's last byte says how many of the bytes before it are key
// states (one byte per HandleKeys call, a bit per key); the rest is the list.
#include <cstdint>

#include "fuzz_support.h"
#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "pc/machine/machine.h"
#include "screen/screen_buffer.h"

namespace {

constexpr uint8_t kKeyBits[8] = {kScanUp,  kScanDown,  kScanHome, kScanLeft,
                                 kScanEnd, kScanRight, kScanPgUp, kScanPgDn};

void CheckSelection(const MenuList& list) {
  fuzz::Check(list.Count >= 1 && list.Count <= kMaxMenuEntries, "1 to 256 entries");
  fuzz::Check(list.Selected >= 0 && list.Selected < list.Count, "the selection is an entry");
  fuzz::Check(list.FirstVisible >= 0 && list.FirstVisible <= list.Selected &&
                  list.Selected < list.FirstVisible + list.Height(),
              "the selection is in the window");
  fuzz::Check(list.SelectedTarget == list.Entries[list.Selected].Target, "the selected target");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t key_count = data[size - 1] < size - 1 ? data[size - 1] : size - 1;
  const size_t list_size = size - 1 - key_count;
  const uint8_t* keys = data + list_size;

  static fuzz::SharedMachine shared;
  machine::Machine& m = shared.Get();
  ScreenBuffer screen;
  screen.Init(80, 175);
  const uint64_t page_bytes = m.Probe().HeapInUse();
  MenuList list;
  list.Init(7, 1, 24, 23);
  list.Parse(data, static_cast<int32_t>(list_size));
  if (list_size == 0) {
    fuzz::Check(list.Count == 0 && list.SelectedTarget.Empty(), "no bytes, no entries");
    screen.Done();
    return 0;
  }
  CheckSelection(list);
  for (int i = 0; i < list.Count; ++i) {
    fuzz::Check(list.Entries[i].Caption.Length >= list.Width(), "captions fill the window");
  }
  list.Draw(screen);
  fuzz::Check(!list.Changed, "drawn");

  for (size_t k = 0; k < key_count; ++k) {
    for (int bit = 0; bit < 8; ++bit) KeyDown[kKeyBits[bit]] = (keys[k] >> bit) & 1;
    list.HandleKeys();
    CheckSelection(list);
    if (list.Changed) list.Draw(screen);
  }
  for (int bit = 0; bit < 8; ++bit) KeyDown[kKeyBits[bit]] = 0;

  list.Done();
  fuzz::Check(m.Probe().HeapInUse() == page_bytes, "Done frees the entries and nothing else");
  screen.Done();
  return 0;
}
