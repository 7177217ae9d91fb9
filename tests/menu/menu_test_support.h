// Shared by the menu tests: a bound machine (the lists live on its heap) and .AL helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "pc/machine/machine.h"

namespace menu_test {

// The program's list window: columns 7-24, rows 1-23.
inline constexpr int16_t kWinLeft = 7;
inline constexpr int16_t kWinTop = 1;
inline constexpr int16_t kWinRight = 24;
inline constexpr int16_t kWinBottom = 23;
inline constexpr int kWinWidth = 18;
inline constexpr int kWinHeight = 23;

// A caption as Parse leaves it: padded with spaces to the window width.
inline std::string Padded(std::string caption) {
  if (caption.size() < static_cast<size_t>(kWinWidth)) caption.resize(kWinWidth, ' ');
  return caption;
}

// "Entry 0"E0.ANS LF ... for `count` lines, the last without a line end.
inline std::string NumberedList(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += "\r\n";
    text += "Entry " + std::to_string(i) + "\"E" + std::to_string(i) + ".ANS";
  }
  return text;
}

inline void Parse(MenuList& list, std::string_view text) {
  list.Parse(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

class MenuTest : public ::testing::Test {
 protected:
  MenuTest() {
    for (auto& entry : KeyDown) entry = 0;
    list_.Init(kWinLeft, kWinTop, kWinRight, kWinBottom);
  }
  ~MenuTest() override {
    list_.Done();
    for (auto& entry : KeyDown) entry = 0;
  }

  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
  MenuList list_;
};

}  // namespace menu_test
