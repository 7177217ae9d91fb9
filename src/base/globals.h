// Every global of the program, shared by the phases, the loaders, the music and the
// keyboard handler. Only the main line uses them, except where a comment says otherwise.
#pragma once

#include <cstdint>

#include "pc/platform.h"

struct ScreenBuffer;
struct DataArchive;
struct MenuList;
struct ExtendedPage;
namespace music {
struct PlayerWorkArea;
class ModulePlayer;
}  // namespace music

extern ScreenBuffer* Screen;       // the off-screen page, created by the intro
extern DataArchive* Archive;       // "ansi.dat", opened by the intro
extern MenuList* Menu;             // the menu list, never released
extern ExtendedPage* PicturePage;  // the picture of cells being viewed, or nullptr
// Rows of the text screen: 25, or 50 while a picture in the VGA's 8-line font is viewed
// (SetScreenRows, pictures/picture_loaders.h).
extern int32_t ScreenRows;
extern bool MusicEnabled;  // the answer to the music prompt
extern bool MusicPlaying;  // a module is playing
// How pictures move in the viewer, given before the run by whoever starts the program
// (the command line, the web page): an .ANS picture arrives as over a line of ModemRate
// bits a second (10 bits a byte; 0: drawn at once, the viewer's modem key steps it), and
// pictures scroll by themselves at AutoscrollRate rows a second (0: only when the
// viewer's scroll key starts it).
extern uint32_t ModemRate;
extern uint16_t AutoscrollRate;

// The module being played, its size, and the work area the player keeps its state in.
// They live from StartMusic to StopMusic.
extern uint8_t* MusicModule;
extern uint16_t MusicModuleSize;
extern music::PlayerWorkArea* MusicWorkArea;
// The program's one player (defined by the music library, whose type it has). ChipPresent
// and DepthBits stay from song to song.
extern music::ModulePlayer MusicPlayer;

inline constexpr int kKeyCount = 128;

// One byte per scan code (set 1 make codes 0x00-0x7F), written by KeyboardHandler at any
// interrupt point; volatile so that every test of an entry reads memory. The main line may
// write 0 into the Esc entry.
extern volatile uint8_t KeyDown[kKeyCount];
// One byte per scan code: raised by 1 by KeyboardHandler when a key that was up goes down
// (a typematic repeat does not raise it; it stops at kMaxKeyPresses), lowered by 1 when the
// main line takes a press (TakeKeyPress). So each press is seen once, however short it was.
inline constexpr uint8_t kMaxKeyPresses = 255;
extern volatile uint8_t KeyPressed[kKeyCount];
// The last byte read from port 0x60 (used only by KeyboardHandler).
extern volatile uint8_t LastScanCode;
// The INT 09h handler found by InstallKeyboard; nullptr before the first installation.
extern platform::InterruptHandler OldKeyboardVector;

// Every global back to its state before a run, for a new run in the same process (a run
// that ends with a run-time error leaves them pointing into the machine that is gone).
void ResetProgramGlobals();

// A library whose globals have types of its own (MusicPlayer) resets them through one of
// these, defined beside them; ResetProgramGlobals calls every one linked in.
class GlobalsReset {
 public:
  explicit GlobalsReset(void (*reset)());
};
