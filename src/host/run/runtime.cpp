/*
 * Carries one run from opening to exit code: it builds the machine, passes its frames, console
 * text and waits to a Screen, and reports what is left afterwards. Open comes first, as it creates
 * the machine that Run and Finish use; Run sets the screen while the program runs, and Finish
 * completes the recorders. Signals travel from NoteSignal through g_signal to EndOnSignal, which
 * turns them into a ProgramExit, while g_pipe wakes a screen that polls. That state is global, so
 * only one Runtime at a time can catch signals.
 */
#include "host/run/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <ostream>

#include "formats/cp437/cp437.h"

namespace run {

namespace {

// The handler only notes the signal, in g_signal and the self-pipe (and, installed without
// SA_RESTART, cuts a wait short); the run ends at its next wait or poll. A second one
// before that ends the process from the handler when the front-end asked for it.
volatile std::sig_atomic_t g_signal = 0;
void (*volatile g_last_resort)() = nullptr;
int g_pipe[2] = {-1, -1};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_saved[std::size(kEndingSignals)]{};

// Async-signal-safe: write() and what the last resort does.
extern "C" void NoteSignal(int number) {
  // The interrupted code may be about to read errno, which write() can change.
  const int saved_errno = errno;
  if (g_signal != 0 && g_last_resort != nullptr) {
    g_last_resort();
    ::_exit(SignalExitCode(number));
  }
  g_signal = number;
  const auto byte = static_cast<unsigned char>(number);
  // The pipe does not block, so a full one cannot hang the handler. When pipe2 failed the
  // descriptor is -1, write() just fails and g_signal alone carries the news.
  const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

void CatchSignals() {
  // Reset before the handlers are installed, so that a signal left from an earlier run does not
  // end this one. The pipe too has to exist before NoteSignal can write to it.
  g_signal = 0;
  g_last_resort = nullptr;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &action, &g_saved[i]);
  }
}

void RestoreSignals() {
  // Handlers first, then the pipe: the other way round, a signal could write to a closed
  // descriptor or to a file that has since taken its number.
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &g_saved[i], nullptr);
  }
  g_last_resort = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

bool FrameChanges::Take(const machine::Frame& frame) {
  const window::RowSpan changed =
      shown_ ? window::ChangedRows(*shown_, frame) : window::RowSpan{0, frame.rows};
  if (changed.Empty()) return false;
  shown_ = frame;
  // Rows not drawn yet are kept by widening the span: {2, 5} still stale and {10, 12} newly
  // changed become {2, 12}, the rows between included.
  stale_ = stale_.Empty() ? changed
                          : window::RowSpan{std::min(stale_.first, changed.first),
                                            std::max(stale_.end, changed.end)};
  return true;
}

window::RowSpan FrameChanges::TakeStale() {
  const window::RowSpan stale = stale_;
  stale_ = {};
  return stale;
}

void FrameChanges::AllStale() {
  if (shown_) stale_ = {0, shown_->rows};
}

Runtime::Runtime(const Options& options, const RunStyle& style, std::ostream& out,
                 std::ostream& error)
    : options_(options), style_(style), out_(out), error_(error), kept_(style.kept_lines) {}

Runtime::~Runtime() {
  if (machine_) {
    machine_->SetHost(nullptr);
    machine_->RemoveOplSink(&trace_);
    machine_->RemoveOplSink(&wav_);
    machine_->RemovePortSink(&port_trace_);
  }
  if (catching_signals_) RestoreSignals();
}

void Runtime::Say(const std::string& message) { error_ << "veltrix: " << message << "\n"; }

bool Runtime::Open() {
  std::string what;
  // Checked before the recorders create their files, so that an unreadable --font leaves none
  // behind.
  if ((style_.font_at_start || !options_.font_path.empty()) && !Font(&what)) {
    Say(what);
    return false;
  }
  if ((!options_.trace_opl_path.empty() && !trace_.Open(options_.trace_opl_path, &what)) ||
      (!options_.trace_ports_path.empty() && !port_trace_.Open(options_.trace_ports_path, &what)) ||
      (!options_.wav_path.empty() && !wav_.Open(options_.wav_path, &what))) {
    Say(what);
    return false;
  }
  machine::MachineConfig config = options_.machine;
  config.time_mode = style_.time_mode;
  machine_ = std::make_unique<machine::Machine>(config);
  if (!options_.trace_opl_path.empty()) machine_->AddOplSink(&trace_);
  if (wav_.IsOpen()) machine_->AddOplSink(&wav_);
  if (!options_.trace_ports_path.empty()) machine_->AddPortSink(&port_trace_);
  // Comes last, so that a failed Open leaves the process's own signal handling in place.
  if (style_.end_on_signals) {
    CatchSignals();
    catching_signals_ = true;
  }
  return true;
}

const textmode::Font* Runtime::Font(std::string* error) {
  if (font_) return &*font_;
  textmode::Font font;
  const bool loaded = options_.font_path.empty()
                          ? textmode::LoadDefaultFont(&font, error)
                          : textmode::LoadPsfFont(options_.font_path, &font, error);
  if (!loaded) return nullptr;
  font_ = std::move(font);
  return &*font_;
}

int Runtime::Run(const Program& program, Screen& screen) {
  machine::Machine& m = *machine_;
  playing_ = sound_ && options_.machine.adlib;
  if (playing_) {
    if (style_.sound_notice_after_run) {
      sound_->Play(m.Clock(), [this](const std::string& why) { sound_notice_ = why; });
    } else {
      sound_->Play(m.Clock(), [this](const std::string& why) { Say(why); });
    }
    m.AddOplSink(sound_.get());
  }
  screen_ = &screen;
  m.SetHost(this);
  const int exit_code = m.Run(program);
  m.SetHost(nullptr);
  screen_ = nullptr;
  if (playing_) {
    sound_->Stop();
    m.RemoveOplSink(sound_.get());
    playing_ = false;
  }
  return exit_code;
}

int Runtime::EndingSignal() const { return catching_signals_ ? g_signal : 0; }

int Runtime::SignalFd() const { return catching_signals_ ? g_pipe[0] : -1; }

void Runtime::ExitOnSecondSignal(void (*restore)()) {
  if (catching_signals_) g_last_resort = restore;
}

void Runtime::EndOnSignal() const {
  if (const int signal_number = EndingSignal(); signal_number != 0) {
    throw machine::ProgramExit{SignalExitCode(signal_number)};
  }
}

void Runtime::OnFrame(const machine::Frame& frame) {
  // In real time the recording keeps up with the machine, so that a long silence is not
  // rendered at once at the next write.
  if (style_.time_mode == machine::TimeMode::kReal && wav_.IsOpen()) {
    wav_.RenderUntil(machine_->NowNs());
  }
  // Taken before Show, so that the screen finds this frame and its stale rows in Frames().
  const bool changed = frames_.Take(frame);
  screen_->Show(frame, changed);
}

void Runtime::OnConsoleText(std::string_view cp437) {
  screen_->Text(cp437);
  if (style_.console != ConsoleCopy::kLive) {
    kept_.Append(cp437);
    return;
  }
  std::string text = textmode::Cp437ToUtf8(cp437, textmode::Cp437Controls::kTeletype);
  std::erase(text, '\r');
  out_ << text << std::flush;
}

void Runtime::WaitHost(int64_t deadline_ns) {
  // Checked before sleeping. A signal that comes after the check leaves a byte in the pipe, which
  // wakes a screen that polls SignalFd().
  EndOnSignal();
  screen_->Wait(deadline_ns);
}

void Runtime::PollHost() {
  EndOnSignal();
  screen_->Poll();
}

int Runtime::Finish(int exit_code) {
  machine::Machine& m = *machine_;
  // A signal after the program's end ends the run as one at any other time does.
  if (const int signal_number = EndingSignal(); signal_number != 0) {
    exit_code = SignalExitCode(signal_number);
  }
  if (style_.console == ConsoleCopy::kAfterRun) out_ << kept_.Text() << std::flush;
  // With kKept the console text was not written to out_, so the error is printed even when both
  // streams are one file.
  const bool error_shown = style_.console != ConsoleCopy::kKept && StandardErrorIsFile();
  // The message may quote a pack's bytes (an entry's name): escaped as every name printed is.
  if (!m.LastRunError().empty() && !error_shown) {
    error_ << host_files::Printable(m.LastRunError()) << "\n";
  }
  if (!sound_notice_.empty()) Say(sound_notice_);

  m.RemoveOplSink(&trace_);
  m.RemoveOplSink(&wav_);
  m.RemovePortSink(&port_trace_);
  const machine::UnclaimedPorts& unclaimed = m.UnclaimedPortAccesses();
  if (unclaimed.count > 0) {
    char port[8];
    // At least three hex digits: port 0x61 is shown as 0x061, and 0xFFFF takes 7 of the 8 bytes
    // with its terminator.
    std::snprintf(port, sizeof port, "0x%03X", unclaimed.first.port);
    error_ << "veltrix: warning: " << unclaimed.count
           << " port access(es) that no device answers, the first a "
           << (unclaimed.first.is_write ? "write to" : "read of") << " port " << port << "\n";
  }
  // A recording that could not be written completely is a failure of the run.
  const auto failed = [&](bool finished, const std::string& what) {
    if (finished) return;
    Say(what);
    // A run that already failed keeps its own code: 0 becomes 2, while 124 or 130 stays.
    if (exit_code == 0) exit_code = kUsageExitCode;
  };
  std::string what;
  // The lambda takes `what` by reference, so it reads the text that Finish has just stored, in
  // whatever order the arguments are evaluated.
  failed(trace_.Finish(m.NowNs(), &what), what);
  failed(port_trace_.Finish(&what), what);
  failed(wav_.Finish(m.NowNs(), &what), what);
  return exit_code;
}

}  // namespace run
