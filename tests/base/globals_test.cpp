#include "base/globals.h"

#include <gtest/gtest.h>

#include "music/music.h"

namespace {

void SomeHandler() {}

// A run that ends with a run-time error leaves every global as it was; the reset must
// reach all of them, the music library's player included.
TEST(ResetProgramGlobals, PutsEveryGlobalBack) {
  static uint8_t bytes[4];
  Screen = reinterpret_cast<ScreenBuffer*>(bytes);
  Archive = reinterpret_cast<DataArchive*>(bytes);
  Menu = reinterpret_cast<MenuList*>(bytes);
  MusicEnabled = true;
  MusicPlaying = true;
  MusicModule = bytes;
  MusicModuleSize = 4;
  MusicWorkArea = reinterpret_cast<music::PlayerWorkArea*>(bytes);
  MusicPlayer.DepthBits = 0xC0;
  MusicPlayer.SavedTimerVector = SomeHandler;
  for (volatile uint8_t& entry : KeyDown) entry = 1;
  LastScanCode = 0x81;
  OldKeyboardVector = SomeHandler;

  ResetProgramGlobals();

  EXPECT_EQ(Screen, nullptr);
  EXPECT_EQ(Archive, nullptr);
  EXPECT_EQ(Menu, nullptr);
  EXPECT_FALSE(MusicEnabled);
  EXPECT_FALSE(MusicPlaying);
  EXPECT_EQ(MusicModule, nullptr);
  EXPECT_EQ(MusicModuleSize, 0);
  EXPECT_EQ(MusicWorkArea, nullptr);
  EXPECT_EQ(MusicPlayer.DepthBits, 0);
  EXPECT_EQ(MusicPlayer.SavedTimerVector, nullptr);
  for (int i = 0; i < kKeyCount; ++i) EXPECT_EQ(KeyDown[i], 0) << "scan code " << i;
  EXPECT_EQ(LastScanCode, 0);
  EXPECT_EQ(OldKeyboardVector, nullptr);
}

}  // namespace
