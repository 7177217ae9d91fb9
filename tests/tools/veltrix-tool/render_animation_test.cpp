// veltrix-tool render --baud: the picture arriving as an animated PNG. The frames are
// composed as a player composes them (each drawn over the one before), each decoded
// through a PNG of its own; they show the still renders of the bytes arrived by then.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool_fixture.h"
#include "tools/png_reader.h"

namespace {

using test_png::DecodePng;
using tool_test::ReadFile;
using tool_test::Result;

// Reads four bytes at `at`, most significant first, the byte order of PNG's integers. Each byte
// goes through uint8_t because a signed char of 0x80 or more would be sign-extended and set the
// higher bits too. The caller must make sure that at + 3 is inside the string.
uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 |
         static_cast<uint8_t>(s[at + 3]);
}

// Builds a whole PNG chunk: length, type, data, CRC. The length counts the data alone while the
// CRC covers type and data, so Chunk("IEND", "") is 12 bytes with a length of 0. ReadApng uses it
// to wrap pieces of the animation as PNGs that an ordinary decoder accepts.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  for (const uint32_t v : {static_cast<uint32_t>(data.size())}) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(v >> shift);
  }
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  chunk += body;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(crc >> shift);
  return chunk;
}

// Filled by ReadApng. The delays gain an entry for each fcTL chunk and `composed` one for each
// fdAT, so with one fdAT a frame index j means the same frame in all three vectors.
struct Apng {
  uint32_t frame_count = 0, plays = 0;
  std::vector<uint32_t> delay_num, delay_den;
  textmode::Image default_image;
  std::vector<textmode::Image> composed;  // the picture after each frame
};

// Returns void because the ASSERT macros need it. A failed one leaves only this function, with
// `apng` partly filled, so the tests check the size of `composed` before they index it.
void ReadApng(const std::string& file, Apng* apng) {
  ASSERT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::string ihdr, plte, idat;
  uint32_t sequence = 0;
  struct Region {
    uint32_t w, h, x, y;
  } region{};
  textmode::Image canvas;
  // Twelve bytes are the smallest chunk: length, type and CRC around no data. The CRCs read here
  // are skipped; Chunk computes new ones for the PNGs put together below.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = Be32(file, at);
    const std::string type = file.substr(at + 4, 4);
    const std::string data = file.substr(at + 8, length);
    at += 12 + length;
    if (type == "IHDR") {
      ihdr = data;
    } else if (type == "PLTE") {
      plte = data;
    } else if (type == "acTL") {
      apng->frame_count = Be32(data, 0);
      apng->plays = Be32(data, 4);
    } else if (type == "IDAT") {
      ASSERT_TRUE(apng->composed.empty()) << "the default image comes before the frames";
      idat += data;
    } else if (type == "fcTL") {
      // fcTL and fdAT share one counter starting at 0. With one fdAT a frame, frame j has the
      // numbers 2j and 2j + 1.
      ASSERT_EQ(Be32(data, 0), sequence++);
      region = {Be32(data, 4), Be32(data, 8), Be32(data, 12), Be32(data, 16)};
      apng->delay_num.push_back(static_cast<uint8_t>(data[20]) << 8 |
                                static_cast<uint8_t>(data[21]));
      apng->delay_den.push_back(static_cast<uint8_t>(data[22]) << 8 |
                                static_cast<uint8_t>(data[23]));
      // The length is given because "\0\0" alone would make an empty string. These two values are
      // what allow the composing below to keep the old canvas and simply overwrite the region.
      EXPECT_EQ(data.substr(24, 2), std::string("\0\0", 2)) << "dispose none, blend source";
    } else if (type == "fdAT") {
      ASSERT_EQ(Be32(data, 0), sequence++);
      // A frame has no header of its own: it takes the picture's bit depth and colour type, and
      // only the first eight bytes, width and height, change to the region's. The fdAT data after
      // its four-byte sequence number is plain IDAT data, taken here as the whole frame.
      std::string header = ihdr;
      for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(region.w >> (24 - 8 * i));
      for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(region.h >> (24 - 8 * i));
      textmode::Image part;
      ASSERT_TRUE(DecodePng(file.substr(0, 8) + Chunk("IHDR", header) + Chunk("PLTE", plte) +
                                Chunk("IDAT", data.substr(4)) + Chunk("IEND", ""),
                            &part));
      if (canvas.rgb.empty()) {
        ASSERT_EQ(region.x + region.y, 0u) << "the first frame fills the picture";
        canvas = part;
      }
      // Keeps the row copies inside the canvas, whose size is that of the first frame.
      ASSERT_LE(region.x + region.w, static_cast<uint32_t>(canvas.width));
      ASSERT_LE(region.y + region.h, static_cast<uint32_t>(canvas.height));
      for (uint32_t y = 0; y < region.h; ++y) {
        // Rows are packed at 3 bytes a pixel, region.w wide in the part but canvas.width wide in
        // the canvas. On a canvas 720 wide, a region at (9, 16) starts at byte 3 * (16 * 720 + 9)
        // = 34587.
        std::copy_n(part.rgb.begin() + 3 * y * region.w, 3 * region.w,
                    canvas.rgb.begin() + 3 * ((region.y + y) * canvas.width + region.x));
      }
      apng->composed.push_back(canvas);
    }
  }
  // Decoded only after the loop, as the image data may be spread over several IDAT chunks that
  // form one stream.
  ASSERT_TRUE(DecodePng(file.substr(0, 8) + Chunk("IHDR", ihdr) + Chunk("PLTE", plte) +
                            Chunk("IDAT", idat) + Chunk("IEND", ""),
                        &apng->default_image));
}

class RenderAnimationTest : public tool_test::ToolTest {
 protected:
  // The still render of `bytes`.
  textmode::Image Still(const std::string& bytes, const std::vector<std::string>& options = {}) {
    // Each call overwrites still.ans and still.png, so the image is read back before returning.
    // The checks are EXPECT since ASSERT cannot be used in a function that returns a value.
    Write("still.ans", bytes);
    std::vector<std::string> args = {"render", "still.ans", "-o", "still.png"};
    args.insert(args.end(), options.begin(), options.end());
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    textmode::Image image;
    EXPECT_TRUE(test_png::ReadPng((dir_ / "still.png").string(), &image));
    return image;
  }
};

// The drawing kit's animation at 9600 bit/s and 10 frames a second: 96 bytes a frame.
TEST_F(RenderAnimationTest, FramesShowTheBytesArrivedAndTheLastTheStillPicture) {
  const std::string picture =
      testing_support::ReadFile(std::string(VELTRIX_TEST_DATA_DIR) + "/pictures/arrival.ans");
  Write("arrival.ans", picture);
  const Result r = Run({"render", "--baud=9600", "--fps", "10", "arrival.ans", "-o", "anim.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Apng apng;
  ReadApng(ReadFile(dir_ / "anim.png"), &apng);
  // Frames 0 to the first with every byte: j * 96 >= size.
  const uint32_t frames = static_cast<uint32_t>((picture.size() + 95) / 96 + 1);
  // 96 bytes would make (96 + 95) / 96 + 1 = 2 frames and 97 bytes 3; frame 0 comes before any
  // byte has arrived.
  EXPECT_EQ(apng.frame_count, frames);
  ASSERT_EQ(apng.composed.size(), frames);
  EXPECT_EQ(apng.plays, 1u) << "played once, the last frame staying";
  // Comparing whole vectors also proves one fcTL for each frame, with none for the default image.
  EXPECT_EQ(apng.delay_num, std::vector<uint32_t>(frames, 1));
  EXPECT_EQ(apng.delay_den, std::vector<uint32_t>(frames, 10));

  const textmode::Image still = Still(picture);
  EXPECT_TRUE(apng.composed.back().rgb == still.rgb) << "the last frame";
  EXPECT_TRUE(apng.default_image.rgb == still.rgb) << "what a viewer without animations shows";
  // Holds only while the last bytes of arrival.ans, those after the last full step of 96, change
  // something visible.
  EXPECT_FALSE(apng.composed[frames - 2].rgb == still.rgb) << "the one before is not whole";
  // Frame 41 must exist, so arrival.ans has to be longer than 40 * 96 = 3840 bytes.
  for (const uint32_t j : {0u, 1u, 7u, 20u, 41u}) {
    SCOPED_TRACE(j);
    // The still render of the bytes arrived is as tall as they reach; below them the
    // frame is black.
    const textmode::Image part = Still(picture.substr(0, j * 96));
    const textmode::Image& frame = apng.composed[j];
    // Equal widths make the shorter still a plain prefix of the frame's pixels, and the height
    // check keeps both comparisons below in range.
    ASSERT_EQ(part.width, frame.width);
    ASSERT_LE(part.height, frame.height);
    EXPECT_TRUE(std::equal(part.rgb.begin(), part.rgb.end(), frame.rgb.begin()));
    EXPECT_TRUE(std::all_of(frame.rgb.begin() + part.rgb.size(), frame.rgb.end(),
                            [](uint8_t v) { return v == 0; }));
  }
}

// The options that shape the still picture shape the animation alike: its last frame and
// its default image are the still render with them.
TEST_F(RenderAnimationTest, TheStillsOptionsShapeItsFrames) {
  const std::string picture = "\x1b[1;33mAB\xB3\xC4\r\n\x1b[44mcd\r\n\x1b[3;1H\x1b[0;32mrest\r\n";
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--aspect=stretched"}, {"--cell-width=8"}}) {
    SCOPED_TRACE(options[0]);
    Write("p.ans", picture);
    std::vector<std::string> args = {"render", "--baud=2400", "p.ans", "-o", "anim.png"};
    args.insert(args.end(), options.begin(), options.end());
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Apng apng;
    ReadApng(ReadFile(dir_ / "anim.png"), &apng);
    const textmode::Image still = Still(picture, options);
    ASSERT_FALSE(apng.composed.empty());
    // The rgb bytes carry no dimensions, so the height is compared on its own.
    EXPECT_EQ(apng.composed.back().height, still.height);
    EXPECT_TRUE(apng.composed.back().rgb == still.rgb);
    EXPECT_TRUE(apng.default_image.rgb == still.rgb);
  }
}

// Wrong options and unsuitable pictures alike end with exit code 2. The numbers tried lie just
// outside the accepted ranges: 0 for --baud, 1001 for --fps.
TEST_F(RenderAnimationTest, RefusesWhatItCannotAnimate) {
  Write("a.ans", "A");
  Write("a.asc", "A");
  Write("t.ans", "\x1b[38;2;10;200;30mA\x1b[48;2;90;0;30mB");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"render", "a.ans", "-o", "out.png", "--fps=10"}, "--fps needs --baud"},
      {{"render", "a.ans", "-o", "out.png", "--baud=0"},
       "--baud takes bits a second, 1 to 1000000, not '0'"},
      {{"render", "a.ans", "-o", "out.png", "--baud=9600", "--fps=1001"},
       "--fps takes frames a second, 1 to 1000, not '1001'"},
      {{"render", "a.asc", "-o", "out.png", "--baud=9600"},
       "a.asc: --baud animates ANSI pictures in the viewer's dialect only"},
      {{"render", "t.ans", "-o", "out.png", "--baud=9600", "--convert"},
       "t.ans: --baud animates the viewer's 16 colours; this picture has 24-bit colours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2);
    // The message is searched for anywhere in the error output, so other text may surround it.
    EXPECT_NE(r.err.find("veltrix-tool render: " + c.err), std::string::npos) << r.err;
  }
}

}  // namespace
