// Byte helpers and a scratch folder for the MIDI tests that read and write real files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "midi/MemMidiFile.h"

namespace miditest {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Big32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A folder of its own under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("dubrel-midi-" + name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One entry of an image as ReadEvent gives it.
struct Entry {
  uint32_t time;
  Bytes message;
  bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& e) {
  out << e.time << ":";
  for (uint8_t b : e.message) out << " " << std::hex << int(b) << std::dec;
  return out;
}

// Every entry from the first, as a track reads them.
inline std::vector<Entry> EntriesOf(CMemMidiFile& image) {
  std::vector<Entry> entries;
  if (image.Rewind() != 0) return entries;
  uint32_t time = 0;
  MidiMessage m;
  while (image.ReadEvent(time, m) == 0) entries.push_back({time, {m.status, m.data1, m.data2}});
  return entries;
}

// Names each case of a parameterised table by its `name` field.
struct CaseName {
  template <class T>
  std::string operator()(const T& info) const {
    return info.param.name;
  }
};

inline Bytes ImageOf(const CMemMidiFile& image) {
  return Bytes(image.GetBuffer(), image.GetBuffer() + image.GetLength());
}

}  // namespace miditest
