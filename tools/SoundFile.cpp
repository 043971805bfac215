/*
 * Blocks of the float bus, two separate channels in 16-bit units, become interleaved stereo
 * samples in a WAV, FLAC or Ogg file. The constructor picks one of two back ends: WavFileWriter,
 * to which each later call is passed on, or libsndfile writing through callbacks onto a stdio
 * stream. On the second path Write either hands samples over directly or gathers them at full
 * scale 1.0 and sends them through Convert and Emit. Write failures are held inside and reach
 * Error() only at Close, so its result has to be checked.
 */
#include "tools/SoundFile.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/WavFile.h"

namespace tool {

namespace {

constexpr float BusScale = 32768.0f;  // the bus counts in 16-bit steps

// The text after the last dot, in lower case: "a/Mix.WAV" gives "wav". A dot before the last slash
// belongs to a folder, so "take.1/mix" has no extension.
std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char may hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The sample encoding half of libsndfile's format, to be ORed with the container. Ogg is Vorbis
// whatever the encoding says.
int Subtype(const SoundFormat& f) {
  if (f.container == SF_FORMAT_OGG) return SF_FORMAT_VORBIS;
  switch (f.encoding) {
    case SoundFormat::Pcm24: return SF_FORMAT_PCM_24;
    case SoundFormat::Float: return SF_FORMAT_FLOAT;
    default: return SF_FORMAT_PCM_16;
  }
}

// Triangular dither of one 16-bit step from a fixed-seed generator.
class Dither {
 public:
  // The sum of two uniform values in [0, 1), less 1, lies in [-1, 1) and is most often near 0.
  float Next() { return Uniform() + Uniform() - 1.0f; }

 private:
  // A 32-bit xorshift step. The top 24 bits of the state fit a float exactly, and dividing by 2^24
  // keeps the result below 1.
  float Uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
  }
  // Must not be zero: xorshift would then return zero for ever.
  uint32_t state_ = 0x9E3779B9u;
};

// libsndfile writes a block at a time; a large stdio buffer turns a render's many small
// writes into few, which counts with a stem per source.
constexpr size_t WriteBuffer = size_t(1) << 20;

// The callbacks by which libsndfile reaches a stdio stream; the user pointer they get is the FILE
// itself. They capture nothing, so they convert to plain function pointers.
SF_VIRTUAL_IO BufferedIo() {
  SF_VIRTUAL_IO io{};
  // Measures by seeking to the end, then goes back, since libsndfile expects its position
  // unchanged.
  io.get_filelen = [](void* f) -> sf_count_t {
    auto* file = static_cast<std::FILE*>(f);
    const off_t here = ftello(file);
    fseeko(file, 0, SEEK_END);
    const off_t end = ftello(file);
    fseeko(file, here, SEEK_SET);
    return end;
  };
  io.seek = [](sf_count_t offset, int whence, void* f) -> sf_count_t {
    auto* file = static_cast<std::FILE*>(f);
    return fseeko(file, offset, whence) == 0 ? ftello(file) : -1;
  };
  io.read = [](void* out, sf_count_t n, void* f) -> sf_count_t { return sf_count_t(std::fread(out, 1, size_t(n), static_cast<std::FILE*>(f))); };
  io.write = [](const void* in, sf_count_t n, void* f) -> sf_count_t {
    return sf_count_t(std::fwrite(in, 1, size_t(n), static_cast<std::FILE*>(f)));
  };
  io.tell = [](void* f) -> sf_count_t { return ftello(static_cast<std::FILE*>(f)); };
  return io;
}

}  // namespace

// Returns an empty string on success. `out` is reset and partly filled even when an error comes
// back, so it is usable only after an empty result.
std::string ChooseSoundFormat(const std::string& path, SoundFormat::Encoding encoding, int rate, SoundFormat& out) {
  const std::string ext = Extension(path);
  out = SoundFormat{};
  out.encoding = encoding;
  out.rate = rate;
  if (ext == "wav" || ext.empty()) {  // a name without an extension takes a WAV, as it always did
    out.container = SF_FORMAT_WAV;
  } else if (ext == "flac") {
    out.container = SF_FORMAT_FLAC;
    if (encoding == SoundFormat::Float) return path + ": FLAC holds whole numbers only, not --float";
  } else if (ext == "ogg") {
    out.container = SF_FORMAT_OGG;
    if (encoding != SoundFormat::Pcm16) return path + ": Ogg Vorbis takes no --bits or --float";
  } else {
    return path + ": the name must end in .wav, .flac or .ogg";
  }
  return {};
}

const char* ExtensionOf(const SoundFormat& format) {
  if (format.container == SF_FORMAT_FLAC) return ".flac";
  return format.container == SF_FORMAT_OGG ? ".ogg" : ".wav";
}

struct SoundFileWriter::Impl {
  std::FILE* stream = nullptr;
  SF_VIRTUAL_IO io = BufferedIo();
  SNDFILE* file = nullptr;
  SoundFormat format;
  SRC_STATE* converter = nullptr;
  // Output frames per input frame: 44100 to 48000 gives about 1.088.
  double ratio = 1.0;
  Dither dither;
  std::vector<float> in, out;       // interleaved, full scale 1.0
  std::vector<int16_t> shorts;
  std::vector<float> scaled;
  bool failed = false;
  std::string path;
  std::string failure;  // why the first write failed

  // Keeps the first failure only; once `failed` is set, Write and Emit do nothing more.
  void Check(bool ok) {
    if (ok || failed) return;
    failed = true;
    failure = errno != 0 ? std::strerror(errno) : sf_strerror(file);
  }

  // Frames of the file, full scale 1.0, after any rate conversion.
  void WritePcm24(const float* left, const float* right, uint32_t count) {
    scaled.resize(2 * size_t(count));
    for (uint32_t k = 0; k < count; ++k) {
      // One bus unit is 256 steps of 24 bits. Full scale, 32768 * 256 = 8388608, is one step above
      // the highest value, so it is held at 8388607.
      scaled[2 * k] = std::min(std::max(left[k] * 256.0f, -8388608.0f), 8388607.0f);
      scaled[2 * k + 1] = std::min(std::max(right[k] * 256.0f, -8388608.0f), 8388607.0f);
    }
    Check(sf_writef_float(file, scaled.data(), count) == static_cast<sf_count_t>(count));
  }

  // Takes interleaved frames at full scale 1.0, already at the file's rate, and brings them to the
  // form the encoding needs.
  void Emit(const float* frames, uint32_t count) {
    if (count == 0 || failed) return;
    const size_t n = 2 * size_t(count);
    sf_count_t written = 0;
    if (format.encoding == SoundFormat::Float || format.container == SF_FORMAT_OGG) {
      if (format.container == SF_FORMAT_OGG) {
        out.assign(frames, frames + n);
        // Only the Vorbis path is clamped here; a float WAV keeps peaks beyond full scale.
        for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
        frames = out.data();
      }
      written = sf_writef_float(file, frames, count);
    } else if (format.encoding == SoundFormat::Pcm24) {
      // Written unnormalised (set at opening), so a value is its 24-bit step exactly.
      scaled.resize(n);
      for (size_t i = 0; i < n; ++i) scaled[i] = std::clamp(frames[i] * 8388608.0f, -8388608.0f, 8388607.0f);
      written = sf_writef_float(file, scaled.data(), count);
    } else {
      shorts.resize(n);
      for (size_t i = 0; i < n; ++i) {
        // Dither goes in before rounding: 0.5 becomes 16384 plus noise, so 16383, 16384 or 16385.
        // The clamp must precede the cast, as a float outside the int16_t range has no defined
        // conversion.
        const float v = std::nearbyint(frames[i] * BusScale + dither.Next());
        shorts[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
      }
      written = sf_writef_short(file, shorts.data(), count);
    }
    Check(written == static_cast<sf_count_t>(count));
  }

  // Runs the gathered input through the converter and emits what comes out. Input it does not take
  // stays at the front of `in` for the next call. With `last` set, it repeats until no output
  // comes, which drains the tail the filter still holds.
  void Convert(bool last) {
    SRC_DATA data{};
    size_t used = 0;
    do {
      // Room for the expected samples and 512 spare: 1024 stereo frames at ratio 2 give 4096 + 512
      // samples, or 2304 frames.
      out.resize(static_cast<size_t>(std::ceil(double(in.size() - used) * ratio)) + 512);
      data.data_in = in.data() + used;
      data.input_frames = static_cast<long>((in.size() - used) / 2);
      data.data_out = out.data();
      data.output_frames = static_cast<long>(out.size() / 2);
      data.src_ratio = ratio;
      data.end_of_input = last ? 1 : 0;
      if (src_process(converter, &data) != 0) {
        failed = true;
        failure = "the rate converter failed";
        return;
      }
      used += 2 * size_t(data.input_frames_used);
      // Copied because Emit reuses `out` for Ogg and would otherwise assign the vector from its
      // own contents.
      std::vector<float> produced(out.begin(), out.begin() + 2 * data.output_frames_gen);
      Emit(produced.data(), static_cast<uint32_t>(data.output_frames_gen));
    } while (data.output_frames_gen > 0 && (last || used < in.size()));
    in.erase(in.begin(), in.begin() + static_cast<long>(used));
  }
};

SoundFileWriter::SoundFileWriter(const std::string& path, const SoundFormat& format, int mixRate, const std::string& writeTo)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.format = format;
  m.path = path;
  const int rate = format.rate > 0 ? format.rate : mixRate;
  // Here no stream is opened and Impl stays idle; `wav_` being set is what sends the other methods
  // that way.
  if (format.container == SF_FORMAT_WAV && rate == mixRate && format.encoding != SoundFormat::Pcm16) {
    wav_ = std::make_unique<WavFileWriter>(path, format.encoding == SoundFormat::Float ? WavFileWriter::Float : WavFileWriter::Pcm24,
                                           rate, writeTo);
    error_ = wav_->Error();
    return;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = format.container | Subtype(format);
  // Opened for reading too, so that the read callback works on the same stream.
  m.stream = std::fopen((writeTo.empty() ? path : writeTo).c_str(), "w+b");
  if (m.stream == nullptr) {
    error_ = "cannot write " + path + ": " + std::strerror(errno);
    return;
  }
  // Has to come before any other operation on the stream.
  std::setvbuf(m.stream, nullptr, _IOFBF, WriteBuffer);
  m.file = sf_open_virtual(&m.io, SFM_WRITE, &info, m.stream);
  if (m.file == nullptr) {
    // With no handle from a failed open, the null argument asks for the library's last open error.
    error_ = "cannot write " + path + ": " + sf_strerror(nullptr);
    return;
  }
  // Makes libsndfile take floats as integer steps, which both 24-bit paths rely on.
  if (format.encoding == SoundFormat::Pcm24) sf_command(m.file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
  if (rate != mixRate) {
    int status = 0;
    m.converter = src_new(SRC_SINC_BEST_QUALITY, 2, &status);
    m.ratio = double(rate) / double(mixRate);
    if (m.converter == nullptr) error_ = std::string("no rate converter: ") + src_strerror(status);
  }
}

SoundFileWriter::~SoundFileWriter() { Close(); }

void SoundFileWriter::Write(const float* left, const float* right, const int16_t* pcm, uint32_t frames) {
  if (wav_) {
    wav_->Write(left, right, frames);
    return;
  }
  Impl& m = *impl_;
  if (m.file == nullptr || m.failed) return;
  // The mixer's frames pass untouched only if nothing has to change them. Without `pcm`, 16-bit
  // output is made from the floats, with dither.
  if (pcm != nullptr && m.converter == nullptr && m.format.encoding == SoundFormat::Pcm16 && m.format.container != SF_FORMAT_OGG) {
    m.Check(sf_writef_short(m.file, pcm, frames) == frames);
    return;
  }
  if (m.converter == nullptr && m.format.encoding == SoundFormat::Pcm24 && m.format.container != SF_FORMAT_OGG) {
    m.WritePcm24(left, right, frames);  // 24-bit FLAC: one pass, no staging
    return;
  }
  // New frames go after any input the converter left over; without a converter `in` is empty here.
  const size_t start = m.in.size();
  m.in.resize(start + 2 * size_t(frames));
  for (uint32_t k = 0; k < frames; ++k) {
    m.in[start + 2 * k] = left[k] * (1.0f / BusScale);
    m.in[start + 2 * k + 1] = right[k] * (1.0f / BusScale);
  }
  if (m.converter != nullptr) {
    m.Convert(false);
  } else {
    m.Emit(m.in.data(), frames);
    m.in.clear();
  }
}

void SoundFileWriter::WriteSilence(uint64_t frames) {
  if (wav_) {
    wav_->WriteSilence(frames);
    return;
  }
  static const float zeros[512] = {};
  while (frames > 0) {
    // 1000 frames go out as blocks of 512 and 488.
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames, 512));
    Write(zeros, zeros, nullptr, n);
    frames -= n;
  }
}

// The order matters: the converter's tail needs the open file, and sf_close may still write
// through the stream, so fclose comes last. Handles are cleared as they go, so the destructor's
// call after an explicit Close does no work twice. The first error is the one kept.
bool SoundFileWriter::Close() {
  if (wav_) {
    if (!wav_->Close() && error_.empty()) error_ = wav_->Error();
    return error_.empty();
  }
  Impl& m = *impl_;
  if (m.converter != nullptr) {
    if (m.file != nullptr) m.Convert(true);
    src_delete(m.converter);
    m.converter = nullptr;
  }
  if (m.file != nullptr) {
    if (m.failed && error_.empty()) error_ = "cannot write " + m.path + ": " + m.failure;
    if (sf_close(m.file) != 0 && error_.empty()) error_ = "cannot write " + m.path;
    m.file = nullptr;
  }
  if (m.stream != nullptr) {
    if (std::fclose(m.stream) != 0 && error_.empty()) error_ = "cannot write " + m.path + ": " + std::strerror(errno);
    m.stream = nullptr;
  }
  return error_.empty();
}

}  // namespace tool
