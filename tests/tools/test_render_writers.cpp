// The render's writers on their own: the progress line's text and its silence off a
// terminal, and the sound file's rate conversion and dither.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/Progress.h"
#include "tools/SoundFile.h"

namespace {

namespace fs = std::filesystem;

struct TextCase {
  const char* name;
  double done, total, elapsed;
  const char* text;
};

class ProgressTexts : public ::testing::TestWithParam<TextCase> {};

// The time left is the elapsed time scaled by what remains over what is done: 15 of 60 in 2 s
// gives 2 * 45 / 15 = 6 s, and 10 of 610 in 1 s gives 600 / 10 = 60 s, shown as 1:00.
TEST_P(ProgressTexts, GiveTheTimeLeftFromThePaceSoFar) {
  const TextCase c = GetParam();
  EXPECT_EQ(tool::ProgressText("rendered", c.done, c.total, "s", c.elapsed), c.text);
}

// The last three rows have no usable pace or remainder (nothing done, no total, past the total),
// so the text must fall back to the amount done.
INSTANTIATE_TEST_SUITE_P(Progress, ProgressTexts,
                         ::testing::Values(TextCase{"Quarter", 15, 60, 2, "rendered 15 of 60 s, 0:06 left"},
                                           TextCase{"Minutes", 10, 610, 1, "rendered 10 of 610 s, 1:00 left"},
                                           TextCase{"NothingYet", 0, 60, 1, "rendered 0 s"},
                                           TextCase{"NoTotal", 12, 0, 1, "rendered 12 s"},
                                           TextCase{"PastTheTotal", 70, 60, 1, "rendered 70 s"}),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST(ProgressLine, WritesNothingOffATerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    // The inner scope destroys the line before the position is read, so anything written at its
    // end would count too.
    tool::ProgressLine line(file, "built", "files");
    EXPECT_FALSE(line.Shown());
    line.Update(1, 3);
    line.Update(3, 3);
  }
  EXPECT_EQ(std::ftell(file), 0L);
  std::fclose(file);
}

class SoundFileTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test runs at the same time from writing over each other's
  // file.
  void SetUp() override { path_ = fs::temp_directory_path() / ("dubrel-soundfile-" + std::to_string(::getpid()) + ".wav"); }
  void TearDown() override { fs::remove(path_); }

  // `frames` of a steady level on the bus, in 16-bit steps, written through the writer.
  bool WriteLevel(const tool::SoundFormat& format, float level, uint32_t frames, int mixRate = 44100) {
    tool::SoundFileWriter writer(path_.string(), format, mixRate);
    const std::vector<float> bus(frames, level);
    // Blocks of 256 frames with a shorter last one: 44100 is 172 blocks and 68 frames. The pointer
    // need not advance because the level is constant, and the null argument leaves the writer only
    // the float bus to work from.
    for (uint32_t done = 0; done < frames; done += 256) writer.Write(bus.data(), bus.data(), nullptr, std::min(256u, frames - done));
    return writer.Close();
  }
  // Callers pass `info` zeroed, as libsndfile asks when reading. The buffer is sized for two
  // channels, and sf_readf_short counts frames, not single samples.
  std::vector<short> ReadShorts(SF_INFO& info) {
    SNDFILE* file = sf_open(path_.c_str(), SFM_READ, &info);
    std::vector<short> out(size_t(info.frames) * 2);
    if (file != nullptr) {
      sf_readf_short(file, out.data(), info.frames);
      sf_close(file);
    }
    return out;
  }
  fs::path path_;
};

// A quarter step converted to 48 kHz: dithered to 0 and 1 about a quarter of the time
// each apart, where plain rounding would give nothing but 0.
TEST_F(SoundFileTest, ARateChangeIsDitheredWhenReducedTo16Bits) {
  tool::SoundFormat format;
  ASSERT_EQ(tool::ChooseSoundFormat(path_.string(), tool::SoundFormat::Pcm16, 48000, format), "");
  ASSERT_TRUE(WriteLevel(format, 0.25f, 44100));
  SF_INFO info{};
  const std::vector<short> samples = ReadShorts(info);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_NEAR(double(info.frames), 48000.0, 2.0);
  double sum = 0;
  size_t nonzero = 0;
  // The middle half of the interleaved samples: of about 96000, those from 24000 to 72000, which
  // is the `count` below.
  for (size_t i = samples.size() / 4; i < samples.size() * 3 / 4; ++i) {  // away from the converter's edges
    sum += samples[i];
    nonzero += samples[i] != 0 ? 1 : 0;
    ASSERT_LE(std::abs(samples[i]), 2);
  }
  const double count = double(samples.size()) / 2;
  // Dither keeps the average at the quarter step that was written, where rounding alone would
  // bring it to 0.
  EXPECT_NEAR(sum / count, 0.25, 0.03);
  EXPECT_GT(double(nonzero) / count, 0.2);
}

TEST_F(SoundFileTest, AtTheMixRateTheMixersOwnFramesAreWrittenAsTheyAre) {
  tool::SoundFormat format;
  ASSERT_EQ(tool::ChooseSoundFormat(path_.string(), tool::SoundFormat::Pcm16, 0, format), "");
  {
    tool::SoundFileWriter writer(path_.string(), format, 22050);
    // The bus differs from the 16-bit frames on purpose: 0.6 would round to 1 and 40000 is out of
    // range, so a file made from the bus could not match the values expected below.
    const std::vector<float> bus = {0.4f, 0.6f, 40000.0f};
    // Left and right in turn, three frames in all, with both ends of the 16-bit range in the last.
    const std::vector<int16_t> pcm = {0, 7, 1, -9, 32767, -32768};
    writer.Write(bus.data(), bus.data(), pcm.data(), 3);
    ASSERT_TRUE(writer.Close());
  }
  SF_INFO info{};
  const std::vector<short> samples = ReadShorts(info);
  EXPECT_EQ(info.samplerate, 22050);
  EXPECT_EQ(samples, (std::vector<short>{0, 7, 1, -9, 32767, -32768}));
}

TEST_F(SoundFileTest, AFileThatCannotBeMadeSaysSo) {
  tool::SoundFormat format;
  // Choosing a format succeeds here, so the failure tested is the writer's own: it keeps the error
  // from its constructor, and Close reports false.
  ASSERT_EQ(tool::ChooseSoundFormat("x.wav", tool::SoundFormat::Pcm24, 0, format), "");
  tool::SoundFileWriter writer("/no/such/folder/x.wav", format, 44100);
  EXPECT_NE(writer.Error().find("cannot write /no/such/folder/x.wav"), std::string::npos) << writer.Error();
  EXPECT_FALSE(writer.Close());
}

}  // namespace
