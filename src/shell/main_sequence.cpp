/*
 * Runs the three phases in a fixed order, since Intro creates the screen and archive that Outro
 * disposes of, after a warning under Windows that waits for Enter.
 */
#include "shell/main_sequence.h"

#include "pc/platform.h"
#include "shell/phases.h"

namespace {

constexpr uint8_t kRed = 4;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kBrightWhite = 15;

void ShowWindowsWarning() {
  platform::ConsoleWriteLine();
  platform::ConsoleSetForeground(kBrightWhite);
  for (const char* line : {
           "Uwaga! Program zostal uruchomiony pod Windowsem - wszystko bedzie",
           "prawdopodobnie dzialac ok, ale mozliwe, ze zostal on uruchomiony w oknie.",
           "Jezeli tak sie stalo to nacisnij w tej chwili LEWY ALT+ENTER.",
           "Nacisnij ENTER by kontynuowac...",
       }) {
    platform::ConsoleWrite(line);
    platform::ConsoleWriteLine();
  }
  platform::ConsoleReadLine();
  platform::ConsoleWriteLine();
}

}  // namespace

bool RunningUnderWindows() {
  platform::Registers regs;
  regs.ax = 0x160A;
  platform::CallInterrupt(0x2F, regs);
  // If nothing answers the call, AX still holds 0x160A, so the first test fails and BH is not
  // consulted.
  return regs.ax == 0 && regs.Bh() >= 4;
}

void MainSequence() {
  platform::ConsoleSetBackground(kRed);
  if (RunningUnderWindows()) ShowWindowsWarning();
  // Black again before Intro, which sets only foreground colours.
  platform::ConsoleSetBackground(kBlack);
  Intro();
  Browse();
  Outro();
}
