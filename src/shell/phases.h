// The three phases of the main sequence, and the pieces of them worth testing alone.
#pragma once

#include <cstdint>
#include <string_view>

// Asks for music, creates Screen, Archive and Menu, shows the title and fades in the menu
// page, and takes over the keyboard. Ends the process (exit code 0) on Esc at the prompt.
void Intro();

// The menu and the picture viewer, until Esc in the menu.
void Browse();

// Zooms and fades the menu page out, stops the music, gives screen, keyboard and timer
// back, releases Screen and Archive and writes the credits line.
void Outro();

// ---- Browser ----------------------------------------------------------------------------
enum class BrowserMode { MenuMode, ViewerMode };

// The extension of a target name: from the first "." after the directory part (up to the
// last "\" or ":") to the end, cut to 4 characters; empty without a dot.
std::string_view TargetExtension(std::string_view target);

// Slides ScreenTop one row per step to `target`, presenting after each step.
void ScrollViewTo(int16_t target);

// The row below the picture being viewed: EndRow of the ScreenBuffer (MaxRow, or the row
// below a last line without a line end), or the row after the last of the picture of
// cells in PicturePage.
int32_t PictureEndRow();

// The viewer's lowest ScreenTop: PictureEndRow one row below the screen, but for the
// ScreenBuffer never past the page's last row.
int32_t ScrollFloor();

// ---- Outro --------------------------------------------------------------------------------
inline constexpr int kOutroSteps = 64;

// Step n = 0, -1, ..., -63: the magnification 64 / (n + 64) and the brightness offset
// -63 * sin(pi + (n / 63) * (pi / 2)), rounded.
float OutroZoomFactor(int n);
int16_t OutroBrightness(int n);
