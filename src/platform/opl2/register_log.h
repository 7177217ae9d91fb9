// Register logs: a text record of OPL2 register writes and the samples between them.
//
//   w RR VV     register RR (hex) gets VV (hex)
//   s N         N samples pass (decimal), at the chip's rate
//   # ...       comment, also after a command; blank lines are allowed
//
// A log starts from a reset chip. Every write of a `w` line takes effect before the next
// sample.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opl2/chip.h"
#include "platform/opl2/sample_sink.h"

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
  int64_t TotalSamples() const;
};

// Largest sample count one `s` line may give (about 58 hours).
inline constexpr int64_t kMaxLogSamples = int64_t{1} << 33;

// Parses a whole log. On a bad line returns false with *error = "line N: what is wrong".
bool ParseRegisterLog(std::string_view text, RegisterLog* log, std::string* error);

// Resets the chip, then plays the log into it, handing every sample to the sink.
void RenderRegisterLog(const RegisterLog& log, Chip& chip, SampleSink& sink);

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
