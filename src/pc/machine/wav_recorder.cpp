#include "pc/machine/wav_recorder.h"

namespace machine {

bool WavRecorder::Open(const std::string& path, std::string* err) {
  open_ = wav_.Open(path, opl2::kWavSampleRateHz, err);
  return open_;
}

void WavRecorder::OnOplWrite(const OplWrite& write) {
  if (open_) card_.Write(write.time_ns, write.reg, write.value);
}

void WavRecorder::RenderUntil(int64_t time_ns) {
  if (open_) card_.RenderUntil(time_ns);
}

bool WavRecorder::Finish(int64_t end_ns, std::string* err) {
  if (!open_) return true;
  card_.RenderUntil(end_ns);
  open_ = false;
  return wav_.Close(err);
}

}  // namespace machine
