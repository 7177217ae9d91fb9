#include "wav_output.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tool {

bool RenderWavFile(const std::string& path, const std::function<void(opl2::WavWriter&)>& render,
                   std::string* err) {
  const std::string temp_path = path + ".tmp" + std::to_string(::getpid());
  opl2::WavWriter wav;
  if (!wav.Open(temp_path, opl2::kWavSampleRateHz, err)) return false;
  render(wav);
  std::error_code ec;
  if (!wav.Close(err)) {
    std::filesystem::remove(temp_path, ec);
    return false;
  }
  std::filesystem::rename(temp_path, path, ec);
  if (ec) {
    std::filesystem::remove(temp_path, ec);
    *err = path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace tool
