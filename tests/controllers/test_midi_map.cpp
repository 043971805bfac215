// The MIDI map: its file format, the built-in layout, and how a stream of MIDI bytes
// becomes the keyboard's key messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/controllers/Controllers.h"
#include "platform/controllers/MidiMap.h"

using namespace controllers;
using platform::Message;
using platform::WM_KEYDOWN;
using platform::WM_KEYUP;
namespace fs = std::filesystem;

namespace {

// One call may carry several MIDI messages; their key messages are collected in order. What is
// held stays in the translator, so a test that reuses one has to release its keys.
std::vector<Message> Translate(KeyTranslator& t, std::vector<uint8_t> bytes) {
  std::vector<Message> out;
  t.Translate(bytes.data(), bytes.size(), out);
  return out;
}

// The lParam values follow the Windows key messages: a repeat count of 1, and for a key-up also
// bit 30 (the key was down) and bit 31 (it is being released).
Message Down(int key) { return {WM_KEYDOWN, static_cast<uint32_t>(key), 1u}; }
Message Up(int key) { return {WM_KEYUP, static_cast<uint32_t>(key), 0xC0000001u}; }

// Two messages match on these three fields alone; a difference in another field would go
// unnoticed.
MATCHER_P(IsMessage, expected, "") {
  return arg.message == expected.message && arg.wParam == expected.wParam && arg.lParam == expected.lParam;
}

// Used with ElementsAreArray, the list fixes both number and order: an extra message fails the
// test, and an empty list demands that nothing came out.
std::vector<testing::Matcher<Message>> Messages(std::vector<Message> expected) {
  std::vector<testing::Matcher<Message>> m;
  for (const Message& e : expected) m.push_back(IsMessage(e));
  return m;
}

TEST(DefaultMidiMap, PlaysTheSixteenPadsInTheSongScreensOrderFromNote36) {
  // The song screen's pad keys: the first ring of eight, then the second.
  const int padKeys[16] = {'I', 'O', 'L', platform::VK_OEM_PERIOD, platform::VK_OEM_COMMA, 'M', 'J', 'U',
                           'E', 'R', 'F', 'V', 'C', 'X', 'S', 'W'};
  // One translator serves all sixteen pads, so a key left held by one note would show up in the
  // later ones.
  KeyTranslator t;
  for (int pad = 0; pad < 16; ++pad) {
    const auto note = static_cast<uint8_t>(36 + pad);
    EXPECT_THAT(Translate(t, {0x99, note, 100, 0x89, note, 0}), testing::ElementsAreArray(Messages({Down(padKeys[pad]), Up(padKeys[pad])})))
        << "note " << int(note);
  }
}

TEST(DefaultMidiMap, ReachesEveryFunctionKeyAndTheTitleScreensKeys) {
  KeyTranslator t;
  const std::pair<uint8_t, int> notes[] = {
      {52, platform::VK_CLEAR}, {53, platform::VK_SPACE}, {54, platform::VK_CONTROL}, {55, platform::VK_TAB},
      {56, platform::VK_BACK},  {57, platform::VK_OEM_3}, {58, platform::VK_RETURN},  {59, platform::VK_ESCAPE},
      {60, platform::VK_UP},    {61, platform::VK_DOWN},
  };
  for (auto [note, key] : notes) {
    // The note-off carries velocity 64 here, to show that a release counts whatever its velocity.
    EXPECT_THAT(Translate(t, {0x90, note, 64, 0x80, note, 64}), testing::ElementsAreArray(Messages({Down(key), Up(key)}))) << int(note);
  }
  // A program change has one data byte and no matching release, so each one has to give the
  // key-down and the key-up together.
  const std::pair<uint8_t, int> programs[] = {{0, platform::VK_UP}, {1, platform::VK_DOWN}, {2, platform::VK_RETURN}, {3, platform::VK_ESCAPE}};
  for (auto [program, key] : programs) {
    EXPECT_THAT(Translate(t, {0xC0, program}), testing::ElementsAreArray(Messages({Down(key), Up(key)}))) << int(program);
  }
  // Program 4 is the first one past the bound four and gives no key.
  EXPECT_TRUE(Translate(t, {0xC0, 4}).empty());
}

// Each case: the map, the bytes, the key messages they give.
struct TranslateCase {
  const char* name;
  const char* map;
  std::vector<uint8_t> bytes;
  std::vector<Message> keys;
};

constexpr const char* kOnePad = "[[note]]\nnote = 36\nkey = \"I\"\n";
// The threshold is inclusive: velocity 19 is too soft and 20 presses.
constexpr const char* kSoftPads = "velocity-threshold = 20\n[[note]]\nnote = 36\nkey = \"I\"\n";
// Channels are written from 1 in the map but from 0 in the status byte, so channel 10 is matched
// by 0x99 and not by 0x90.
constexpr const char* kChannel10 = "[[note]]\nnote = 36\nchannel = 10\nkey = \"I\"\n";
constexpr const char* kTwoNotesOneKey = "[[note]]\nnote = 36\nkey = \"I\"\n[[note]]\nnote = 37\nkey = \"I\"\n";
constexpr const char* kPedal = "[[control]]\ncontrol = 67\nkey = \"VK_CONTROL\"\n";

class Translation : public testing::TestWithParam<TranslateCase> {};

TEST_P(Translation, GivesTheKeyboardsMessages) {
  // Each case starts from a fresh translator with its own map in place of the built-in one, so no
  // held key carries over from another case.
  KeyTranslator t(ParseMidiMap(GetParam().map, "case.toml"));
  EXPECT_THAT(Translate(t, GetParam().bytes), testing::ElementsAreArray(Messages(GetParam().keys)));
}

const int I = 'I';
const int Ctrl = platform::VK_CONTROL;

// Keys change only at the edges of a hold. With two notes on one key, the first press gives Down,
// the second press and the first release give nothing, and the last release gives Up. The pedal's
// values 63, 64, 127, 63, 0 likewise give Down at 64 and Up at the second 63. Under running status
// the pair 36, 0 reuses the earlier 0x90, and its velocity of zero makes it the release.
INSTANTIATE_TEST_SUITE_P(
    Cases, Translation,
    testing::Values(
        TranslateCase{"VelocityZeroIsANoteOff", kOnePad, {0x90, 36, 90, 0x90, 36, 0}, {Down(I), Up(I)}},
        TranslateCase{"RunningStatusCarriesOn", kOnePad, {0x90, 36, 90, 36, 0}, {Down(I), Up(I)}},
        TranslateCase{"AClockByteInsideAMessageIsSkipped", kOnePad, {0x90, 0xF8, 36, 90}, {Down(I)}},
        TranslateCase{"ASysexIsSkippedWhole", kOnePad, {0xF0, 36, 90, 0xF7, 0x90, 36, 90}, {Down(I)}},
        TranslateCase{"AReleaseWithoutAPressGivesNothing", kOnePad, {0x80, 36, 0}, {}},
        TranslateCase{"ARepeatedNoteOnPressesOnce", kOnePad, {0x90, 36, 90, 0x90, 36, 80, 0x80, 36, 0}, {Down(I), Up(I)}},
        TranslateCase{"ANoteTooSoftPressesNothingAndItsReleaseNothing", kSoftPads, {0x90, 36, 19, 0x80, 36, 0}, {}},
        TranslateCase{"ANoteAtTheThresholdPresses", kSoftPads, {0x90, 36, 20, 0x80, 36, 0}, {Down(I), Up(I)}},
        TranslateCase{"AChannelBindingIgnoresOtherChannels", kChannel10, {0x90, 36, 90, 0x99, 36, 90}, {Down(I)}},
        TranslateCase{"TwoNotesOnOneKeyHoldItUntilBothAreUp", kTwoNotesOneKey,
                      {0x90, 36, 90, 0x90, 37, 90, 0x80, 36, 0, 0x80, 37, 0}, {Down(I), Up(I)}},
        TranslateCase{"AControlHoldsItsKeyFrom64", kPedal,
                      {0xB0, 67, 63, 0xB0, 67, 64, 0xB0, 67, 127, 0xB0, 67, 63, 0xB0, 67, 0}, {Down(Ctrl), Up(Ctrl)}},
        TranslateCase{"AnUnboundControlGivesNothing", kPedal, {0xB0, 64, 127, 0xB0, 64, 0}, {}}),
    [](const auto& c) { return std::string(c.param.name); });

// Each case: a map with one fault, and where its error must point.
struct BadMapCase {
  const char* name;
  const char* text;
  // The error has to begin with this text; the explanation after it is not checked.
  const char* where;  // "file:line: key"
};

class BadMap : public testing::TestWithParam<BadMapCase> {};

TEST_P(BadMap, IsRefusedWithItsFileLineAndKey) {
  try {
    ParseMidiMap(GetParam().text, "pads.toml");
    // Reached only when parsing throws nothing, which would otherwise pass unnoticed.
    FAIL() << "the map was taken";
  } catch (const MidiMapError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().where, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMap,
    testing::Values(BadMapCase{"UnknownKeyName", "[[note]]\nnote = 36\nkey = \"VK_NOPE\"\n", "pads.toml:3: note.key:"},
                    BadMapCase{"NoteOutOfRange", "\n[[note]]\nnote = 128\nkey = \"I\"\n", "pads.toml:3: note.note:"},
                    BadMapCase{"ChannelZero", "[[note]]\nnote = 1\nchannel = 0\nkey = \"I\"\n", "pads.toml:3: note.channel:"},
                    BadMapCase{"MissingKey", "[[control]]\ncontrol = 64\n", "pads.toml:1: control.key:"},
                    BadMapCase{"UnknownSetting", "velocity = 3\n", "pads.toml:1: velocity:"},
                    BadMapCase{"ThresholdZero", "velocity-threshold = 0\n", "pads.toml:1: velocity-threshold:"},
                    BadMapCase{"UnknownSystem", "system = \"oss\"\n", "pads.toml:1: system:"},
                    BadMapCase{"NoteAsASingleTable", "[note]\nnote = 1\n", "pads.toml:1: note:"},
                    BadMapCase{"SyntaxError", "[[note]]\nnote = = 1\n", "pads.toml:2: (syntax):"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(MidiMapFile, TakesItsSettings) {
  const MidiMap map = ParseMidiMap("velocity-threshold = 9\nclock-out = \"drum machine\"\nsystem = \"jack\"\n", "m.toml");
  EXPECT_EQ(map.velocityThreshold, 9);
  EXPECT_EQ(map.clockOut, "drum machine");
  EXPECT_TRUE(map.jack);
  // A map that binds nothing stays empty: the built-in bindings are not added to a file's own.
  EXPECT_TRUE(map.bindings.empty());
}

class ChosenMap : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("dubrel-map-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // Both tests write midi-map.toml, and the first also needs a folder without one, so nothing may
  // stay behind.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(ChosenMap, IsTheNamedFileElseTheDataFoldersElseTheBuiltIn) {
  // This has to come before the first write: with no file named and none in the folder, the
  // built-in map is chosen.
  EXPECT_EQ(ChooseMidiMap("", dir_.string()).bindings.size(), DefaultMidiMap().bindings.size());
  Write("midi-map.toml", "velocity-threshold = 5\n");
  EXPECT_EQ(ChooseMidiMap("", dir_.string()).velocityThreshold, 5);
  const fs::path named = Write("named.toml", "velocity-threshold = 7\n");
  // The folder's file is still there with threshold 5, so reading 7 proves that the named file
  // wins.
  EXPECT_EQ(ChooseMidiMap(named.string(), dir_.string()).velocityThreshold, 7);
}

TEST_F(ChosenMap, ABadOrMissingFileIsRefusedByName) {
  const fs::path bad = Write("midi-map.toml", "\n\n[[note]]\nnote = 36\nkey = 5\n");
  EXPECT_THROW(
      {
        try {
          ChooseMidiMap("", dir_.string());
        } catch (const MidiMapError& e) {
          EXPECT_EQ(std::string(e.what()).rfind(bad.string() + ":5: note.key:", 0), 0u) << e.what();
          throw;
        }
      },
      MidiMapError);
  // A named file that is absent is an error, while an absent midi-map.toml in the data folder just
  // falls back to the built-in map.
  EXPECT_THROW(ChooseMidiMap((dir_ / "absent.toml").string(), ""), MidiMapError);
}

}  // namespace

namespace {

TEST(DefaultMidiMap, IsWrittenOutInTheDocumentation) {
  std::ifstream in(std::string(DUBREL_SOURCE_DIR) + "/docs/midi.md");
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The documentation must hold the built-in map's text exactly, alone in a toml block, so the two
  // have to be changed together. If the file cannot be opened, the text read is empty and the test
  // fails as well.
  EXPECT_NE(doc.find("```toml\n" + DefaultMidiMapText() + "```"), std::string::npos) << "docs/midi.md shows another map";
}

}  // namespace
