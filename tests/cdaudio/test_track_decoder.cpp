// Track files decoded to stereo at the output rate: bit for bit where nothing needs
// converting, interpolated where the rate differs, and refused when not sound at all.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/media/cdaudio/TrackDecoder.h"
#include "tests/cdaudio/SoundFiles.h"

using namespace cdtest;
using platform::TrackDecoder;
namespace fs = std::filesystem;

namespace {

// Everything the decoder gives, read in pieces of changing size.
std::vector<int16_t> DecodeAll(const fs::path& file, int32_t outputRate) {
  TrackDecoder decoder;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
  // failed open the first Read gives 0 and the loop ends.
  EXPECT_TRUE(decoder.Open(file, outputRate)) << file;
  std::vector<int16_t> all;
  // Room for 5000 stereo frames; the sizes below stay within 1 to 4999.
  std::vector<int16_t> piece(2 * 5000);
  // The sizes run 1, 4, 13, 40, 121 and so on, so piece borders fall at uneven places and any
  // state lost between two reads shows up in the result.
  for (size_t size = 1;; size = size * 3 % 4999 + 1) {
    const size_t got = decoder.Read(piece.data(), size);
    all.insert(all.end(), piece.begin(), piece.begin() + 2 * static_cast<long>(got));
    // Read counts frames, and a short count means the end. A decoder that returned less in
    // mid-track would cut the result here and fail the size checks.
    if (got < size) break;
  }
  EXPECT_EQ(decoder.Read(piece.data(), 10), 0u);  // stays at the end
  return all;
}

class Decoder : public testing::Test {
 protected:
  TempFolder folder_;
  fs::path File(const char* name) const { return folder_.Path() / name; }
};

TEST_F(Decoder, LosslessStereoAtTheOutputRateComesOutUnchanged) {
  std::vector<int16_t> tone = Tone(440, 44100, 2, 20000);
  // With the right channel negated, swapped or duplicated channels no longer pass. The tone is at
  // half level, so negating cannot overflow.
  for (size_t i = 1; i < tone.size(); i += 2) tone[i] = static_cast<int16_t>(-tone[i]);  // right differs
  WriteSound(File("a.wav"), Kind::Wav, 44100, 2, tone);
  WriteSound(File("a.flac"), Kind::Flac, 44100, 2, tone);
  EXPECT_EQ(DecodeAll(File("a.wav"), 44100), tone);
  EXPECT_EQ(DecodeAll(File("a.flac"), 44100), tone);
}

TEST_F(Decoder, MonoIsDoubledAndChannelsPastTheSecondAreDropped) {
  const std::vector<int16_t> mono = Tone(300, 44100, 1, 3000);
  WriteSound(File("mono.wav"), Kind::Wav, 44100, 1, mono);
  std::vector<int16_t> three;
  // The second channel is half the first and the third a constant, so mixing any of them together
  // would change the values checked below.
  for (int16_t v : mono) three.insert(three.end(), {v, static_cast<int16_t>(v / 2), 1234});
  WriteSound(File("three.wav"), Kind::Wav, 44100, 3, three);

  const std::vector<int16_t> doubled = DecodeAll(File("mono.wav"), 44100);
  const std::vector<int16_t> firstTwo = DecodeAll(File("three.wav"), 44100);
  ASSERT_EQ(doubled.size(), 2 * mono.size());
  ASSERT_EQ(firstTwo.size(), 2 * mono.size());
  for (size_t f = 0; f < mono.size(); ++f) {
    EXPECT_EQ(doubled[2 * f], mono[f]);
    EXPECT_EQ(doubled[2 * f + 1], mono[f]);
    EXPECT_EQ(firstTwo[2 * f], mono[f]);
    EXPECT_EQ(firstTwo[2 * f + 1], mono[f] / 2);
  }
}

TEST_F(Decoder, HalfTheRateIsInterpolatedHalfwayAndEndsOnTheLastFrame) {
  const std::vector<int16_t> source = Tone(1000, 22050, 1, 2205);
  WriteSound(File("half.wav"), Kind::Wav, 22050, 1, source);
  const std::vector<int16_t> out = DecodeAll(File("half.wav"), 44100);
  // 2205 mono frames become 4410 stereo frames, which is 8820 samples.
  ASSERT_EQ(out.size(), 2 * 2 * source.size());
  for (size_t f = 0; f + 1 < source.size(); ++f) {
    // Source frame f lands on output frame 2f, at sample 4f; the frame after it, at sample 4f + 2,
    // lies halfway to the next source frame. The tolerance of 1 leaves the rounding open.
    EXPECT_EQ(out[4 * f], source[f]) << f;
    EXPECT_NEAR(out[4 * f + 2], (source[f] + source[f + 1]) / 2.0, 1.0) << f;
    EXPECT_EQ(out[4 * f + 3], out[4 * f + 2]);
  }
  // The last output frame would lie half a step past the end of the source, so it repeats the last
  // source value.
  EXPECT_EQ(out[out.size() - 2], source.back());  // nothing to interpolate towards: held
}

TEST_F(Decoder, AFasterRateIsShortenedToTheOutputRate) {
  const std::vector<int16_t> source = Tone(440, 48000, 2, 48000);
  WriteSound(File("fast.flac"), Kind::Flac, 48000, 2, source);
  const std::vector<int16_t> out = DecodeAll(File("fast.flac"), 44100);
  EXPECT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 1.0);
  // The same 440 Hz: as many rising zero crossings in the shorter output.
  int rising = 0;
  // Counts on the left channel. Merely cutting the source at 44100 frames would pass the length
  // check but leave only about 440 * 44100 / 48000 = 404 crossings.
  for (size_t f = 1; f < out.size() / 2; ++f) rising += out[2 * (f - 1)] < 0 && out[2 * f] >= 0;
  EXPECT_NEAR(rising, 440, 1);
}

TEST_F(Decoder, OggVorbisDecodesToTheToneItHolds) {
  WriteSound(File("t.ogg"), Kind::Ogg, 44100, 2, Tone(440, 44100, 2, 44100));
  const std::vector<int16_t> out = DecodeAll(File("t.ogg"), 44100);
  // Vorbis is lossy, so length, loudness and pitch are checked within margins instead of sample by
  // sample.
  EXPECT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 2048.0);
  double sum = 0;
  int rising = 0;
  for (size_t f = 1; f < out.size() / 2; ++f) {
    sum += double(out[2 * f]) * out[2 * f];
    rising += out[2 * (f - 1)] < 0 && out[2 * f] >= 0;
  }
  // The root mean square of a sine is its peak divided by the square root of 2: 16000 gives about
  // 11314.
  EXPECT_NEAR(std::sqrt(sum / double(out.size() / 2)), 16000 / std::sqrt(2.0), 1500.0);
  EXPECT_NEAR(rising, 440, 5);
}

TEST_F(Decoder, WhatIsNotSoundIsRefused) {
  // The temporary stream closes at the end of this statement, so the text is on disk before Open
  // reads it.
  std::ofstream(File("track02.wav")) << "RIFF, but only in name";
  TrackDecoder decoder;
  int16_t frame[2];
  EXPECT_FALSE(decoder.Open(File("track02.wav"), 44100));
  // A refused Open must leave the decoder empty, so that reading it gives no frames.
  EXPECT_EQ(decoder.Read(frame, 1), 0u);
  EXPECT_FALSE(decoder.Open(File("missing.wav"), 44100));
  // A well-formed WAV this time: only its rate can be the ground for refusing it.
  WriteSound(File("slow.wav"), Kind::Wav, 900, 1, Tone(100, 900, 1, 900));  // below any real rate
  EXPECT_FALSE(decoder.Open(File("slow.wav"), 44100));
}

}  // namespace
