/*
 * Zooms and darkens the last screen one step per retrace, flashes white, then shuts down and
 * prints the credits.
 */
#include <cmath>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "base/video_bios.h"
#include "keyboard/keyboard.h"
#include "music/music.h"
#include "pc/platform.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"
#include "shell/phases.h"

// Gives 1.0 at n = 0 and 2.0 at -32; n must stay above -64, where the divisor reaches zero.
float OutroZoomFactor(int n) { return static_cast<float>(64.0 / (n + 64)); }

// Equals 63 * sin(n / 63 * 90 degrees): 0 at n = 0, -55 at -42, -63 at -63, so it darkens quickly,
// then levels off.
int16_t OutroBrightness(int n) {
  constexpr long double kPi = 3.14159265358979323846264338327950288L;
  const long double offset = -63.0L * std::sin(kPi + (n / 63.0L) * (kPi / 2.0L));
  return static_cast<int16_t>(std::lround(offset));
}

void Outro() {
  for (int n = 0; n > -kOutroSteps; --n) {
    WaitRetrace();
    Screen->ZoomPresent(OutroZoomFactor(n));
    SetPaletteBrightness(OutroBrightness(n));
  }
  SetPaletteBrightness(63);  // the flash: white for the rest of this frame
  WaitRetrace();
  SetPaletteBrightness(-63);

  StopMusic();
  // The mode set also reloads the default colours, so the credits show after the black palette.
  CallVideo(0x0003, 0);  // text mode 3, screen cleared
  RestoreKeyboard();
  DisposeScreenBuffer(Screen);
  DisposeDataArchive(Archive);
  platform::ConsoleWrite("Arts: Tolvin & Oska  Msx: Brannek  Code: Dovmire");
  platform::ConsoleWriteLine();
}
