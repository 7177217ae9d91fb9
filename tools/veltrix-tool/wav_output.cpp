/*
 * A failed open returns before render is called, and the result of Close decides success.
 */
#include "wav_output.h"

namespace tool {

bool RenderWavFile(const std::string& path, const std::function<void(opl2::WavWriter&)>& render,
                   std::string* error) {
  opl2::WavWriter wav;
  if (!wav.Open(path, opl2::kWavSampleRateHz, error)) return false;
  render(wav);
  return wav.Close(error);
}

}  // namespace tool
