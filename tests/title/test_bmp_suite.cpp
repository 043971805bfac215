// The third-party bitmap suite, each file embedded in a picture record and followed by
// a sentinel WORD, so every case also shows that the record ends where it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/Archive.h"
#include "tests/title/BmpFixtures.h"
#include "tests/title/PngReader.h"

// Loads bitmap files from the suite through a CGraphic record and checks what they show and where
// the archive stands afterwards. The good cases come from a tab-separated table and are compared
// with PNG references, both on a drawn screen and in the decoded bitmap; the bad ones come from a
// directory listing checked against a fixed map. LoadWithSentinel feeds both paths. The order of
// the checks matters: whether loading left the pixels undecoded can be asked only before the first
// Draw or Bitmap call.
static_assert(std::endian::native == std::endian::little);

namespace {

const std::string BmpDir = std::string(DUBREL_TESTDATA_DIR) + "/bmp/";
constexpr uint16_t Sentinel = 0xBEEF;

struct SuiteEntry {
  std::string file;
  bool valid = false;
  std::string reference;
};

void PrintTo(const SuiteEntry& e, std::ostream* out) { *out << e.file; }

// A table that cannot be opened gives an empty list and no error.
std::vector<SuiteEntry> ReadExpected() {
  std::vector<SuiteEntry> entries;
  std::ifstream in(BmpDir + "EXPECTED.tsv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    SuiteEntry e;
    std::string valid;
    std::getline(fields, e.file, '\t');
    std::getline(fields, valid, '\t');
    std::getline(fields, e.reference, '\t');
    // Anything but exactly 1 counts as not valid, including a missing column.
    e.valid = valid == "1";
    entries.push_back(e);
  }
  return entries;
}

// GoogleTest takes only letters, digits and underscores in these names and needs them unique:
// a/b-1.bmp becomes b_1, so two files whose stems differ only in punctuation would clash.
std::string CaseName(const std::string& path) {
  std::string name = std::filesystem::path(path).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

struct Loaded {
  std::unique_ptr<CGraphic> picture = std::make_unique<CGraphic>();
  bool sentinelFollows = false;
  uint64_t bytesLeft = 0;
};

// The file as a record at (3, 4), then the sentinel.
Loaded LoadWithSentinel(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> record = PictureRecord(3, 4, file);
  record.push_back(uint8_t(Sentinel));
  record.push_back(uint8_t(Sentinel >> 8));
  CArchive ar(record.data(), record.size());
  Loaded out;
  out.picture->Serialize(ar);
  out.bytesLeft = ar.BytesLeft();
  // The count was taken before the WORD is read, and the size test comes first so that ReadWord
  // runs only with exactly two bytes left and cannot hit the end of the stream.
  out.sentinelFollows = out.bytesLeft == 2 && ar.ReadWord() == Sentinel;
  return out;
}

// `got(x, y)` is the picture's pixel at x, y.
template <class PixelAt>
void ExpectPixelsMatch(int width, int height, PixelAt got, const PngPixels& want) {
  // A failed ASSERT leaves this helper but not the calling test. The sizes come first so that the
  // loops stay inside both pictures.
  ASSERT_EQ(width, want.width);
  ASSERT_EQ(height, want.height);
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      ASSERT_EQ(got(x, y), want.pixels[size_t(y) * want.width + x]) << "first difference at " << x << ", " << y;
    }
  }
}

// Drawn at its stored position (3, 4), the picture covers exactly its reference.
void ExpectDrawnAsReference(const CGraphic& g, const PngPixels& want) {
  // Two spare columns and rows at the right and bottom, with 3 and 4 at the left and top, give a
  // drawing that spills over somewhere to show: a 10 x 10 picture gets a 15 x 16 screen.
  platform::Framebuffer screen = FilledScreen(3 + want.width + 2, 4 + want.height + 2);
  g.Draw(screen);
  ExpectPixelsMatch(g.width, g.height, [&](int x, int y) { return screen.At(3 + x, 4 + y); }, want);
  const auto outside = [&](int x, int y) { return x < 3 || y < 4 || x >= 3 + want.width || y >= 4 + want.height; };
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (outside(x, y)) {
        ASSERT_EQ(screen.At(x, y), FillColour) << "drawn outside at " << x << ", " << y;
      }
    }
  }
}

class GoodBitmap : public testing::TestWithParam<SuiteEntry> {};

TEST_P(GoodBitmap, ShowsAsItsReferenceOrStaysNotValid) {
  const SuiteEntry& e = GetParam();
  const std::vector<uint8_t> file = ReadFileBytes(BmpDir + e.file);
  const Loaded loaded = LoadWithSentinel(file);
  EXPECT_TRUE(loaded.sentinelFollows);
  const CGraphic& g = *loaded.picture;
  // Fatal, because the branch below and the use of the reference rely on the picture having the
  // expected validity.
  ASSERT_EQ(g.IsValid(), e.valid);
  EXPECT_FALSE(g.IsDecoded()) << "loading decodes no pixels";
  EXPECT_TRUE(std::ranges::equal(g.BitmapFileImage(), file)) << "the file is kept as read";
  if (!e.valid) {
    EXPECT_EQ(g.Bitmap(), nullptr);
    platform::Framebuffer screen = FilledScreen(200, 100);
    g.Draw(screen);
    EXPECT_EQ(std::count(screen.pixels.begin(), screen.pixels.end(), FillColour), 200 * 100);
    return;
  }
  const auto reference = ReadPng(BmpDir + e.reference);
  ASSERT_TRUE(reference) << e.reference;
  ExpectDrawnAsReference(g, *reference);
  EXPECT_TRUE(g.IsDecoded());
  // Drawn again from the pixels the first draw decoded.
  ExpectDrawnAsReference(g, *reference);
  const bitmapfile::DeviceBitmap* bitmap = g.Bitmap();
  ASSERT_NE(bitmap, nullptr);
  ExpectPixelsMatch(bitmap->width, bitmap->height, [&](int x, int y) { return bitmap->At(x, y); }, *reference);
  EXPECT_EQ(g.PaletteHandle(), &g.Palette());
  EXPECT_EQ(g.destRect.left, 3);
  EXPECT_EQ(g.destRect.top, 4);
  EXPECT_EQ(g.destRect.right, 3 + reference->width);
  EXPECT_EQ(g.destRect.bottom, 4 + reference->height);
}

INSTANTIATE_TEST_SUITE_P(Suite, GoodBitmap, testing::ValuesIn(ReadExpected()),
                         [](const auto& param) { return CaseName(param.param.file); });

// With no entries GoodBitmap would have no cases to run, so the table's presence is checked by a
// test of its own.
TEST(BitmapSuite, ExpectationTableIsThere) { EXPECT_FALSE(ReadExpected().empty()) << BmpDir; }

// Malformed files: none may read outside its block (the sanitizer build watches), and
// each shows what it can. Whether it shows follows from the rules for headers, colour
// tables and pixel data; the table keeps those outcomes from drifting.
TEST(BitmapSuite, BadFilesLoadSafelyAndShowWhatTheyCan) {
  const std::map<std::string, bool> shows = {
      {"badbitcount", false},  {"badbitssize", true}, {"baddens1", true},    {"baddens2", true},
      {"badfilesize", false},  {"badheadersize", true}, {"badplanes", true},  {"badrle", true},
      {"badrle4", true},       {"badrle4bis", true},  {"badrlebis", true},   {"badwidth", false},
      {"pal8badindex", true},  {"rgb16-880", false},  {"shortfile", false},
  };
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(BmpDir + "bad")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadFileBytes(entry.path().string());
    const Loaded loaded = LoadWithSentinel(file);
    const CGraphic& g = *loaded.picture;
    const auto declared = bitmapfile::FileSize(file);
    // A file that declares its own length must leave the sentinel. If it declares more than the
    // stream has, the block swallows the sentinel too and nothing is left.
    if (declared && *declared == file.size()) {
      EXPECT_TRUE(loaded.sentinelFollows);
    } else {
      EXPECT_EQ(loaded.bytesLeft, 0u) << "a block longer than the stream takes its rest";
    }
    // Checked before shows.at, which would throw for an unknown name.
    ASSERT_TRUE(shows.count(name)) << "no expectation for " << name;
    EXPECT_EQ(g.IsValid(), shows.at(name));
    platform::Framebuffer screen = FilledScreen(200, 100);
    g.DrawScaled(screen, 1.5f, 1.5f);
    EXPECT_EQ(g.IsDecoded(), g.IsValid()) << "the draw decodes a valid picture";
    const bitmapfile::DeviceBitmap* bitmap = g.Bitmap();
    EXPECT_EQ(bitmap != nullptr, g.IsValid());
    if (bitmap) {
      EXPECT_EQ(bitmap->width, g.width);
      EXPECT_EQ(bitmap->height, g.height);
    }
    ++seen;
  }
  // Catches a listed file that is gone from the directory; the check in the loop catches the
  // opposite.
  EXPECT_EQ(seen, shows.size());
}

}  // namespace
