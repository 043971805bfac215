/*
 * Turns MIDI bytes into key-down and key-up messages through a map written in TOML. Built-in text
 * and map files pass through the same reader, which reports a bad entry with its source, line and
 * key. The translator then assembles bytes into channel messages, looks up their bindings and
 * counts the holds on each key. It remembers partial messages, sounding notes and held controls
 * between calls, so a stream's bytes must reach the same translator in order.
 */
#include "platform/controllers/MidiMap.h"

#include <toml++/toml.h>

using platform::Message;

namespace controllers {

namespace {

// A map binds at most a few hundred messages, a few kilobytes of TOML: a file larger
// than this is no map and is refused before it takes memory.
constexpr platform::FileBound kMapBound{1u << 20, "a MIDI map can have"};

// The common 16-pad layout (notes 36 to 51) plays the pads in the song screen's order:
// the first ring of eight, then the second. The notes above them and the pedals play the
// function keys; the program numbers step through the title screen.
const std::string kDefaultMap = R"(# The built-in MIDI map.
velocity-threshold = 1

note = [
  # the sixteen pads, as the common 4x4 pad grid sends them
  { note = 36, key = "I" }, { note = 37, key = "O" }, { note = 38, key = "L" },
  { note = 39, key = "VK_OEM_PERIOD" }, { note = 40, key = "VK_OEM_COMMA" },
  { note = 41, key = "M" }, { note = 42, key = "J" }, { note = 43, key = "U" },
  { note = 44, key = "E" }, { note = 45, key = "R" }, { note = 46, key = "F" }, { note = 47, key = "V" },
  { note = 48, key = "C" }, { note = 49, key = "X" }, { note = 50, key = "S" }, { note = 51, key = "W" },
  { note = 52, key = "VK_CLEAR" },    # Bank
  { note = 53, key = "VK_SPACE" },    # Latch
  { note = 54, key = "VK_CONTROL" },  # Break
  { note = 55, key = "VK_TAB" },      # Effect
  { note = 56, key = "VK_BACK" },     # the main track off
  { note = 57, key = "VK_OEM_3" },    # the main track on again
  { note = 58, key = "VK_RETURN" },   # Enter: picks a song on the title screen, starts it
  { note = 59, key = "VK_ESCAPE" },   # Esc: stops the song
  { note = 60, key = "VK_UP" },       # the previous song on the title screen
  { note = 61, key = "VK_DOWN" },     # the next song
]

control = [
  { control = 64, key = "VK_SPACE" },    # the sustain pedal: Latch
  { control = 66, key = "VK_CLEAR" },    # the sostenuto pedal: Bank
  { control = 67, key = "VK_CONTROL" },  # the soft pedal: Break
  { control = 1, key = "VK_TAB" },       # the modulation wheel: Effect
]

program = [
  { program = 0, key = "VK_UP" }, { program = 1, key = "VK_DOWN" },
  { program = 2, key = "VK_RETURN" }, { program = 3, key = "VK_ESCAPE" },
]
)";

struct Section {
  const char* name;    // the array of tables
  const char* number;  // the key holding the MIDI number
  MidiBinding::Kind kind;
};
// Sections finds a row by the array's name, and Binding uses the same row to know which number key
// to require and which kind to store.
constexpr Section kSections[] = {
    {"note", "note", MidiBinding::Note},
    {"control", "control", MidiBinding::Control},
    {"program", "program", MidiBinding::Program},
};

// Carries the source name so that errors read like "midi-map.toml:7: note.channel: expected a
// whole number from 1 to 16".
class MapReader {
 public:
  explicit MapReader(std::string source) : source_(std::move(source)) {}

  [[noreturn]] void Fail(const toml::node& at, const std::string& key, const std::string& problem) const {
    Fail(static_cast<int>(at.source().begin.line), key, problem);
  }
  [[noreturn]] void Fail(int line, const std::string& key, const std::string& problem) const {
    throw MidiMapError(source_ + ":" + std::to_string(line) + ": " + key + ": " + problem);
  }

  // The range is tested on the 64-bit TOML value before the cast, so a huge number is refused
  // rather than cut down to a valid one. A float such as 36.0 is no integer node and fails too.
  int Number(const toml::node& node, const std::string& key, int low, int high) const {
    const auto* value = node.as_integer();
    if (value == nullptr || value->get() < low || value->get() > high) {
      Fail(node, key, "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(value->get());
  }

  int Key(const toml::node& node, const std::string& key) const {
    const auto* name = node.as_string();
    const int code = name == nullptr ? -1 : platform::VirtualKeyFromName(name->get());
    if (code <= 0) Fail(node, key, "expected a key name such as \"VK_SPACE\" or \"I\"");
    return code;
  }

  MidiBinding Binding(const toml::node& node, const Section& section) const {
    const std::string where = section.name;
    const toml::table* table = node.as_table();
    if (table == nullptr) Fail(node, where, "expected a table");
    MidiBinding b;
    b.kind = section.kind;
    // These flags record what the table really held, since b's number and key alone would not show
    // that an entry left one out.
    bool haveNumber = false, haveKey = false;
    for (auto&& [name, value] : *table) {
      const std::string key = where + "." + std::string(name.str());
      if (name.str() == section.number) {
        b.number = Number(value, key, 0, 127);
        haveNumber = true;
      } else if (name.str() == "channel") {
        // Written 1 to 16 but kept as 0 to 15 to match the low four bits of a status byte: channel
        // = 10 becomes 9 and matches 0x99.
        b.channel = Number(value, key, 1, 16) - 1;
      } else if (name.str() == "key") {
        b.key = Key(value, key);
        haveKey = true;
      } else {
        Fail(value, key, "unknown key");
      }
    }
    // A missing key has no node of its own, so the error points to the line where the entry's
    // table begins.
    const int line = static_cast<int>(node.source().begin.line);
    if (!haveNumber) Fail(line, where + "." + section.number, "missing");
    if (!haveKey) Fail(line, where + ".key", "missing");
    return b;
  }

  // Syntax errors are rethrown as MidiMapError, so callers handle one exception type. A setting
  // absent from the text keeps MidiMap's own default, and the first bad entry ends the reading.
  MidiMap Read(const std::string& text) const {
    toml::table root;
    try {
      root = toml::parse(text, source_);
    } catch (const toml::parse_error& e) {
      Fail(static_cast<int>(e.source().begin.line), "(syntax)", std::string(e.description()));
    }
    MidiMap map;
    for (auto&& [name, value] : root) {
      const std::string key(name.str());
      if (key == "velocity-threshold") {
        map.velocityThreshold = Number(value, key, 1, 127);
      } else if (key == "system") {
        const auto* system = value.as_string();
        if (system == nullptr || (system->get() != "alsa" && system->get() != "jack")) Fail(value, key, "expected \"alsa\" or \"jack\"");
        map.jack = system->get() == "jack";
      } else if (key == "clock-out") {
        if (!value.is_string()) Fail(value, key, "expected a port name in quotes");
        map.clockOut = value.as_string()->get();
      } else {
        Sections(value, key, map);
      }
    }
    return map;
  }

 private:
  // Handles the top-level keys Read does not know itself. Bindings are appended without a check
  // for duplicates: two entries for the same note both stay, and Bound acts on both.
  void Sections(const toml::node& value, const std::string& key, MidiMap& map) const {
    for (const Section& section : kSections) {
      if (key != section.name) continue;
      const toml::array* list = value.as_array();
      if (list == nullptr) Fail(value, key, "expected a list of tables");
      for (const toml::node& entry : *list) map.bindings.push_back(Binding(entry, section));
      return;
    }
    Fail(value, key, "unknown key");
  }

  std::string source_;
};

// Bytes that follow a channel status byte.
int DataBytes(uint8_t status) {
  // Masking drops the channel: 0xC5 becomes 0xC0, a program change with one data byte, while 0x95
  // becomes 0x90 with two.
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

const std::string& DefaultMidiMapText() { return kDefaultMap; }

MidiMap DefaultMidiMap() { return ParseMidiMap(kDefaultMap, "(built-in map)"); }

MidiMap ParseMidiMap(const std::string& text, const std::string& source) { return MapReader(source).Read(text); }

MidiMap ReadMidiMapFile(const std::string& path) {
  std::string text;
  // The text is parsed only once the verdict accepts the file. An unreachable file gets its own
  // wording; other refusals pass on the verdict's reason.
  const platform::FileVerdict verdict = platform::ReadRegularFile(path, kMapBound, text);
  if (verdict.Unreachable()) throw MidiMapError(path + ": cannot be read");
  if (!verdict.Accepted()) throw MidiMapError(path + ": " + verdict.reason);
  return ParseMidiMap(text, path);
}

KeyTranslator::KeyTranslator(MidiMap map) : map_(std::move(map)) {}

// Works a byte at a time with its state in members, so a message split between two calls is
// completed by the second. With running status, 90 24 64 26 64 (hex) gives two note-ons, 36 and
// 38, both at velocity 100.
void KeyTranslator::Translate(const uint8_t* bytes, size_t size, std::vector<Message>& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0xF8) continue;  // real-time bytes may stand anywhere, even inside a message
    if (b >= 0x80) {
      // Any status byte other than 0xF0 ends a system exclusive message, 0xF7 included, and it
      // also discards a half-received message.
      inSysex_ = b == 0xF0;
      runningStatus_ = b < 0xF0 ? b : 0;  // a system common message cancels running status
      pendingCount_ = 0;
      continue;
    }
    // Drops system exclusive content, the data of system common messages, and data bytes that
    // arrive before any channel status.
    if (inSysex_ || runningStatus_ == 0) continue;
    pending_[pendingCount_++] = b;
    if (pendingCount_ < DataBytes(runningStatus_)) continue;
    ChannelMessage(runningStatus_, pending_[0], pending_[1], out);
    // Only the count is reset; the status stays, so the next data byte starts another message of
    // the same kind.
    pendingCount_ = 0;
  }
}

void KeyTranslator::ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2, std::vector<Message>& out) {
  const int channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x90:
      if (data2 != 0) {
        // A note too soft presses nothing, and so its note-off releases nothing either.
        if (data2 < map_.velocityThreshold || notesDown_.count({channel, data1}) != 0) return;
        // Only a note that has a binding is remembered, so its note-off releases exactly what was
        // pressed. A second note-on for a note already down returned above and adds no extra hold.
        if (Bound(MidiBinding::Note, data1, channel, true, out)) notesDown_.insert({channel, data1});
        return;
      }
      [[fallthrough]];  // velocity 0 is a note-off
    case 0x80:
      if (notesDown_.erase({channel, data1}) != 0) Bound(MidiBinding::Note, data1, channel, false, out);
      return;
    case 0xB0: {
      // A control acts as a switch: 0 to 63 is off, 64 to 127 is on. A wheel moving through 70, 80
      // and 90 presses its key once, and dropping to 63 releases it.
      const bool on = data2 >= 64;
      if (on == (controlsOn_.count({channel, data1}) != 0)) return;
      if (on) {
        if (Bound(MidiBinding::Control, data1, channel, true, out)) controlsOn_.insert({channel, data1});
      } else {
        controlsOn_.erase({channel, data1});
        Bound(MidiBinding::Control, data1, channel, false, out);
      }
      return;
    }
    case 0xC0:  // a program change has no release: it taps its key
      // If something else already holds the key, the tap only raises and lowers its hold count and
      // no message goes out.
      if (Bound(MidiBinding::Program, data1, channel, true, out)) Bound(MidiBinding::Program, data1, channel, false, out);
      return;
    default:
      return;
  }
}

// Applies every binding that matches, a negative channel matching all channels. The result says
// whether a binding was found, not whether a message was sent: Press stays silent for a key
// already held.
bool KeyTranslator::Bound(MidiBinding::Kind kind, int number, int channel, bool press, std::vector<Message>& out) {
  bool any = false;
  for (const MidiBinding& b : map_.bindings) {
    if (b.kind != kind || b.number != number || (b.channel >= 0 && b.channel != channel)) continue;
    press ? Press(b.key, out) : Release(b.key, out);
    any = true;
  }
  return any;
}

// Key data as the keyboard gives it: a repeat count of 1; a release also has the
// previous-state and transition bits.
void KeyTranslator::Press(int key, std::vector<Message>& out) {
  // Holds are counted per key because several inputs can share one. In the built-in map, note 53
  // and the sustain pedal both play VK_SPACE: with both down the count is 2, and the key-up goes
  // out only when the second lets go.
  if (keyHolds_[key]++ == 0) out.push_back({platform::WM_KEYDOWN, static_cast<uint32_t>(key), 1u});
}

void KeyTranslator::Release(int key, std::vector<Message>& out) {
  auto held = keyHolds_.find(key);
  // A release without a matching hold is ignored, which keeps the count from falling below zero.
  if (held == keyHolds_.end() || held->second == 0) return;
  if (--held->second == 0) out.push_back({platform::WM_KEYUP, static_cast<uint32_t>(key), 0xC0000001u});
}

}  // namespace controllers
