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

// ReadPng stores pixels as B, G, R, A bytes, which equal the 0xAARRGGBB words of the decoder only
// on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

const std::string BmpDir = std::string(DUBREL_TESTDATA_DIR) + "/bmp/";
// The two bytes differ, so a read that starts one byte off or swaps them does not match.
constexpr uint16_t Sentinel = 0xBEEF;

struct SuiteEntry {
  std::string file;
  bool valid = false;
  std::string reference;
};

void PrintTo(const SuiteEntry& e, std::ostream* out) { *out << e.file; }

// A file that cannot be opened gives an empty list and no error; ExpectationTableIsThere turns
// that into a failure. Columns are file, valid and reference, split by tabs, and a missing
// reference stays empty.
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
    e.valid = valid == "1";
    entries.push_back(e);
  }
  return entries;
}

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
  // Taken before the sentinel is read, since that read uses up the two bytes. The comparison with
  // 2 also guards ReadWord, which is not called when the stream has run out.
  out.bytesLeft = ar.BytesLeft();
  out.sentinelFollows = out.bytesLeft == 2 && ar.ReadWord() == Sentinel;
  return out;
}

void ExpectPixelsMatch(const bitmapfile::DeviceBitmap& got, const PngPixels& want) {
  // The sizes are settled first so that the indexing below stays inside the reference. An ASSERT
  // here leaves this helper but not the calling test.
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      ASSERT_EQ(got.At(x, y), want.pixels[size_t(y) * want.width + x]) << "first difference at " << x << ", " << y;
    }
  }
}

class GoodBitmap : public testing::TestWithParam<SuiteEntry> {};

TEST_P(GoodBitmap, ShowsAsItsReferenceOrStaysNotValid) {
  const SuiteEntry& e = GetParam();
  const Loaded loaded = LoadWithSentinel(ReadFileBytes(BmpDir + e.file));
  // Holds for pictures that are not valid too: loading must use up the whole record whether or not
  // the pixels convert.
  EXPECT_TRUE(loaded.sentinelFollows);
  const CGraphic& g = *loaded.picture;
  ASSERT_EQ(g.IsValid(), e.valid);
  if (!e.valid) {
    EXPECT_EQ(g.bitmap, nullptr);
    platform::Framebuffer screen = FilledScreen(200, 100);
    g.Draw(screen);
    // Drawing without a bitmap must leave all 20000 pixels at the fill colour.
    EXPECT_EQ(std::count(screen.pixels.begin(), screen.pixels.end(), FillColour), 200 * 100);
    return;
  }
  const auto reference = ReadPng(BmpDir + e.reference);
  ASSERT_TRUE(reference) << e.reference;
  ASSERT_NE(g.bitmap, nullptr);
  ExpectPixelsMatch(*g.bitmap, *reference);
  EXPECT_EQ(g.paletteHandle, &g.palette);
  EXPECT_EQ(g.destRect.left, 3);
  EXPECT_EQ(g.destRect.top, 4);
  // The rectangle is the stored position plus the picture's size, with right and bottom one past
  // the last pixel.
  EXPECT_EQ(g.destRect.right, 3 + reference->width);
  EXPECT_EQ(g.destRect.bottom, 4 + reference->height);
  EXPECT_TRUE(g.dib.empty()) << "the image is released after conversion";
}

INSTANTIATE_TEST_SUITE_P(Suite, GoodBitmap, testing::ValuesIn(ReadExpected()),
                         [](const auto& param) { return CaseName(param.param.file); });

// With an empty list GoodBitmap would have no cases to run and nothing would fail, so the list is
// checked on its own.
TEST(BitmapSuite, ExpectationTableIsThere) { EXPECT_FALSE(ReadExpected().empty()) << BmpDir; }

// Malformed files: none may read outside its block (the sanitizer build watches), and
// each shows what it can. Whether it shows follows from the rules for headers, colour
// tables and pixel data; the table keeps those outcomes from drifting.
TEST(BitmapSuite, BadFilesLoadSafelyAndShowWhatTheyCan) {
  // Keyed by file name without extension. Both directions are checked: a file with no entry stops
  // the test, and the count at the end reveals an entry with no file.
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
    // A header that gives the exact file size leaves the sentinel unread. For the other files the
    // block is expected to run on through the two sentinel bytes, so nothing remains.
    if (declared && *declared == file.size()) {
      EXPECT_TRUE(loaded.sentinelFollows);
    } else {
      EXPECT_EQ(loaded.bytesLeft, 0u) << "a block longer than the stream takes its rest";
    }
    ASSERT_TRUE(shows.count(name)) << "no expectation for " << name;
    EXPECT_EQ(g.IsValid(), shows.at(name));
    EXPECT_EQ(g.bitmap != nullptr, g.IsValid());
    if (g.bitmap) {
      EXPECT_EQ(g.bitmap->width, g.width);
      EXPECT_EQ(g.bitmap->height, g.height);
      platform::Framebuffer screen = FilledScreen(200, 100);
      // No pixel is compared; the drawing makes the scaler read the bitmap under the sanitizer,
      // with a factor that does not map pixels one to one.
      g.DrawScaled(screen, 1.5f, 1.5f);
    }
    ++seen;
  }
  // Catches expectations whose file has gone from the directory.
  EXPECT_EQ(seen, shows.size());
}

}  // namespace
