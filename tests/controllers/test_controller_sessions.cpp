// The program played from a controller through the session script's `midi` lines: the
// same sound as the same performance from keys, recorded and replayed alike, and the
// clock out in step with the song's beats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/backends/headless/SessionScript.h"
#include "platform/controllers/Controllers.h"
#include "tests/controllers/ControllerSession.h"

using namespace controllertest;

namespace {

// One control held from `down` to `up`: as a key, and as the MIDI messages that press it.
struct Press {
  uint32_t down, up;
  const char* key;
  std::vector<uint8_t> on, off;
};

// Status 0x99 is a note-on and 0x89 a note-off, both on MIDI channel 10; velocity 100 presses the
// pad.
Press Pad(uint32_t down, uint32_t up, const char* key, uint8_t note) { return {down, up, key, {0x99, note, 100}, {0x89, note, 0}}; }
// A controller pedal has no note-off: the same control change on channel 1 goes out twice, with
// value 127 to press and 0 to release.
Press Pedal(uint32_t down, uint32_t up, const char* key, uint8_t control) {
  return {down, up, key, {0xB0, control, 127}, {0xB0, control, 0}};
}

// Each byte gets a leading space, so the result can follow a line's time directly: {0x99, 36, 100}
// gives " 99 24 64".
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    // A space, two hex digits and the terminating null fill the four chars exactly.
    char buf[4];
    std::snprintf(buf, sizeof buf, " %02X", b);
    text += buf;
  }
  return text;
}

enum class From { Keys, Controller };

// The presses as script lines in time order, after `prefix` and before `suffix`.
std::string Script(const std::string& prefix, const std::vector<Press>& presses, From from, const std::string& suffix) {
  // The time is kept as a number beside its line, since sorting the text would put "at 1000"
  // before "at 300".
  std::vector<std::pair<uint32_t, std::string>> lines;
  for (const Press& p : presses) {
    if (from == From::Keys) {
      lines.emplace_back(p.down, "at " + std::to_string(p.down) + " keydown " + p.key);
      lines.emplace_back(p.up, "at " + std::to_string(p.up) + " keyup " + p.key);
    } else {
      lines.emplace_back(p.down, "midi " + std::to_string(p.down) + Hex(p.on));
      lines.emplace_back(p.up, "midi " + std::to_string(p.up) + Hex(p.off));
    }
  }
  // The sort must be stable: lines due at the same millisecond keep the order they were added in,
  // which is the same for keys and for MIDI. Otherwise the two scripts could order a tie
  // differently and so sound different.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text = prefix;
  for (const auto& [time, line] : lines) text += line + "\n";
  return text + suffix;
}

std::vector<Press> SixteenPads() {
  const char* keys[16] = {"I", "O", "L", "VK_OEM_PERIOD", "VK_OEM_COMMA", "M", "J", "U",
                          "E", "R", "F", "V", "C", "X", "S", "W"};
  std::vector<Press> presses;
  // The presses overlap, up to five pads at once: pad 0 is held from 300 to 1300 and pad 4 goes
  // down at 1100. At 1300 pad 0's release comes before pad 5's press, because it was added first.
  // The last release, at 4300, is well before the Esc at 5000.
  for (uint32_t pad = 0; pad < 16; ++pad) presses.push_back(Pad(300 + 200 * pad, 1300 + 200 * pad, keys[pad], static_cast<uint8_t>(36 + pad)));
  return presses;
}

struct PerformanceCase {
  const char* name;
  std::vector<Press> presses;
};

class FromController : public testing::TestWithParam<PerformanceCase> {
 protected:
  ControllerSession session_;
};

TEST_P(FromController, SoundsAsTheSamePerformanceFromKeys) {
  const std::string end = "at 5000 keyup VK_ESCAPE\n";
  const auto keys = session_.Run(Script(kStartSong, GetParam().presses, From::Keys, end));
  const auto midi = session_.Run(Script(kStartSong, GetParam().presses, From::Controller, end));
  // A run without presses is the baseline: without it, two runs that both ignored their input
  // would pass as equal.
  const auto plain = session_.Run(Script(kStartSong, {}, From::Keys, end));
  ASSERT_GT(keys.size(), 44100u);
  EXPECT_TRUE(keys == midi) << "the controller's performance sounds different";
  EXPECT_FALSE(keys == plain) << "the presses made no sound of their own";
}

// The times make each control matter: the soft pedal goes down and up within a held pad, the pad
// at 600 is released while the sustain pedal is still down, and the Esc note at 2000 comes before
// the script's own Esc at 5000.
INSTANTIATE_TEST_SUITE_P(
    Performances, FromController,
    testing::Values(PerformanceCase{"Notes36To51PlayTheSixteenPads", SixteenPads()},
                    PerformanceCase{"TheSoftPedalHoldsBreak", {Pad(300, 3000, "I", 36), Pedal(1000, 2000, "VK_CONTROL", 67)}},
                    PerformanceCase{"TheSustainPedalLatches", {Pad(300, 600, "O", 37), Pedal(500, 700, "VK_SPACE", 64)}},
                    PerformanceCase{"TheEffectNoteShiftsThePitch", {Pad(300, 2500, "L", 38), Pad(800, 1800, "VK_TAB", 55)}},
                    PerformanceCase{"TheEscNoteStopsTheSong", {Pad(300, 900, "I", 36), Pad(2000, 2010, "VK_ESCAPE", 59)}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(FromControllerRecorded, ReplaysAsTheSameRecordingFromKeys) {
  ControllerSession session;
  // The record button arms the mix and starts the song; Esc ends the recording and
  // Enter replays it.
  const platform::Rect record = songfixture::ButtonRect(2);
  const std::string click = std::to_string((record.left + record.right) / 2) + " " + std::to_string((record.top + record.bottom) / 2);
  const std::string prefix = "at 10 keyup VK_RETURN\nat 20 mousedown " + click + "\nat 30 mouseup " + click + "\n";
  const std::string thenReplay = "at 5000 keyup VK_ESCAPE\nat 6000 keydown VK_RETURN\nat 11000 keyup VK_ESCAPE\n";
  const std::vector<Press> presses = {Pad(400, 1500, "I", 36), Pad(900, 2600, "W", 51),
                                      Pedal(1200, 2000, "VK_CONTROL", 67), Pad(2800, 3600, "VK_OEM_COMMA", 40)};
  const auto keys = session.Run(Script(prefix, presses, From::Keys, thenReplay));
  const auto midi = session.Run(Script(prefix, presses, From::Controller, thenReplay));
  const auto nothing = session.Run(Script(prefix, {}, From::Keys, thenReplay));
  // The sound output is written only while a performance plays: the replay's five
  // seconds end the file.
  const std::ptrdiff_t replay = 44100 * 4;
  // The length checks come first because the comparison below steps back from the end of both
  // results: they must be longer than that tail and equally long.
  ASSERT_GT(keys.size(), 2u * 44100 * 4);
  ASSERT_EQ(keys.size(), nothing.size());
  EXPECT_TRUE(keys == midi) << "recorded from the controller, the mix replays differently";
  // Only the tail is compared, so the difference has to come from the replay and not from the
  // presses heard while recording.
  EXPECT_FALSE(std::equal(keys.end() - replay, keys.end(), nothing.end() - replay))
      << "the replay did not play the recorded presses";
}

TEST(MidiScriptLine, IsTimedInputAndABadOneIsRefused) {
  // Bytes are hexadecimal in either case, and a single digit is enough: "2" reads as 0x02. The
  // time is decimal.
  const platform::SessionScript good = platform::ParseSessionScript("midi 250 90 24 7f\nmidi 300 C0 2\n");
  ASSERT_TRUE(good.errors.empty());
  ASSERT_EQ(good.items.size(), 2u);
  EXPECT_EQ(good.items[0].kind, platform::ScriptItem::Midi);
  EXPECT_EQ(good.items[0].time, 250u);
  EXPECT_EQ(good.items[0].bytes, (std::vector<uint8_t>{0x90, 0x24, 0x7F}));
  EXPECT_EQ(good.items[1].bytes, (std::vector<uint8_t>{0xC0, 0x02}));
  // In turn: no bytes at all, a time that is no number, a byte of three digits, one that is not
  // hex, and one with a sign.
  for (const char* bad : {"midi 100", "midi x 90", "midi 100 123", "midi 100 zz", "midi 100 -1"}) {
    const platform::SessionScript s = platform::ParseSessionScript(bad);
    EXPECT_TRUE(s.items.empty()) << bad;
    ASSERT_EQ(s.errors.size(), 1u) << bad;
    // Finding the text at position 0 makes this a prefix test, so the rest of the error may change
    // freely.
    EXPECT_EQ(s.errors[0].rfind("line 1: expected 'midi MS BYTES...'", 0), 0u) << s.errors[0];
  }
}

}  // namespace
