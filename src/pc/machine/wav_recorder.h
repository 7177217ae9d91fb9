// --wav: the card's output (the chip through its output stage) at the chip's rate, rendered from
// the stamped writes on the program's thread: the same samples in virtual and in real time,
// whatever the audio device does. With no card the recording is silence as long as the run.
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine/machine.h"
#include "pc/opl2/card_renderer.h"
#include "pc/opl2/wav_writer.h"

namespace machine {

class WavRecorder : public OplSink {
 public:
  // Creates the file; false with "FILE: what is wrong" in *error.
  bool Open(const std::string& path, std::string* error);
  void OnOplWrite(const OplWrite& write) override;
  // Renders every sample before machine time time_ns (front-ends call it now and then in
  // real time, so that a long silence is not rendered in one go at the next write).
  void RenderUntil(int64_t time_ns);
  // Renders up to end_ns and completes the file; false with a message when a write failed.
  bool Finish(int64_t end_ns, std::string* error);
  bool IsOpen() const { return open_; }
  int64_t SamplesRecorded() const { return card_.SamplesRendered(); }

 private:
  opl2::WavWriter wav_;
  opl2::CardRenderer card_{wav_};
  bool open_ = false;
};

}  // namespace machine
