/*
 * Wraps a caller's rendering between opening and closing a WAV file; render returns nothing, so
 * Close decides the result.
 */
#include "wav_output.h"

namespace tool {

bool RenderWavFile(const std::string& path, const std::function<void(opl2::WavWriter&)>& render,
                   std::string* err) {
  opl2::WavWriter wav;
  if (!wav.Open(path, opl2::kWavSampleRateHz, err)) return false;
  render(wav);
  return wav.Close(err);
}

}  // namespace tool
