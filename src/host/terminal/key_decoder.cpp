// Terminal input to scan codes of set 1.
//
//   legacy bytes   0x03 Ctrl+C, 0x1A Ctrl+Z, 0x0D/0x0A Enter, 0x7F/0x08 Backspace, 0x09 Tab,
//                  0x20-0x7E the US layout's keys (capitals and symbols with Shift),
//                  ESC alone: Esc
//   CSI A B C D H F          Up Down Right Left Home End (any modifiers)
//   SS3 A B C D H F, SS3 M   the same in application cursor mode; keypad Enter
//   CSI n ~        1/7 Home, 2 Insert, 3 Delete, 4/8 End, 5 PgUp, 6 PgDn
//   CSI code ; mods:event u  the kitty encoding: code is the key's unshifted code point or
//                  a private-use number, event 1 press, 2 repeat, 3 release
//   CSI ? flags u  the answer to the kitty flags query (bit 1: event types reported)
//   CSI ? ... c    the answer to the device attributes query, ignored
#include <algorithm>
#include <climits>

#include "host/terminal/terminal.h"
#include "pc/machine/scan_codes.h"

namespace terminal {

namespace {

constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanRightShift = 0x36;
constexpr uint8_t kScanHome = 0x47, kScanUp = 0x48, kScanPgUp = 0x49, kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50, kScanPgDn = 0x51;
constexpr uint8_t kScanInsert = 0x52, kScanDelete = 0x53;

// Private-use key numbers of the kitty encoding.
constexpr int kKittyLeftShift = 57441;
constexpr int kKittyRightShift = 57447;
constexpr int kKittyKeypadEnter = 57414;
constexpr int kKittyKeypadFirst = 57417;  // KP_LEFT, then RIGHT UP DOWN PAGE_UP PAGE_DOWN HOME
                                          // END INSERT DELETE
constexpr uint8_t kKittyKeypadScan[] = {kScanLeft, kScanRight, kScanUp,  kScanDown,   kScanPgUp,
                                        kScanPgDn, kScanHome,  kScanEnd, kScanInsert, kScanDelete};

constexpr int kModifierCtrl = 4;  // in the modifiers field less one

// The grey key that a cursor-key sequence (CSI letter, or SS3 letter) ends in, or 0. SS3 M
// is the keypad's Enter.
uint8_t GreyKeyForFinal(char final_byte, bool ss3) {
  switch (final_byte) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'M':
      return ss3 ? machine::kScanEnter : 0;
    default:
      return 0;
  }
}

bool IsCsiParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsCsiIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsCsiFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// "1;5:3" -> {{1}, {5, 3}}; an empty field is 0.
std::vector<std::vector<int>> SplitParameters(std::string_view text) {
  std::vector<std::vector<int>> params(1, std::vector<int>(1, 0));
  for (char c : text) {
    if (c == ';') {
      params.emplace_back(1, 0);
    } else if (c == ':') {
      params.back().push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& v = params.back().back();
      v = std::min(v * 10 + (c - '0'), 1 << 24);
    }
  }
  return params;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ns) {
  if (bytes.empty()) return;
  if (pending_.empty()) pending_since_ns_ = now_ns;
  pending_.append(bytes);
  DecodeBuffer(now_ns, false);
}

void KeyDecoder::Expire(int64_t now_ns) {
  if (!pending_.empty() && now_ns >= pending_since_ns_ + kEscapeTimeoutNs) {
    DecodeBuffer(now_ns, true);
  }
  for (;;) {
    auto due = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (it->second.release_ns <= now_ns &&
          (due == held_.end() || it->second.release_ns < due->second.release_ns)) {
        due = it;
      }
    }
    if (due == held_.end()) break;
    const Key key{due->first, due->second.extended};
    const bool shifted = due->second.shifted;
    held_.erase(due);
    Emit(now_ns, key, true);
    if (shifted) ReleaseShiftIfUnused(now_ns);
  }
}

int64_t KeyDecoder::NextDeadlineNs() const {
  int64_t next = pending_.empty() ? INT64_MAX : pending_since_ns_ + kEscapeTimeoutNs;
  for (const auto& [scan, held] : held_) next = std::min(next, held.release_ns);
  return next;
}

std::vector<ScanEvent> KeyDecoder::TakeEvents() {
  std::vector<ScanEvent> events;
  events.swap(events_);
  return events;
}

void KeyDecoder::DecodeBuffer(int64_t now_ns, bool flush) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    const auto b = static_cast<uint8_t>(pending_[pos]);
    if (b == 0x1B) {
      // Only the sequence at the start can have been scanned before.
      CsiScan scan = pos == 0 ? pending_scan_ : CsiScan{};
      const size_t used =
          DecodeEscape(std::string_view(pending_).substr(pos), now_ns, flush, &scan);
      pending_scan_ = used == 0 ? scan : CsiScan{};
      if (used == 0) break;
      pos += used;
      continue;
    }
    ++pos;
    switch (b) {
      case 0x03:
        interrupt_ = true;
        break;
      case 0x1A:
        stop_ = true;
        break;
      case 0x0D:
      case 0x0A:
        TimedPress({machine::kScanEnter, false}, false, now_ns);
        break;
      case 0x7F:
      case 0x08:
        TimedPress({kScanBackspace, false}, false, now_ns);
        break;
      case 0x09:
        TimedPress({kScanTab, false}, false, now_ns);
        break;
      default:
        // Printable ASCII; other controls and the bytes of non-ASCII characters have no key.
        if (b >= 0x20 && b < 0x7F) TypeCharacter(static_cast<char>(b), now_ns);
        break;
    }
  }
  pending_.erase(0, pos);
  // What is left is an unfinished sequence; when bytes before it were used, it began now.
  if (pos > 0 && !pending_.empty()) pending_since_ns_ = now_ns;
}

size_t KeyDecoder::DecodeEscape(std::string_view s, int64_t now_ns, bool flush, CsiScan* scan) {
  const Key esc{machine::kScanEsc, false};
  if (s.size() < 2) {
    if (!flush) return 0;
    TimedPress(esc, false, now_ns);
    return 1;
  }
  if (s[1] == '[') {
    size_t i = 2;
    char marker = 0;
    size_t params_end = 0;
    if (scan->next > 2) {
      i = scan->next;
      marker = scan->marker;
      params_end = scan->params_end;
    } else if (i < s.size() && (s[i] == '<' || s[i] == '=' || s[i] == '>' || s[i] == '?')) {
      marker = s[i++];
    }
    const size_t params_begin = marker != 0 ? 3 : 2;
    while (params_end == 0 && i < s.size()) {
      if (IsCsiParameter(static_cast<uint8_t>(s[i]))) {
        ++i;
      } else {
        params_end = i;
      }
    }
    while (i < s.size() && IsCsiIntermediate(static_cast<uint8_t>(s[i]))) ++i;
    if (i == s.size()) {
      if (!flush) {
        // The marker is known once a byte follows the CSI.
        if (i > 2) *scan = {i, marker, params_end};
        return 0;
      }
      TimedPress(esc, false, now_ns);  // the sequence never ended: the Esc key and text
      return 1;
    }
    if (!IsCsiFinal(static_cast<uint8_t>(s[i]))) return i;  // malformed: dropped
    HandleCsi(marker, SplitParameters(s.substr(params_begin, params_end - params_begin)), s[i],
              now_ns);
    return i + 1;
  }
  if (s[1] == 'O') {
    if (s.size() < 3) {
      if (!flush) return 0;
      TimedPress(esc, false, now_ns);
      return 1;
    }
    if (const uint8_t grey = GreyKeyForFinal(s[2], true)) TimedPress({grey, true}, false, now_ns);
    return 3;
  }
  // ESC before anything else (another ESC, or a character typed with Alt): Esc itself.
  TimedPress(esc, false, now_ns);
  return 1;
}

void KeyDecoder::HandleCsi(char marker, const std::vector<std::vector<int>>& params,
                           char final_byte, int64_t now_ns) {
  if (marker == '?' && final_byte == 'u') {
    kitty_events_ = (params[0][0] & 2) != 0;
    return;
  }
  if (marker != 0) return;  // device attributes and other answers

  const int code = params[0][0];
  const int modifiers = params.size() > 1 && params[1][0] > 0 ? params[1][0] - 1 : 0;
  const int event_number = params.size() > 1 && params[1].size() > 1 ? params[1][1] : 1;
  const Event event = event_number == 3   ? Event::kRelease
                      : event_number == 2 ? Event::kRepeat
                                          : Event::kPress;
  // Keys in this encoding follow the real events when the terminal reports them.
  const bool reported = kitty_events_ || event_number != 1;

  Key key{0, false};
  bool needs_shift = false;
  switch (final_byte) {
    case '~':
      switch (code) {
        case 1:
        case 7:
          key = {kScanHome, true};
          break;
        case 2:
          key = {kScanInsert, true};
          break;
        case 3:
          key = {kScanDelete, true};
          break;
        case 4:
        case 8:
          key = {kScanEnd, true};
          break;
        case 5:
          key = {kScanPgUp, true};
          break;
        case 6:
          key = {kScanPgDn, true};
          break;
        default:
          return;
      }
      break;
    case 'u':
      if (code == 'c' && (modifiers & kModifierCtrl)) {
        if (event != Event::kRelease) interrupt_ = true;
        return;
      }
      if (code == 'z' && (modifiers & kModifierCtrl)) {
        if (event == Event::kPress) stop_ = true;
        return;
      }
      if (code == 27) {
        key = {machine::kScanEsc, false};
      } else if (code == 13) {
        key = {machine::kScanEnter, false};
      } else if (code == 9) {
        key = {kScanTab, false};
      } else if (code == 127 || code == 8) {
        key = {kScanBackspace, false};
      } else if (code == kKittyLeftShift) {
        key = {machine::kScanLeftShift, false};
      } else if (code == kKittyRightShift) {
        key = {kScanRightShift, false};
      } else if (code == kKittyKeypadEnter) {
        key = {machine::kScanEnter, true};
      } else if (code >= kKittyKeypadFirst &&
                 code < kKittyKeypadFirst + static_cast<int>(sizeof kKittyKeypadScan)) {
        key = {kKittyKeypadScan[code - kKittyKeypadFirst], false};
      } else if (code >= 0x20 && code < 0x7F) {
        if (!machine::ScanCodeForAscii(static_cast<char>(code), &key.scan, &needs_shift)) return;
      } else {
        return;
      }
      break;
    default:
      key = {GreyKeyForFinal(final_byte, false), true};
      if (key.scan == 0) return;
      break;
  }
  if (reported) {
    ReportedEvent(key, event, now_ns);
  } else {
    TimedPress(key, needs_shift, now_ns);
  }
}

void KeyDecoder::TypeCharacter(char ch, int64_t now_ns) {
  uint8_t scan = 0;
  bool shift = false;
  if (machine::ScanCodeForAscii(ch, &scan, &shift)) TimedPress({scan, false}, shift, now_ns);
}

void KeyDecoder::TimedPress(Key key, bool needs_shift, int64_t now_ns) {
  const Key shift{machine::kScanLeftShift, false};
  if (needs_shift && !shift_down_) {
    Emit(now_ns, shift, false);
    shift_down_ = true;
  } else if (!needs_shift && shift_down_) {
    // The next key is typed without Shift: let go of it now, not when the capital is.
    Emit(now_ns, shift, true);
    shift_down_ = false;
    for (auto& [scan, held] : held_) held.shifted = false;
  }
  auto it = held_.find(key.scan);
  auto last = last_press_ns_.find(key.scan);
  const bool repeat =
      it != held_.end() || (last != last_press_ns_.end() && now_ns - last->second < kHeldHoldNs);
  Emit(now_ns, key, false);
  Held& held = held_[key.scan];
  held.extended = key.extended;
  held.shifted = needs_shift;
  held.release_ns = now_ns + (repeat ? kHeldHoldNs : kTapHoldNs);
  last_press_ns_[key.scan] = now_ns;
}

void KeyDecoder::ReportedEvent(Key key, Event event, int64_t now_ns) {
  if (event == Event::kRelease) {
    auto it = held_.find(key.scan);
    const bool shifted = it != held_.end() && it->second.shifted;
    if (it != held_.end()) held_.erase(it);
    Emit(now_ns, key, true);
    if (shifted) ReleaseShiftIfUnused(now_ns);
    return;
  }
  Emit(now_ns, key, false);
  Held& held = held_[key.scan];
  held.extended = key.extended;
  held.shifted = false;
  held.release_ns = INT64_MAX;
}

void KeyDecoder::Emit(int64_t time_ns, Key key, bool release) {
  if (key.extended) events_.push_back({time_ns, machine::kExtendedPrefix});
  events_.push_back(
      {time_ns, static_cast<uint8_t>(release ? key.scan | machine::kBreakBit : key.scan)});
}

void KeyDecoder::ReleaseShiftIfUnused(int64_t now_ns) {
  if (!shift_down_) return;
  for (const auto& [scan, held] : held_) {
    if (held.shifted) return;
  }
  Emit(now_ns, {machine::kScanLeftShift, false}, true);
  shift_down_ = false;
}

}  // namespace terminal
