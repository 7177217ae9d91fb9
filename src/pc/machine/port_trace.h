// --trace-ports: every port access of the run, one line each in time order:
//
//   <machine time in ns> in|out <port, 4 hex digits> <value, 2 hex digits>
//
// after a title line starting with '#'. A read's value is what the program got.
#pragma once

#include <string>

#include "host/host_files/host_files.h"
#include "pc/machine/machine.h"

namespace machine {

class PortTraceWriter : public PortSink {
 public:
  // Opens the file as host_files::OutputFile does; false with "FILE: what is wrong" in
  // *error when it cannot be written.
  bool Open(const std::string& path, std::string* error);
  void OnPortAccess(const PortAccess& access) override;
  // Completes the file. False with "FILE: what is wrong" when any write failed (the trace
  // is then lost); true when none was open.
  bool Finish(std::string* error);

 private:
  void Flush();
  host_files::OutputFile file_;
  std::string pending_;
};

}  // namespace machine
