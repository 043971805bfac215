/*
 * Tests output paths before use, turns a framebuffer into a PNG and streams 16-bit stereo frames
 * to a WAV. Failure texts mostly come from errno, so it must still hold the cause when WriteError
 * reads it. WavWriter puts down a provisional header, appends frames behind it, and on destruction
 * rewrites the header with the final sizes; the first error it records stops later writes.
 */
#include "platform/backends/headless/Capture.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {

std::string WriteError(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

std::string CheckWritableFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "cannot write " + path + ": it is a folder";
  // Noted before the open, whose O_CREAT makes a missing file: only a file made here is removed
  // below.
  const bool existed = std::filesystem::exists(path, ec);
  // Non-blocking, so that a pipe nobody reads is an error and not a hang.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return WriteError(path);
  ::close(fd);
  if (!existed) ::unlink(path.c_str());
  return {};
}

std::string CheckWritableFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!std::filesystem::is_directory(path, ec)) return "cannot write " + path + ": " + (ec ? ec.message() : "it is not a folder");
  // mkstemp replaces the six X's in place, so probe then holds the real name to unlink.
  std::string probe = path + "/.dubrel-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return WriteError(path);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

namespace {

void AppendToImage(png_structp png, png_bytep bytes, png_size_t size) {
  auto* image = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  image->insert(image->end(), bytes, bytes + size);
}

// Given although it does nothing: with a null flush function libpng falls back to its stdio one,
// which would take the vector for a FILE.
void NoFlush(png_structp) {}

bool EncodePng(const Framebuffer& screen, std::vector<uint8_t>& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // An error inside libpng jumps back here with a nonzero value, so the block is skipped and the
  // cleanup after it runs.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &image, &AppendToImage, &NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(screen.width), static_cast<png_uint_32>(screen.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(screen.width) * 3);
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        uint32_t p = screen.At(x, y);
        // Red is in bits 16 to 23: 0x00FF8040 gives the bytes FF 80 40, and the top byte is
        // dropped.
        row[x * 3 + 0] = static_cast<png_byte>(p >> 16);
        row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
        row[x * 3 + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
  }
  png_destroy_write_struct(&png, &info);
  // WritePng's caller words its message from errno, so one is set here, after the cleanup.
  errno = ENOMEM;
  return false;
}

}  // namespace

// Encoded whole in memory and saved as the program saves a mix, so that a failed write
// leaves the picture of an earlier run as it was and no part of a new one.
bool WritePng(const std::string& path, const Framebuffer& screen) {
  std::vector<uint8_t> image;
  return EncodePng(screen, image) && WriteHostFileReplacing(path, image.data(), image.size());
}

WavWriter::WavWriter(const std::string& path, int rate) : path_(path), format_{WavFormat::Pcm, 2, rate, 16} {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error_ = WriteError(path);
    return;
  }
  WriteHeader();  // its sizes are written again at close
  Check(std::ferror(file_) == 0);
}

WavWriter::~WavWriter() {
  if (file_ == nullptr) return;
  // After an error the header keeps the sizes first written, those for no data.
  if (error_.empty()) WriteHeader();
  std::fclose(file_);
}

void WavWriter::Check(bool ok) {
  if (!ok && error_.empty()) error_ = WriteError(path_);
}

bool WavWriter::Write(const int16_t* frames, uint32_t count) {
  if (file_ == nullptr || !error_.empty()) return false;
  if (count == 0) return true;
  // Little-endian whatever the host's order, in one write.
  bytes_.resize(size_t(count) * 4);
  for (size_t i = 0; i < size_t(count) * 2; ++i) {
    // As unsigned, -2 is 0xFFFE and is stored as FE FF.
    const auto v = static_cast<uint16_t>(frames[i]);
    bytes_[i * 2] = static_cast<uint8_t>(v & 0xFF);
    bytes_[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
  }
  Check(std::fwrite(bytes_.data(), 1, bytes_.size(), file_) == bytes_.size());
  dataBytes_ += uint64_t(count) * 4;
  return error_.empty();
}

bool WavWriter::Flush() {
  if (file_ == nullptr || !error_.empty()) return false;
  Check(std::fflush(file_) == 0);
  return error_.empty();
}

void WavWriter::WriteHeader() {
  const std::vector<uint8_t> header = WavHeader(format_, dataBytes_);
  // Leaves the position just after the header, so this may run only before the first frames or as
  // the last step; a later Write would overwrite the start of the sound.
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(header.data(), 1, header.size(), file_);
}

}  // namespace platform
