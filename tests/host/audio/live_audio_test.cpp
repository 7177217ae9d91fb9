// The program's thread and SDL's audio thread together, through SDL's disk driver (a real
// callback thread paced in real time, its output in a file): writes queued while the
// callback renders, the machine's clock read on the audio thread, and Stop while a callback
// may be running. The thread-sanitizer build (preset tsan) runs this for their sharing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/audio/audio.h"
#include "host/audio/tune.h"
#include "pc/platform.h"
#include "support/scratch_dir.h"

namespace {

constexpr int64_t kMs = 1'000'000;

TEST(LiveAudio, PlaysWhatTheProgramsThreadWritesWhileTheCallbackRenders) {
  const testing_support::ScratchDir folder;
  const std::filesystem::path output = folder / "device.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);

  machine::Machine m(machine::MachineConfig{.time_mode = machine::TimeMode::kReal});
  machine::Machine::Binding bind(m);
  {
    audio::LiveAudio sound;
    if (!sound.Start(&m.Clock())) GTEST_SKIP() << "SDL has no disk audio driver";
    m.AddOplSink(&sound);
    // The tune as the program would play it: each write at its time.
    for (const machine::OplWrite& write : audio_test::Tune(300 * kMs)) {
      while (m.NowNs() < write.time_ns) platform::Delay(1);
      platform::PortOut(0x388, write.reg);
      platform::PortOut(0x389, write.value);
    }
    platform::Delay(150);  // the lag, and a block or two
    EXPECT_TRUE(sound.Playing());
    sound.Stop();
    m.RemoveOplSink(&sound);
  }

  const std::string bytes = folder.Read("device.raw");
  ASSERT_GT(bytes.size(), 4'000u) << "the device played for a while";
  EXPECT_GT(std::count_if(bytes.begin(), bytes.end(), [](char b) { return b != 0; }),
            static_cast<long>(bytes.size() / 10))
      << "and played the tune, not silence";
}

}  // namespace
