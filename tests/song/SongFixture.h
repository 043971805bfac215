// Song files for tests, written item by item with the archive writer.
//
//   songfixture::SongRecipe recipe;            // a complete, playable song
//   recipe.tempo = 100.0f;                   // change what the test is about
//   recipe.samples[1].dataSource = 0;
//   std::vector<uint8_t> bytes = songfixture::SongFileBytes(recipe);
//
// The default song: a main track of four bars, a break, sixteen pads (each with a
// companion track) on their own keys, a demo mix, two samples with their own sound
// data, effect settings, and every picture of a 640 x 480 song screen laid out so that
// pads, controls, meter and buttons do not overlap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "song/MidiDelay.h"
#include "song/Song.h"
#include "sound/VGlobal.h"

namespace songfixture {

constexpr uint16_t OwnData = 0xFFFF;

struct SampleRecipe {
  uint8_t channel = 0;
  uint8_t lowKey = 0;
  uint8_t highKey = 127;
  uint8_t rootKey = 60;
  uint8_t keyed = 1;
  uint32_t baseRate = 22050;
  uint16_t dataSource = OwnData;  // index of the sample whose sound data this one plays
  uint32_t dataBytes = 4096;      // sound data after the 300-byte header; none when shared
  uint16_t pan = 0x8000;
};

// Pictures in file order.
constexpr int BackgroundCount = 3;
constexpr int PadLooks = 5;  // off, on, latched, effect, break
constexpr int ControlImageCount = 10;
constexpr int MeterSegments = 20;
constexpr int ButtonCount = 6;
constexpr int MenuButtonCount = 8;
constexpr int PadCount = 16;
constexpr int PadPicture(int pad, int look) { return BackgroundCount + PadLooks * pad + look; }
constexpr int ControlPicture(int i) { return PadPicture(PadCount, 0) + i; }
constexpr int MeterPicture(int segment, bool lit) { return ControlPicture(ControlImageCount) + 2 * segment + (lit ? 0 : 1); }
constexpr int ButtonPicture(int button, bool down) { return MeterPicture(MeterSegments, true) + 2 * button + (down ? 0 : 1); }
constexpr int MenuButtonPicture(int button, bool down) { return ButtonPicture(ButtonCount, true) + 2 * button + (down ? 0 : 1); }
constexpr int PictureCount = MenuButtonPicture(MenuButtonCount, true);

// Tracks in file order: main, break, companion i and pad i in pairs, demo mix.
constexpr int MainTrackRecord = 0;
constexpr int BreakTrackRecord = 1;
constexpr int CompanionRecord(int pad) { return 2 + 2 * pad; }
constexpr int PadRecord(int pad) { return 3 + 2 * pad; }
constexpr int DemoMixRecord = 34;
constexpr int TrackRecordCount = 35;

// Main-screen layout, relative to the origin of the main background.
platform::Rect PadRect(int pad);
platform::Rect ButtonRect(int button);
platform::Rect MenuButtonRect(int button);

template <size_t N>
constexpr std::array<uint8_t, N> FilledWith(uint8_t value) {
  std::array<uint8_t, N> all{};
  all.fill(value);
  return all;
}

struct SongRecipe {
  SongRecipe();

  uint16_t version = 9;
  std::vector<SampleRecipe> samples;
  CMidiDelay effect;
  std::array<platform::Rect, ButtonCount> buttonRects;
  std::array<platform::Rect, MenuButtonCount> menuButtonRects;
  std::string nameText1 = "Fixture Song";
  std::string nameText2 = "fixture";
  float tempo = 120.0f;
  uint8_t spareByte1 = 0x11;
  uint8_t mainUntransposed = 0;
  uint8_t spareByte2 = 0x22;
  uint8_t spareByte3 = 0x33;
  uint16_t beatsPerBar = 4;
  uint16_t loopBars = 0;
  float trackGainStep = 0.05f;
  uint8_t mainLooping = 0;
  std::array<uint8_t, PadCount> padLooping = FilledWith<PadCount>(1);
  std::array<int16_t, PadCount> directionKind{};
  std::array<int16_t, PadCount> companionMode{};
  std::array<std::array<uint16_t, PadCount>, PadCount> padLinks{};  // [pad][other pad]
  int16_t ppq = 480;            // division of every stored track
  uint32_t mainBars = 4;        // length of the main track
  uint32_t demoLoopLength = 1920;  // 0: the song has no demo mix
  // Stored with a bitmap that cannot be shown (24 bits, no colour table), or -1.
  int invalidPicture = -1;
  // Stored with a capacity no pool can supply, so its MIDI data finds no memory, or -1.
  int unloadableTrack = -1;
  // Width and height of the three backgrounds.
  int backgroundWidth = 640;
  int backgroundHeight = 480;
};

struct SongFile {
  std::vector<uint8_t> bytes;
  // Where item k (1 to 23) of the song record starts, and where it ends (itemStart[24]).
  std::array<size_t, 25> itemStart{};
  std::array<size_t, TrackRecordCount> trackStart{};
  std::array<size_t, PictureCount> pictureStart{};
};

SongFile BuildSongFile(const SongRecipe& recipe = SongRecipe());
std::vector<uint8_t> SongFileBytes(const SongRecipe& recipe = SongRecipe());

// A reserved song pool that MIDI data, samples and songs take their storage from while
// it lives, as the shell's SongPool does. Needs an installed host.
class SongPool {
 public:
  explicit SongPool(uint32_t size = SongPoolSize);
  ~SongPool();
  SongPool(const SongPool&) = delete;
  SongPool& operator=(const SongPool&) = delete;

  CVGlobal pool;
};

// A new song in the pool; destroy it before the pool.
std::unique_ptr<CSong> NewSong(CVGlobal& pool);
// A new song with `bytes` read into it, as the shell reads a song file; archive errors
// pass through.
std::unique_ptr<CSong> LoadSong(CVGlobal& pool, const std::vector<uint8_t>& bytes);

// A bitmap file: width x height pixels of one colour, 8 bits per pixel, two-entry palette.
std::vector<uint8_t> SolidBitmapFile(int width, int height, uint32_t rgb);

}  // namespace songfixture
