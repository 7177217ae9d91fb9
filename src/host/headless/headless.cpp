#include "host/headless/headless.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>

#include "formats/cp437/cp437.h"
#include "host/host_files/host_files.h"
#include "host/textmode/textmode.h"

namespace headless {

namespace {

constexpr int64_t kNsPerMs = 1000000;

class HeadlessHost : public machine::MachineHost {
 public:
  explicit HeadlessHost(std::ostream& out) : out_(out) {}

  void OnConsoleText(std::string_view cp437) override {
    std::string text = textmode::Cp437ToUtf8(cp437, textmode::Cp437Controls::kTeletype);
    std::erase(text, '\r');
    out_ << text << std::flush;
  }

 private:
  std::ostream& out_;
};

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

int RunHeadless(machine::Machine& m, const HeadlessOptions& options,
                const std::function<void()>& program, std::ostream& out, std::ostream& error) {
  HeadlessHost host(out);
  m.SetHost(&host);

  for (const ScriptKey& key : options.script.keys) m.QueueScanCode(key.time_ns, key.code);

  textmode::Font font;
  bool font_loaded = false;
  std::string font_error;
  auto ensure_font = [&]() {
    if (font_loaded) return true;
    font_loaded = options.font_path.empty()
                      ? textmode::LoadDefaultFont(&font, &font_error)
                      : textmode::LoadPsfFont(options.font_path, &font, &font_error);
    return font_loaded;
  };

  // Writes one capture of `frame`; a failure is reported and makes the exit code 2.
  int capture_failure = 0;
  auto write_capture = [&](const ScriptCapture& capture, const machine::Frame& frame) {
    std::string what;
    bool ok = true;
    if (capture.kind == ScriptCapture::kShot) {
      textmode::Image image;
      ok = ensure_font();
      if (ok) {
        textmode::RenderFrame(frame, font, image);
        ok = textmode::WritePng(capture.path, image, &what);
      } else {
        what = font_error;
      }
    } else {
      const std::string dump = textmode::FormatDump(frame);
      ok = host_files::WriteFile(
          capture.path, {reinterpret_cast<const uint8_t*>(dump.data()), dump.size()}, &what);
    }
    if (!ok) {
      error << "veltrix: line " << capture.line << ": " << what << "\n";
      capture_failure = 2;
    }
  };

  size_t captures_done = 0;
  for (const ScriptCapture& capture : options.script.captures) {
    m.ScheduleAt(capture.time_ms * kNsPerMs, [&m, &capture, &write_capture, &captures_done]() {
      write_capture(capture, m.LastFrame());
      ++captures_done;
    });
  }

  const int64_t until_ms = options.until_ms.value_or(options.script.last_time_ms + kDefaultTailMs);
  m.ScheduleAt(until_ms * kNsPerMs, [until_ms, &error]() {
    error << "veltrix: still running at " << until_ms << " ms of machine time; stopped"
          << "\n";
    throw machine::ProgramExit{kUntilExitCode};
  });

  const int exit_code = m.Run(program);
  m.SetHost(nullptr);
  // Captures after the program's end show the screen it left, as the monitor goes on
  // showing it.
  if (exit_code != kUntilExitCode) {
    machine::Frame final_frame = m.CaptureFrame();
    for (size_t i = captures_done; i < options.script.captures.size(); ++i) {
      const ScriptCapture& capture = options.script.captures[i];
      final_frame.time_ns = capture.time_ms * kNsPerMs;
      write_capture(capture, final_frame);
    }
  }
  if (!m.LastRunError().empty() && !options.run_error_on_out) error << m.LastRunError() << "\n";
  return capture_failure && exit_code == 0 ? capture_failure : exit_code;
}

bool Available(const run::Options& options, std::string* /*error*/) {
  return !options.keys_path.empty() || options.until_ms.has_value();
}

int RunHeadlessFrontEnd(const run::Options& options, const run::Program& program) {
  HeadlessOptions headless_options;
  headless_options.until_ms = options.until_ms;
  headless_options.font_path = options.font_path;
  headless_options.run_error_on_out = run::StandardErrorIsFile();
  std::string error;
  if (!options.keys_path.empty()) {
    std::string text;
    if (!ReadScript(options.keys_path, &text, &error) ||
        !ParseKeyScript(text, &headless_options.script, &error)) {
      std::cerr << "veltrix: " << (error.rfind("line ", 0) == 0 ? options.keys_path + ": " : "")
                << error << "\n";
      return run::kUsageExitCode;
    }
    if (!CheckCaptureFiles(headless_options.script, &error)) {
      std::cerr << "veltrix: " << options.keys_path << ": " << error << "\n";
      return run::kUsageExitCode;
    }
  }
  // A font named is refused before the run, as the window refuses it, whether or not a
  // shot is taken; the default font is loaded for the first shot only.
  if (textmode::Font font;
      !options.font_path.empty() && !textmode::LoadPsfFont(options.font_path, &font, &error)) {
    std::cerr << "veltrix: " << error << "\n";
    return run::kUsageExitCode;
  }
  run::RunSetup setup(options, machine::TimeMode::kVirtual);
  if (!setup.OpenRecorders(std::cerr)) return run::kUsageExitCode;
  machine::Machine m(setup.Config());
  setup.Attach(m);
  const int exit_code = RunHeadless(m, headless_options, program, std::cout, std::cerr);
  return setup.Finish(m, exit_code, std::cerr);
}

}  // namespace headless
