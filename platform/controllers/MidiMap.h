// MIDI messages from a controller as the key messages the keyboard gives: the map (read
// from a TOML file, or the built-in default) and the translator that applies it.
// The format is documented in docs/midi.md.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace controllers {

struct MidiBinding {
  enum Kind { Note, Control, Program };
  Kind kind = Note;
  int number = 0;    // the note, controller or program number, 0 to 127
  int channel = -1;  // 0 to 15; -1 for any
  int key = 0;       // the virtual key
};

struct MidiMap {
  std::vector<MidiBinding> bindings;
  int velocityThreshold = 1;  // a note-on softer than this presses nothing
  std::string clockOut;       // the port the clock goes to; empty: no clock
  bool jack = false;          // JACK even where the ALSA sequencer is there
};

// A map that cannot be used: what() names the file, the line and the key.
class MidiMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The built-in map's TOML text, and the map it gives.
const std::string& DefaultMidiMapText();
MidiMap DefaultMidiMap();

// `source` names the text in errors. Throws MidiMapError.
MidiMap ParseMidiMap(const std::string& text, const std::string& source);
// Throws MidiMapError, also when the file cannot be read ("FILE: cannot be read") or is
// no regular file of at most 1 MB ("FILE: is a FIFO, not a file").
MidiMap ReadMidiMapFile(const std::string& path);

// Applies a map to a stream of MIDI bytes. A key goes down with the first binding that
// presses it and up with the last release, so two notes on one key act as one key.
class KeyTranslator {
 public:
  explicit KeyTranslator(MidiMap map = DefaultMidiMap());

  // Appends the key messages `bytes` stand for. Running status carries over between
  // calls; system messages are skipped.
  void Translate(const uint8_t* bytes, size_t size, std::vector<platform::Message>& out);
  const MidiMap& Map() const { return map_; }

 private:
  void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2, std::vector<platform::Message>& out);
  // Presses (or releases) every key bound to kind/number on `channel`; returns whether any was.
  bool Bound(MidiBinding::Kind kind, int number, int channel, bool press, std::vector<platform::Message>& out);
  void Press(int key, std::vector<platform::Message>& out);
  void Release(int key, std::vector<platform::Message>& out);

  MidiMap map_;
  std::map<int, int> keyHolds_;               // virtual key -> bindings holding it
  std::set<std::pair<int, int>> notesDown_;   // channel, note that pressed its keys
  std::set<std::pair<int, int>> controlsOn_;  // channel, controller at 64 or more
  uint8_t runningStatus_ = 0;
  uint8_t pending_[2] = {};
  int pendingCount_ = 0;
  bool inSysex_ = false;
};

}  // namespace controllers
