/*
 * Reads the command line into run::Options and hands the program to one of the front-ends.
 * ParseOptions comes first and only records the choices; Launch then takes the front-end that
 * --display named, or has DefaultFrontEnd ask the entries of kFrontEnds in turn whether they can
 * run. That table serves the lookup by name, the default choice and the list in the error message,
 * so its order matters. A run that finds no front-end ends with run::kUsageExitCode.
 */
#include "host/launcher/launcher.h"

#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/headless/headless.h"
#include "host/host_files/host_files.h"
#include "host/terminal/terminal.h"
#include "host/window/view.h"
#include "host/window/window.h"

namespace launcher {

namespace {

// Accepts a decimal number only when it fills the whole text: "12" gives 12, while "12x", "+5", "
// 7", an empty text and a number too large for int64_t are refused. A minus sign is accepted, so
// callers check the lower bound themselves. *value may be written even when the answer is false,
// as with "12x".
bool ParseInt(std::string_view text, int64_t* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Both limits fit the fields they end up in: uint32_t for the baud rate and uint16_t, up to 65535,
// for autoscroll. Raised past those ranges, the casts in ParseOptions would drop bits.
constexpr int64_t kMaxBaud = 1000000;
constexpr int64_t kMaxAutoscroll = 1000;

// Splits at the first dot: "4.10" gives major 4 and minor 10, and "4" alone gives 4.0. "4." fails
// on its empty minor part and "4.1.2" on the minor text "1.2". config is written only once both
// parts have passed.
bool ParseWindowsVersion(std::string_view text, machine::MachineConfig* config) {
  const size_t dot = text.find('.');
  int64_t major = 0, minor = 0;
  if (!ParseInt(text.substr(0, dot), &major)) return false;
  if (dot != std::string_view::npos && !ParseInt(text.substr(dot + 1), &minor)) return false;
  if (major < 0 || major > 255 || minor < 0 || minor > 255) return false;
  config->windows_major = static_cast<int>(major);
  config->windows_minor = static_cast<int>(minor);
  return true;
}

// In the order of preference when --display does not choose: headless when given a key
// script or --until, else the window when a display opens, else the terminal when standard
// output is one.
constexpr run::FrontEnd kFrontEnds[] = {
    {"headless", headless::Available, headless::RunHeadlessFrontEnd},
    {"window", window::Available, window::RunWindowFrontEnd},
    {"terminal", terminal::Available, terminal::RunTerminalFrontEnd},
};

// An exact, case-sensitive match. The pointer leads into the constant table, so it stays valid for
// the whole program and is not to be freed; nullptr means that the table has no such name.
const run::FrontEnd* FindFrontEnd(std::string_view name) {
  for (const run::FrontEnd& front_end : kFrontEnds) {
    if (front_end.name == name) return &front_end;
  }
  return nullptr;
}

// The values of --display as a message lists them: the front-ends a person watches in the
// table's order, then headless, which runs only when a script or --until asks for it.
std::string DisplayChoices() {
  // The int is filler: run::NameChoices takes a table of pairs and reads only the first of each.
  std::vector<std::pair<std::string_view, int>> names;
  for (const run::FrontEnd& front_end : kFrontEnds) {
    if (front_end.name != "headless") names.emplace_back(front_end.name, 0);
  }
  if (FindFrontEnd("headless")) names.emplace_back("headless", 0);
  return run::NameChoices(names);
}

// The first entry of the table that can run here; none, with the reasons on standard
// error, when none can. A display that is named but cannot be reached is said in one line
// before the front-end that runs instead takes over.
const run::FrontEnd* DefaultFrontEnd(const run::Options& options) {
  std::string reasons;
  std::string window_failure;
  const auto set = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  const bool display_named = set("DISPLAY") || set("WAYLAND_DISPLAY");
  for (const run::FrontEnd& front_end : kFrontEnds) {
    std::string error;
    if (front_end.available(options, &error)) {
      // Not empty only when the window was tried before this entry and gave a reason while a
      // display was named. The notice thus depends on the window standing in the table before the
      // front-end that replaces it.
      if (!window_failure.empty()) {
        host_files::Say("veltrix", window_failure + ": running in the " +
                                       std::string(front_end.name) + " instead");
      }
      return &front_end;
    }
    if (front_end.name == "window" && display_named) window_failure = error;
    if (!error.empty()) reasons += (reasons.empty() ? "" : "; ") + error;
  }
  host_files::Say("veltrix",
                  "no display and no terminal: " + reasons +
                      "\nRun it with a key script instead: veltrix --display=headless --keys=FILE"
                      " (see veltrix --help)");
  return nullptr;
}

}  // namespace

// The options are spelled out by hand here and again in ParseOptions, so a new one has to be added
// in both. The values of --display, --scale and --colors are literal here too, while the error
// messages build their lists from the tables.
std::string UsageText() {
  return "Usage: veltrix [OPTION]... [PACK]\n"
         "Shows an art pack: PACK, else ansi.dat of the current directory, else the demo\n"
         "pack installed with the program. PACK is a pack file of any name, or a folder or\n"
         "an archive of art (zip, 7z, rar, lha, tar, ...): its ansi.dat when it has one, else\n"
         "a pack made of its pictures, texts and modules as veltrix-tool build --convert\n"
         "makes it, with the demo pack's title, panel and intro music where it has none.\n"
         "\n"
         "  --display=window|terminal|headless  where to run (default: headless with --keys\n"
         "                            or --until, else the window when a display opens,\n"
         "                            else the terminal when standard output is one;\n"
         "                            with none of them it stops at once with exit code 2)\n"
         "  --no-adlib                the machine has no sound card\n"
         "  --windows=MAJOR.MINOR     the machine answers the Windows identification\n"
         "  --wav=FILE                record the sound as a 16-bit mono WAV\n"
         "  --trace-opl=FILE          log every OPL2 register write\n"
         "  --trace-ports=FILE        log every port access (machine time, port, value)\n"
         "  --font=FILE               a PSF console font instead of the VGA font\n"
         "  --no-aspect               window: square pixels instead of the 4:3 picture\n"
         "  --scale=sharp|integer|smooth  window: enlarged crisply to fill it (default),\n"
         "                            by whole multiples only, or filtered smoothly\n"
         "  --colors=16|256|24bit     terminal: the colour depth (default: from COLORTERM\n"
         "                            and TERM)\n"
         "  --baud=RATE               pictures arrive as over a modem of RATE bits a second\n"
         "                            (10 bits a byte), so that animations play; 0: at once\n"
         "  --autoscroll=ROWS         pictures scroll by themselves, ROWS rows a second\n"
         "  --keys=FILE               headless: the key script (- for standard input)\n"
         "  --until=MS                headless: stop a run still going at this machine time\n"
         "  -h, --help                this text\n"
         "  --version                 the version of veltrix\n"
         "\n"
         "A key script has one event a line (# starts a comment line): a time in\n"
         "milliseconds of machine time, absolute (1500) or after the previous line (+100),\n"
         "then type TEXT, press KEY, release KEY, tap KEY (press, release 50 ms later),\n"
         "shot FILE.png or dump FILE (the screen as a picture, or as text). KEY is Esc,\n"
         "Enter, Up, Down, Left, Right, Home, End, PgUp, PgDn, Space, Backspace, Tab,\n"
         "Shift, a letter or digit, or a scan code 0xNN; a held key repeats. For example\n"
         "(no music, a shot of the menu, then leave):\n"
         "  100 tap n\n"
         "  4200 shot menu.png\n"
         "  +10 tap Esc\n"
         "\n"
         "A headless run still going 60 seconds of machine time after the last event of its\n"
         "key script (or at --until) is stopped, with exit code 124.\n"
         "Exit codes: 0 when the program ends; 2 for a bad option, pack or file, or with\n"
         "nowhere to run; 124 for a stopped headless run; 128 + N after signal N (130 for\n"
         "Ctrl+C); a run-time error's own number.\n";
}

// Takes the arguments from left to right and stops at the first bad one, with *options already
// holding what came before it. A repeated option overwrites its earlier value, while a second pack
// is an error. A value is joined to its option by '=': in "--wav FILE" the option lacks its value
// and parsing fails there.
bool ParseOptions(const std::vector<std::string>& args, run::Options* options, std::string* error) {
  for (const std::string& arg : args) {
    // Only the first '=' splits, so --keys=a=b names the file a=b. Without one, eq is npos and the
    // whole argument is the name.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    // Kept apart from an empty value so that --version=1 and --version= are both told from the
    // plain flag; they end as unknown options.
    const bool has_value = eq != std::string::npos;
    const std::string value = has_value ? arg.substr(eq + 1) : "";
    // Refuses --wav and --wav= alike, so that an empty string in the options can mean that the
    // option was not given.
    auto need_value = [&]() {
      if (has_value && !value.empty()) return true;
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): an error, made once
      *error = "option " + name + " needs a value (" + name + "=...)";
      return false;
    };
    if (name == "--help" || name == "-h") {
      options->help = true;
    } else if (name == "--version" && !has_value) {
      options->version = true;
    } else if (name == "--no-adlib" && !has_value) {
      options->machine.adlib = false;
    } else if (name == "--no-aspect" && !has_value) {
      options->aspect_correction = false;
    } else if (name == "--scale") {
      if (!need_value()) return false;
      if (!run::ParseName(window::kScalingNames, value, &options->scale)) {
        *error = "unknown scaling '" + host_files::ShownWord(value) + "' (" +
                 run::NameChoices(window::kScalingNames) + ")";
        return false;
      }
    } else if (name == "--display") {
      if (!need_value()) return false;
      if (!FindFrontEnd(value)) {
        *error =
            "unknown display '" + host_files::ShownWord(value) + "' (" + DisplayChoices() + ")";
        return false;
      }
      options->display = value;
    } else if (name == "--windows") {
      if (!need_value()) return false;
      if (!ParseWindowsVersion(value, &options->machine)) {
        *error = "bad Windows version '" + host_files::ShownWord(value) +
                 "' (MAJOR.MINOR, for example 4.0)";
        return false;
      }
    } else if (name == "--wav") {
      if (!need_value()) return false;
      options->wav_path = value;
    } else if (name == "--trace-opl") {
      if (!need_value()) return false;
      options->trace_opl_path = value;
    } else if (name == "--trace-ports") {
      if (!need_value()) return false;
      options->trace_ports_path = value;
    } else if (name == "--colors") {
      if (!need_value()) return false;
      // Left uninitialised: ParseName sets it whenever it returns true, and it is read only then.
      terminal::ColourDepth depth;
      if (!run::ParseName(terminal::kColourDepthNames, value, &depth)) {
        *error = "unknown colour depth '" + host_files::ShownWord(value) + "' (" +
                 run::NameChoices(terminal::kColourDepthNames) + ")";
        return false;
      }
      options->colors = depth;
    } else if (name == "--font") {
      if (!need_value()) return false;
      options->font_path = value;
    } else if (name == "--keys") {
      if (!need_value()) return false;
      options->keys_path = value;
    } else if (name == "--baud" || name == "--autoscroll") {
      // One branch for both rates, which differ in limit, wording and field. For --autoscroll=1001
      // `most` is 1000, and the message ends in "(rows a second, 0 to 1000)".
      const bool baud = name == "--baud";
      const int64_t most = baud ? kMaxBaud : kMaxAutoscroll;
      int64_t rate = 0;
      if (!need_value()) return false;
      if (!ParseInt(value, &rate) || rate < 0 || rate > most) {
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): an error, made once
        *error = "bad rate '" + host_files::ShownWord(value) + "' for " +
                 host_files::ShownWord(name) + " (" + (baud ? "bits a second" : "rows a second") +
                 ", 0 to " + std::to_string(most) + ")";
        return false;
      }
      if (baud) {
        options->baud = static_cast<uint32_t>(rate);
      } else {
        options->autoscroll = static_cast<uint16_t>(rate);
      }
    } else if (name == "--until") {
      int64_t ms = 0;
      if (!need_value()) return false;
      if (!ParseInt(value, &ms) || ms < 0 || ms > headless::kMaxMachineTimeMs) {
        *error = "bad time '" + host_files::ShownWord(value) +
                 "' for --until (milliseconds, up to " +
                 std::to_string(headless::kMaxMachineTimeMs) + ": 24 hours)";
        return false;
      }
      // until_ms is an optional, so --until=0 is a time that was given, which Launch tells from no
      // --until at all.
      options->until_ms = ms;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option '" + host_files::ShownWord(arg) + "'";
      return false;
    } else if (options->pack.empty() && !arg.empty()) {
      // The whole argument is kept, not the part before '=', so a pack called a=b keeps its name.
      // A lone "-" also gets here, being too short for an option, whereas a file named -x has to
      // be given as ./-x.
      options->pack = arg;
    } else {
      *error = "more than one pack given ('" + host_files::ShownWord(options->pack) + "' and '" +
               host_files::ShownWord(arg) + "')";
      return false;
    }
  }
  return true;
}

int Launch(const run::Options& given, const std::function<void()>& program) {
  run::Options options = given;
  // Filled in on the copy, as `given` is const, and only when the caller set no font. LoadRomFont8
  // may return nullptr, and the launch then goes on without one.
  if (!options.machine.rom_font_8) options.machine.rom_font_8 = run::LoadRomFont8();
  if (options.display.empty()) {
    const run::FrontEnd* front_end = DefaultFrontEnd(options);
    return front_end ? front_end->run(options, program) : run::kUsageExitCode;
  }
  const run::FrontEnd* front_end = FindFrontEnd(options.display);
  if (!front_end) {
    host_files::Say("veltrix", "the " + options.display + " display is not part of this build");
    return run::kUsageExitCode;
  }
  // The optional is tested for presence, not for its value, so --until=0 is refused here as well.
  if (front_end->name != "headless" && (!options.keys_path.empty() || options.until_ms)) {
    host_files::Say("veltrix", "--keys and --until are for --display=headless");
    return run::kUsageExitCode;
  }
  // A named front-end is started without asking its available(), so it has to deal itself with a
  // display that cannot be reached.
  return front_end->run(options, program);
}

}  // namespace launcher
