/*
 * Loads a library by name and looks functions up in it, checking that a library that cannot be
 * loaded leaves an error text and that lookups then give null.
 */
#include "host/shared_library/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace shared_library {
namespace {

// zlib is on every machine that builds the program (libpng needs it).
TEST(SharedLibrary, FindsTheFunctionsOfALibraryAndNothingOfAMissingOne) {
  const SharedLibrary zlib("libz.so.1");
  EXPECT_EQ(zlib.Error(), "");
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(zlib.Find("zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(zlib.Find("no_such_function_in_zlib"), nullptr);

  const SharedLibrary missing("libveltrix-no-such-library.so.7");
  // Only the start of the message is compared; the loader's own reason follows it.
  EXPECT_EQ(missing.Error().rfind("cannot load libveltrix-no-such-library.so.7: ", 0), 0u)
      << missing.Error();
  EXPECT_EQ(missing.Find("zlibVersion"), nullptr);
}

}  // namespace
}  // namespace shared_library
