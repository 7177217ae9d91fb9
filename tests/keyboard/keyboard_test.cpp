// The keyboard handler on the emulated PC: what reaches KeyDown, the acknowledge sequence,
// the hand-back to the BIOS, and the halting wait on an entry.
#include "keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/globals.h"
#include "pc/machine/guest_services.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Every entry of KeyDown is 1 for the codes in `held` and 0 for all others.
void ExpectHeldExactly(const std::vector<uint8_t>& held) {
  for (int code = 0; code < kKeyCount; ++code) {
    const bool is_held = std::find(held.begin(), held.end(), code) != held.end();
    EXPECT_EQ(KeyDown[code], is_held ? 1 : 0) << "scan code " << code;
  }
}

class KeyboardTest : public ::testing::Test {
 protected:
  // The keyboard's globals are program-wide; every test starts with all keys up.
  KeyboardTest() { ResetProgramGlobals(); }
  ~KeyboardTest() override {
    RestoreKeyboard();
    ResetProgramGlobals();
  }

  // Queues `codes` 1 ms apart, starting 1 ms from now, and lets them all arrive.
  void Feed(const std::vector<uint8_t>& codes) {
    int64_t at_ns = m_.NowNs();
    for (uint8_t code : codes) m_.QueueScanCode(at_ns += kMs, code);
    platform::Delay(static_cast<uint32_t>(codes.size()) + 2);
  }

  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
};

TEST_F(KeyboardTest, ScanCodeSequencesLeaveTheTableAsAKeyboardWould) {
  struct Case {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> held;  // entries that must be 1 afterwards; all others 0
  };
  const Case cases[] = {
      {"press", {0x48}, {0x48}},
      {"press and release", {0x48, 0xC8}, {}},
      {"typematic repeat keeps the key down", {0x50, 0x50, 0x50}, {0x50}},
      {"release after repeats", {0x50, 0x50, 0xD0}, {}},
      {"two keys held together", {0x48, 0x49}, {0x48, 0x49}},
      {"one of two released", {0x48, 0x49, 0xC8}, {0x49}},
      {"Esc release is ignored", {0x01, 0x81}, {0x01}},
      {"grey Up shares the keypad entry", {0xE0, 0x48}, {0x48}},
      {"grey Up released", {0xE0, 0x48, 0xE0, 0xC8}, {}},
      {"keypad press, grey release", {0x48, 0xE0, 0xC8}, {}},
      {"grey press, keypad release", {0xE0, 0x51, 0xD1}, {}},
      {"Pause prefix 0xE1 and its bytes", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {"0x60 pressed, then 0xE0 reads as its release", {0x60, 0xE0, 0x4F}, {0x4F}},
      {"0x61 pressed, then 0xE1 reads as its release", {0x61, 0xE1}, {}},
      {"0x7F is the highest entry", {0x7F}, {0x7F}},
  };
  InstallKeyboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& entry : KeyDown) entry = 0;
    Feed(c.codes);
    ExpectHeldExactly(c.held);
  }
}

// Front-ends stamp the events of one batch with one time: every byte must still count.
TEST_F(KeyboardTest, BytesOfOneMomentAllReachTheTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> held_before;
    std::vector<uint8_t> codes;  // all queued for the same moment
    std::vector<uint8_t> held;   // entries that must be 1 afterwards; all others 0
  };
  const Case cases[] = {
      {"release and press", {0x50}, {0xD0, 0x48}, {0x48}},
      {"two presses", {}, {0x48, 0x49}, {0x48, 0x49}},
      {"two releases", {0x48, 0x49}, {0xC8, 0xC9}, {}},
      {"press and release of one key", {}, {0x50, 0xD0}, {}},
      {"release of one key, press and release of another", {0x50}, {0xD0, 0x48, 0xC8}, {}},
      {"three releases", {0x48, 0x49, 0x50}, {0xC8, 0xD0, 0xC9}, {}},
      {"release and a grey press", {0x50}, {0xD0, 0xE0, 0x48}, {0x48}},
      {"Esc pressed and released", {}, {0x01, 0x81}, {0x01}},
      {"eight keys down, four up again",
       {},
       {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x90, 0x92, 0x94, 0x96},
       {0x11, 0x13, 0x15, 0x17}},
  };
  InstallKeyboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& entry : KeyDown) entry = 0;
    for (uint8_t code : c.held_before) KeyDown[code] = 1;
    const int64_t at_ns = m_.NowNs() + kMs;
    for (uint8_t code : c.codes) m_.QueueScanCode(at_ns, code);
    platform::Delay(static_cast<uint32_t>(c.codes.size()) * 2 + 2);
    ExpectHeldExactly(c.held);
  }
}

TEST_F(KeyboardTest, EveryMakeCodeSetsItsEntryAndItsBreakCodeClearsIt) {
  InstallKeyboard();
  for (int code = 0; code < kKeyCount; ++code) {
    SCOPED_TRACE(code);
    Feed({static_cast<uint8_t>(code)});
    EXPECT_EQ(KeyDown[code], 1);
    Feed({static_cast<uint8_t>(code | 0x80)});
    // Esc stays latched until the main line clears it.
    EXPECT_EQ(KeyDown[code], code == kScanEsc ? 1 : 0);
    KeyDown[code] = 0;
  }
}

TEST_F(KeyboardTest, EachPressOfAKeyThatWasUpIsTakenOnce) {
  struct Case {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> pressed;  // the presses to take afterwards; none of the others
  };
  const Case cases[] = {
      {"press", {0x48}, {0x48}},
      {"press and release", {0x48, 0xC8}, {0x48}},
      {"typematic repeats: one press", {0x50, 0x50, 0x50}, {0x50}},
      {"two keys", {0x48, 0xC8, 0x51}, {0x48, 0x51}},
      {"a release alone", {0xD1}, {}},
      {"grey PgDn shares the keypad entry", {0xE0, 0x51, 0xE0, 0xD1}, {0x51}},
  };
  InstallKeyboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed(c.codes);
    for (int code = 0; code < kKeyCount; ++code) {
      const bool pressed = std::find(c.pressed.begin(), c.pressed.end(), code) != c.pressed.end();
      EXPECT_EQ(TakeKeyPress(static_cast<uint8_t>(code)), pressed) << "scan code " << code;
      EXPECT_FALSE(TakeKeyPress(static_cast<uint8_t>(code))) << "taken twice: " << code;
    }
    Feed({0xC8, 0xD0, 0xD1});  // all up again
  }
  // The repeats of a held key are no press; a press after its release is.
  Feed({0x50});
  ASSERT_TRUE(TakeKeyPress(kScanDown));
  Feed({0x50, 0xD0, 0x50});
  EXPECT_TRUE(TakeKeyPress(kScanDown));
  Feed({0x50, 0x50});
  EXPECT_FALSE(TakeKeyPress(kScanDown));
}

// Presses made before the main line takes any are counted, up to 255; a discard forgets
// them all.
TEST_F(KeyboardTest, PressesAreCountedUpToTheLimitAndDiscardedTogether) {
  InstallKeyboard();
  std::vector<uint8_t> taps;
  for (int i = 0; i < 300; ++i) taps.insert(taps.end(), {0x50, 0xD0});
  Feed(taps);
  int taken = 0;
  while (taken <= 300 && TakeKeyPress(kScanDown)) ++taken;
  EXPECT_EQ(taken, 255);

  Feed({0x50, 0xD0, 0x50, 0xD0, 0x48, 0xC8});
  DiscardKeyPresses(kScanDown);
  EXPECT_FALSE(TakeKeyPress(kScanDown));
  EXPECT_TRUE(TakeKeyPress(kScanUp)) << "another key's press is kept";
}

TEST_F(KeyboardTest, AShortPressBetweenTwoPollsIsLostExceptEsc) {
  InstallKeyboard();
  // Both keys go down and up again within one 100 ms pass of the browser.
  const int64_t t = m_.NowNs();
  m_.QueueScanCode(t + 10 * kMs, 0x50);
  m_.QueueScanCode(t + 20 * kMs, 0x01);
  m_.QueueScanCode(t + 30 * kMs, 0xD0);
  m_.QueueScanCode(t + 40 * kMs, 0x81);
  platform::Delay(100);
  EXPECT_EQ(KeyDown[kScanDown], 0);
  ASSERT_EQ(KeyDown[kScanEsc], 1);
  // The main line acts on Esc and clears it: seen exactly once.
  KeyDown[kScanEsc] = 0;
  platform::Delay(100);
  EXPECT_EQ(KeyDown[kScanEsc], 0);
}

TEST_F(KeyboardTest, HandlerEnablesInterruptsAcknowledgesAndEndsTheInterrupt) {
  platform::PortOut(0x61, 0x30);  // system control port B as some earlier code left it
  InstallKeyboard();
  std::vector<machine::PortAccess> accesses;
  bool interrupts_on_at_data_read = false;
  m_.Probe().SetPortTap([&](const machine::PortAccess& access) {
    if (access.port == 0x60 && !access.is_write)
      interrupts_on_at_data_read = m_.Guest().cpu.InterruptsEnabled();
    if (access.port == 0x60 || access.port == 0x61 || access.port == 0x20)
      accesses.push_back(access);
  });
  Feed({0x1C});
  m_.Probe().SetPortTap(nullptr);

  EXPECT_TRUE(interrupts_on_at_data_read);
  struct Expected {
    uint16_t port;
    uint8_t value;
    bool is_write;
  };
  const Expected expected[] = {
      {0x60, 0x1C, false},  // the scan code
      {0x61, 0x30, false},  // port B as it was
      {0x61, 0xB2, true},   // OR 0x82: bit 7 pulses, bit 1 is set
      {0x61, 0x32, true},   // AND 0x7F: bit 1 stays set
      {0x20, 0x20, true},   // end of interrupt
  };
  ASSERT_EQ(accesses.size(), std::size(expected));
  for (size_t i = 0; i < accesses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(accesses[i].port, expected[i].port);
    EXPECT_EQ(accesses[i].value, expected[i].value);
    EXPECT_EQ(accesses[i].is_write, expected[i].is_write);
  }
  EXPECT_EQ(LastScanCode, 0x1C);
  EXPECT_EQ(KeyDown[kScanEnter], 1);
}

TEST_F(KeyboardTest, TimerInterruptsRunWhileTheHandlerRuns) {
  // A handler that left interrupts off would hold the BIOS tick back until it returned.
  InstallKeyboard();
  // BIOS tick n falls due at n * 65536 / 1193182 s (PIT channel 0 at reload 0).
  auto tick_ns = [](uint64_t n) {
    return static_cast<int64_t>(n * 65536 * 1'000'000'000ULL / 1193182);
  };
  const uint32_t ticks = m_.Probe().BiosTickCount();
  while (m_.Probe().BiosTickCount() == ticks) platform::Halt();
  const uint32_t ticks_before = m_.Probe().BiosTickCount();
  ASSERT_LT(m_.NowNs() - tick_ns(ticks_before), 10'000);
  // The scan code arrives 2.5 us before the next tick, which thus falls due while the
  // handler works through its port accesses.
  m_.QueueScanCode(tick_ns(ticks_before + 1) - 2'500, 0x48);
  uint32_t ticks_at_data_read = 0;
  uint32_t ticks_at_end_of_interrupt = 0;
  m_.Probe().SetPortTap([&](const machine::PortAccess& access) {
    if (access.port == 0x60 && !access.is_write) ticks_at_data_read = m_.Probe().BiosTickCount();
    if (access.port == 0x20 && access.is_write && ticks_at_end_of_interrupt == 0 &&
        ticks_at_data_read != 0) {
      ticks_at_end_of_interrupt = m_.Probe().BiosTickCount();
    }
  });
  platform::Delay(60);
  m_.Probe().SetPortTap(nullptr);
  EXPECT_EQ(KeyDown[kScanUp], 1);
  EXPECT_EQ(ticks_at_data_read, ticks_before);
  EXPECT_EQ(ticks_at_end_of_interrupt, ticks_before + 1);
}

TEST_F(KeyboardTest, RestoreGivesTheKeysBackToTheBios) {
  const platform::InterruptHandler bios = platform::GetInterruptVector(platform::kKeyboardVector);
  ASSERT_TRUE(m_.Probe().KeyboardBufferEmpty());

  InstallKeyboard();
  EXPECT_EQ(OldKeyboardVector, bios);
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &KeyboardHandler);
  InstallKeyboard();  // a second installation must not lose the BIOS handler
  EXPECT_EQ(OldKeyboardVector, bios);

  Feed({0x1E, 0x9E});  // "a" while installed
  EXPECT_TRUE(m_.Probe().KeyboardBufferEmpty());

  RestoreKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), bios);
  // The key typed while installed was never buffered; only the new one shows up.
  EXPECT_TRUE(m_.Probe().KeyboardBufferEmpty());
  Feed({0x30, 0xB0});  // "b"
  ASSERT_FALSE(m_.Probe().KeyboardBufferEmpty());
  EXPECT_EQ(platform::ConsoleReadKey(), 'b');
  EXPECT_TRUE(m_.Probe().KeyboardBufferEmpty());
  // The table is no longer written.
  Feed({0x48});
  EXPECT_EQ(KeyDown[kScanUp], 0);
}

TEST_F(KeyboardTest, InstallAndRestoreKeepTheCallersInterruptFlag) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    if (enabled) {
      platform::EnableInterrupts();
    } else {
      platform::DisableInterrupts();
    }
    InstallKeyboard();
    EXPECT_EQ(platform::InterruptsEnabled(), enabled);
    RestoreKeyboard();
    EXPECT_EQ(platform::InterruptsEnabled(), enabled);
  }
  platform::EnableInterrupts();
}

TEST_F(KeyboardTest, WaitWhileKeyDownHaltsUntilTheRelease) {
  InstallKeyboard();
  Feed({kScanEnter});
  ASSERT_EQ(KeyDown[kScanEnter], 1);
  const int64_t release_ns = m_.NowNs() + 500 * kMs;
  m_.QueueScanCode(release_ns, kScanEnter | 0x80);
  // A spinning loop would never reach an interrupt point in virtual time.
  WaitWhileKeyDown(kScanEnter);
  EXPECT_EQ(KeyDown[kScanEnter], 0);
  EXPECT_GE(m_.NowNs(), release_ns);
  EXPECT_LT(m_.NowNs(), release_ns + kMs);

  // A key that is up: no wait at all.
  const int64_t before_ns = m_.NowNs();
  WaitWhileKeyDown(kScanEnter);
  EXPECT_EQ(m_.NowNs(), before_ns);
}

}  // namespace
