// --trace-opl: every OPL2 register write as a register log ("w RR VV", with "s N" lines for
// the samples at 3579545 / 72 Hz that pass between writes), replayable by the tool.
#pragma once

#include <string>

#include "host/host_files/host_files.h"
#include "pc/machine/machine.h"
#include "pc/opl2/register_log.h"

namespace machine {

class OplTraceWriter : public OplSink {
 public:
  // Opens the file as host_files::OutputFile does; false with "FILE: what is wrong" in
  // *error when it cannot be written.
  bool Open(const std::string& path, std::string* error);
  void OnOplWrite(const OplWrite& write) override;
  // Writes the samples up to time_ns and completes the file. False with "FILE: what is
  // wrong" when any write failed (the trace is then lost); true when none was open.
  bool Finish(int64_t time_ns, std::string* error);

 private:
  void Flush();
  host_files::OutputFile file_;
  opl2::RegisterLogWriter log_;
};

}  // namespace machine
