// --wav: the recording is the card's output (the chip through its output stage) for the
// stamped writes, in every front-end.
#include "pc/machine/wav_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio/tune.h"
#include "host/launcher/launcher.h"
#include "pc/opl2/register_log.h"
#include "pc/platform.h"
#include "support/collecting_sink.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::ScratchDir;

using testing_support::ReadFile;

// Builds the value from the highest byte down, so bytes 44 AC 00 00 give 0xAC44 on a host of
// either byte order. The cast to uint8_t keeps a char of 0x80 or more from sign-extending over the
// bytes already gathered. The caller must make sure that four bytes exist at the offset.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// The samples of a mono 16-bit WAV file, after checking its header.
std::vector<int16_t> WavSamples(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  EXPECT_GE(bytes.size(), 44u);
  // EXPECT_GE records the failure but does not stop the function; without this return the header
  // reads below would run past the end of a short file, and the size minus 44 would wrap around.
  if (bytes.size() < 44) return {};
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(bytes, 24), opl2::kWavSampleRateHz);
  // The length at offset 40 must cover the rest of the file, so a header left with a stale size,
  // or anything after the samples, fails here.
  EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

TEST(WavRecorder, RecordsTheCardsOutputForTheStampedWrites) {
  ScratchDir dir;
  const int64_t end_ns = 700'000'000;
  const std::vector<machine::OplWrite> writes = audio_test::Tune(end_ns);
  machine::WavRecorder recorder;
  std::string err;
  ASSERT_TRUE(recorder.Open((dir / "tune.wav").string(), &err)) << err;
  for (size_t i = 0; i < writes.size(); ++i) {
    recorder.OnOplWrite(writes[i]);
    // Rendering at every fifth write splits the work into uneven pieces; the result must still
    // equal the reference made from the whole list. Finish renders what remains up to end_ns.
    if (i % 5 == 0) recorder.RenderUntil(writes[i].time_ns);  // as a live front-end does
  }
  ASSERT_TRUE(recorder.Finish(end_ns, &err)) << err;
  const int64_t samples = opl2::SampleAt(end_ns);
  EXPECT_EQ(WavSamples(dir / "tune.wav"), audio_test::Reference(writes, samples));
}

TEST(WavRecorder, AFileThatCannotBeCreatedIsReported) {
  machine::WavRecorder recorder;
  std::string err;
  EXPECT_FALSE(recorder.Open("/nonexistent-folder/x.wav", &err));
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the path.
  EXPECT_EQ(err.rfind("/nonexistent-folder/x.wav: ", 0), 0u) << err;
  EXPECT_TRUE(recorder.Finish(1000, &err)) << "nothing to finish";
}

// A program that plays the tune through the OPL2 ports, in its own time.
void PlayTune() {
  const std::vector<machine::OplWrite> writes = audio_test::Tune(600'000'000);
  int64_t now_ms = 0;
  for (const machine::OplWrite& w : writes) {
    // Times are cut to whole milliseconds: writes at 5.2 and 5.9 ms both go out at 5 ms, with no
    // delay between them.
    const int64_t at_ms = w.time_ns / 1'000'000;
    if (at_ms > now_ms) {
      platform::Delay(static_cast<uint32_t>(at_ms - now_ms));
      now_ms = at_ms;
    }
    // The register number has to go out first, as the data port writes to the register last
    // selected.
    platform::PortOut(0x388, w.reg);
    platform::PortOut(0x389, w.value);
  }
  platform::Delay(100);
}

// Headless --wav holds exactly what the --trace-opl log of the same run renders to.
TEST(WavRecorder, HeadlessRunRecordsWhatItsTraceRendersTo) {
  ScratchDir dir;
  run::Options options;
  std::string err;
  ASSERT_TRUE(launcher::ParseOptions({"--display=headless", "--wav=" + (dir / "run.wav").string(),
                                      "--trace-opl=" + (dir / "run.log").string()},
                                     &options, &err))
      << err;
  EXPECT_EQ(launcher::Launch(options, PlayTune), 0);

  opl2::RegisterLog log;
  ASSERT_TRUE(opl2::ParseRegisterLog(ReadFile(dir / "run.log"), &log, &err)) << err;
  testing_support::CollectingSink sink;
  opl2::Chip chip;
  // The log is rendered through the card's output stage, because the recording holds that stage's
  // output and not the chip's bare samples.
  opl2::CardOutput card(sink);
  opl2::RenderRegisterLog(log, chip, card);
  const std::vector<int16_t> recorded = WavSamples(dir / "run.wav");
  EXPECT_GT(recorded.size(), 34'000u);  // the 0.7 s the program ran
  EXPECT_EQ(recorded, sink.samples);
  // Two silent recordings would also compare equal, so more than half of the samples must be
  // nonzero.
  EXPECT_GT(std::count_if(recorded.begin(), recorded.end(), [](int16_t s) { return s != 0; }),
            static_cast<long>(recorded.size() / 2));
}

TEST(WavRecorder, AWavThatCannotBeWrittenIsAUsageError) {
  run::Options options;
  std::string err;
  // Parsing accepts the path; the failure shows up only in Launch, as its exit code and a message
  // on stderr.
  ASSERT_TRUE(launcher::ParseOptions({"--display=headless", "--wav=/nonexistent-folder/x.wav"},
                                     &options, &err));
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher::Launch(options, PlayTune), run::kUsageExitCode);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("veltrix: /nonexistent-folder/x.wav: ", 0),
            0u);
}

}  // namespace
