#include "host/headless/headless.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/host_files/host_files.h"
#include "host/run/runtime.h"
#include "host/textmode/textmode.h"

namespace headless {

namespace {

constexpr int64_t kNsPerMs = 1000000;

constexpr run::RunStyle kStyle{.time_mode = machine::TimeMode::kVirtual, .font_at_start = false};

bool ReadScript(const std::string& path, std::string* text, std::string* error) {
  std::ostringstream buffer;
  if (path == "-") {
    buffer << std::cin.rdbuf();
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      *error = "cannot read the key script " + path;
      return false;
    }
    buffer << file.rdbuf();
  }
  *text = buffer.str();
  return true;
}

// Takes the script's shots and dumps at their times, and stops a run still going at the
// end of its time; the rest of a headless run is the Runtime's.
class Captures : public run::Screen {
 public:
  Captures(run::Runtime& run, const KeyScript& script) : run_(run), script_(script) {}

  int RunProgram(const run::Program& program, std::optional<int64_t> until) {
    machine::Machine& m = run_.Machine();
    for (const ScriptKey& key : script_.keys) m.QueueScanCode(key.time_ns, key.code);
    for (const ScriptCapture& capture : script_.captures) {
      m.ScheduleAt(capture.time_ms * kNsPerMs, [this, &m, &capture]() {
        Write(capture, m.LastFrame());
        ++done_;
      });
    }
    const int64_t until_ms = until.value_or(script_.last_time_ms + kDefaultTailMs);
    m.ScheduleAt(until_ms * kNsPerMs, [until_ms]() {
      host_files::Say("veltrix", "still running at " + std::to_string(until_ms) +
                                     " ms of machine time; stopped");
      throw machine::ProgramExit{kUntilExitCode};
    });

    const int exit_code = run_.Run(program, *this);
    // Captures after the program's end show the screen it left, as the monitor goes on
    // showing it.
    if (exit_code != kUntilExitCode) {
      machine::Frame final_frame = m.CaptureFrame();
      for (size_t i = done_; i < script_.captures.size(); ++i) {
        const ScriptCapture& capture = script_.captures[i];
        final_frame.time_ns = capture.time_ms * kNsPerMs;
        Write(capture, final_frame);
      }
    }
    return failure_ && exit_code == 0 ? run::kUsageExitCode : exit_code;
  }

 private:
  // Writes one capture of `frame`; a failure is reported and makes the exit code 2.
  void Write(const ScriptCapture& capture, const machine::Frame& frame) {
    std::string what;
    bool ok = true;
    if (capture.kind == ScriptCapture::kShot) {
      const textmode::Font* font = run_.Font(&what);
      ok = font != nullptr;
      if (ok) {
        textmode::Image image;
        textmode::RenderFrame(frame, *font, image);
        ok = textmode::WritePng(capture.path, image, &what);
      }
    } else {
      const std::string dump = textmode::FormatDump(frame);
      ok = host_files::WriteFile(
          capture.path, {reinterpret_cast<const uint8_t*>(dump.data()), dump.size()}, &what);
    }
    if (!ok) {
      host_files::Say("veltrix", "line " + std::to_string(capture.line) + ": " + what);
      failure_ = true;
    }
  }

  run::Runtime& run_;
  const KeyScript& script_;
  size_t done_ = 0;
  bool failure_ = false;
};

}  // namespace

bool CheckCaptureFiles(const KeyScript& script, std::string* error) {
  for (const ScriptCapture& capture : script.captures) {
    std::string what;
    if (!host_files::CheckWritable(capture.path, &what)) {
      *error = "line " + std::to_string(capture.line) + ": cannot write " + what;
      return false;
    }
  }
  return true;
}

bool Available(const run::Options& options, std::string* /*error*/) {
  return !options.keys_path.empty() || options.until_ms.has_value();
}

int RunHeadlessFrontEnd(const run::Options& options, const run::Program& program) {
  KeyScript script;
  std::string error;
  if (!options.keys_path.empty()) {
    std::string text;
    if (!ReadScript(options.keys_path, &text, &error) || !ParseKeyScript(text, &script, &error)) {
      host_files::Say("veltrix",
                      (error.rfind("line ", 0) == 0 ? options.keys_path + ": " : "") + error);
      return run::kUsageExitCode;
    }
    if (!CheckCaptureFiles(script, &error)) {
      host_files::Say("veltrix", options.keys_path + ": " + error);
      return run::kUsageExitCode;
    }
  }
  // A font named is refused before the run, as the window refuses it, whether or not a
  // shot is taken; the default font is loaded for the first shot only.
  run::Runtime run(options, kStyle);
  if (!run.Open()) return run::kUsageExitCode;
  Captures captures(run, script);
  return run.Finish(captures.RunProgram(program, options.until_ms));
}

}  // namespace headless
