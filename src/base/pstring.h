// Length-prefixed strings of the PC character set, the string type the program's records
// and operations share (entry names, captions, targets, messages): one length byte and
// up to kCapacity bytes, no terminator. Assigning a longer text keeps its first kCapacity
// bytes, as a fixed-capacity string field does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

template <std::size_t kCapacity>
struct BasicPString {
  static_assert(kCapacity >= 1 && kCapacity <= 255, "a length byte counts at most 255");

  uint8_t Length = 0;
  char Chars[kCapacity] = {};

  constexpr BasicPString() = default;
  constexpr BasicPString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose
  constexpr BasicPString(const char* text) { Assign(std::string_view(text)); }  // NOLINT
  template <std::size_t kOther>
  constexpr BasicPString(const BasicPString<kOther>& other) {  // NOLINT
    Assign(other.View());
  }

  static constexpr std::size_t Capacity() { return kCapacity; }

  // Replaces the contents by the first kCapacity bytes of `text`.
  constexpr void Assign(std::string_view text) {
    const std::size_t length = text.size() < kCapacity ? text.size() : kCapacity;
    for (std::size_t i = 0; i < length; ++i) Chars[i] = text[i];
    Length = static_cast<uint8_t>(length);
  }
  // Appends one byte; false (and no change) when the string is full.
  constexpr bool Append(uint8_t ch) {
    if (Length >= kCapacity) return false;
    Chars[Length++] = static_cast<char>(ch);
    return true;
  }

  constexpr std::string_view View() const { return std::string_view(Chars, Length); }
  constexpr bool Empty() const { return Length == 0; }
  // Byte i (0-based, i < Length).
  constexpr uint8_t operator[](std::size_t i) const { return static_cast<uint8_t>(Chars[i]); }

  template <std::size_t kOther>
  constexpr bool operator==(const BasicPString<kOther>& other) const {
    return View() == other.View();
  }
  constexpr bool operator==(std::string_view text) const { return View() == text; }
};

// The general form: up to 255 characters (names passed to operations, messages).
using PString = BasicPString<255>;
// The fixed 32-character fields of the menu's records (captions, targets).
using PString32 = BasicPString<32>;
