// The viewer's memory as it browses a pack, made by the viewer's own code on a PC of the
// viewer's memory: for `check` (every entry opened as the browser opens it) and `build`
// (the pack's directory beside the intro's memory, before the pack is written).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine/machine.h"

namespace tool {

// The list window of the viewer's menu.
constexpr int16_t kMenuLeft = 7, kMenuTop = 1, kMenuRight = 24, kMenuBottom = 23;

// The viewer's memory at the moment its browser opens an entry, made by the viewer's own
// code on a PC with the viewer's memory: the intro's screen page, the archive's directory,
// MAIN.AL's menu and ZOVUZO.AMD playing. Each picture, list and module is then opened as
// the browser opens it, so one that the memory cannot hold shows as the run-time error
// (203) the viewer would stop with.
class ViewerMemory {
 public:
  // The pack in the file at `path`, or in `bytes` when given.
  explicit ViewerMemory(const std::string& path,
                        std::shared_ptr<const std::vector<uint8_t>> bytes = nullptr);
  ~ViewerMemory();  // the program's globals point into this PC

  // Runs the intro's part that fills the memory. False when it stops: with the run-time
  // error in *error when the memory runs out, with *error empty on another error (the
  // viewer stops there, and the finding that says why is reported elsewhere).
  bool Start(std::string* error);
  // Opens `name` (of EntryKind `kind`) as the browser does and goes back to the menu's
  // state; false with the run-time error in *error when the memory cannot hold it.
  bool Open(std::string_view entry_name, std::string_view kind, std::string* error);

 private:
  // A heap overflow stops only the step: each loader takes its block before it changes
  // anything. Other run-time errors (an entry past the end of the file) are findings of
  // their own, reported elsewhere.
  enum class Outcome { kFits, kOutOfMemory, kOtherError };
  Outcome Try(const std::function<void()>& step, std::string* error);
  machine::Machine pc_;
  machine::Machine::Binding binding_;
};

}  // namespace tool
