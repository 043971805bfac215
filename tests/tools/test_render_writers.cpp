// The render's writers on their own: the progress line's text and its silence off a
// terminal, the sound file's rate conversion and dither, and the WAV writer's holes,
// its length after a failed write and its limit.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/Progress.h"
#include "tools/SoundFile.h"
#include "tools/WavFile.h"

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

// --- The WAV writer of 24-bit and float stems ---------------------------------------

// The frames of the WAV at `path` as libsndfile reads them, in 16-bit steps, interleaved.
std::vector<double> ReadSteps(const fs::path& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
  std::vector<double> samples(size_t(info.frames) * 2);
  samples.resize(size_t(sf_readf_double(file, samples.data(), info.frames)) * 2);
  sf_close(file);
  for (double& v : samples) v *= 32768.0;
  return samples;
}

// A run of a block pattern: `frames` of a ramp starting at `level`, or silence at 0.
struct BusRun {
  uint32_t frames;
  float level;
};

// The bus value of frame k of a run: a ramp that crosses many 24-bit steps, past full
// scale at its top.
float RampAt(const BusRun& run, uint32_t k) { return run.level == 0 ? 0.0f : run.level + float(k % 1000) * 37.2501f; }

// What a file holds of a bus value, in 16-bit steps: a 24-bit step, ties to even, held
// at the limits; or, in a float file, the value itself.
double Kept(float v, bool held) {
  return held ? std::clamp(std::nearbyint(double(v) * 256.0), -8388608.0, 8388607.0) / 256.0 : double(v);
}

struct WavCase {
  const char* name;
  tool::SoundFormat::Encoding encoding;
  std::vector<BusRun> runs;
};

class WavFiles : public SoundFileTest, public ::testing::WithParamInterface<WavCase> {
 protected:
  // The runs through the sound file writer in blocks of 256, silence as the renderer
  // gives it: WriteSilence for blocks without a voice, zeros written for the rest.
  void WriteRuns(const WavCase& c) {
    tool::SoundFormat format;
    ASSERT_EQ(tool::ChooseSoundFormat(path_.string(), c.encoding, 0, format), "");
    tool::SoundFileWriter writer(path_.string(), format, 44100);
    bool alternate = false;
    for (const BusRun& run : c.runs) {
      std::vector<float> left(run.frames), right(run.frames);
      for (uint32_t k = 0; k < run.frames; ++k) left[k] = RampAt(run, k), right[k] = -RampAt(run, k);
      for (uint32_t done = 0; done < run.frames; done += 256) {
        const uint32_t n = std::min(256u, run.frames - done);
        alternate = !alternate;
        if (run.level == 0 && alternate) {
          writer.WriteSilence(n);
        } else {
          writer.Write(left.data() + done, right.data() + done, nullptr, n);
        }
      }
    }
    ASSERT_TRUE(writer.Close()) << writer.Error();
  }
};

// What was written reads back through libsndfile, silence as zeros, at the whole length.
TEST_P(WavFiles, ReadBackAsWrittenWithTheSilenceAsZeros) {
  const WavCase c = GetParam();
  WriteRuns(c);
  SF_INFO info{};
  const std::vector<double> samples = ReadSteps(path_, info);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.encoding == tool::SoundFormat::Float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  uint64_t total = 0;
  for (const BusRun& run : c.runs) total += run.frames;
  ASSERT_EQ(uint64_t(info.frames), total);
  ASSERT_EQ(samples.size(), 2 * total);
  const bool held = c.encoding == tool::SoundFormat::Pcm24;
  size_t at = 0;
  for (const BusRun& run : c.runs) {
    for (uint32_t k = 0; k < run.frames; ++k, at += 2) {
      ASSERT_EQ(samples[at], Kept(RampAt(run, k), held)) << "frame " << at / 2;
      ASSERT_EQ(samples[at + 1], Kept(-RampAt(run, k), held)) << "frame " << at / 2;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stems, WavFiles,
    ::testing::Values(WavCase{"SoundOnly", tool::SoundFormat::Pcm24, {{1001, 5.0f}}},
                      WavCase{"SilenceFirstAndLast", tool::SoundFormat::Pcm24, {{300000, 0}, {777, -20000.0f}, {250000, 0}}},
                      WavCase{"ShortAndLongGaps", tool::SoundFormat::Pcm24, {{513, 100.0f}, {300, 0}, {256, 0.5f}, {90000, 0}, {1000, 30000.0f}}},
                      WavCase{"PastFullScale", tool::SoundFormat::Pcm24, {{1000, 32760.0f}}},
                      WavCase{"FloatWithGaps", tool::SoundFormat::Float, {{100000, 0}, {999, 32000.0f}, {256, 0}, {5000, -3.0f}, {70000, 0}}}),
    [](const ::testing::TestParamInfo<WavCase>& i) { return std::string(i.param.name); });

// A stem silent most of the time takes the disk only for its sound.
TEST_F(SoundFileTest, LongSilenceTakesNoRoomOnTheDisk) {
  tool::WavFileWriter writer(path_.string(), tool::WavFileWriter::Pcm24, 44100);
  const std::vector<float> bus(256, 1000.0f);
  writer.WriteSilence(2000000);
  for (int i = 0; i < 172; ++i) writer.Write(bus.data(), bus.data(), 256);
  writer.WriteSilence(2000000);
  ASSERT_TRUE(writer.Close()) << writer.Error();
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), 44 + 6 * (4000000u + 172 * 256));
  EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(st.st_size) / 10) << "the silence is holes";
}

// A limit on the size of the files this process writes, standing for a disk that fills;
// its signal ignored, so that the write fails with "File too large" instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*previous_)(int);
};

// A write that fails part way names the file, and leaves a WAV of the whole frames that
// reached the disk, not a header that promises the rest.
TEST_F(SoundFileTest, AWriteThatFailsLeavesAWavOfWhatReachedTheDisk) {
  const std::vector<float> bus(256, 1000.0f);
  bool closed = true;
  std::string error;
  {
    const FileSizeLimit limit(3 << 20);
    tool::WavFileWriter writer(path_.string(), tool::WavFileWriter::Pcm24, 44100);
    for (int i = 0; i < 4000; ++i) writer.Write(bus.data(), bus.data(), 256);  // 6 MB
    closed = writer.Close();
    error = writer.Error();
  }
  EXPECT_FALSE(closed);
  EXPECT_EQ(error, "cannot write " + path_.string() + ": File too large");
  SF_INFO info{};
  const std::vector<double> samples = ReadSteps(path_, info);
  EXPECT_EQ(info.frames, ((3 << 20) - 44) / 6);
  EXPECT_EQ(fs::file_size(path_), 44 + 6 * uint64_t(info.frames));
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](double v) { return v == 1000.0; }));
}

// WAV sizes are 32-bit: a stem that would pass 4 GB fails, keeping what came before.
TEST_F(SoundFileTest, AStemTooLongForAWavFails) {
  const std::vector<float> bus(256, -7.0f);
  tool::WavFileWriter writer(path_.string(), tool::WavFileWriter::Pcm24, 44100);
  writer.Write(bus.data(), bus.data(), 256);
  writer.WriteSilence(800000000);  // 4.8 GB of it
  writer.Write(bus.data(), bus.data(), 256);
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(writer.Error(), "cannot write " + path_.string() + ": longer than a WAV file holds (4 GB)");
  SF_INFO info{};
  const std::vector<double> samples = ReadSteps(path_, info);
  EXPECT_EQ(samples, std::vector<double>(512, -7.0));
}

// A second render into the same name: the file holds the second's frames only, its
// silence at the end zeros rather than what the first left there.
TEST_F(SoundFileTest, ASecondFileOfTheSameNameHoldsOnlyItsOwnFrames) {
  const std::vector<float> loud(256, 20000.0f), soft(256, 3.0f);
  for (const auto& [level, blocks] : {std::pair{&loud, 1000}, std::pair{&soft, 1}}) {
    tool::WavFileWriter writer(path_.string(), tool::WavFileWriter::Pcm24, 44100);
    for (int i = 0; i < blocks; ++i) writer.Write(level->data(), level->data(), 256);
    writer.WriteSilence(500);
    ASSERT_TRUE(writer.Close()) << writer.Error();
  }
  SF_INFO info{};
  const std::vector<double> samples = ReadSteps(path_, info);
  ASSERT_EQ(info.frames, 756);
  EXPECT_EQ(std::vector<double>(samples.begin(), samples.begin() + 512), std::vector<double>(512, 3.0));
  EXPECT_TRUE(std::all_of(samples.begin() + 512, samples.end(), [](double v) { return v == 0.0; }));
}

}  // namespace
