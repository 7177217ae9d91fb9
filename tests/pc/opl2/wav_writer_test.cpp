/*
 * Checks the WAV writer byte for byte by writing files and reading them back. Each successful run
 * goes Open, OnSamples, then Close, and the finished header is examined only after Close. A
 * regular file gets its real sizes, a FIFO gets placeholder maximums, and failures come back as
 * false with a message.
 */
#include "pc/opl2/wav_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <vector>

namespace opl2 {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempPath(const char* name) {
  return (std::filesystem::path(VELTRIX_BINARY_DIR) / name).string();
}

TEST(WavWriterTest, WritesAMono16BitPcmFile) {
  const std::string path = TempPath("wav_writer_test.wav");
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path, kWavSampleRateHz, &error)) << error;
  const int16_t first[] = {0, 1, -1};
  const int16_t second[] = {32767, -32768};
  wav.OnSamples(first, 3);
  wav.OnSamples(second, 2);
  EXPECT_EQ(wav.SamplesWritten(), 5u);
  ASSERT_TRUE(wav.Close(&error)) << error;

  // Numbers are little-endian. The five samples take 10 bytes, and the RIFF size is 36 + 10 = 46:
  // the 44-byte header without its first 8 bytes, plus the data.
  const std::vector<uint8_t> expected = {
      'R',  'I',  'F', 'F', 46, 0, 0, 0, 'W', 'A', 'V', 'E', 'f',  'm',  't',  ' ',  16,   0,
      0,    0,    1,   0,   1,  0,  // PCM, mono
      0x34, 0xC2, 0,   0,           // 49716 Hz
      0x68, 0x84, 1,   0,           // 99432 bytes per second
      2,    0,    16,  0,           // 2 bytes per frame, 16 bits
      'd',  'a',  't', 'a', 10, 0, 0, 0, 0,   0,   1,   0,   0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80};
  EXPECT_EQ(ReadFile(path), expected);
  std::remove(path.c_str());
}

// A FIFO cannot go back to fill in the sizes: it gets the largest ones, as streamed WAV
// data does, and the samples follow the header.
TEST(WavWriterTest, AFifoGetsAStreamedHeader) {
  const std::string path = TempPath("wav_writer_test.fifo");
  // A leftover from an interrupted run would make mkfifo fail.
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO for writing normally waits for a reader, so the read needs its own thread; a
  // deferred task would not start until get(). The reader sees end of file once Close releases the
  // writing end.
  auto reader = std::async(std::launch::async, [&] { return ReadFile(path); });
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path, kWavSampleRateHz, &error)) << error;
  const int16_t samples[] = {1, -2};
  wav.OnSamples(samples, 2);
  ASSERT_TRUE(wav.Close(&error)) << error;
  const std::vector<uint8_t> bytes = reader.get();
  ASSERT_EQ(bytes.size(), 48u);
  const std::vector<uint8_t> riff_size(bytes.begin() + 4, bytes.begin() + 8);
  const std::vector<uint8_t> data_size(bytes.begin() + 40, bytes.begin() + 44);
  EXPECT_EQ(riff_size, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  // 0xFFFFFFDA is 0xFFFFFFFE - 36, the largest even data size whose RIFF size still fits in 32
  // bits.
  EXPECT_EQ(data_size, (std::vector<uint8_t>{0xDA, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()),
            (std::vector<uint8_t>{1, 0, 0xFE, 0xFF}));
  std::remove(path.c_str());
}

TEST(WavWriterTest, ReportsAFileItCannotCreate) {
  WavWriter wav;
  std::string error;
  EXPECT_FALSE(wav.Open("/nonexistent-folder/x.wav", kWavSampleRateHz, &error));
  EXPECT_EQ(error, "/nonexistent-folder/x.wav: No such file or directory");
  // Close after a failed Open also fails, and its message replaces the earlier one.
  EXPECT_FALSE(wav.Close(&error));
  EXPECT_EQ(error, "no WAV file is open");
}

}  // namespace
}  // namespace opl2
