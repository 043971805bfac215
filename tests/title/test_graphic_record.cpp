// The picture record in the archive: where it ends for good and bad bitmaps, what
// raises, and the round trip through the writer.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "archive/Archive.h"
#include "tests/title/BmpFixtures.h"

namespace {

// Checks the picture record through CArchive: x and y as WORDs, then a bitmap file. The read tests
// start from one small valid bitmap, damage it with Retyped, Resized or First, and look at the
// reader's position afterwards as well as at the picture. The write tests store a loaded or built
// picture and compare bytes. Two outcomes are kept apart: a bad or short bitmap leaves the picture
// not valid without raising, while a position cut short raises an archive error.
const std::string GoodDir = std::string(DUBREL_TESTDATA_DIR) + "/bmp/good/";

std::vector<uint8_t> SmallBmp() {
  BmpRecipe s;
  s.width = 3;
  s.height = 2;
  s.coloursUsed = 2;
  s.table = {0x102030, 0x405060};
  s.pixels = PaddedRows({{0, 1, 0}, {1, 1, 0}});
  return MakeBmp(s);
}

std::vector<uint8_t> WithTrailer(std::vector<uint8_t> record, uint16_t trailer) {
  record.push_back(uint8_t(trailer));
  record.push_back(uint8_t(trailer >> 8));
  return record;
}

struct AfterCase {
  const char* name;
  std::vector<uint8_t> file;  // what follows x and y
};

void PrintTo(const AfterCase& c, std::ostream* out) { *out << c.name; }

class RecordEnd : public testing::TestWithParam<AfterCase> {};

// An empty picture still ends after its 14 header bytes (or after its block), so the
// title's next item is read from the right place.
TEST_P(RecordEnd, BadBitmapLeavesThePictureEmptyAndTheNextItemInPlace) {
  const auto record = WithTrailer(PictureRecord(4, 6, GetParam().file), 0x1234);
  CArchive ar(record.data(), record.size());
  CGraphic g;
  g.Serialize(ar);
  EXPECT_FALSE(g.IsValid());
  EXPECT_EQ(g.Bitmap(), nullptr);
  EXPECT_EQ(g.x, 4);
  EXPECT_EQ(g.y, 6);
  EXPECT_EQ(ar.ReadWord(), 0x1234);
}

std::vector<uint8_t> Retyped(std::vector<uint8_t> file, char a, char b) {
  file[0] = uint8_t(a);
  file[1] = uint8_t(b);
  return file;
}

// Changes only the length the file claims, held in bytes 2 to 5, and not the number of bytes
// present; the vector must hold at least six.
std::vector<uint8_t> Resized(std::vector<uint8_t> file, uint32_t total) {
  std::memcpy(&file[2], &total, 4);
  return file;
}

std::vector<uint8_t> First(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

// The first three have 14 bytes because reading must stop after the file header: a wrong type, a
// total of 13, below the header itself, or a total of 14, which leaves no block. The last keeps
// its full length and spoils the info header size at byte 14, so its block has to be consumed
// before the trailer.
const AfterCase afterCases[] = {
    {"NotBM", First(Retyped(SmallBmp(), 'M', 'B'), 14)},
    {"TotalBelowHeader", First(Resized(SmallBmp(), 13), 14)},
    {"HeaderOnly", Resized(First(SmallBmp(), 14), 14)},
    {"HeaderSizeNoneOfTheKnown", [] {
       auto f = SmallBmp();
       f[14] = 20;
       return f;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordEnd, testing::ValuesIn(afterCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PictureRecord, BlockLongerThanTheStreamTakesTheRestAndStaysEmpty) {
  // The claimed 100000 bytes reach past the record, so the trailer is swallowed with the block and
  // no bytes are left to read.
  const auto record = WithTrailer(PictureRecord(0, 0, Resized(SmallBmp(), 100000)), 0x1234);
  CArchive ar(record.data(), record.size());
  CGraphic g;
  g.Serialize(ar);
  EXPECT_FALSE(g.IsValid());
  EXPECT_EQ(ar.BytesLeft(), 0u);
  EXPECT_EQ(g.Bitmap(), nullptr);
}

TEST(PictureRecord, StreamEndingInsideTheFileHeaderRaisesNothing) {
  const auto file = SmallBmp();
  const auto record = PictureRecord(1, 2, std::vector<uint8_t>(file.begin(), file.begin() + 9));
  CArchive ar(record.data(), record.size());
  CGraphic g;
  EXPECT_NO_THROW(g.Serialize(ar));
  EXPECT_FALSE(g.IsValid());
}

TEST(PictureRecord, PositionCutShortIsAnArchiveError) {
  // The x is complete as 1, 0, but y has only its first byte.
  const std::vector<uint8_t> record = {1, 0, 2};
  CArchive ar(record.data(), record.size());
  CGraphic g;
  try {
    g.Serialize(ar);
    FAIL() << "no error raised";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause, CArchiveException::endOfFile);
  }
}

// The kept file is the picture's only copy of its bytes, whether it shows or not; the
// pixels are made from it at the first draw.
TEST(PictureRecord, KeepsItsFileAsReadAndDecodesAtTheFirstDraw) {
  BmpRecipe direct;
  direct.bitCount = 24;
  direct.pixels.assign(16, 0);
  for (const auto& file : {MakeBmp(direct), SmallBmp()}) {
    const auto g = LoadPicture(PictureRecord(0, 0, file));
    EXPECT_TRUE(std::ranges::equal(g->BitmapFileImage(), file));
    EXPECT_FALSE(g->IsDecoded());
    platform::Framebuffer screen = FilledScreen(8, 8);
    g->Draw(screen);
    // A picture that is not valid must stay undecoded after the draw, so both kinds of file pass
    // through one check.
    EXPECT_EQ(g->IsDecoded(), g->IsValid());
  }
}

// --- Round trip ------------------------------------------------------------------------

TEST(PictureRoundTrip, StoringALoadedRecordGivesItsBytesBack) {
  std::vector<std::vector<uint8_t>> records = {PictureRecord(640, 2, SmallBmp()),
                                               PictureRecord(0, 0, First(Retyped(SmallBmp(), 'X', 'Y'), 14))};
  for (const char* name : {"pal8rle.bmp", "pal8os2.bmp", "rgb24.bmp", "pal1.bmp"}) {
    records.push_back(PictureRecord(9, 11, ReadFileBytes(GoodDir + name)));
  }
  for (const auto& record : records) {
    auto g = LoadPicture(record);
    // Equal bytes are expected for the XY record as well, so a picture that does not show must
    // still store the header it was read with.
    EXPECT_EQ(Stored(*g), record);
  }
}

TEST(PictureRoundTrip, EmptyPictureStoresAHeaderThatLoadsEmpty) {
  CGraphic empty;
  empty.x = 3;
  const auto bytes = Stored(empty);
  EXPECT_EQ(bytes.size(), 4u + 14u);
  auto g = LoadPicture(bytes);
  EXPECT_EQ(g->x, 3);
  EXPECT_FALSE(g->IsValid());
  EXPECT_EQ(Stored(*g), bytes);
}

TEST(PictureRoundTrip, SetBitmapFileIsLoadingTheSameRecord) {
  CGraphic made;
  made.SetBitmapFile(12, 34, SmallBmp());
  auto loaded = LoadPicture(PictureRecord(12, 34, SmallBmp()));
  ASSERT_TRUE(made.IsValid());
  EXPECT_EQ(made.Bitmap()->pixels, loaded->Bitmap()->pixels);
  // The position 12 plus the width 3; the right edge lies one past the last column.
  EXPECT_EQ(made.destRect.right, 15);
  EXPECT_EQ(Stored(made), Stored(*loaded));
}

TEST(PictureRoundTrip, TravelsAsARegisteredClassThroughObjectReferences) {
  const CRuntimeClass* found = CRuntimeClass::FromName("CGraphic", 8);
  ASSERT_EQ(found, RUNTIME_CLASS(CGraphic));
  EXPECT_EQ(found->schema, 9u);
  CGraphic original;
  original.SetBitmapFile(1, 2, SmallBmp());
  std::vector<uint8_t> bytes;
  CArchive out(bytes);
  out.WriteObject(&original);
  CArchive in(bytes.data(), bytes.size());
  // ReadObject hands over an object that the caller has to free, so the unique_ptr takes it.
  std::unique_ptr<CObject> read(in.ReadObject());
  const auto* g = dynamic_cast<CGraphic*>(read.get());
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->IsValid());
  EXPECT_EQ(g->Bitmap()->pixels, original.Bitmap()->pixels);
}

}  // namespace
