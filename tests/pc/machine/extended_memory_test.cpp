// The XMS services and the character generator calls of INT 10h AH=11h.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "screen/extended_page.h"

namespace {

using machine::Machine;

// bind_ is declared after m_ because it is built from it, and it is released before the machine is
// destroyed. Each test gets a new machine, so its memory counters start at zero.
class ExtendedMemoryTest : public ::testing::Test {
 protected:
  ExtendedMemoryTest() : bind_(m_) {}
  Machine m_;
  Machine::Binding bind_;
};

TEST_F(ExtendedMemoryTest, BlocksCopiesAndTheDriversErrors) {
  platform::XmsHandle a = 0, b = 0;
  // Sizes are in KB: 2 and 1 make the 3 * 1024 bytes checked below.
  ASSERT_EQ(platform::XmsAllocate(2, &a), platform::kXmsOk);
  ASSERT_EQ(platform::XmsAllocate(1, &b), platform::kXmsOk);
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(m_.Probe().ExtendedMemoryInUse(), 3u * 1024);

  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  std::vector<uint8_t> back(4, 0xEE);
  // 2044 + 4 = 2048 is exactly the end of the 2 KB block, the last offset at which four bytes fit.
  // The case at 2046 below would end at 2050 and must fail.
  EXPECT_EQ(platform::XmsStore(a, 2044, bytes.data(), 4), platform::kXmsOk);
  EXPECT_EQ(platform::XmsLoad(a, 2044, back.data(), 4), platform::kXmsOk);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(platform::XmsLoad(b, 0, back.data(), 4), platform::kXmsOk);
  EXPECT_EQ(back, (std::vector<uint8_t>{0, 0, 0, 0})) << "a new block is zeroed";

  struct Case {
    const char* name;
    uint8_t result;
    uint8_t want;
  };
  // The calls run while this array is being built, in the order written; the loop only compares
  // results. The order matters: the comma expression frees b, drops that result and keeps the
  // second one, and only then is b reused for the allocation that fails.
  const Case cases[] = {
      {"past the block's end", platform::XmsStore(a, 2046, bytes.data(), 4),
       platform::kXmsInvalidOffset},
      {"an odd length", platform::XmsLoad(a, 0, back.data(), 3), platform::kXmsInvalidLength},
      {"no such handle", platform::XmsLoad(77, 0, back.data(), 2), platform::kXmsInvalidHandle},
      {"freed twice", (platform::XmsFree(b), platform::XmsFree(b)), platform::kXmsInvalidHandle},
      {"more than there is", platform::XmsAllocate(64 * 1024, &b), platform::kXmsOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.want);
  }
  // b still held the freed handle before the failed allocation, so this shows that a failure sets
  // it to 0.
  EXPECT_EQ(b, 0);
  EXPECT_EQ(platform::XmsFree(a), platform::kXmsOk);
  EXPECT_EQ(m_.Probe().ExtendedMemoryInUse(), 0u);
}

TEST_F(ExtendedMemoryTest, APageOf30000RowsOf255ColumnsShowsItsLastRow) {
  ExtendedPage page;
  ASSERT_TRUE(page.Allocate(255, 30000));
  // 255 columns of 2 bytes times 30000 rows are 15,300,000 bytes, far more than the 655,360 of
  // conventional memory.
  EXPECT_GT(m_.Probe().ExtendedMemoryInUse(), uint64_t{640} * 1024);
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u) << "none of it in conventional memory";
  std::vector<uint8_t> row(2 * 255);
  for (int x = 0; x < 255; ++x) {
    // Each cell's character is its own column number, so the screen shows directly which columns
    // are visible.
    row[2 * x] = static_cast<uint8_t>(x);
    row[2 * x + 1] = 0xF0;
  }
  page.StoreRow(29999, row.data());
  page.Left = page.LastLeft();
  // 255 columns less the 80 on screen: the window covers columns 175 to 254.
  EXPECT_EQ(page.Left, 175);
  // ScreenTop that puts the last row on screen row 24.
  page.Present(24 - ExtendedPage::kTop - 29999);
  const uint8_t* video = platform::TextVideoMemory();
  for (int x = 0; x < 80; ++x) {
    ASSERT_EQ(video[24 * 160 + 2 * x], 175 + x);
    ASSERT_EQ(video[24 * 160 + 2 * x + 1], 0xF0);
    // This row was never stored, so zeros here mean that a new page starts empty.
    ASSERT_EQ(video[23 * 160 + 2 * x], 0) << "row 29998 is empty";
  }
  page.Free();
  EXPECT_EQ(m_.Probe().ExtendedMemoryInUse(), 0u);
}

// Runs INT 10h. For the font loads (AX=1100h) BH is the bytes per glyph, BL the block, CX the
// number of glyphs and DX the first character, so 0x0200 with CX=2 reads 2 * 2 bytes from the
// table.
void Video(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0,
           const uint8_t* table = nullptr) {
  platform::Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  regs.es_bp = table;
  platform::CallInterrupt(0x10, regs);
}

TEST_F(ExtendedMemoryTest, LoadedGlyphsReachTheFramesUntilTheRomFontIsBack) {
  EXPECT_EQ(m_.CaptureFrame().font, nullptr) << "the ROM font at start";
  // Two glyphs of 2 scan lines from character 'A' into block 0, one into block 1.
  const uint8_t two[] = {0x81, 0x42, 0x24, 0x18};
  Video(0x1100, 0x0200, 2, 'A', two);
  // Starts at the third byte of the table, so block 1 has 0x24, 0x18 for 'A' where block 0 has
  // 0x81, 0x42. The first line alone tells the blocks apart.
  Video(0x1100, 0x0201, 1, 'A', two + 2);
  const auto first = m_.CaptureFrame().font;
  ASSERT_NE(first, nullptr);
  const uint8_t* a = first->Glyph('A', 0x07);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0x81);
  EXPECT_EQ(a[1], 0x42);
  EXPECT_EQ(a[2], 0x00) << "lines below the glyph's height are cleared";
  EXPECT_EQ(first->Glyph('B', 0x0F)[0], 0x24) << "both maps are block 0";
  EXPECT_EQ(first->Glyph('C', 0x07)[0], 0x00) << "glyphs not loaded are blank in a loaded block";

  Video(0x1103, 0x04);  // map A (attribute bit 3 set): block 1
  const auto second = m_.CaptureFrame().font;
  // Attribute 0x0F has bit 3 set and uses map A, now block 1; 0x07 has it clear and stays on block
  // 0.
  EXPECT_EQ(second->Glyph('A', 0x0F)[0], 0x24);
  EXPECT_EQ(second->Glyph('A', 0x07)[0], 0x81);
  EXPECT_EQ(first->Glyph('A', 0x0F)[0], 0x81) << "an earlier frame keeps its glyphs";

  Video(0x1104, 0x01);
  // The frame still has a font because block 0 is loaded; only the glyph lookup in block 1 gives
  // null.
  EXPECT_EQ(m_.CaptureFrame().font->Glyph('A', 0x0F), nullptr) << "block 1 is the ROM's again";
  Video(0x1104, 0x00);
  Video(0x1103, 0x00);
  EXPECT_EQ(m_.CaptureFrame().font, nullptr);

  // Loads a glyph again first, since the font was already null and the mode set would otherwise
  // prove nothing.
  Video(0x1100, 0x0200, 1, 0, two);
  Video(0x0003, 0);
  EXPECT_EQ(m_.CaptureFrame().font, nullptr) << "mode 3 brings the ROM font back";
}

}  // namespace
