// HandleKeys: the held keys of KeyDown move the selection, scroll it into view and keep
// SelectedTarget on the selected entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "menu_test_support.h"
#include "pc/platform.h"

namespace {

using menu_test::MenuTest;
using menu_test::Parse;

// One call of HandleKeys: the state before it, the keys held during it and the state it must
// leave.
struct KeyCase {
  const char* name;
  int selected, first_visible;  // before the call
  std::vector<uint8_t> keys;    // held during the call
  int expect_selected, expect_first_visible;
};

// Sets the selection and scroll position directly, so cases don't depend on each other. The list
// must have entries, since the target check indexes Entries. The last case's keys are still down
// on return; clear them before calling HandleKeys again.
void RunKeyCases(MenuList& list, const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    list.Selected = static_cast<int16_t>(c.selected);
    list.FirstVisible = static_cast<int16_t>(c.first_visible);
    list.Changed = false;
    for (auto& entry : KeyDown) entry = 0;
    for (const uint8_t key : c.keys) KeyDown[key] = 1;

    list.HandleKeys();

    EXPECT_EQ(list.Selected, c.expect_selected);
    EXPECT_EQ(list.FirstVisible, c.expect_first_visible);
    // Changed reports a held key, not a movement: Up on the first entry sets it although the
    // selection stays at 0.
    EXPECT_EQ(list.Changed, !c.keys.empty()) << "a held key of the table redraws the list";
    EXPECT_EQ(list.SelectedTarget, list.Entries[list.Selected].Target);
  }
}

// A thirty-entry list with the bar at `selected` and no press waiting.
void StartNumberedList(MenuList& list, int selected) {
  list.Done();
  list.Init(menu_test::kWinLeft, menu_test::kWinTop, menu_test::kWinRight, menu_test::kWinBottom);
  Parse(list, menu_test::NumberedList(30));
  list.Selected = static_cast<int16_t>(selected);
  DiscardMenuKeyPresses();
}

// Scan codes arriving a millisecond apart, all read by the keyboard handler on return.
void ArriveAndWait(machine::Machine& m, const std::vector<uint8_t>& codes) {
  int64_t at_ns = m.NowNs();
  for (const uint8_t code : codes) m.QueueScanCode(at_ns += 1'000'000, code);
  platform::Delay(static_cast<uint32_t>(codes.size()) + 2);
}

TEST_F(MenuTest, KeysMoveAndScrollAThirtyEntryList) {
  Parse(list_, menu_test::NumberedList(30));
  // The window shows 23 rows, so a page is 23 entries and the last scroll position is 29 - 22 = 7.
  // Range and scrolling are settled once, after all held keys have acted. PgUp with PgDn from 12
  // gives 12 - 23 + 23 = 12; limiting to 0 in between would end at 23. Home with PgDn reaches 23,
  // which is visible from 7, so FirstVisible stays 7 and does not pass through 0.
  RunKeyCases(list_, {
                         {"PgDn from the first entry", 0, 0, {kScanPgDn}, 23, 1},
                         {"End", 0, 0, {kScanEnd}, 29, 7},
                         {"Right is End", 0, 0, {kScanRight}, 29, 7},
                         {"Home from the last entry", 29, 7, {kScanHome}, 0, 0},
                         {"Left is Home", 29, 7, {kScanLeft}, 0, 0},
                         {"Down within the window", 5, 0, {kScanDown}, 6, 0},
                         {"Down past the bottom row scrolls by one", 22, 0, {kScanDown}, 23, 1},
                         {"Up past the top row scrolls by one", 7, 7, {kScanUp}, 6, 6},
                         {"Up on the first entry", 0, 0, {kScanUp}, 0, 0},
                         {"Down on the last entry", 29, 7, {kScanDown}, 29, 7},
                         {"Up and Down together", 10, 3, {kScanUp, kScanDown}, 10, 3},
                         {"PgUp from entry 23", 23, 1, {kScanPgUp}, 0, 0},
                         {"PgUp from the last entry", 29, 7, {kScanPgUp}, 6, 6},
                         {"PgDn near the end stops at the last entry", 20, 0, {kScanPgDn}, 29, 7},
                         {"PgUp and PgDn together", 12, 0, {kScanPgUp, kScanPgDn}, 12, 0},
                         // Keys held together act in the table's order.
                         {"End acts after Up", 10, 0, {kScanUp, kScanEnd}, 29, 7},
                         {"PgDn acts after Home", 29, 7, {kScanHome, kScanPgDn}, 23, 7},
                         {"PgUp acts after End", 10, 0, {kScanEnd, kScanPgUp}, 6, 0},
                         {"nothing held", 12, 4, {}, 12, 4},
                     });
}

// Keys as the keyboard handler records them, a call of HandleKeys after each step's bytes:
// every tap moves the bar once, whatever keys are still held around it, and a key held goes
// on moving it (at every call) only while no other key has been pressed after it.
TEST_F(MenuTest, EveryTapMovesTheBarWhateverIsStillHeld) {
  constexpr uint8_t kUpBreak = kScanUp | 0x80, kDownBreak = kScanDown | 0x80;
  struct Step {
    std::vector<uint8_t> codes;  // arriving before the call
    int expect_selected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // from entry 5
  };
  const Case cases[] = {
      {"Up tapped while Down, already acted on, is still held",
       {{{kScanDown}, 6}, {{kScanUp}, 5}, {{kDownBreak, kUpBreak}, 5}}},
      {"Up pressed and released while Down is still held",
       {{{kScanDown}, 6}, {{kScanUp, kUpBreak}, 5}, {{}, 5}, {{kDownBreak}, 5}}},
      {"Down released while Up, pressed after it, is held: Up goes on",
       {{{kScanDown}, 6}, {{kScanUp}, 5}, {{kDownBreak}, 4}, {{kUpBreak}, 4}}},
      {"a key held alone goes on moving the bar", {{{kScanDown}, 6}, {{}, 7}, {{kDownBreak}, 7}}},
      {"Down and Up both tapped between two calls: down and back",
       {{{kScanDown, kDownBreak, kScanUp, kUpBreak}, 5}, {{kScanDown, kDownBreak}, 6}}},
      {"a key pressed again after another repeats again",
       {{{kScanDown}, 6},
        {{kScanUp, kUpBreak}, 5},
        {{kDownBreak, kScanDown}, 6},
        {{}, 7},
        {{kDownBreak}, 7}}},
  };
  InstallKeyboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartNumberedList(list_, 5);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      ArriveAndWait(m_, c.steps[i].codes);
      list_.HandleKeys();
      EXPECT_EQ(list_.Selected, c.steps[i].expect_selected);
    }
    for (auto& entry : KeyDown) entry = 0;
  }
  RestoreKeyboard();
}

// Several presses of one key made while the program waits after a step (a quick swipe
// across two rows sends Down, release, Down) move the bar once each, one press a call.
TEST_F(MenuTest, EveryPressWithinOneWaitMovesTheBarOnce) {
  constexpr uint8_t kUpBreak = kScanUp | 0x80, kDownBreak = kScanDown | 0x80;
  struct Case {
    const char* name;
    int selected;                      // before the first call
    std::vector<uint8_t> codes;        // all arriving before the first call
    std::vector<int> expect_selected;  // after each call, no further keys arriving
  };
  const Case cases[] = {
      {"Down tapped twice", 5, {kScanDown, kDownBreak, kScanDown, kDownBreak}, {6, 7, 7}},
      {"Down tapped, then pressed and held", 5, {kScanDown, kDownBreak, kScanDown}, {6, 7, 8}},
      {"typematic repeats are one press", 5, {kScanDown, kScanDown, kScanDown, kDownBreak}, {6, 6}},
      {"Down three times and Up once",
       5,
       {kScanDown, kDownBreak, kScanDown, kDownBreak, kScanDown, kDownBreak, kScanUp, kUpBreak},
       {5, 6, 7, 7}},
      {"PgDn twice stops at the last entry",
       0,
       {kScanPgDn, kScanPgDn | 0x80, kScanPgDn, kScanPgDn | 0x80},
       {23, 29, 29}},
  };
  InstallKeyboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartNumberedList(list_, c.selected);
    ArriveAndWait(m_, c.codes);
    for (size_t i = 0; i < c.expect_selected.size(); ++i) {
      SCOPED_TRACE(i);
      list_.HandleKeys();
      EXPECT_EQ(list_.Selected, c.expect_selected[i]);
    }
    for (auto& entry : KeyDown) entry = 0;
  }
  RestoreKeyboard();
}

TEST_F(MenuTest, WithASingleEntryEveryKeySelectsIt) {
  Parse(list_, "Only\"ONLY.ANS");
  std::vector<KeyCase> cases;
  const uint8_t keys[] = {kScanUp,  kScanDown,  kScanHome, kScanLeft,
                          kScanEnd, kScanRight, kScanPgUp, kScanPgDn};
  for (const uint8_t key : keys) cases.push_back({"one key", 0, 0, {key}, 0, 0});
  // Steps, jumps and pages all act in one call here, and the result must still be the only valid
  // index.
  cases.push_back({"all keys", 0, 0, std::vector<uint8_t>(std::begin(keys), std::end(keys)), 0, 0});
  RunKeyCases(list_, cases);
  EXPECT_EQ(list_.SelectedTarget.View(), "ONLY.ANS");
}

TEST_F(MenuTest, SelectedTargetFollowsTheSelectionOnEveryCall) {
  Parse(list_, menu_test::NumberedList(30));
  KeyDown[kScanDown] = 1;
  // The key is never released, so each call moves one entry. Calls 1 to 29 walk down to the last
  // entry, and the remaining ten must stay on "E29.ANS".
  for (int i = 1; i < 40; ++i) {
    list_.HandleKeys();
    EXPECT_EQ(list_.SelectedTarget.View(), "E" + std::to_string(std::min(i, 29)) + ".ANS");
  }
  KeyDown[kScanDown] = 0;
  list_.SelectedTarget = "stale";  // even without a key the target is copied again
  list_.HandleKeys();
  EXPECT_EQ(list_.SelectedTarget.View(), "E29.ANS");
}

TEST_F(MenuTest, AnEmptyListKeepsItsTarget) {
  // Before the first list and after one of size 0.
  for (const bool parsed_before : {false, true}) {
    SCOPED_TRACE(parsed_before);
    if (parsed_before) {
      Parse(list_, "A\"A.ANS");
      // The empty parse removes the entry but leaves "A.ANS" as the target, so this pass checks a
      // target that is not blank.
      Parse(list_, "");
    }
    // A separate copy, so the expected text cannot change along with the field.
    const std::string target(list_.SelectedTarget.View());
    // One key each for a step, a jump and a page. With no entries the last index would be -1, and
    // PgUp would go further below zero.
    for (const uint8_t key : {kScanDown, kScanEnd, kScanPgUp}) {
      for (auto& entry : KeyDown) entry = 0;
      KeyDown[key] = 1;
      list_.Changed = false;
      list_.HandleKeys();
      // Selected must settle at 0 even from the -1 of a list that was never loaded, and no entry
      // may be read for the target.
      EXPECT_EQ(list_.Selected, 0);
      EXPECT_EQ(list_.FirstVisible, 0);
      EXPECT_TRUE(list_.Changed);
      EXPECT_EQ(list_.SelectedTarget.View(), target);
    }
  }
}

}  // namespace
