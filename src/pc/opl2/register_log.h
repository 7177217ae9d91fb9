// Register logs: a text record of OPL2 register writes and the samples between them.
//
//   w RR VV     register RR (hex) gets VV (hex)
//   s N         N samples pass (decimal), at the chip's rate
//   # ...       comment, also after a command; blank lines are allowed
//   # power-on N   (header) the chip ran N samples from its reset before the log began
//   # noise HEX    (header) the noise bits of the log's first 23 samples, bit 0 first
//
// A log starts from a reset chip. Every write of a `w` line takes effect before the next
// sample.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/opl2/chip.h"
#include "pc/opl2/sample_sink.h"

namespace opl2 {

struct LogCommand {
  enum class Kind : uint8_t { kWrite, kSamples };
  Kind kind;
  uint8_t reg = 0;
  uint8_t value = 0;
  int64_t samples = 0;
};

struct RegisterLog {
  std::vector<LogCommand> commands;
  // Samples the chip ran from its reset before the log's first sample: a header comment
  // `# power-on N` (before the first command). With spaced writes, the writes before the
  // first `s` line arrive during those samples.
  int64_t power_on_samples = 0;
  // The noise bits the snare takes in the log's first 23 samples (bit 0 first; 0: as the chip's
  // noise runs from its reset): a header comment `# noise HEX`. The drums sample the noise
  // that ran since the chip's power-on, which a log made of a running chip cannot replay.
  uint32_t noise_bits = 0;
  int64_t TotalSamples() const;
};

// Largest sample count one `s` line may give (about 58 hours).
inline constexpr int64_t kMaxLogSamples = int64_t{1} << 33;

// Parses a whole log. On a bad line returns false with *error = "line N: what is wrong".
bool ParseRegisterLog(std::string_view text, RegisterLog* log, std::string* error);

// Reads a log a command at a time, as ParseRegisterLog reads it, keeping none of them.
class RegisterLogReader {
 public:
  enum class Step : uint8_t { kCommand, kEnd, kBadLine };

  explicit RegisterLogReader(std::string_view text) : text_(text) {}
  // The next command into *command; kBadLine with *error = "line N: what is wrong".
  Step Next(LogCommand* command, std::string* error);
  // The header's values (RegisterLog's), known once the first command or the end is read.
  int64_t PowerOnSamples() const { return power_on_samples_; }
  uint32_t NoiseBits() const { return noise_bits_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_number_ = 0;
  bool in_header_ = true;  // no command read yet
  int64_t power_on_samples_ = 0;
  uint32_t noise_bits_ = 0;
};

struct LogRenderOptions {
  // 0: every write of a line group takes effect before the next sample, in order.
  // Otherwise the writes before an `s` line arrive on the bus this many master clocks
  // apart, the last of them as that sample starts, as a program must space them on a real
  // chip (104 clocks, about 1.44 samples, for the writes of the die renders), and each
  // register takes them at its read point (Chip::WriteAt).
  int write_spacing_clocks = 0;
};

// Resets the chip, runs it through the log's power-on samples (not handed on), then plays
// the log into it, handing every sample to the sink.
void RenderRegisterLog(const RegisterLog& log, Chip& chip, SampleSink& sink,
                       const LogRenderOptions& options = {});
// The same for the log in `text`, read a command at a time: without write spacing none of
// its commands are kept, with spacing only its writes. A bad line stops it after the lines
// before it have been played: false with *error as ParseRegisterLog gives it (read the log
// through first where a bad one must leave nothing rendered).
bool RenderRegisterLogText(std::string_view text, Chip& chip, SampleSink& sink,
                           const LogRenderOptions& options, std::string* error);

// Writes a log of writes stamped with machine time (a trace of a run): each write goes at
// the sample its time falls in, as StampedRenderer applies it, so rendering the log gives
// the same samples. Stamps must not go backwards. The text accumulates until taken.
class RegisterLogWriter {
 public:
  RegisterLogWriter();
  void Write(int64_t time_ns, uint8_t reg, uint8_t value);
  // Lets the samples up to time_ns pass (the end of the run).
  void Finish(int64_t time_ns);
  // The text written since the last call.
  std::string TakeText();
  size_t PendingBytes() const { return text_.size(); }

 private:
  void PassTo(int64_t sample);

  int64_t sample_ = 0;  // the sample the next write applies to
  std::string text_;
};

}  // namespace opl2
