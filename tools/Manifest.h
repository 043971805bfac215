// What a build manifest says: the title with its song entries, and per song its
// settings, tracks, samples, effect settings and pictures. docs/manifest.md describes
// the format. Every value is checked while it is read (ManifestReader.h); the files a
// manifest names are read later, by the builder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/InputFiles.h"
#include "tools/ManifestReader.h"

namespace tool {

constexpr int PadCount = 16;
constexpr int ExactDivision = -1;
// Where the title file is written under the output folder.
constexpr const char* TitleFilePath = "drivers/spin.imc";
constexpr int DefaultDivision = 480;
constexpr int MaxDivision = 0x7FFF;
// The latest time a part's message may have in the song's ticks: what a MIDI
// variable-length time holds.
constexpr uint32_t MaxEventTime = 0x0FFFFFFF;

struct PictureRecipe {
  bool given = false;
  std::string path;  // the BMP file, relative to the working directory
  uint16_t x = 0;
  uint16_t y = 0;
  Place where;
};

struct RectRecipe {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t right = 0;
  uint16_t bottom = 0;
};

struct ButtonRecipe {
  RectRecipe rect;
  PictureRecipe down;  // pressed look
  PictureRecipe up;    // released look
};

struct EventRecipe {
  uint32_t time = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint32_t line = 0;  // in the manifest
};

// One track: its part (a MIDI file or an inline list) and its stored settings. The
// defaults are a new track's.
struct TrackRecipe {
  bool given = false;
  Place where;
  std::string midiPath;  // empty: the inline events
  Place midiWhere;
  std::vector<EventRecipe> events;
  int division = 0;  // of the inline events; 0: the manifest's (the main part's)
  uint8_t channel = 0;
  bool looping = true;
  uint32_t loopLength = 0;
  bool forceChannel = true;
  int16_t velocityOffset = 0;
  bool noteOffsRing = false;
  bool flushRing = false;
};

struct BreakRecipe {
  TrackRecipe track;
  bool silencesMain = false;
  std::array<uint8_t, PadCount> silenceMask{};
};

struct PadRecipe {
  TrackRecipe track;
  TrackRecipe companion;
  std::string name = "unnamed";
  int16_t directionKind = 0;
  int16_t companionMode = 0;
  uint32_t holdTime = 240;
  uint32_t gridTicks = 240;
  uint32_t chordWindow = 120;
  uint32_t phraseGap = 960;
  std::array<uint16_t, PadCount> padLinks{};
};

struct SampleRecipe {
  Place where;
  std::string name;       // for `shares` references; may be empty
  std::string audioPath;  // empty when the sample shares another one's data
  Place audioWhere;
  std::optional<size_t> shares;  // index of the sample whose sound data it plays
  uint8_t channel = 0;
  uint8_t lowKey = 0;
  uint8_t highKey = 127;
  uint8_t rootKey = 60;
  bool keyed = false;
  uint16_t pan = 0x8000;
  std::optional<uint32_t> baseRate;  // the audio file's rate when not given
  double gainDb = 0.0;               // applied when the sound is converted
};

struct EffectRecipe {
  bool pitchEnabled = false;
  int16_t pitch = 0;
  int32_t accentWindow = 10;
  float meterDecay = 0.995f;
};

// The pictures of the song screen, in the slots the song file has.
struct ScreenRecipe {
  static constexpr int LookCount = 5;  // off, on, latched, effect, break
  std::array<PictureRecipe, 3> backgrounds;  // main, alternate, menu
  std::array<std::array<PictureRecipe, LookCount>, PadCount> pads;
  std::array<PictureRecipe, 10> controls;
  std::array<PictureRecipe, 20> meterOn;
  std::array<PictureRecipe, 20> meterOff;
  std::array<ButtonRecipe, 6> buttons;
  std::array<ButtonRecipe, 8> menuButtons;
};

struct SongRecipe {
  Place where;
  std::string fileName;    // as the title file names it (Windows-1252, backslashes)
  std::string outputPath;  // relative to the output folder, with '/'
  std::string nameText1 = "unnamed";
  std::string nameText2 = "unnamed";
  float tempo = 120.0f;
  Place tempoWhere;
  // The song's division: 0 for the main part's; ExactDivision for the one nearest it
  // at which the song clock keeps the tempo exactly.
  int division = 0;
  Place divisionWhere;
  uint16_t beatsPerBar = 4;
  uint16_t loopBars = 0;
  float trackGainStep = 0.0f;
  bool mainUntransposed = false;
  TrackRecipe mainTrack;
  BreakRecipe breakTrack;
  std::array<PadRecipe, PadCount> pads;
  TrackRecipe demoMix;
  std::vector<SampleRecipe> samples;
  EffectRecipe effect;
  ScreenRecipe screen;
};

struct TitleEntryRecipe {
  RectRecipe rect;
  PictureRecipe image;
  PictureRecipe highlight;
};

struct TitleRecipe {
  static constexpr int MaxSongs = 20;
  std::string titleName = "Unnamed";
  PictureRecipe mainScreen;
  PictureRecipe alternateScreen;
  PictureRecipe confirmScreen;
  PictureRecipe loading;
  std::array<ButtonRecipe, 7> buttons;
  std::array<ButtonRecipe, 2> confirmControls;
  std::vector<TitleEntryRecipe> entries;
  std::vector<SongRecipe> songs;  // one per entry, same order
};

// Reads the title manifest at `path` and the song manifests it names. Returns nothing
// when a manifest cannot be parsed at all; a wrong value is reported in `diagnostics`
// and leaves its default, so that the files can still be checked in the same run.
// The manifests and every file they name are read from `files`.
std::optional<TitleRecipe> ReadManifest(const std::string& path, const InputFiles& files, Diagnostics& diagnostics);

// Names of the direction kinds (index = kind) and companion modes, as manifests may
// write them instead of the numbers.
extern const std::array<const char*, 9> DirectionKindNames;
extern const std::array<const char*, 6> CompanionModeNames;

}  // namespace tool
