#include <algorithm>

#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "music/music.h"
#include "pictures/picture_loaders.h"
#include "platform/platform.h"
#include "screen/screen_buffer.h"
#include "base/globals.h"
#include "shell/phases.h"

namespace {

constexpr int32_t kScreenRows = 25;
constexpr int32_t kPictureTop = 25;        // pictures are rendered from this page row
constexpr int16_t kPictureView = -25;      // ScreenTop that shows a picture's first rows
constexpr uint32_t kMenuRedrawDelayMs = 100;
constexpr uint32_t kViewerPassDelayMs = 8;
constexpr uint32_t kSlideStepDelayMs = 3;

// Every page row that can be on the screen.
void PresentView() { Screen->Present(0, 0, 79, Screen->Rows - 1); }

void OpenSelected(BrowserMode& mode) {
  const PString target = Menu->SelectedTarget;
  const std::string_view extension = TargetExtension(target.View());
  if (extension == ".AL") {
    LoadMenuList(target);
  } else if (extension == ".ANS" || extension == ".ASC") {
    if (extension == ".ANS") {
      LoadAnsiPicture(target, 0, kPictureTop);
    } else {
      LoadTextPicture(target, 0, kPictureTop);
    }
    mode = BrowserMode::ViewerMode;
    ScrollViewTo(kPictureView);
  } else if (extension == ".AMD") {
    StopMusic();
    StartMusic(target);
  }
}

void ScrollViewer() {
  int32_t top = Screen->ScreenTop;
  if (KeyDown[kScanUp]) top += 1;
  if (KeyDown[kScanDown]) top -= 1;
  if (KeyDown[kScanPgUp]) top += 25;
  if (KeyDown[kScanPgDn]) top -= 25;
  if (KeyDown[kScanHome]) top = kPictureView;
  if (KeyDown[kScanEnd]) top = kScreenRows - Screen->MaxRow;
  top = std::max(top, ScrollFloor());
  top = std::min(top, static_cast<int32_t>(kPictureView));
  Screen->ScreenTop = top;
  platform::Delay(kViewerPassDelayMs);
  PresentView();
}

}  // namespace

std::string_view TargetExtension(std::string_view target) {
  const size_t directory_end = target.find_last_of("\\:");
  const std::string_view name =
      directory_end == std::string_view::npos ? target : target.substr(directory_end + 1);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot, 4);
}

int32_t ScrollFloor() {
  return std::max(kScreenRows - Screen->MaxRow, (kScreenRows - 1) - (Screen->Rows - 1));
}

void ScrollViewTo(int16_t target) {
  while (target > Screen->ScreenTop) {
    ++Screen->ScreenTop;
    PresentView();
    platform::Delay(kSlideStepDelayMs);
  }
  while (target < Screen->ScreenTop) {
    --Screen->ScreenTop;
    PresentView();
    platform::Delay(kSlideStepDelayMs);
  }
}

void Browse() {
  BrowserMode mode = BrowserMode::MenuMode;
  bool done = false;
  WaitWhileKeyDown(kScanEnter);
  do {
    if (KeyDown[kScanEsc]) {
      if (mode == BrowserMode::MenuMode) {
        done = true;
      } else {
        ScrollViewTo(0);
        mode = BrowserMode::MenuMode;
      }
      KeyDown[kScanEsc] = 0;
    }
    if (KeyDown[kScanEnter]) {
      OpenSelected(mode);
      WaitWhileKeyDown(kScanEnter);
    }
    if (mode == BrowserMode::MenuMode) {
      Menu->HandleKeys();
      if (Menu->Changed) {
        Menu->Draw(*Screen);
        platform::Delay(kMenuRedrawDelayMs);
      } else if (!done) {
        platform::Halt();  // an idle pass: nothing can change before the next interrupt
      }
    } else {
      ScrollViewer();
    }
  } while (!done);
}
