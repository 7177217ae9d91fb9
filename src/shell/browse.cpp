#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/globals.h"
#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "music/music.h"
#include "pc/platform.h"
#include "pictures/picture_loaders.h"
#include "screen/extended_page.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"
#include "shell/phases.h"
#include "shell/sauce_view.h"

namespace {

constexpr int32_t kPictureTop = 25;    // pictures are rendered from this page row
constexpr int16_t kPictureView = -25;  // ScreenTop that shows a picture's first rows
constexpr uint32_t kMenuRedrawDelayMs = 100;
constexpr uint32_t kViewerPassDelayMs = 8;
constexpr uint32_t kSlideStepDelayMs = 3;
// A viewer key moves the view once when it is pressed and, once it has been held this long
// (a keyboard's typematic delay), on every pass while it stays down.
constexpr uint32_t kViewerRepeatDelayMs = 300;
// Each pass waits kViewerPassDelayMs at least, so a key seen down in this many passes after
// the one that took its press has been held kViewerRepeatDelayMs or more.
constexpr int kViewerRepeatPasses = kViewerRepeatDelayMs / kViewerPassDelayMs;

// The keys that move the view by a step, and how far a step moves it.
struct ViewerStep {
  uint8_t scan_code;
  int32_t rows;     // added to ScreenTop
  int32_t columns;  // added to the picture's left column
  int32_t screens;  // screens of ScreenRows rows added to ScreenTop
};
constexpr ViewerStep kViewerSteps[] = {
    {kScanUp, 1, 0, 0},    {kScanDown, -1, 0, 0}, {kScanPgUp, 0, 0, 1},
    {kScanPgDn, 0, 0, -1}, {kScanLeft, 0, -1, 0}, {kScanRight, 0, 1, 0},
};
constexpr int kViewerStepCount = sizeof(kViewerSteps) / sizeof(kViewerSteps[0]);

// How long each step key has been seen down, in viewer passes (0: up).
struct ViewerKeys {
  int held_passes[kViewerStepCount] = {};

  // Forgets the presses and holds from before: a picture that is shown starts still.
  void Clear() {
    for (int i = 0; i < kViewerStepCount; ++i) {
      DiscardKeyPresses(kViewerSteps[i].scan_code);
      held_passes[i] = 0;
    }
  }

  // Whether step key i moves the view in this pass: a press since the last pass, or a key
  // held past the repeat delay.
  bool Moves(int i) {
    const uint8_t scan_code = kViewerSteps[i].scan_code;
    const bool pressed = TakeKeyPress(scan_code);
    const bool down = KeyDown[scan_code] != 0;
    held_passes[i] = !down ? 0 : pressed ? 1 : held_passes[i] + 1;
    return pressed || held_passes[i] > kViewerRepeatPasses;
  }
};

// The viewer's keys beyond the arrows, pages, Home, End, Enter and Esc: the modem key
// steps the rate pictures arrive at, the scroll key starts and stops the automatic scroll.
constexpr uint8_t kScanModem = 0x30;   // B
constexpr uint8_t kScanScroll = 0x1E;  // A
// The SAUCE key shows the picture's SAUCE record over it, and hides it.
constexpr uint8_t kScanSauce = 0x1F;  // S
// The modem key's rates, in bits a second; 0 draws a picture at once.
constexpr uint32_t kModemRates[] = {0, 2400, 9600, 14400, 28800, 57600, 115200};
// The scroll key's rate when AutoscrollRate gives none.
constexpr uint16_t kDefaultAutoscrollRate = 10;
constexpr uint32_t kBitsPerByte = 10;  // a start bit, eight data bits, a stop bit

// The VGA's frame: 800 dots by 449 lines at 25.175 MHz (70.086 Hz). Moving pictures are
// paced by counting vertical retraces, so their time is the frame clock's.
constexpr uint64_t kDotsPerFrame = 800 * 449;
constexpr uint64_t kDotClockHz = 25175000;

// Bytes that a line of `rate` bits a second brings in `frames` frames.
int32_t BytesArrived(uint32_t frames, uint32_t rate) {
  const uint64_t bytes = uint64_t{frames} * kDotsPerFrame * rate / (kDotClockHz * kBitsPerByte);
  return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

// The screen's 400 lines: 25 rows of 16-line cells, or 50 of 8.
constexpr int32_t kScreenLines = 400;
int32_t CellLines() { return kScreenLines / ScreenRows; }

// Scan lines scrolled at `rate` rows of `cell_lines` lines a second in `frames` frames.
int64_t LinesScrolled(uint32_t frames, uint16_t rate, int32_t cell_lines) {
  return static_cast<int64_t>(uint64_t{frames} * kDotsPerFrame * rate *
                              static_cast<uint64_t>(cell_lines) / kDotClockHz);
}

// A word the viewer shows over the top right of the picture for a moment: the rate the
// modem or the scroll key chose.
struct ViewerNotice {
  char text[24] = {};
  int passes = 0;  // the viewer passes it still stays (a frame or 8 ms and more each)
};
constexpr int kNoticePasses = 80;
constexpr uint8_t kNoticeAttribute = 0x1F;  // bright white on blue

// `number` in decimal, then `unit` (" bit/s"), or `none` when number is 0.
void SetNotice(ViewerNotice& notice, const char* before, uint32_t number, const char* unit,
               const char* none) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  size_t at = 0;
  const auto put = [&](const char* text) {
    while (*text != 0 && at + 1 < sizeof notice.text) notice.text[at++] = *text++;
  };
  put(" ");
  put(before);
  if (digits[0] == '0' && count == 1) {
    put(none);
  } else {
    while (count > 0 && at + 1 < sizeof notice.text) notice.text[at++] = digits[--count];
    put(unit);
  }
  put(" ");
  notice.text[at] = 0;
  notice.passes = kNoticePasses;
}

// The notice over what was just presented, while it lasts.
void ShowNotice(ViewerNotice& notice) {
  if (notice.passes == 0) return;
  --notice.passes;
  size_t length = 0;
  while (notice.text[length] != 0) ++length;
  uint8_t* cell = platform::TextVideoMemory() + 2 * (platform::kTextColumns - length);
  for (size_t i = 0; i < length; ++i, cell += 2) {
    cell[0] = static_cast<uint8_t>(notice.text[i]);
    cell[1] = kNoticeAttribute;
  }
}

// What moves in the viewer by itself: an .ANS picture arriving, the automatic scroll.
// Both are counted in frames from where they (or their rate) started.
struct ViewerMotion {
  AnsiArrival arrival;
  int32_t arrived_before = 0;  // bytes drawn when the rate last changed
  uint32_t arrival_frames = 0;
  bool scrolling = false;
  int32_t scroll_from = 0;  // ScreenTop where the scroll started
  uint32_t scroll_frames = 0;
  // The rates in force: ModemRate and AutoscrollRate as they were when the arrival or the
  // scroll last started at one; a change (the keys, the web page's choosers) starts again
  // from where the picture is.
  uint32_t arrival_rate = 0;
  uint16_t scroll_rate = 0;
  ViewerKeys keys;
  ViewerNotice notice;
  PString viewed;           // the entry of the picture being viewed
  bool fifty_rows = false;  // it is seen in 50 rows (its SAUCE record names "IBM VGA50")
  SauceView sauce;
};

// Every page row that can be on the screen: below the menu rows a picture of cells comes
// from its page in extended memory.
void PresentView() {
  if (PicturePage == nullptr) {
    Screen->Present(0, 0, 79, Screen->Rows - 1);
  } else {
    Screen->Present(0, 0, 79, kPictureTop - 1);
    PicturePage->Present(Screen->ScreenTop, ScreenRows);
  }
}

// The screen of 25 rows again, after a picture shown in 50.
void LeaveFiftyRows() {
  if (ScreenRows == platform::kTextRows) return;
  SetScreenRows(platform::kTextRows);
  PresentView();
}

// A picture in the VGA's 8-line font is seen in 50 rows once the view stands at it.
void EnterPictureRows(const ViewerMotion& motion) {
  if (!motion.fifty_rows) return;
  SetScreenRows(2 * platform::kTextRows);
  PresentView();
}

// A long picture is not slid through: the view goes to its first rows at once, in 25 rows.
void JumpToPictureTop() {
  LeaveFiftyRows();
  if (PicturePage != nullptr && Screen->ScreenTop < kPictureView) {
    Screen->ScreenTop = kPictureView;
    PresentView();
  }
}

// The menu's own colours and glyphs again, after a picture of cells brought its own.
void LeavePicturePage() {
  if (PicturePage == nullptr) return;
  const bool own_palette = PicturePage->HasPalette;
  if (PicturePage->EightDots) SetLetterDots(9);
  ReleasePicturePage();
  if (own_palette) {
    WaitRetrace();
    SetPaletteBrightness(0);
  }
}

// A picture page's own colours and letter width while it is shown.
void ShowPictureColours() {
  if (PicturePage == nullptr) return;
  if (PicturePage->HasPalette) {
    WaitRetrace();
    SetPalette(PicturePage->Palette);
  }
  if (PicturePage->EightDots) SetLetterDots(8);
}

void OpenCellPicture(const PString& target, CellPictureKind kind) {
  JumpToPictureTop();
  LeavePicturePage();
  LoadCellPicture(target, kind, kPictureTop);
  ShowPictureColours();
}

bool Arriving(const ViewerMotion& motion) { return motion.arrival.Entry != nullptr; }

// Where the view stands while a picture arrives: its first screen, then, once it runs on
// below, the row above its end (as End puts it) on the screen's last.
int32_t ArrivalScreenTop() {
  return std::min<int32_t>(kPictureView, ScreenRows - Screen->EndRow());
}

// The row below the screen into the video memory after its rows, where a preset row scan
// shows its first lines.
void PresentRowBelow() {
  if (PicturePage != nullptr) {
    PicturePage->Present(Screen->ScreenTop, ScreenRows + 1);
    return;
  }
  constexpr size_t kRowBytes = 2 * platform::kTextColumns;
  uint8_t* below = platform::TextVideoMemory() + ScreenRows * kRowBytes;
  const int32_t row = ScreenRows - Screen->ScreenTop;
  if (row >= 0 && row < Screen->Rows) {
    std::memcpy(below, Screen->Page + row * kRowBytes, kRowBytes);
  } else {
    std::memset(below, 0, kRowBytes);
  }
}

void StopScroll(ViewerMotion& motion) {
  if (!motion.scrolling) return;
  motion.scrolling = false;
  SetPresetRowScan(0);
}

void StartScroll(ViewerMotion& motion) {
  motion.scrolling = true;
  motion.scroll_from = Screen->ScreenTop;
  motion.scroll_frames = 0;
}

// A picture has been opened and slid in: it scrolls by itself when AutoscrollRate says so.
void PictureShown(ViewerMotion& motion) {
  motion.keys.Clear();
  DiscardKeyPresses(kScanSauce);
  DiscardKeyPresses(kScanModem);
  DiscardKeyPresses(kScanScroll);
  StopScroll(motion);
  if (AutoscrollRate != 0 && !Arriving(motion)) StartScroll(motion);
}

void StopArrival(ViewerMotion& motion) {
  motion.arrival.Close();
  if (Screen->ScreenTop < kPictureView) {
    Screen->ScreenTop = kPictureView;
    PresentView();
  }
}

// The rest of the arriving picture at once.
void FinishArrival(ViewerMotion& motion) {
  motion.arrival.DrawTo(motion.arrival.Size);
  Screen->ScreenTop = ArrivalScreenTop();
  PresentView();
  PictureShown(motion);
}

// The .ANS picture `target` arriving at ModemRate from its first screen on (every row
// below the menu page blank at first: a long picture's view goes down them).
void OpenArriving(const PString& target, ViewerMotion& motion) {
  motion.arrival.Close();
  Screen->FillRect(0, kPictureTop, 79, Screen->Rows - 1, 0, 0);
  const bool opened = motion.arrival.Open(target, 0, kPictureTop);
  Screen->ScreenTop = kPictureView;
  PresentView();
  if (!opened) return;
  motion.arrived_before = 0;
  motion.arrival_frames = 0;
  motion.arrival_rate = ModemRate;
  // Frames count from a retrace: the picture's first bytes show in the frame after it.
  WaitRetrace();
}

void OpenScenePicture(const PString& target, SceneKind kind) {
  JumpToPictureTop();
  LeavePicturePage();
  LoadScenePicture(target, kind, kPictureTop, BasePalette.data());
  ShowPictureColours();
}

void OpenSelected(BrowserMode& mode, ViewerMotion& motion) {
  const PString target = Menu->SelectedTarget;
  motion.viewed = target;
  std::string_view extension = TargetExtension(target.View());
  if ((extension == ".ANS" || extension == ".ASC" || extension == ".PCB" || extension == ".AVT" ||
       extension == ".TND" || extension == ".BIN" || extension == ".ADF" || extension == ".IDF") &&
      HoldsXBin(target)) {
    extension = ".XB";
  }
  SceneKind scene_kind = SceneKind::kArtworx;
  if (SceneKindOfExtension(extension.data(), static_cast<int32_t>(extension.size()), &scene_kind)) {
    motion.arrival.Close();
    OpenScenePicture(target, scene_kind);
    mode = BrowserMode::ViewerMode;
    ScrollViewTo(kPictureView);
    motion.fifty_rows = PicturePage != nullptr && PicturePage->FiftyRows;
    EnterPictureRows(motion);
    PictureShown(motion);
  } else if (extension == ".AL") {
    LoadMenuList(target);
  } else if (extension == ".ANS" || extension == ".ASC" || extension == ".XB" ||
             extension == ".BIN") {
    if (extension == ".ANS" || extension == ".ASC") {
      // The picture of cells that was being viewed gives way to the ScreenBuffer's.
      JumpToPictureTop();
      LeavePicturePage();
    }
    motion.arrival.Close();
    if (extension == ".ANS" && ModemRate != 0) {
      Screen->FillRect(0, kPictureTop, 79, Screen->Rows - 1, 0, 0);
      mode = BrowserMode::ViewerMode;
      ScrollViewTo(kPictureView);
      motion.fifty_rows = false;  // an arriving picture is seen in 25 rows
      OpenArriving(target, motion);
      PictureShown(motion);
      return;
    }
    bool ansi_fifty_rows = false;
    if (extension == ".ANS") {
      ansi_fifty_rows = LoadAnsiPicture(target, 0, kPictureTop);
    } else if (extension == ".ASC") {
      LoadTextPicture(target, 0, kPictureTop);
    } else {
      OpenCellPicture(target, extension == ".XB" ? CellPictureKind::kXBin : CellPictureKind::kBin);
    }
    mode = BrowserMode::ViewerMode;
    ScrollViewTo(kPictureView);
    motion.fifty_rows = PicturePage != nullptr ? PicturePage->FiftyRows : ansi_fifty_rows;
    EnterPictureRows(motion);
    PictureShown(motion);
  } else if (extension == ".AMD") {
    StopMusic();
    StartMusic(target);
  }
}

bool MovementKeyDown() {
  for (const uint8_t key :
       {kScanUp, kScanDown, kScanPgUp, kScanPgDn, kScanHome, kScanEnd, kScanLeft, kScanRight}) {
    if (KeyDown[key] || KeyPressed[key]) return true;
  }
  return false;
}

// One frame of an arriving picture: the bytes due by the next retrace drawn and
// presented, so that each frame shows exactly what has arrived by its start.
void ArrivalPass(ViewerMotion& motion) {
  ++motion.arrival_frames;
  motion.arrival.DrawTo(motion.arrived_before +
                        BytesArrived(motion.arrival_frames, motion.arrival_rate));
  Screen->ScreenTop = ArrivalScreenTop();
  PresentView();
  if (!Arriving(motion)) {
    PictureShown(motion);
    return;
  }
  ShowNotice(motion.notice);
  WaitRetrace();
}

// One frame of the automatic scroll, a scan line at a time through the preset row scan
// (front-ends that draw pixels show it; a terminal shows the rows), which stops at the
// picture's end and stays there.
void ScrollPass(ViewerMotion& motion) {
  ++motion.scroll_frames;
  const uint16_t rate = motion.scroll_rate != 0 ? motion.scroll_rate : kDefaultAutoscrollRate;
  const int32_t cell_lines = CellLines();
  const int64_t lines = LinesScrolled(motion.scroll_frames, rate, cell_lines);
  int64_t top = motion.scroll_from - lines / cell_lines;
  int64_t scan = lines % cell_lines;
  if (top <= ScrollFloor()) {
    top = ScrollFloor();
    scan = 0;
  }
  Screen->ScreenTop = static_cast<int32_t>(top);
  PresentView();
  PresentRowBelow();
  SetPresetRowScan(static_cast<uint8_t>(scan));
  ShowNotice(motion.notice);
  WaitRetrace();
}

// The modem key: the next rate; the picture being viewed arrives again at it (one still
// arriving goes on at it, see ViewerPass).
void StepModemRate(ViewerMotion& motion) {
  size_t next = 0;
  while (next < std::size(kModemRates) && kModemRates[next] != ModemRate) ++next;
  ModemRate = kModemRates[(next + 1) % std::size(kModemRates)];
  SetNotice(motion.notice, "", ModemRate, " bit/s", "modem off");
  if (Arriving(motion) || ModemRate == 0 || PicturePage != nullptr) return;
  const PString target = Menu->SelectedTarget;
  if (TargetExtension(target.View()) != ".ANS") return;
  StopScroll(motion);
  // A picture arrives in 25 rows, and stays in them.
  motion.fifty_rows = false;
  LeaveFiftyRows();
  OpenArriving(target, motion);
}

void ScrollViewer(ViewerKeys& keys) {
  // Keys held together add up.
  int32_t rows = 0;
  int32_t columns = 0;
  for (int i = 0; i < kViewerStepCount; ++i) {
    if (keys.Moves(i)) {
      rows += kViewerSteps[i].rows + kViewerSteps[i].screens * ScreenRows;
      columns += kViewerSteps[i].columns;
    }
  }
  int32_t top = Screen->ScreenTop + rows;
  if (KeyDown[kScanHome]) top = kPictureView;
  if (KeyDown[kScanEnd]) top = ScreenRows - PictureEndRow();
  top = std::max(top, ScrollFloor());
  top = std::min(top, static_cast<int32_t>(kPictureView));
  Screen->ScreenTop = top;
  // Left and Right only for a picture wider than the screen.
  if (PicturePage != nullptr && PicturePage->LastLeft() > 0) {
    PicturePage->Left = std::clamp(PicturePage->Left + columns, 0, PicturePage->LastLeft());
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
  if (PicturePage != nullptr) return ScreenRows - PictureEndRow();
  return std::max(ScreenRows - Screen->EndRow(), (ScreenRows - 1) - (Screen->Rows - 1));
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

// A pass of the viewer: the picture arriving or scrolling by itself, unless a key takes
// over.
// The SAUCE record over the picture, in the menu's colours and glyphs; the picture's
// own come back when it is hidden.
void ShowSauce(ViewerMotion& motion) {
  motion.scrolling = false;
  motion.sauce.Read(motion.viewed);
  motion.sauce.Shown = true;
  if (PicturePage != nullptr && PicturePage->HasPalette) {
    WaitRetrace();
    SetPaletteBrightness(0);
  }
  ShowRomGlyphs();
  SetScreenRows(platform::kTextRows);
  PresentView();
  motion.sauce.Draw();
}

void HideSauce(ViewerMotion& motion) {
  motion.sauce.Shown = false;
  if (PicturePage != nullptr && PicturePage->HasPalette) {
    WaitRetrace();
    SetPalette(PicturePage->Palette);
  }
  ShowPictureGlyphs();
  if (motion.fifty_rows) SetScreenRows(2 * platform::kTextRows);
  PresentView();
  motion.keys.Clear();
}

void ViewerPass(ViewerMotion& motion) {
  if (motion.sauce.Shown) {
    // The picture stands still under the record.
    if (TakeKeyPress(kScanSauce)) {
      HideSauce(motion);
    } else {
      platform::Delay(kViewerPassDelayMs);
    }
    return;
  }
  if (TakeKeyPress(kScanSauce) && !Arriving(motion)) {
    StopScroll(motion);  // the record is drawn over whole rows
    ShowSauce(motion);
    return;
  }
  if (TakeKeyPress(kScanModem)) StepModemRate(motion);
  if (Arriving(motion)) {
    // A new rate: the rest arrives at it, counted from now; at 0 it is there at once.
    if (ModemRate != motion.arrival_rate) {
      motion.arrival_rate = ModemRate;
      motion.arrived_before = motion.arrival.Drawn;
      motion.arrival_frames = 0;
    }
    if (ModemRate == 0 || KeyDown[kScanEnd] || TakeKeyPress(kScanEnd)) {
      FinishArrival(motion);
    } else {
      ArrivalPass(motion);
    }
    return;
  }
  if (AutoscrollRate != motion.scroll_rate) {
    motion.scroll_rate = AutoscrollRate;
    if (AutoscrollRate != 0) {
      StartScroll(motion);
    } else {
      StopScroll(motion);
    }
  }
  if (TakeKeyPress(kScanScroll)) {
    if (motion.scrolling) {
      StopScroll(motion);
    } else {
      StartScroll(motion);
    }
    const uint16_t rate = motion.scroll_rate != 0 ? motion.scroll_rate : kDefaultAutoscrollRate;
    SetNotice(motion.notice, "scroll ", motion.scrolling ? rate : 0, " rows/s", "off");
  }
  if (motion.scrolling && MovementKeyDown()) StopScroll(motion);
  if (motion.scrolling) {
    ScrollPass(motion);
  } else {
    ScrollViewer(motion.keys);
    ShowNotice(motion.notice);
  }
}

void Browse() {
  BrowserMode mode = BrowserMode::MenuMode;
  bool done = false;
  ViewerMotion motion;
  motion.scroll_rate = AutoscrollRate;
  WaitWhileKeyDown(kScanEnter);
  DiscardKeyPresses(kScanEnter);  // the press that answered before the menu
  DiscardMenuKeyPresses();
  do {
    if (KeyDown[kScanEsc]) {
      if (mode == BrowserMode::MenuMode) {
        done = true;
      } else if (motion.sauce.Shown) {
        HideSauce(motion);
      } else {
        StopArrival(motion);
        StopScroll(motion);
        JumpToPictureTop();
        ScrollViewTo(0);
        LeavePicturePage();
        mode = BrowserMode::MenuMode;
        DiscardMenuKeyPresses();
      }
      KeyDown[kScanEsc] = 0;
    }
    // Held, or tapped while the program waited (after a step of the bar: a tap shorter than
    // the wait counts too).
    if (KeyDown[kScanEnter] || TakeKeyPress(kScanEnter)) {
      // A second press while the picture arrives shows it whole.
      if (Arriving(motion)) {
        FinishArrival(motion);
      } else {
        StopScroll(motion);
        OpenSelected(mode, motion);
      }
      WaitWhileKeyDown(kScanEnter);
      DiscardKeyPresses(kScanEnter);  // that same press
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
      ViewerPass(motion);
    }
  } while (!done);
}
