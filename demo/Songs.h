// The demo songs: what each pad plays and how it answers a start, the main groove, the
// break, the samples and the demo mix, composed from a small recipe per song (key,
// chords, tempo, drum style, colours).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/Audio.h"
#include "demo/Midi.h"

namespace demo {

constexpr int Pads = 16;

struct TrackDef {
  Part part;
  bool inlineEvents = false;  // listed in the manifest instead of a MIDI file
  int channel = 0;
  bool looping = true;
  uint32_t loopLength = 0;
  int velocityOffset = 0;
  bool noteOffsRing = false;
  bool flushRing = false;
};

struct PadDef {
  std::string label;  // shown on the pad
  std::string name;
  TrackDef track;
  bool hasCompanion = false;
  TrackDef companion;
  std::string direction = "plain";
  std::string companionMode = "none";
  uint32_t gridTicks = 240;
  uint32_t chordWindow = 120;
  uint32_t phraseGap = 960;
  std::vector<int> links;
};

struct SampleDef {
  std::string name;
  Wave wave;           // empty when the sample shares another's data
  std::string shares;  // the sample whose data it plays
  int channel = 0;
  int lowKey = 0;
  int highKey = 0;
  int rootKey = 60;
  bool keyed = false;
  int pan = 0x8000;
};

struct SongDef {
  std::string id;  // file names
  std::string title;
  std::string subtitle;
  double tempo = 120.0;
  int loopBars = 0;
  double gainStep = 0.0;
  bool mainUntransposed = false;
  int effectPitch = 0;
  int hueA = 0;  // colours of the right and the left ring
  int hueB = 0;
  int hueBackground = 0;
  TrackDef main;
  TrackDef breakTrack;
  std::vector<int> breakSilences;
  std::array<PadDef, Pads> pads;
  TrackDef demoMix;
  std::vector<SampleDef> samples;
  uint32_t bars = 0;  // length of the main track
};

std::vector<SongDef> ComposeSongs();

}  // namespace demo
