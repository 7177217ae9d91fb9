#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/textmode/textmode.h"
#include "support/scratch_dir.h"

namespace textmode {
namespace {

namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
 protected:
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// A width x height image whose pixel (x, y) has colour (x * 7 + y * 3) % colours, each
// colour a different RGB triple; colours 0 gives every pixel its own colour.
Image Pattern(int width, int height, int colours = 0) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int c = colours > 0 ? (x * 7 + y * 3) % colours : y * width + x;
      uint8_t* p = image.rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
      p[0] = static_cast<uint8_t>(c * 37);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c ^ 0x5A);
    }
  }
  return image;
}

// What the file's header says: bit depth and colour type (2 RGB, 3 palette).
struct Header {
  int bit_depth = 0, colour_type = 0;
  bool operator==(const Header&) const = default;
};

Header ReadHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char bytes[26] = {};
  in.read(bytes, sizeof bytes);  // signature, IHDR length and type, width, height, ...
  return {static_cast<uint8_t>(bytes[24]), static_cast<uint8_t>(bytes[25])};
}

// Decodes any PNG as 8-bit RGB with libpng.
bool ReadPng(const std::string& path, Image* image, std::string* err) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *err = png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
    *err = png.message;
    return false;
  }
  return true;
}

// Every image comes back pixel for pixel, indexed at the fewest bits its colours need;
// odd widths end rows in part of a byte.
TEST_F(PngTest, RoundTripsExactly) {
  struct Case {
    int width, height, colours;
    Header header;
  } cases[] = {
      {720, 400, 16, {4, 3}}, {1, 1, 1, {1, 3}},     {13, 5, 2, {1, 3}},    {7, 3, 3, {2, 3}},
      {9, 4, 4, {2, 3}},      {5, 9, 5, {4, 3}},     {3, 2, 6, {4, 3}},     {33, 17, 17, {8, 3}},
      {64, 32, 256, {8, 3}},  {64, 32, 257, {8, 2}}, {720, 400, 0, {8, 2}}, {1, 1, 0, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                 std::to_string(c.colours) + " colours");
    const Image image = Pattern(c.width, c.height, c.colours);
    const std::string path = (dir_ / "shot.png").string();
    std::string err;
    ASSERT_TRUE(WritePng(path, image, &err)) << err;
    EXPECT_EQ(ReadHeader(path), c.header);
    Image back;
    ASSERT_TRUE(ReadPng(path, &back, &err)) << err;
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_EQ(back.rgb, image.rgb);
    EXPECT_EQ(Listing(), std::vector<std::string>{"shot.png"});  // replaced, no leftovers
  }
}

// An indexed image goes out with the colours it uses, each once, at the bits they need,
// whether its indices stay below 16 or not; an index beyond its palette is refused.
TEST_F(PngTest, IndexedImagesKeepOnlyTheColoursTheyUse) {
  const Rgb8 red{200, 0, 0}, blue{0, 0, 170}, unused{1, 2, 3};
  std::vector<Rgb8> sixteen(16), forty(40);
  for (size_t i = 0; i < forty.size(); ++i) {
    const Rgb8 c{static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i), 7};
    forty[i] = c;
    if (i < 16) sixteen[i] = c;
  }
  struct Case {
    const char* name;
    int width, height;
    std::vector<Rgb8> palette;
    std::vector<uint8_t> uses;
    size_t run;  // 0: the uses in turn; else the first one, and every run-th pixel another
    Header header;
  } cases[] = {
      {"two colours, one at two indices",
       5,
       3,
       {unused, red, blue, red, unused},
       {1, 2, 3},
       0,
       {1, 3}},
      {"9 of 16, odd width", 7, 5, sixteen, {1, 3, 4, 6, 9, 10, 12, 13, 15}, 0, {4, 3}},
      {"9 of 16, rare ones in long runs",
       101,
       7,
       sixteen,
       {0, 3, 4, 6, 9, 10, 12, 13, 15},
       37,
       {4, 3}},
      {"3 of 16", 9, 4, sixteen, {15, 0, 8}, 0, {2, 3}},
      {"two beyond 16", 6, 3, forty, {39, 17}, 0, {1, 3}},
      {"5 of 40, rare ones in long runs", 75, 4, forty, {20, 0, 39, 5, 33}, 29, {4, 3}},
  };
  const std::string path = (dir_ / "shot.png").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedImage image;
    image.width = c.width;
    image.height = c.height;
    image.palette = c.palette;
    const size_t n = c.uses.size();
    for (size_t i = 0; i < static_cast<size_t>(c.width) * c.height; ++i) {
      image.pixels.push_back(c.run == 0               ? c.uses[i % n]
                             : i % c.run == c.run - 1 ? c.uses[1 + i / c.run % (n - 1)]
                                                      : c.uses[0]);
    }
    std::string err;
    ASSERT_TRUE(WritePng(path, image, &err)) << err;
    EXPECT_EQ(ReadHeader(path), c.header);
    Image back;
    ASSERT_TRUE(ReadPng(path, &back, &err)) << err;
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      const Rgb8 want = image.palette[image.pixels[i]];
      ASSERT_EQ((Rgb8{back.rgb[3 * i], back.rgb[3 * i + 1], back.rgb[3 * i + 2]}), want) << i;
    }

    image.pixels[image.pixels.size() / 2] = static_cast<uint8_t>(c.palette.size());
    EXPECT_FALSE(WritePng(path, image, &err));
    EXPECT_EQ(err, path + ": cannot write an empty or inconsistent image");
  }
}

// Rows written in bands come back pixel for pixel, as a small image and a larger one held whole
// and deflated at once (at different levels), and as one of more than 16 MB of rows, which is
// encoded as its rows come.
TEST_F(PngTest, BandsOfRowsComeBackWhateverTheImagesSize) {
  std::vector<Rgb8> greys(256);
  for (size_t i = 0; i < greys.size(); ++i) {
    const auto v = static_cast<uint8_t>(i);
    greys[i] = {v, v, v};
  }
  bool used[256];
  std::fill(std::begin(used), std::end(used), true);
  // Rows 2-4 of every five repeat row 1, as blank rows repeat: runs that cross bands too.
  const auto index = [](int x, int y) {
    const int r = y % 5 < 2 ? y : y - y % 5 + 1;
    return static_cast<uint8_t>((x * 7 + (r / 3) * 5) ^ r);
  };
  struct Case {
    int width, height;
  } cases[] = {{301, 97}, {1201, 1000}, {4096, 4200}};  // 29 KB of rows; 1.2 MB; 17.2 MB
  const std::string path = (dir_ / "shot.png").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    PngFile file;
    std::string err;
    ASSERT_TRUE(file.OpenIndexed(path, c.width, c.height, greys, used, &err)) << err;
    constexpr int kBand = 64;
    std::vector<uint8_t> band(static_cast<size_t>(c.width) * kBand);
    for (int top = 0; top < c.height; top += kBand) {
      const int rows = std::min(kBand, c.height - top);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < c.width; ++x)
          band[static_cast<size_t>(y) * c.width + x] = index(x, top + y);
      }
      ASSERT_TRUE(file.WriteRows(band.data(), rows));
    }
    ASSERT_TRUE(file.Commit(&err)) << err;
    EXPECT_EQ(ReadHeader(path), (Header{8, 3}));

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
    png.format = PNG_FORMAT_GRAY;
    ASSERT_EQ(png.width, static_cast<png_uint_32>(c.width));
    ASSERT_EQ(png.height, static_cast<png_uint_32>(c.height));
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, back.data(), 0, nullptr)) << png.message;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        ASSERT_EQ(back[static_cast<size_t>(y) * c.width + x], index(x, y)) << x << ", " << y;
      }
    }
  }
}

TEST_F(PngTest, FailuresLeaveNothingBehind) {
  const Image image = Pattern(4, 4);
  const std::string missing = (dir_ / "nowhere" / "a.png").string();
  const std::string folder = (dir_ / "folder.png").string();
  fs::create_directory(folder);
  const std::string fine = (dir_ / "a.png").string();
  Image empty;
  Image inconsistent = Pattern(4, 4);
  inconsistent.height = 5;
  struct Case {
    const char* name;
    std::string path;
    const Image* image;
    std::string message;
  } cases[] = {
      {"missing folder", missing, &image, missing + ": No such file or directory"},
      {"a folder in the way", folder, &image, folder + ": is a folder"},
      {"empty image", fine, &empty, fine + ": cannot write an empty or inconsistent image"},
      {"wrong size", fine, &inconsistent, fine + ": cannot write an empty or inconsistent image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_FALSE(WritePng(c.path, *c.image, &err));
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(Listing(), std::vector<std::string>{"folder.png"});
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

}  // namespace
}  // namespace textmode
