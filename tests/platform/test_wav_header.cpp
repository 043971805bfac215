// The WAV header as a reader walks it: the RIFF size, the format fields, the fact chunk's
// length in frames, and the sizes held to 32 bits for a data length past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WavHeader.h"

using platform::WavFormat;

namespace {

// What a reader finds in the header, worked out by hand for each case.
struct HeaderCase {
  const char* name;
  WavFormat format;
  uint64_t dataBytes;
  uint32_t headerBytes;
  uint32_t riffSize;
  uint32_t fmtSize;
  uint16_t formatTag;
  uint32_t byteRate;
  uint16_t blockAlign;
  int64_t factFrames;  // -1: no fact chunk
  uint32_t dataSize;
};

class WavHeaders : public ::testing::TestWithParam<HeaderCase> {};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + size_t(i));
  return v;
}

std::string Tag(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }

TEST_P(WavHeaders, ReadAsTheFormatSays) {
  const HeaderCase c = GetParam();
  const std::vector<uint8_t> h = platform::WavHeader(c.format, c.dataBytes);
  ASSERT_EQ(h.size(), c.headerBytes);
  EXPECT_EQ(platform::WavHeaderBytes(c.format), c.headerBytes);
  EXPECT_EQ(Tag(h, 0), "RIFF");
  EXPECT_EQ(Le(h, 4, 4), c.riffSize);
  EXPECT_EQ(Tag(h, 8), "WAVE");
  // The chunks one after the other, as a reader skips from one to the next.
  std::vector<std::string> order;
  bool sawData = false;
  for (size_t at = 12; at < h.size() && !sawData; at += 8 + Le(h, at + 4, 4)) {
    const std::string id = Tag(h, at);
    const uint32_t size = Le(h, at + 4, 4);
    order.push_back(id);
    if (id == "fmt ") {
      ASSERT_EQ(size, c.fmtSize);
      EXPECT_EQ(Le(h, at + 8, 2), c.formatTag);
      EXPECT_EQ(Le(h, at + 10, 2), uint32_t(c.format.channels));
      EXPECT_EQ(Le(h, at + 12, 4), uint32_t(c.format.rate));
      EXPECT_EQ(Le(h, at + 16, 4), c.byteRate);
      EXPECT_EQ(Le(h, at + 20, 2), c.blockAlign);
      EXPECT_EQ(Le(h, at + 22, 2), uint32_t(c.format.bits));
      if (size > 16) {
        EXPECT_EQ(Le(h, at + 24, 2), 0u) << "no extension";
      }
    } else if (id == "fact") {
      ASSERT_EQ(size, 4u);
      EXPECT_EQ(Le(h, at + 8, 4), uint64_t(c.factFrames));
    } else if (id == "data") {
      EXPECT_EQ(size, c.dataSize);
      EXPECT_EQ(at + 8, h.size()) << "the samples follow the header";
      sawData = true;
    }
  }
  const std::vector<std::string> chunks =
      c.factFrames < 0 ? std::vector<std::string>{"fmt ", "data"} : std::vector<std::string>{"fmt ", "fact", "data"};
  EXPECT_EQ(order, chunks);
}

constexpr WavFormat Stereo16{WavFormat::Pcm, 2, 44100, 16};
constexpr WavFormat Float32{WavFormat::Float, 2, 44100, 32};

INSTANTIATE_TEST_SUITE_P(
    Formats, WavHeaders,
    ::testing::Values(HeaderCase{"Stereo16", Stereo16, 1764, 44, 1800, 16, 1, 176400, 4, -1, 1764},
                      HeaderCase{"Mono16", {WavFormat::Pcm, 1, 22050, 16}, 1000, 44, 1036, 16, 1, 44100, 2, -1, 1000},
                      HeaderCase{"Stereo24", {WavFormat::Pcm, 2, 48000, 24}, 600, 44, 636, 16, 1, 288000, 6, -1, 600},
                      HeaderCase{"Float", Float32, 800, 58, 850, 18, 3, 352800, 8, 100, 800},
                      HeaderCase{"FloatEmpty", Float32, 0, 58, 50, 18, 3, 352800, 8, 0, 0},
                      // Past 4 GB the sizes are the longest the RIFF size allows, not wrapped.
                      HeaderCase{"PcmPast4GB", Stereo16, 5000000000, 44, 0xFFFFFFFF - 8, 16, 1, 176400, 4, -1, 0xFFFFFFFF - 44},
                      HeaderCase{"FloatPast4GB", Float32, uint64_t(1) << 33, 58, 0xFFFFFFFF - 8, 18, 3, 352800, 8,
                                 (0xFFFFFFFF - 58) / 8, 0xFFFFFFFF - 58}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

}  // namespace
