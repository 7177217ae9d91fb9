/*
 * Feeds stamped OPL writes to the card renderer, which outputs to the WAV file, while a recording
 * is open.
 */
#include "pc/machine/wav_recorder.h"

namespace machine {

bool WavRecorder::Open(const std::string& path, std::string* error) {
  open_ = wav_.Open(path, opl2::kWavSampleRateHz, error);
  return open_;
}

void WavRecorder::OnOplWrite(const OplWrite& write) {
  if (open_) card_.Write(write.time_ns, write.reg, write.value);
}

void WavRecorder::RenderUntil(int64_t time_ns) {
  if (open_) card_.RenderUntil(time_ns);
}

bool WavRecorder::Finish(int64_t end_ns, std::string* error) {
  if (!open_) return true;
  // Rendered before Close, so that the sound after the last write is recorded too.
  card_.RenderUntil(end_ns);
  open_ = false;
  return wav_.Close(error);
}

}  // namespace machine
