/*
 * Makes and reads back audio files through libsndfile, and provides a scratch directory to keep
 * files in. Samples travel as interleaved 16-bit values, so Tone's output can go straight into
 * WriteSound with the same rate and channel count. A write that cannot open its file throws, while
 * a failed open for reading gives an empty vector.
 */
#include "tests/cdaudio/SoundFiles.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>

namespace cdtest {

namespace fs = std::filesystem;

std::vector<int16_t> Tone(double hz, int rate, int channels, size_t frames) {
  std::vector<int16_t> samples;
  for (size_t f = 0; f < frames; ++f) {
    const double v = 16000.0 * std::sin(2 * std::numbers::pi * hz * double(f) / rate);
    // Each channel gets the same value, and the peak of 16000 stays well inside the int16_t range.
    for (int c = 0; c < channels; ++c) samples.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return samples;
}

void WriteSound(const fs::path& file, Kind kind, int rate, int channels, const std::vector<int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = kind == Kind::Wav    ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                : kind == Kind::Flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                     : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* out = sf_open(file.string().c_str(), SFM_WRITE, &info);
  if (out == nullptr) throw std::runtime_error("cannot write " + file.string() + ": " + sf_strerror(nullptr));
  // libsndfile counts frames here, so 2000 stereo samples are 1000 frames.
  sf_writef_short(out, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(out);
}

std::vector<int16_t> ReadSound(const fs::path& file) {
  SF_INFO info{};
  SNDFILE* in = sf_open(file.string().c_str(), SFM_READ, &info);
  if (in == nullptr) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(in, samples.data(), info.frames);
  sf_close(in);
  return samples;
}

TempFolder::TempFolder() {
  static int counter = 0;
  // The process id separates parallel test runs, the counter separates folders within one run.
  dir_ = fs::temp_directory_path() / ("dubrel-cd-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which matters in a destructor.
  fs::remove_all(dir_, ec);
}

void TempFolder::Touch(const fs::path& relative) const {
  fs::create_directories((dir_ / relative).parent_path());
  std::ofstream(dir_ / relative).put('x');
}

}  // namespace cdtest
