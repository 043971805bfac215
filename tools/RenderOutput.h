// Where a render's sound goes: the stereo mix, and with stems one file per source (the
// main track, each pad with its companion and follow tracks, the break track) that
// starts at frame 0 and runs the whole performance, so the stems line up in any editor
// and add up to the mix. A source's file is made when it first sounds, with the
// silence before that written in; a source that never sounds gets no file.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "mixer/BusTap.h"
#include "sound/NoteLog.h"
#include "tools/SoundFile.h"
#include "tools/StagedFiles.h"

class CSong;

namespace tool {

// The name of each source as the song calls it: "main", "pad 01 NAME", "break".
std::vector<std::string> SourceNames(const CSong& song);
// Where a source's stem goes in `stemsDir`, named for the stems' format: the source's
// name made safe as a file name (no path separators or control characters).
std::string StemPath(const std::string& stemsDir, const std::string& sourceName, const SoundFormat& format);

// How long the performance will take, for the time left: the main track's last event,
// or `cap` when the main track loops or the tick rate is not yet known.
double ExpectedSeconds(CSong& song, double cap);

class RenderSink : public mixer::BusListener {
 public:
  // `mixPath` empty: no mix. `stemsDir` empty: no stems. Stems keep at least 24 bits,
  // so their sum stays within a step of the 16-bit mix. Every file is written where
  // `staged` places it, to be committed once the render is whole.
  RenderSink(const std::string& mixPath, const std::string& stemsDir, const SoundFormat& format, int mixRate,
             std::vector<std::string> names, StagedFiles& staged);
  void Block(const mixer::BusBlock& block) override;
  uint64_t Frames() const { return frames_; }
  // False when the mix's file could not be made.
  bool MixWritable() const { return !mix_ || mix_->Error().empty(); }
  // Closes every file; the errors, one text each.
  std::vector<std::string> Close();

 private:
  void WriteStems(const mixer::BusBlock& block);

  StagedFiles& staged_;
  std::unique_ptr<SoundFileWriter> mix_;
  std::string stemsDir_;
  SoundFormat stemFormat_;
  int mixRate_;
  std::vector<std::string> names_;
  std::array<std::unique_ptr<SoundFileWriter>, NoteSource::Count> stems_;
  uint64_t frames_ = 0;
};

}  // namespace tool
