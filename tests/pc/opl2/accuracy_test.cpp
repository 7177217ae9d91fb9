// Renders each reference register log as the die renders were made (writes spaced 104
// master clocks apart on the bus, the chip started from its reset the log's power-on
// samples earlier) and compares it with the rendering of a gate-level simulation of the
// chip's die: sample for sample, and with opl-compare.py (phase-tolerant metrics:
// whole-file level, windowed envelope difference, windowed SNR at the best lag).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pc/opl2/chip.h"
#include "pc/opl2/register_log.h"
#include "pc/opl2/wav_writer.h"
#include "support/collecting_sink.h"
#include "support/read_file.h"

namespace opl2 {
namespace {

namespace fs = std::filesystem;

struct Limits {
  double level_db;     // |whole-file level difference|
  double env_mean_db;  // mean envelope difference
  double env_p95_db;   // its 95th percentile
  double wsnr_db;      // median windowed SNR, at least; 0 when not checked
};

// Bit-exact: every sample matches, the windowed SNR is 120 dB.
constexpr Limits kLimits = {0.3, 0.2, 1.0, 100.0};

struct Metrics {
  double level_db = 0, env_mean_db = 0, env_p95_db = 0, wsnr_db = 0;
};

double JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nan("");
  return std::stod(json.substr(at + key.size() + 3));
}

// The samples of a mono 16-bit WAV file: its data chunk.
std::vector<int16_t> WavSamples(const fs::path& path) {
  const std::string bytes = testing_support::ReadFile(path);
  std::vector<int16_t> samples;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      samples.resize(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

class AccuracyTest : public testing::TestWithParam<const char*> {};

TEST_P(AccuracyTest, MatchesTheDieRendering) {
  const std::string name = GetParam();
  const fs::path data = fs::path(VELTRIX_TEST_DATA_DIR) / "opl2";
  const fs::path log_path = data / "logs" / (name + ".log");
  const fs::path die_path = data / "die" / (name + ".wav");
  const fs::path script = fs::path(VELTRIX_SOURCE_DIR) / "tests" / "pc" / "opl2" / "opl-compare.py";
  const fs::path out_dir = fs::path(VELTRIX_BINARY_DIR) / "opl2-accuracy";
  const fs::path out_path = out_dir / (name + ".wav");
  fs::create_directories(out_dir);

  std::ifstream in(log_path);
  ASSERT_TRUE(in) << log_path;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(ParseRegisterLog(text, &log, &error)) << error;
  Chip chip;
  testing_support::CollectingSink rendered;
  RenderRegisterLog(log, chip, rendered, {.write_spacing_clocks = 104});
  WavWriter wav;
  ASSERT_TRUE(wav.Open(out_path.string(), kWavSampleRateHz, &error)) << error;
  wav.OnSamples(rendered.samples.data(), rendered.samples.size());
  ASSERT_TRUE(wav.Close(&error)) << error;

  // The die renders begin two samples later than the log: their first sample is its third.
  const std::vector<int16_t> die = WavSamples(die_path);
  int64_t first_difference = -1, differences = 0;
  for (size_t i = 0; i < die.size() && i + 2 < rendered.samples.size(); ++i) {
    if (die[i] == rendered.samples[i + 2]) continue;
    if (first_difference < 0) first_difference = static_cast<int64_t>(i);
    ++differences;
  }
  if (first_difference >= 0) {
    const auto at = static_cast<size_t>(first_difference);
    std::printf("%-18s %lld samples differ, the first at sample %lld: die %d, ours %d\n",
                name.c_str(), static_cast<long long>(differences),
                static_cast<long long>(first_difference), die[at], rendered.samples[at + 2]);
  } else {
    std::printf("%-18s every sample as the die's\n", name.c_str());
  }

  const std::string command = "python3 '" + script.string() + "' '" + die_path.string() + "' '" +
                              out_path.string() + "' --json";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string json;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) json += buffer;
  ASSERT_EQ(pclose(pipe), 0) << command << "\n" << json;

  Metrics m;
  m.level_db = JsonNumber(json, "level_db");
  m.env_mean_db = JsonNumber(json, "env_mean_db");
  m.env_p95_db = JsonNumber(json, "env_p95_db");
  m.wsnr_db = JsonNumber(json, "wsnr_median_db");
  std::printf("%-18s level %+.2f dB  env mean %.3f dB  env p95 %.3f dB  wsnr %.1f dB\n",
              name.c_str(), m.level_db, m.env_mean_db, m.env_p95_db, m.wsnr_db);
  RecordProperty("level_db", std::to_string(m.level_db));
  RecordProperty("env_mean_db", std::to_string(m.env_mean_db));
  RecordProperty("env_p95_db", std::to_string(m.env_p95_db));
  RecordProperty("wsnr_median_db", std::to_string(m.wsnr_db));

  const Limits& limits = kLimits;
  EXPECT_EQ(first_difference, -1);
  EXPECT_LE(std::abs(m.level_db), limits.level_db) << json;
  EXPECT_LE(m.env_mean_db, limits.env_mean_db) << json;
  EXPECT_LE(m.env_p95_db, limits.env_p95_db) << json;
  EXPECT_GE(m.wsnr_db, limits.wsnr_db) << json;
}

INSTANTIATE_TEST_SUITE_P(ReferenceLogs, AccuracyTest,
                         testing::Values("01_fm_voice", "02_additive_voice", "03_waveforms",
                                         "05_envelope_egtyp", "06_ksr_ksl", "07_total_level",
                                         "09_multiple", "11_pitch_change", "14_rhythm"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

}  // namespace
}  // namespace opl2
