/*
 * Checks WritePng by decoding its files again with libpng and comparing size and pixels with a
 * generated image, and by feeding it bad paths and images. Each test works in a scratch folder of
 * its own, whose listing shows whether a write left anything besides what was expected.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/frontends/textmode/textmode.h"

namespace textmode {
namespace {

namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("veltrix_png_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Sorted because directory_iterator gives no fixed order. It doesn't descend into subfolders.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Rows are packed without padding, three bytes a pixel. The channels follow different formulas, so
// swapped channels or axes show up: x = 2, y = 1 gives 2, 1 and 6 ^ 5 = 3.
Image Pattern(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x * 3 ^ y * 5);
    }
  }
  return image;
}

// Reads an 8-bit RGB PNG with libpng; the file must be exactly that format.
bool ReadPng(const std::string& path, Image* image, std::string* err) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *err = png.message;
    return false;
  }
  // libpng reports the file's own format here; leaving it unchanged means the pixels are read
  // without conversion, so an alpha or grey file fails instead of being turned into RGB.
  if (png.format != PNG_FORMAT_RGB) {
    *err = "format " + std::to_string(png.format);
    // Reading has begun but won't be finished, so libpng's state must be freed by hand;
    // png_image_finish_read frees it itself.
    png_image_free(&png);
    return false;
  }
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
    *err = png.message;
    return false;
  }
  return true;
}

TEST_F(PngTest, RoundTripsExactly) {
  for (const auto& [w, h] : {std::pair{720, 400}, std::pair{3, 2}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const Image image = Pattern(w, h);
    // All sizes use one path, so the second and third writes must replace an existing file.
    const std::string path = (dir_ / "shot.png").string();
    std::string err;
    ASSERT_TRUE(WritePng(path, image, &err)) << err;
    Image back;
    ASSERT_TRUE(ReadPng(path, &back, &err)) << err;
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.rgb, image.rgb);
    EXPECT_EQ(Listing(), std::vector<std::string>{"shot.png"});  // replaced, no leftovers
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
  // The size now calls for 4 * 5 * 3 = 60 bytes while rgb holds 48.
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
    // Listing shows only the folder's name, so a file left inside it needs this check.
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

}  // namespace
}  // namespace textmode
