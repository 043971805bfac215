/*
 * Splits the mixer's blocks into a mix file and per-source stem files, all kept on one frame
 * count. Each block goes to the mix, then to the stems, and only then advances the count, which
 * tells a stem opened late how much silence it needs first. Close follows the last block and
 * gathers the writers' errors.
 */
#include "tools/RenderOutput.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/Platform.h"
#include "song/Song.h"

namespace tool {

std::vector<std::string> SourceNames(const CSong& song) {
  std::vector<std::string> names(NoteSource::Count);
  names[NoteSource::Main] = "main";
  names[NoteSource::Break] = "break";
  for (int i = 0; i < CSong::PadCount; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "pad %02d ", i + 1);
    // The slot number keeps pads of the same name apart, and so their stem files: "pad 01
    // unnamed", "pad 02 unnamed".
    names[NoteSource::FirstPad + i] = number + platform::Cp1252ToUtf8(song.padTracks[i].name);
  }
  return names;
}

namespace {

std::string StemFileName(const std::string& sourceName, const std::string& extension) {
  std::string name = sourceName;
  for (char& c : name) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and become
    // underscores.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == ':') c = '_';
  }
  if (name.empty() || name[0] == '.') name.insert(0, "_");
  return name + extension;
}

}  // namespace

std::string StemPath(const std::string& stemsDir, const std::string& sourceName, const SoundFormat& format) {
  return (std::filesystem::path(stemsDir) / StemFileName(sourceName, ExtensionOf(format))).string();
}

double ExpectedSeconds(CSong& song, double cap) {
  const CMemMidiFile& file = song.mainTrack.GetMemFile();
  const uint8_t* bytes = file.GetBuffer();
  uint32_t last = 0;
  // Events start at byte 4, each a variable-length time and then MessageBytes bytes. Times are
  // absolute, so the last whole event's is kept, not a sum; 0x83 0x60 gives 3 * 128 + 96 = 480.
  for (size_t pos = 4; bytes != nullptr && pos < file.GetLength();) {
    uint32_t time = 0;
    while (pos < file.GetLength()) {
      const uint8_t b = bytes[pos++];
      time = time << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    pos += MessageBytes;
    if (pos <= file.GetLength()) last = time;
  }
  if (song.tickRate <= 0 || song.mainTrack.looping != 0 || song.loopBars != 0) return cap;
  // tickRate is ticks per ms times 256: 9600 ticks at 256 take 9.6 s.
  return std::min(cap, double(last) * 256.0 / double(song.tickRate) / 1000.0);
}

RenderSink::RenderSink(const std::string& mixPath, const std::string& stemsDir, const SoundFormat& format, int mixRate,
                       std::vector<std::string> names, StagedFiles& staged)
    : staged_(staged), stemsDir_(stemsDir), stemFormat_(format), mixRate_(mixRate), names_(std::move(names)) {
  if (!mixPath.empty()) mix_ = std::make_unique<SoundFileWriter>(mixPath, format, mixRate, staged_.Place(mixPath));
  if (stemFormat_.encoding == SoundFormat::Pcm16) stemFormat_.encoding = SoundFormat::Pcm24;
}

void RenderSink::Block(const mixer::BusBlock& block) {
  if (mix_) mix_->Write(block.left, block.right, block.pcm, block.frames);
  if (!stemsDir_.empty() && block.sourceLeft != nullptr) WriteStems(block);
  frames_ += block.frames;
}

void RenderSink::WriteStems(const mixer::BusBlock& block) {
  for (uint32_t s = 0; s < NoteSource::Count; ++s) {
    const float* left = block.sourceLeft[s];
    const float* right = block.sourceRight[s];
    if ((block.sourcesSounding >> s & 1) == 0) {  // its rows are zeros
      if (stems_[s]) stems_[s]->WriteSilence(block.frames);
      continue;
    }
    if (!stems_[s]) {
      auto sounds = [&](const float* v) { return std::any_of(v, v + block.frames, [](float x) { return x != 0.0f; }); };
      // A source flagged as sounding may still hold only zeros; the silence written at its first
      // real sound covers these frames.
      if (!sounds(left) && !sounds(right)) continue;
      const std::string path = StemPath(stemsDir_, names_[s], stemFormat_);
      stems_[s] = std::make_unique<SoundFileWriter>(path, stemFormat_, mixRate_, staged_.Place(path));
      // frames_ excludes the current block: with 512-frame blocks and a first sound in the third,
      // 1024 silent frames go in.
      stems_[s]->WriteSilence(frames_);
    }
    stems_[s]->Write(left, right, nullptr, block.frames);
  }
}

std::vector<std::string> RenderSink::Close() {
  std::vector<std::string> errors;
  auto close = [&](SoundFileWriter& w) {
    // One writer's failure does not keep the others from being closed.
    if (!w.Close()) errors.push_back(w.Error());
  };
  if (mix_) close(*mix_);
  for (auto& stem : stems_) {
    if (stem) close(*stem);
  }
  return errors;
}

}  // namespace tool
