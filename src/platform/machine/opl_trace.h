// --trace-opl: every OPL2 register write as a register log ("w RR VV", with "s N" lines for
// the samples at 3579545 / 72 Hz that pass between writes), replayable by the tool.
#pragma once

#include <cstdio>
#include <string>

#include "platform/machine/machine.h"
#include "platform/opl2/register_log.h"

namespace machine {

class OplTraceWriter : public OplSink {
 public:
  // Opens the file; false with a message in *err when it cannot be written.
  bool Open(const std::string& path, std::string* err);
  ~OplTraceWriter() override;
  void OnOplWrite(const OplWrite& write) override;
  // Writes the samples up to time_ns and closes the file.
  void Finish(int64_t time_ns);

 private:
  void Flush();
  std::FILE* file_ = nullptr;
  opl2::RegisterLogWriter log_;
};

}  // namespace machine
