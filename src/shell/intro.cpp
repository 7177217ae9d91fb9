/*
 * Takes the program from the music prompt to the first menu screen. The prompt comes first, so Esc
 * ends the process before the shared Screen, Archive and Menu are created; those must exist before
 * the pictures and the menu list are loaded. Pictures are swapped while the palette is all black
 * or all white, and the keyboard is installed last.
 */
#include <new>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "base/video_bios.h"
#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "music/music.h"
#include "pc/platform.h"
#include "pictures/picture_loaders.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"
#include "shell/phases.h"

namespace {

constexpr uint8_t kBrightWhite = 15;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kEsc = 27;
constexpr uint32_t kTitleHoldMs = 1300;

void WriteConsoleLine(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::ConsoleWriteLine();
}

void WaitForKey() {
  while (!platform::ConsoleKeyPressed()) platform::Halt();
}

void DiscardWaitingKeys() {
  while (platform::ConsoleKeyPressed()) platform::ConsoleReadKey();
}

uint8_t UpperCase(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; }

// The music prompt, repeated until T, Y or N; Esc ends the program.
void AskForMusic() {
  for (;;) {
    DiscardWaitingKeys();
    platform::ConsoleWrite("Uwaga: Czy chcesz slyszec Adlib-muze? [T,Y|N]: ");
    platform::ConsoleFlush();
    WaitForKey();
    const uint8_t answer = UpperCase(platform::ConsoleReadKey());
    platform::ConsoleWrite(std::string_view(reinterpret_cast<const char*>(&answer), 1));
    platform::ConsoleWriteLine();
    // Drops keys queued behind the answer, so the wait after a wrong answer needs a fresh press.
    DiscardWaitingKeys();
    if (answer == 'T' || answer == 'Y') {
      MusicEnabled = true;
      return;
    }
    if (answer == 'N') {
      MusicEnabled = false;
      return;
    }
    if (answer == kEsc) {
      WriteConsoleLine("ESC pressed...");
      platform::ExitProcess(0);
    }
    WriteConsoleLine("Zla odpowiedz... do wyboru: T lub Y na Tak lub N na Nie.");
    WriteConsoleLine("Sprobuj jeszcze raz! :P");
    // The key stays unread here; the discard at the top of the loop removes it, so it cannot count
    // as an answer.
    WaitForKey();
  }
}

void FadeStep(int16_t offset) {
  WaitRetrace();
  SetPaletteBrightness(offset);
}

}  // namespace

void Intro() {
  MusicPlaying = false;
  platform::ConsoleSetForeground(kBrightWhite);
  WriteConsoleLine("Veltrix by ZOK");
  platform::ConsoleSetForeground(kLightGrey);
  platform::ConsoleWriteLine();
  AskForMusic();

  Screen = NewScreenBuffer(80, 175);
  Archive = NewDataArchive("ansi.dat");
  Menu = new (platform::GetMem(sizeof(MenuList))) MenuList;
  Menu->Init(7, 1, 24, 23);

  CallVideo(0x0003, 0, 0);       // text mode 3, screen cleared
  // Must follow the mode set, which turns blinking back on.
  CallVideo(0x1003, 0x0000, 0);  // attribute bit 7: bright background, not blink
  CallVideo(0x0100, 0, 0x2000);  // cursor hidden

  StartMusic("ZOVUZO.AMD");

  // Black before the picture is presented, so it emerges only through the 64 steps below: at
  // offset -21 a level of 42 shows as 21.
  FadeStep(-63);
  LoadAnsiPicture("VELTRIX.ANS", 0, 2);
  Screen->Present(0, 0, 79, 24);
  for (int16_t offset = -63; offset <= 0; ++offset) FadeStep(offset);
  platform::Delay(kTitleHoldMs);
  // Every level clamps to 63, and the white screen hides the change to the panel.
  FadeStep(63);

  LoadAnsiPicture("KVO!PANEL.ANS", 0, 0);
  Screen->GotoXY(7, 2);
  LoadMenuList("MAIN.AL");
  Menu->Draw(*Screen);
  Screen->Present(0, 0, 79, 24);
  for (int16_t offset = 63; offset >= 0; --offset) FadeStep(offset);

  InstallKeyboard();
}
