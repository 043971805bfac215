// Small made-up bitmaps: the palette rules, the pixel formats the suite has no reference
// for, and run-length streams that end, jump or overrun.
#include <gtest/gtest.h>

#include "tests/title/BmpFixtures.h"

namespace {

// Builds bitmap files in memory from small recipes, loads them through the picture record and
// compares the result with hand-worked values. One parameterised suite checks validity and palette
// entries, the other the decoded pixels. A recipe starts in Indexed, may be adjusted by With,
// Pixels, Direct or Rle, and passes through MakeBmp and PictureRecord into a CGraphic. Both suites
// lean on one colour formula that gives the first 256 indices distinct colours: index 17 is
// 0x100000 + 0x1100 + 0x20 + 3 = 0x101123, so a wrong index shows up as a wrong colour.
uint32_t TableColour(size_t i) { return uint32_t(0x100000 * (i % 16) + 0x1100 * (i / 16) + 0x20 + i % 7); }

std::vector<uint32_t> Table(size_t n) {
  std::vector<uint32_t> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = TableColour(i);
  return t;
}

uint32_t Shown(uint32_t rgb) { return 0xFF000000u | rgb; }

// Rows pad to four bytes: 9 pixels of 1 bit give (9 + 31) / 32 * 4 = 4 bytes. A height below zero
// counts by its size. A negative width wraps in size_t: -2 at 8 bits ends as 15 / 32 = 0, so such
// a recipe gets no pixel bytes.
std::vector<uint8_t> ZeroRows(int w, int h, int bits) {
  const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
  return std::vector<uint8_t>(stride * size_t(h < 0 ? -h : h), 0);
}

// The count in the header (used) and the number of colours in the table (entries) are separate so
// that a case can let them differ, as with used 0 and 256 entries.
BmpRecipe Indexed(uint16_t bits, int w, int h, uint32_t used, size_t entries) {
  BmpRecipe s;
  s.bitCount = bits;
  s.width = w;
  s.height = h;
  s.coloursUsed = used;
  s.table = Table(entries);
  s.pixels = ZeroRows(w, h, bits);
  return s;
}

template <class F>
BmpRecipe With(BmpRecipe s, F change) {
  change(s);
  return s;
}

std::unique_ptr<CGraphic> Load(const BmpRecipe& recipe) { return LoadPicture(PictureRecord(0, 0, MakeBmp(recipe))); }

// --- Palettes ----------------------------------------------------------------------

struct PaletteCase {
  const char* name;
  BmpRecipe recipe;
  bool valid;
  size_t entries;
};

void PrintTo(const PaletteCase& c, std::ostream* out) { *out << c.name; }

class PaletteRule : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteRule, GivesTheTableItsEntriesAndShowsOnlyWhenConverted) {
  const PaletteCase& c = GetParam();
  const auto g = Load(c.recipe);
  EXPECT_EQ(g->IsValid(), c.valid);
  // No draw comes before this call, so Bitmap has to produce the pixels itself for a valid picture
  // and return null for the rest.
  EXPECT_EQ(g->Bitmap() != nullptr, c.valid);
  const auto& entries = g->Palette().Entries();
  ASSERT_EQ(entries.size(), c.entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t want = TableColour(i);
    ASSERT_EQ(entries[i].peRed, uint8_t(want >> 16)) << i;
    ASSERT_EQ(entries[i].peGreen, uint8_t(want >> 8)) << i;
    ASSERT_EQ(entries[i].peBlue, uint8_t(want)) << i;
    ASSERT_EQ(entries[i].peFlags, PC_NOCOLLAPSE) << i;
  }
  // The handle follows the entry count and not validity: a refused picture with 256 entries still
  // gives one, and a picture without entries gives null.
  EXPECT_EQ(g->PaletteHandle(), c.entries ? &g->Palette() : nullptr);
}

// A 3 x 3 picture of 8 bits needs 3 * 4 = 12 bytes; dropping one leaves 11, which costs the pixels
// but not the palette. A count of 300 with four entries and no pixels leaves no palette either.
// The run-length picture of a million pixels has two bytes of data and is refused, though a small
// one whose stream stops early is accepted among the pixel cases.
const PaletteCase paletteCases[] = {
    {"EightBitsCountZeroIs256", Indexed(8, 2, 2, 0, 256), true, 256},
    {"FourBitsCountZeroIs16", Indexed(4, 3, 2, 0, 16), true, 16},
    {"OneBitCountZeroIs2", Indexed(1, 9, 2, 0, 2), true, 2},
    {"HeaderCountWins", Indexed(8, 2, 2, 5, 5), true, 5},
    {"DirectColourWithoutTableStaysNotValid", Indexed(24, 2, 2, 0, 0), false, 0},
    {"DirectColourWithFortyColoursShows", Indexed(24, 2, 2, 40, 40), true, 40},
    {"OldHeaderThreeByteEntries", With(Indexed(8, 2, 2, 0, 256), [](BmpRecipe& s) { s.headerSize = 12; }), true, 256},
    {"LongerHeaderReadAsForty", With(Indexed(4, 2, 2, 0, 16), [](BmpRecipe& s) { s.headerSize = 124; }), true, 16},
    {"HeaderSizeBetweenIsNoHeader", With(Indexed(8, 2, 2, 0, 256), [](BmpRecipe& s) { s.headerSize = 20; }), false, 0},
    {"TableBeyondTheBlock", With(Indexed(8, 2, 2, 300, 4), [](BmpRecipe& s) { s.pixels.clear(); }), false, 0},
    {"RowsShortByOneByte", With(Indexed(8, 3, 3, 0, 256), [](BmpRecipe& s) { s.pixels.pop_back(); }), false, 256},
    {"WidthZero", Indexed(8, 0, 2, 0, 256), false, 256},
    {"NegativeWidth", Indexed(8, -2, 2, 0, 256), false, 256},
    {"WiderThanTheWidthField", Indexed(1, 70000, 1, 0, 2), false, 2},
    {"TwoBitsPerPixel", Indexed(2, 4, 2, 4, 4), false, 4},
    {"RunLengthEightOnFourBits", With(Indexed(4, 2, 2, 0, 16), [](BmpRecipe& s) { s.compression = 1; }), false, 16},
    {"RunLengthTopDown", With(Indexed(8, 2, -2, 0, 256), [](BmpRecipe& s) { s.compression = 1; s.pixels = {0, 1}; }),
     false, 256},
    {"RunLengthBeyondWhatItsDataCanHold",
     With(Indexed(8, 1000, 1000, 0, 256), [](BmpRecipe& s) { s.compression = 1; s.pixels = {0, 1}; }), false, 256},
};

INSTANTIATE_TEST_SUITE_P(Cases, PaletteRule, testing::ValuesIn(paletteCases),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Pixels --------------------------------------------------------------------------

struct PixelCase {
  const char* name;
  BmpRecipe recipe;
  std::vector<uint32_t> rows;  // expected, top row first
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

class PixelFormat : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelFormat, DecodesEveryPixel) {
  const PixelCase& c = GetParam();
  const auto g = Load(c.recipe);
  // Stops here on failure, because Bitmap would be null and the lines below dereference it.
  ASSERT_TRUE(g->IsValid());
  const int h = c.recipe.height < 0 ? -c.recipe.height : c.recipe.height;
  const bitmapfile::DeviceBitmap* bitmap = g->Bitmap();
  ASSERT_EQ(bitmap->width, c.recipe.width);
  ASSERT_EQ(bitmap->height, h);
  EXPECT_EQ(std::vector<uint32_t>(bitmap->pixels.begin(), bitmap->pixels.end()), c.rows);
}

BmpRecipe Pixels(BmpRecipe s, std::vector<uint8_t> data) {
  s.pixels = std::move(data);
  return s;
}

// One row of direct colour. The masks are three little-endian DWORDs for red, green and blue and
// go with compression 3.
BmpRecipe Direct(uint16_t bits, int w, std::vector<uint8_t> data, uint32_t compression = 0,
               std::vector<uint8_t> masks = {}) {
  // The single table entry is there because a direct colour picture without a table stays not
  // valid; the pixels do not use its colour.
  BmpRecipe s = Indexed(bits, w, 1, 1, 1);
  s.compression = compression;
  s.masks = std::move(masks);
  s.pixels = std::move(data);
  return s;
}

// Codes start as byte pairs: a count above 0 repeats a colour; after a 0, code 0 ends the row, 1
// ends the bitmap, 2 moves by the next two bytes, and 3 or more copies that many pixels, padded to
// an even byte count. So 0, 3, 1, 2, 3, 0, 1, 4 writes colours 1, 2, 3, skips the pad byte and
// adds one pixel of colour 4.
BmpRecipe Rle(uint16_t bits, int w, int h, std::vector<uint8_t> stream) {
  BmpRecipe s = Indexed(bits, w, h, 0, bits == 8 ? 256 : 16);
  s.compression = bits == 8 ? 1 : 2;
  s.pixels = std::move(stream);
  return s;
}

const uint32_t C0 = Shown(TableColour(0)), C1 = Shown(TableColour(1)), C2 = Shown(TableColour(2)),
               C3 = Shown(TableColour(3)), C4 = Shown(TableColour(4)), C5 = Shown(TableColour(5));
constexpr uint32_t Black = 0xFF000000u;

// In Sixteen555 the pixel 0x0210 holds 16 in green and in blue, and 16 of 31 widens to 0x84, not
// 0x80. In RleAbsolutePastTheRowEndIsClipped five pixels are given for a row of four: the fifth is
// dropped, but its byte and the pad byte must still be consumed, or the end-of-line code after
// them would be misread.
const PixelCase pixelCases[] = {
    // 1 bit, 3 x 2, bottom row first, each row padded to four bytes.
    {"OneBitBottomUp", Pixels(Indexed(1, 3, 2, 0, 2), {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}),
     {C0, C1, C0, C1, C0, C1}},
    {"FourBitsHighNibbleFirst", Pixels(Indexed(4, 3, 1, 0, 16), {0x12, 0x30, 0, 0}), {C1, C2, C3}},
    {"EightBitsTopDown", Pixels(Indexed(8, 2, -2, 0, 256), {1, 2, 0, 0, 3, 4, 0, 0}), {C1, C2, C3, C4}},
    {"IndexBeyondTheTableIsBlack", Pixels(Indexed(8, 2, 1, 2, 2), {1, 5, 0, 0}), {C1, Black}},
    {"OldHeaderOneBit",
     With(Pixels(Indexed(1, 2, 1, 0, 2), {0b01000000, 0, 0, 0}), [](BmpRecipe& s) { s.headerSize = 12; }), {C0, C1}},
    {"Sixteen555", Direct(16, 3, {0x00, 0x7C, 0x1F, 0x00, 0x10, 0x02, 0, 0}),
     {Shown(0xFF0000), Shown(0x0000FF), Shown(0x008484)}},
    {"Sixteen565Fields",
     Direct(16, 2, {0x00, 0xF8, 0xE0, 0x07}, 3, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}),
     {Shown(0xFF0000), Shown(0x00FF00)}},
    {"TwentyFour", Direct(24, 1, {0x01, 0x02, 0x03, 0}), {Shown(0x030201)}},
    {"ThirtyTwo", Direct(32, 1, {0x01, 0x02, 0x03, 0x99}), {Shown(0x030201)}},
    {"ThirtyTwoFieldsSwapped",
     Direct(32, 1, {0x01, 0x02, 0x03, 0}, 3, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0}), {Shown(0x010203)}},
    {"FieldsInsideALongerHeader",
     With(Direct(32, 1, {0x01, 0x02, 0x03, 0}, 3, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0}),
          [](BmpRecipe& s) { s.headerSize = 108; }),
     {Shown(0x010203)}},
    // Run-length streams on 4 x 2 pictures; rows are listed top first, the stream starts
    // with the bottom row; what a stream does not reach is colour 0.
    {"RleRunsAndEndOfLine", Rle(8, 4, 2, {2, 1, 2, 2, 0, 0, 4, 3, 0, 1}), {C3, C3, C3, C3, C1, C1, C2, C2}},
    {"RleAbsoluteRunPadded", Rle(8, 4, 2, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}), {C0, C0, C0, C0, C1, C2, C3, C4}},
    {"RleDelta", Rle(8, 4, 2, {0, 2, 1, 1, 1, 2, 0, 1}), {C0, C2, C0, C0, C0, C0, C0, C0}},
    {"RleRunPastTheRowEndIsClipped", Rle(8, 4, 2, {6, 1, 0, 0, 1, 2, 0, 1}), {C2, C0, C0, C0, C1, C1, C1, C1}},
    {"RleStreamEndsWithoutEndCode", Rle(8, 4, 2, {2, 1}), {C0, C0, C0, C0, C1, C1, C0, C0}},
    {"RleAbsoluteCutByTheData", Rle(8, 4, 2, {0, 4, 1, 2}), {C0, C0, C0, C0, C1, C2, C0, C0}},
    {"RleEndOfLinePastTheTopStops", Rle(8, 4, 2, {0, 0, 0, 0, 4, 1}), {C0, C0, C0, C0, C0, C0, C0, C0}},
    {"RleDeltaPastTheTopStops", Rle(8, 4, 2, {0, 2, 0, 2, 4, 1}), {C0, C0, C0, C0, C0, C0, C0, C0}},
    {"Rle4RunsAlternateNibbles", Rle(4, 4, 2, {3, 0x45, 0, 0, 4, 0x12}), {C1, C2, C1, C2, C4, C5, C4, C0}},
    {"Rle4AbsolutePadded", Rle(4, 4, 2, {0, 3, 0x31, 0x20, 1, 0x50, 0, 1}), {C0, C0, C0, C0, C3, C1, C2, C5}},
    {"RleAbsolutePastTheRowEndIsClipped", Rle(8, 4, 2, {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1, 3, 0, 1}),
     {C3, C0, C0, C0, C1, C2, C3, C4}},
    {"RleRunAfterADeltaPastTheRowEndIsDropped", Rle(8, 4, 2, {0, 2, 5, 0, 2, 1, 0, 0, 1, 2, 0, 1}),
     {C2, C0, C0, C0, C0, C0, C0, C0}},
    {"Rle4AbsoluteCutByTheData", Rle(4, 4, 2, {0, 4, 0x12}), {C0, C0, C0, C0, C1, C2, C0, C0}},
    {"Rle4AbsolutePastTheRowEndIsClipped", Rle(4, 4, 2, {2, 0x33, 0, 3, 0x45, 0x60, 0, 1}),
     {C0, C0, C0, C0, C3, C3, C4, C5}},
    // Pixels the codes pass over without writing show colour 0, in the row they leave,
    // in the rows a delta or an early end skips, and left of where a delta lands.
    {"RleDeltaInsideARowLeavesColourZero", Rle(8, 4, 1, {1, 1, 0, 2, 2, 0, 1, 2, 0, 1}), {C1, C0, C0, C2}},
    {"RleDeltaAcrossRowsKeepsTheColumn", Rle(8, 4, 3, {1, 1, 0, 2, 1, 2, 1, 2, 0, 1}),
     {C0, C0, C2, C0, C0, C0, C0, C0, C1, C0, C0, C0}},
    {"RleEndOfBitmapLeavesTheRowsAbove", Rle(8, 3, 3, {3, 1, 0, 0, 1, 2, 0, 1}),
     {C0, C0, C0, C2, C0, C0, C1, C1, C1}},
    {"Rle4DeltaThenRunAcrossRows", Rle(4, 4, 2, {0, 2, 3, 1, 1, 0x30, 0, 1}), {C0, C0, C0, C3, C0, C0, C0, C0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PixelFormat, testing::ValuesIn(pixelCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
