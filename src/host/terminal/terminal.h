// The terminal front-end: the emulated PC in real time, its 80 x 25 screen drawn in the
// user's terminal with colour escape sequences, keys read in raw mode and turned into
// scan codes. The pieces that decide bytes (the frame encoder, the key decoder) are pure
// and have their own entry points for tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/run/runtime.h"
#include "host/terminal/colours.h"
#include "pc/machine/frame.h"
#include "pc/machine/machine.h"

namespace terminal {

// ---- Frames to bytes ----------------------------------------------------------------------

struct EncodeOptions {
  ColourDepth depth = ColourDepth::k24Bit;
  int left = 0;  // terminal column (from 0) of the frame's left edge
  int top = 0;   // terminal row (from 0) of the frame's top edge
  // The frame's rows from its top that the terminal has room for; those below are not
  // drawn (a 50-row frame on a shorter terminal).
  int rows = machine::kMaxFrameRows;
};

// The bytes that turn a terminal showing `previous` (as this function drew it) into
// `frame`: only cells whose look changed (glyph, or a colour that shows in it) are written,
// so a palette change rewrites every cell that uses a changed colour and a still screen
// costs nothing. previous == nullptr means the terminal's contents are unknown: it is
// cleared and every cell drawn. The terminal cursor ends on the frame's cursor, shown in
// the frame's blink phase, or hidden (also when its row is not drawn). A frame of another
// number of rows than `previous` is drawn whole. Autowrap is expected to be off.
std::string EncodeFrame(const machine::Frame& frame, const machine::Frame* previous,
                        const EncodeOptions& options);

// ---- Terminal keys to scan codes ----------------------------------------------------------

struct ScanEvent {
  int64_t time_ns;
  uint8_t code;  // one byte for the keyboard controller
};

// A plain terminal sends a byte sequence for each press and for each repeat of a held key,
// and nothing when it is released. The decoder sends the make code for each of them and
// the break code when no repeat has come for a while:
//   - kTapHoldNs after a fresh press: shorter than the 100 ms that the menu waits after a
//     step, so a tap moves the menu by one entry;
//   - kHeldHoldNs after a repeat (a press while the key is down or within kHeldHoldNs of
//     its previous press): longer than any terminal's repeat interval, so a held key stays
//     down from its first repeat on and moves the menu ten entries a second.
// The price is that a held key is up between the end of the tap hold and the terminal's
// first repeat (its repeat delay, 250-600 ms): it moves once, pauses, then runs on, as
// held keys do in every terminal program.
//
// Terminals with the kitty keyboard protocol report presses, repeats and releases; once
// the terminal has answered the flags query with "report event types" set, keys that come
// in that encoding use the real events and nothing is timed.
//
// A lone ESC byte is the Esc key when no byte of an escape sequence follows within
// kEscapeTimeoutNs.
class KeyDecoder {
 public:
  static constexpr int64_t kTapHoldNs = 80000000;
  static constexpr int64_t kHeldHoldNs = 120000000;
  static constexpr int64_t kEscapeTimeoutNs = 50000000;

  // Bytes read from the terminal at time now_ns (times never decrease).
  void Feed(std::string_view bytes, int64_t now_ns);
  // Whatever falls due by now_ns: a lone Esc, the releases of keys that did not repeat.
  void Expire(int64_t now_ns);
  // When Expire next has something to do, or INT64_MAX.
  int64_t NextDeadlineNs() const;
  // The scan codes decoded so far, in order; the decoder forgets them.
  std::vector<ScanEvent> TakeEvents();

  // Ctrl+C was pressed (byte 0x03, or its kitty encoding).
  bool InterruptRequested() const { return interrupt_; }
  // Ctrl+Z was pressed (byte 0x1A, or its kitty encoding) since the last call.
  bool TakeStopRequest() {
    const bool asked = stop_;
    stop_ = false;
    return asked;
  }
  // The terminal answered the kitty flags query with event types on.
  bool ReportsReleases() const { return kitty_events_; }

 private:
  struct Key {
    uint8_t scan;
    bool extended;  // sent with the 0xE0 prefix (the grey keys)
  };
  struct Held {
    bool extended;
    bool shifted;        // our synthetic Shift is down for it
    int64_t release_ns;  // INT64_MAX: held until the terminal reports its release
  };
  enum class Event { kPress, kRepeat, kRelease };

  // How far the scan of an unfinished control sequence at the start of pending_ got, so
  // that the next bytes carry it on instead of scanning it again: a sequence that comes
  // in many reads costs its length, not its length squared.
  struct CsiScan {
    size_t next = 0;        // the first byte not scanned yet; 0: nothing kept
    char marker = 0;        // '<', '=', '>', '?' after the CSI, or 0
    size_t params_end = 0;  // where the parameter bytes end; 0 while they go on
  };

  void DecodeBuffer(int64_t now_ns, bool flush);
  // Decodes the sequence that starts with the ESC at s[0]; returns the bytes it takes, 0
  // when it is not complete yet (flush: take what is there). `scan`: where an earlier call
  // left the same sequence, updated when it is still unfinished.
  size_t DecodeEscape(std::string_view s, int64_t now_ns, bool flush, CsiScan* scan);
  void HandleCsi(char marker, const std::vector<std::vector<int>>& params, char final_byte,
                 int64_t now_ns);
  void TypeCharacter(char ch, int64_t now_ns);
  void TimedPress(Key key, bool needs_shift, int64_t now_ns);
  void ReportedEvent(Key key, Event event, int64_t now_ns);
  void Emit(int64_t time_ns, Key key, bool release);
  void ReleaseShiftIfUnused(int64_t now_ns);

  std::string pending_;  // bytes of a sequence not yet complete
  int64_t pending_since_ns_ = 0;
  CsiScan pending_scan_;                      // of the sequence pending_ begins with
  std::map<uint8_t, Held> held_;              // by make code
  std::map<uint8_t, int64_t> last_press_ns_;  // of timed keys, by make code
  bool shift_down_ = false;                   // our synthetic left Shift
  bool interrupt_ = false;
  bool stop_ = false;
  bool kitty_events_ = false;
  std::vector<ScanEvent> events_;
};

// ---- Running ------------------------------------------------------------------------------

// Runs `program` on run's machine (in real time) in the terminal on in_fd / out_fd, and
// restores the terminal on every way out; returns the exit code.
int RunTerminal(run::Runtime& run, ColourDepth depth, const run::Program& program, int in_fd,
                int out_fd);

// The launcher's entry (--display=terminal): available when standard output is a terminal.
bool Available(const run::Options& options, std::string* error);
int RunTerminalFrontEnd(const run::Options& options, const run::Program& program);

}  // namespace terminal
