// SDL scancodes as set-1 make and break codes.
#include "host/window/keys.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pc/machine/scan_codes.h"

namespace {

using window::BreakBytes;
using window::KeyBytes;
using window::MakeBytes;

// Copies just the bytes that are sent into a vector, which can be compared with a literal list,
// printed by gtest and used as a map key.
std::vector<uint8_t> Seq(const KeyBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Every key: a make code below 0x80, alone or after 0xE0; its break code is the same with
// bit 7 set; no two keys send the same (except the two names of the key left of Enter).
TEST(Keys, EveryMappedKeyHasAMatchingBreakAndItsOwnCode) {
  // Keyed by the whole make sequence, so 0x48 and 0xE0 0x48 count as different keys.
  std::map<std::vector<uint8_t>, SDL_Scancode> seen;
  int mapped = 0;
  for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
    const auto key = static_cast<SDL_Scancode>(i);
    // These two send sequences of several codes that do not fit the one-code rule below;
    // PrintScreenAndPauseSendTheirSequences covers them.
    if (key == SDL_SCANCODE_PRINTSCREEN || key == SDL_SCANCODE_PAUSE) continue;
    SCOPED_TRACE(SDL_GetScancodeName(key) + std::string(" (") + std::to_string(i) + ")");
    const std::vector<uint8_t> make = Seq(MakeBytes(key));
    const std::vector<uint8_t> brk = Seq(BreakBytes(key));
    // An empty make sequence marks a key without a mapping. It must have no break code either, or
    // the program would see a release without a press.
    if (make.empty()) {
      EXPECT_TRUE(brk.empty());
      continue;
    }
    ++mapped;
    ASSERT_TRUE(make.size() == 1 || (make.size() == 2 && make[0] == 0xE0));
    const uint8_t code = make.back();
    EXPECT_GT(code, 0);
    EXPECT_LT(code, 0x80);
    std::vector<uint8_t> expected_break = make;
    // Only the last byte changes and the prefix stays: 0xE0 0x48 is released as 0xE0 0xC8.
    expected_break.back() = static_cast<uint8_t>(code | 0x80);
    EXPECT_EQ(brk, expected_break);
    // emplace leaves an existing entry alone, so it->second is the key met first. SDL numbers
    // BACKSLASH below NONUSHASH, which is why the one permitted pair is tested in that order.
    const auto [it, fresh] = seen.emplace(make, key);
    if (!fresh) {
      EXPECT_TRUE((it->second == SDL_SCANCODE_BACKSLASH && key == SDL_SCANCODE_NONUSHASH))
          << "same code as " << SDL_GetScancodeName(it->second);
    }
  }
  // A 104-key keyboard less Print Screen and Pause, the 102nd key, the other name of the key
  // left of Enter, five Japanese keys.
  EXPECT_EQ(mapped, 102 + 1 + 1 + 5);
}

// The keys that type characters give the character SDL names them by, through the BIOS's
// own translation of set-1 codes.
TEST(Keys, TypingKeysGiveTheirCharactersThroughTheBios) {
  struct Case {
    SDL_Scancode key;
    char plain, shifted;
  };
  std::vector<Case> cases = {
      {SDL_SCANCODE_MINUS, '-', '_'},       {SDL_SCANCODE_EQUALS, '=', '+'},
      {SDL_SCANCODE_LEFTBRACKET, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, ']', '}'},
      {SDL_SCANCODE_BACKSLASH, '\\', '|'},  {SDL_SCANCODE_SEMICOLON, ';', ':'},
      {SDL_SCANCODE_APOSTROPHE, '\'', '"'}, {SDL_SCANCODE_GRAVE, '`', '~'},
      {SDL_SCANCODE_COMMA, ',', '<'},       {SDL_SCANCODE_PERIOD, '.', '>'},
      {SDL_SCANCODE_SLASH, '/', '?'},       {SDL_SCANCODE_SPACE, ' ', ' '},
      {SDL_SCANCODE_RETURN, '\r', '\r'},    {SDL_SCANCODE_ESCAPE, 0x1B, 0x1B},
      {SDL_SCANCODE_BACKSPACE, '\b', '\b'}, {SDL_SCANCODE_TAB, '\t', '\t'},
      {SDL_SCANCODE_KP_MULTIPLY, '*', '*'},
  };
  // SDL numbers the letters A to Z in a row, so adding i walks through them together with the
  // characters.
  for (int i = 0; i < 26; ++i) {
    cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), static_cast<char>('a' + i),
                     static_cast<char>('A' + i)});
  }
  const char* const shifted_digits = "!@#$%^&*()";
  for (int i = 0; i < 10; ++i) {
    // SDL's digit row runs from 1 to 9 and then 0, like the keyboard. Index 9 is therefore '0',
    // shifted ')'.
    cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i),
                     static_cast<char>(i == 9 ? '0' : '1' + i), shifted_digits[i]});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    const std::vector<uint8_t> make = Seq(MakeBytes(c.key));
    // The translation takes a single code, so the key must send no 0xE0 prefix. Slash sends 0x35,
    // which has to give '/' plain and '?' with shift.
    ASSERT_EQ(make.size(), 1u);
    EXPECT_EQ(machine::AsciiForScanCode(make[0], false), c.plain);
    EXPECT_EQ(machine::AsciiForScanCode(make[0], true), c.shifted);
  }
}

TEST(Keys, GreyKeysAreExtendedAndTheKeypadIsNot) {
  // Keys that share a code are listed side by side where they differ only in the prefix: Up is
  // 0xE0 0x48 and keypad 8 is 0x48. Comparing whole sequences catches a missing prefix as well as
  // a stray one.
  struct Case {
    SDL_Scancode key;
    std::vector<uint8_t> make;
  };
  // clang-format off
  const Case cases[] = {
      {SDL_SCANCODE_UP, {0xE0, 0x48}},       {SDL_SCANCODE_KP_8, {0x48}},
      {SDL_SCANCODE_DOWN, {0xE0, 0x50}},     {SDL_SCANCODE_KP_2, {0x50}},
      {SDL_SCANCODE_LEFT, {0xE0, 0x4B}},     {SDL_SCANCODE_KP_4, {0x4B}},
      {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}},    {SDL_SCANCODE_KP_6, {0x4D}},
      {SDL_SCANCODE_HOME, {0xE0, 0x47}},     {SDL_SCANCODE_KP_7, {0x47}},
      {SDL_SCANCODE_END, {0xE0, 0x4F}},      {SDL_SCANCODE_KP_1, {0x4F}},
      {SDL_SCANCODE_PAGEUP, {0xE0, 0x49}},   {SDL_SCANCODE_KP_9, {0x49}},
      {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}}, {SDL_SCANCODE_KP_3, {0x51}},
      {SDL_SCANCODE_INSERT, {0xE0, 0x52}},   {SDL_SCANCODE_KP_0, {0x52}},
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}},   {SDL_SCANCODE_KP_PERIOD, {0x53}},
      {SDL_SCANCODE_KP_5, {0x4C}},           {SDL_SCANCODE_KP_MINUS, {0x4A}},
      {SDL_SCANCODE_KP_PLUS, {0x4E}},        {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}}, {SDL_SCANCODE_RETURN, {0x1C}},
      {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}}, {SDL_SCANCODE_SLASH, {0x35}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}},    {SDL_SCANCODE_LCTRL, {0x1D}},
      {SDL_SCANCODE_RALT, {0xE0, 0x38}},     {SDL_SCANCODE_LALT, {0x38}},
      {SDL_SCANCODE_LSHIFT, {0x2A}},         {SDL_SCANCODE_RSHIFT, {0x36}},
      {SDL_SCANCODE_LGUI, {0xE0, 0x5B}},     {SDL_SCANCODE_APPLICATION, {0xE0, 0x5D}},
      {SDL_SCANCODE_F1, {0x3B}},             {SDL_SCANCODE_F10, {0x44}},
      {SDL_SCANCODE_F11, {0x57}},            {SDL_SCANCODE_F12, {0x58}},
      {SDL_SCANCODE_CAPSLOCK, {0x3A}},       {SDL_SCANCODE_SCROLLLOCK, {0x46}},
      {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    EXPECT_EQ(Seq(MakeBytes(c.key)), c.make);
  }
}

TEST(Keys, PrintScreenAndPauseSendTheirSequences) {
  EXPECT_EQ(Seq(MakeBytes(SDL_SCANCODE_PRINTSCREEN)),
            (std::vector<uint8_t>{0xE0, 0x2A, 0xE0, 0x37}));
  // The release undoes the press in reverse order: 0x37 goes up first as 0xB7, then 0x2A as 0xAA,
  // each with its own 0xE0.
  EXPECT_EQ(Seq(BreakBytes(SDL_SCANCODE_PRINTSCREEN)),
            (std::vector<uint8_t>{0xE0, 0xB7, 0xE0, 0xAA}));
  // Pause sends its release along with the press: 0x9D and 0xC5 are 0x1D and 0x45 with bit 7 set.
  // Nothing is left to send when the key comes up, so its break sequence is empty.
  EXPECT_EQ(Seq(MakeBytes(SDL_SCANCODE_PAUSE)),
            (std::vector<uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
  EXPECT_TRUE(Seq(BreakBytes(SDL_SCANCODE_PAUSE)).empty());
}

TEST(Keys, KeysAPcKeyboardLacksSendNothing) {
  for (SDL_Scancode key : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F13, SDL_SCANCODE_MUTE,
                           SDL_SCANCODE_AUDIOPLAY, SDL_SCANCODE_KP_EQUALS, SDL_SCANCODE_MODE}) {
    SCOPED_TRACE(static_cast<int>(key));
    EXPECT_EQ(MakeBytes(key).count, 0);
    EXPECT_EQ(BreakBytes(key).count, 0);
  }
  // SDL_NUM_SCANCODES is one past the last scancode, so the lookup has to reject values outside
  // the range and not only keys without a mapping.
  EXPECT_EQ(MakeBytes(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)).count, 0);
}

}  // namespace
