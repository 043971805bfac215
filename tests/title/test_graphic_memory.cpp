// A picture whose pixels find no memory: the conversion fails and the picture is not
// valid, as for any picture that does not convert; nothing escapes the loading.
#include <gtest/gtest.h>

#include "tests/support/TestHeap.h"
#include "tests/title/BmpFixtures.h"

namespace {

constexpr int kSide = 2048;                       // 16 MB of device pixels
constexpr size_t kHeapLimit = 4u * 1024 * 1024;  // holds the file, not the pixels

// Every row as eight runs of 255 pixels and one of 8, then the end of the line.
std::vector<uint8_t> RleRows() {
  std::vector<uint8_t> data;
  for (int y = 0; y < kSide; ++y) {
    for (int run = 0; run < 8; ++run) data.insert(data.end(), {255, 1});
    data.insert(data.end(), {8, 1, 0, 0});
  }
  data.insert(data.end(), {0, 1});
  return data;
}

struct LargePicture {
  const char* name;
  uint16_t bitCount;
  uint32_t compression;
  std::vector<uint8_t> data;
};

void PrintTo(const LargePicture& c, std::ostream* out) { *out << c.name; }

BmpRecipe RecipeOf(const LargePicture& c) {
  BmpRecipe r;
  r.width = r.height = kSide;
  r.bitCount = c.bitCount;
  r.compression = c.compression;
  r.table = {0x102030, 0x405060};
  r.pixels = c.data;
  return r;
}

class TooBigToConvert : public testing::TestWithParam<LargePicture> {};

TEST_P(TooBigToConvert, LeavesThePictureNotValid) {
  const std::vector<uint8_t> record = PictureRecord(3, 4, MakeBmp(RecipeOf(GetParam())));
  std::unique_ptr<CGraphic> picture;
  {
    fixture::HeapLimit limit(kHeapLimit);
    ASSERT_NO_THROW(picture = LoadPicture(record));
  }
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->IsValid());
  EXPECT_EQ(picture->Bitmap(), nullptr);
  EXPECT_EQ(picture->width, kSide);  // the header was read; only the pixels are missing

  // With the memory there, the same record converts: the limit was what failed.
  const auto converted = LoadPicture(record);
  EXPECT_TRUE(converted->IsValid());
  ASSERT_NE(converted->Bitmap(), nullptr);
  EXPECT_EQ(converted->Bitmap()->pixels.size(), size_t(kSide) * kSide);
}

INSTANTIATE_TEST_SUITE_P(Cases, TooBigToConvert,
                         testing::Values(LargePicture{"Rle8", 8, 1, RleRows()},
                                         LargePicture{"Uncompressed1Bit", 1, 0,
                                                      std::vector<uint8_t>(size_t(kSide / 8) * kSide, 0x5A)}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
