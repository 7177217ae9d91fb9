// One run of the program on the machine, whatever front-end shows it: the machine, its
// sound (live or none), the recorders (--wav, --trace-opl, --trace-ports), the font, the
// signals that end a run, the frames' changes and the console text. A front-end keeps its
// drawing, its key translation and its waiting (a Screen); everything else is here.
//
//   Runtime run(options, style);          // a front-end's RunStyle
//   if (!run.Open()) return kUsageExitCode;
//   run.UseLiveSound(std::make_unique<audio::LiveAudio>());  // or none
//   MyScreen screen(run);                 // draws, queues scan codes, waits
//   return run.Finish(run.Run(program, screen));
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/run/run.h"
#include "host/textmode/console_transcript.h"
#include "host/textmode/textmode.h"
#include "host/window/view.h"
#include "pc/machine/machine.h"
#include "pc/machine/opl_trace.h"
#include "pc/machine/port_trace.h"
#include "pc/machine/wav_recorder.h"

namespace run {

// Where the console text goes.
enum class ConsoleCopy {
  kLive,      // to standard output as it comes (UTF-8, no carriage returns)
  kAfterRun,  // its last lines to standard output after the run
  kKept,      // its last lines kept for the front-end (Runtime::Console)
};

// How a front-end's run goes.
struct RunStyle {
  machine::TimeMode time_mode = machine::TimeMode::kVirtual;
  // The live sound's notice that it cannot play: said at once, or after the run (when
  // the terminal it would be written to shows the picture).
  bool sound_notice_after_run = false;
  // SIGINT, SIGTERM and SIGHUP end the run with SignalExitCode at the next wait or poll,
  // cutting a wait short (and a signal after the program's end changes its exit code).
  // Off: the process's own handling (headless), or the front-end's.
  bool end_on_signals = false;
  ConsoleCopy console = ConsoleCopy::kLive;
  size_t kept_lines = SIZE_MAX;  // the console's last lines kept
  // The font is loaded by Open; otherwise only a --font is (refused before the run when it
  // cannot be read), the default font at the first Font().
  bool font_at_start = true;
};

// A front-end's part of a run. Every call comes on the program's thread, inside a platform
// call, as machine::MachineHost's do.
class Screen {
 public:
  virtual ~Screen() = default;
  // Every frame, at its retrace. `changed`: it looks different from the frame last shown
  // (Runtime::Frames has both, and the rows not drawn yet).
  virtual void Show(const machine::Frame& /*frame*/, bool /*changed*/) {}
  // Real time: sleeps until deadline_ns of machine time or until input arrives, which it
  // queues as scan codes.
  virtual void Wait(int64_t /*deadline_ns*/) {}
  // Real time: queues the input there is, without waiting.
  virtual void Poll() {}
  // Console text as the program writes it (PC character set bytes).
  virtual void Text(std::string_view /*cp437*/) {}
};

// The sound a run plays as it goes: hears every register write from the run's start on.
class LiveSound : public machine::OplSink {
 public:
  using Notice = std::function<void(const std::string&)>;
  // From the run's start; `clock` is the machine's. `notice` is called, once, with the
  // reason in one line when it cannot play.
  virtual void Play(const machine::MachineClock& clock, Notice notice) = 0;
  // Stops at once (at the run's end).
  virtual void Stop() = 0;
};

// The frames as a front-end that draws only what changed sees them.
class FrameChanges {
 public:
  // Takes a new frame; true when it looks different from the one shown, which it becomes.
  bool Take(const machine::Frame& frame);
  // The last frame that looked different; none before the first frame.
  const std::optional<machine::Frame>& Shown() const { return shown_; }
  // The rows of Shown() that are not on the screen yet.
  window::RowSpan Stale() const { return stale_; }
  // The same, marked drawn.
  window::RowSpan TakeStale();
  // Every row of Shown() is to be drawn again (the screen lost its picture).
  void AllStale();

 private:
  std::optional<machine::Frame> shown_;
  window::RowSpan stale_;
};

class Runtime final : private machine::MachineHost {
 public:
  // Messages go to `error`; console text to `out`. The options are copied.
  Runtime(const Options& options, const RunStyle& style, std::ostream& out = std::cout,
          std::ostream& error = std::cerr);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Loads the font, creates the files --trace-opl, --trace-ports and --wav name, makes the
  // machine and, with end_on_signals, starts catching signals. False with "veltrix: ..."
  // on the error stream.
  bool Open();
  // After Open.
  machine::Machine& Machine() { return *machine_; }
  // The run's live sound, played when the machine has a card; without one only the
  // recorders hear the chip.
  void UseLiveSound(std::unique_ptr<LiveSound> sound) { sound_ = std::move(sound); }
  // The font of the run; nullptr with *error when it cannot be loaded.
  const textmode::Font* Font(std::string* error);

  // Runs `program` with `screen` showing it (and its live sound playing); returns its exit
  // code.
  int Run(const Program& program, Screen& screen);
  FrameChanges& Frames() { return frames_; }
  // The console's last lines (ConsoleCopy kAfterRun and kKept).
  const textmode::ConsoleTranscript& Console() const { return kept_; }
  // The signal that ends the run, 0 while none has come.
  int EndingSignal() const;
  // Ends the run as the signal that came says (ProgramExit); nothing when none came.
  void EndOnSignal() const;
  // Readable once an ending signal has come (end_on_signals), for a front-end that polls;
  // -1 without.
  int SignalFd() const;
  // A second ending signal before the run ends ends the process at once, from the signal
  // handler, with SignalExitCode, after `restore` (async-signal-safe: it puts back what the
  // front-end changed), for a program that no longer reaches a wait.
  void ExitOnSecondSignal(void (*restore)());

  // The end of the run, after the front-end has left the screen: the console text kept,
  // the run-time error (unless the console text went to the error stream's file, where
  // the program wrote it),
  // the sound's notice, the recorders completed (a file that cannot be is a failure of a
  // run that succeeded), ports no device answered (a warning). Returns the exit code.
  int Finish(int exit_code);

 private:
  void OnFrame(const machine::Frame& frame) override;
  void OnConsoleText(std::string_view cp437) override;
  void WaitHost(int64_t deadline_ns) override;
  void PollHost() override;
  void Say(const std::string& message);

  const Options options_;
  const RunStyle style_;
  std::ostream& out_;
  std::ostream& error_;
  machine::OplTraceWriter trace_;
  machine::PortTraceWriter port_trace_;
  machine::WavRecorder wav_;
  std::optional<textmode::Font> font_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<LiveSound> sound_;
  bool playing_ = false;
  std::string sound_notice_;
  bool catching_signals_ = false;
  Screen* screen_ = nullptr;
  FrameChanges frames_;
  textmode::ConsoleTranscript kept_;
};

}  // namespace run
