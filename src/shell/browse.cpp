#include <algorithm>

#include "base/globals.h"
#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "music/music.h"
#include "pictures/picture_loaders.h"
#include "platform/platform.h"
#include "screen/extended_page.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"
#include "shell/phases.h"

namespace {

constexpr int32_t kScreenRows = 25;
constexpr int32_t kPictureTop = 25;    // pictures are rendered from this page row
constexpr int16_t kPictureView = -25;  // ScreenTop that shows a picture's first rows
constexpr uint32_t kMenuRedrawDelayMs = 100;
constexpr uint32_t kViewerPassDelayMs = 8;
constexpr uint32_t kSlideStepDelayMs = 3;

// Every page row that can be on the screen: below the menu rows a picture of cells comes
// from its page in extended memory.
void PresentView() {
  if (PicturePage == nullptr) {
    Screen->Present(0, 0, 79, Screen->Rows - 1);
  } else {
    Screen->Present(0, 0, 79, kPictureTop - 1);
    PicturePage->Present(Screen->ScreenTop);
  }
}

// A long picture is not slid through: the view goes to its first rows at once.
void JumpToPictureTop() {
  if (PicturePage != nullptr && Screen->ScreenTop < kPictureView) {
    Screen->ScreenTop = kPictureView;
    PresentView();
  }
}

// The menu's own colours and glyphs again, after a picture of cells brought its own.
void LeavePicturePage() {
  if (PicturePage == nullptr) return;
  const bool own_palette = PicturePage->HasPalette;
  ReleasePicturePage();
  if (own_palette) {
    WaitRetrace();
    SetPaletteBrightness(0);
  }
}

void OpenCellPicture(const PString& target, CellPictureKind kind) {
  JumpToPictureTop();
  LeavePicturePage();
  LoadCellPicture(target, kind, kPictureTop);
  if (PicturePage != nullptr && PicturePage->HasPalette) {
    WaitRetrace();
    SetPalette(PicturePage->Palette);
  }
}

void OpenSelected(BrowserMode& mode) {
  const PString target = Menu->SelectedTarget;
  const std::string_view extension = TargetExtension(target.View());
  if (extension == ".AL") {
    LoadMenuList(target);
  } else if (extension == ".ANS" || extension == ".ASC" || extension == ".XB" ||
             extension == ".BIN") {
    if (extension == ".ANS" || extension == ".ASC") {
      // The picture of cells that was being viewed gives way to the ScreenBuffer's.
      JumpToPictureTop();
      LeavePicturePage();
    }
    if (extension == ".ANS") {
      LoadAnsiPicture(target, 0, kPictureTop);
    } else if (extension == ".ASC") {
      LoadTextPicture(target, 0, kPictureTop);
    } else {
      OpenCellPicture(target, extension == ".XB" ? CellPictureKind::kXBin : CellPictureKind::kBin);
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
  if (KeyDown[kScanEnd]) top = kScreenRows - PictureEndRow();
  top = std::max(top, ScrollFloor());
  top = std::min(top, static_cast<int32_t>(kPictureView));
  Screen->ScreenTop = top;
  // Left and Right only for a picture wider than the screen.
  if (PicturePage != nullptr && PicturePage->LastLeft() > 0) {
    int32_t left = PicturePage->Left;
    if (KeyDown[kScanLeft]) left -= 1;
    if (KeyDown[kScanRight]) left += 1;
    PicturePage->Left = std::clamp(left, 0, PicturePage->LastLeft());
  }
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

int32_t PictureEndRow() {
  return PicturePage != nullptr ? kPictureTop + PicturePage->Rows : Screen->EndRow();
}

int32_t ScrollFloor() {
  if (PicturePage != nullptr) return kScreenRows - PictureEndRow();
  return std::max(kScreenRows - Screen->EndRow(), (kScreenRows - 1) - (Screen->Rows - 1));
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
        JumpToPictureTop();
        ScrollViewTo(0);
        LeavePicturePage();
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
