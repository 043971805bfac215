// The Tempo and Effects Settings dialogs, answered by the headless host.
#include <gtest/gtest.h>

#include "app/Dialogs.h"
#include "tests/app/ShellFixture.h"

using namespace platform;

namespace {

// Opens the dialogs over a loaded song, since the tests set and read its tempo and pitch directly.
class DialogTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    PickSelectedSong();
    ASSERT_EQ(Shell().SongLoaded, 1);
  }
  // The answers must be queued before the dialog opens, because the host reads them while it runs.
  // The last record is then the one for this call.
  const DialogRecord& Run(void (*dialog)(), const std::string& answers) {
    host_.AddScript(answers);
    dialog();
    return host_.Dialogs().back();
  }
  // Looks up the text of control 1003. The fallback is a visible word, so a missing field cannot
  // pass for an empty one.
  static std::string Edit(const DialogRecord& d) {
    for (const auto& [id, text] : d.texts) {
      if (id == 1003) return text;
    }
    return "<none>";
  }
};

// The presets are 75, 90, 100, 110 and 125 percent of the file tempo. Each round ends in Cancel,
// so the next one starts from 120 again.
TEST_F(DialogTest, TempoPresetsFromTheFileTempo) {
  Song().fileTempo = Song().tempo = 120.0f;
  const std::pair<int, const char*> presets[] = {{1086, "90"}, {1087, "108"}, {1088, "120"}, {1089, "132"}, {1090, "150"}};
  for (auto [id, shown] : presets) {
    const DialogRecord& d = Run(&ShowTempoDialog, "dialog CLICK " + std::to_string(id) + "\ndialog Cancel\n");
    EXPECT_EQ(Edit(d), shown);
    EXPECT_EQ(d.checked, id);
  }
  const DialogRecord& opened = Run(&ShowTempoDialog, "dialog Cancel\n");
  EXPECT_EQ(opened.caption, "Tempo ");
  EXPECT_EQ(opened.checked, 1088);  // "Normal"
  EXPECT_EQ(Song().tempo, 120.0f);  // Cancel after clicking presets changed nothing
}

// Fast is 110 percent of the file tempo, stored whole. From 97 that is 106.7, stored as 107, and
// the next opening then marks no preset.
TEST_F(DialogTest, FastAtSeveralFileTempos) {
  struct Row {
    float fileTempo;
    float stored;
    int markedNextTime;
  };
  for (Row row : {Row{120.0f, 132.0f, 1089}, {100.0f, 110.0f, 1089}, {97.0f, 107.0f, -1}}) {
    Song().fileTempo = Song().tempo = row.fileTempo;
    Run(&ShowTempoDialog, "dialog CLICK 1089\ndialog OK\n");
    EXPECT_EQ(Song().tempo, row.stored) << row.fileTempo;
    EXPECT_EQ(Run(&ShowTempoDialog, "dialog Cancel\n").checked, row.markedNextTime) << row.fileTempo;
  }
}

// OK stores the number shown, so accepting the dialog without an edit still turns 112.5 into 112.
TEST_F(DialogTest, AFractionalTempoIsShownAndStoredWhole) {
  Song().tempo = 112.5f;
  const DialogRecord& d = Run(&ShowTempoDialog, "dialog OK\n");
  EXPECT_EQ(Edit(d), "112");
  EXPECT_EQ(Song().tempo, 112.0f);
}

// The steps build on each other: the -2 set by the preset click is what the last, unreadable entry
// must leave in place.
TEST_F(DialogTest, EffectsPitchPresetsAndTypedValues) {
  Song().midiDelay.pitch = -12;
  const DialogRecord& opened = Run(&ShowEffectsDialog, "dialog Cancel\n");
  EXPECT_EQ(opened.caption, "Effects Settings");
  EXPECT_EQ(opened.checked, 1088);  // "Default"
  Song().midiDelay.pitch = 5;
  EXPECT_EQ(Run(&ShowEffectsDialog, "dialog Cancel\n").checked, -1);
  Run(&ShowEffectsDialog, "dialog TYPE -7\ndialog OK\n");
  EXPECT_EQ(Song().midiDelay.pitch, -7);
  Run(&ShowEffectsDialog, "dialog CLICK 1087\ndialog OK\n");
  EXPECT_EQ(Song().midiDelay.pitch, -2);
  Run(&ShowEffectsDialog, "dialog TYPE   no number\ndialog OK\n");
  EXPECT_EQ(Song().midiDelay.pitch, -2);
}

// The tempo takes what a decimal reader gives, and only a value above 0: a clock that
// stands still (or runs backwards) is no tempo, so the song keeps the one it had.
TEST_F(DialogTest, TempoTakesDecimalValuesAboveZeroOnly) {
  struct Row {
    const char* typed;
    float stored;
  };
  // "0x10" reads as 0 because decimal reading stops at the x, and 1e-60 is too small for a float,
  // so both count as not above zero. The tempo is put back to 100 before each row, a value no
  // accepted row stores, so a refused entry can be told from a stored one.
  const Row rows[] = {
      {"0x10", 100.0f}, {"0", 100.0f},    {"-40", 100.0f},    {"-0.0", 100.0f}, {"1e999", 100.0f},
      {"1e-60", 100.0f}, {"+90", 90.0f}, {"1.5e2", 150.0f}, {".5", 0.5f},     {"  97.25 bpm", 97.25f},
  };
  for (const Row& row : rows) {
    Song().tempo = 100.0f;
    Run(&ShowTempoDialog, std::string("dialog TYPE ") + row.typed + "\ndialog OK\n");
    EXPECT_EQ(Song().tempo, row.stored) << '"' << row.typed << '"';
  }
}

TEST_F(DialogTest, EffectsKeepTheirDecimalIntegerRules) {
  // Unlike the tempo, a pitch of 0 is valid, so "0x10" stores 0. 65537 is 65536 + 1 and keeps only
  // its low 16 bits, giving 1. The starting 7 appears in no row, so an ignored entry would show.
  const std::pair<const char*, int16_t> rows[] = {{"0x10", 0}, {"-3", -3}, {"0", 0}, {"65537", 1}, {"24.9", 24}};
  for (auto [typed, stored] : rows) {
    Song().midiDelay.pitch = 7;
    Run(&ShowEffectsDialog, std::string("dialog TYPE ") + typed + "\ndialog OK\n");
    EXPECT_EQ(Song().midiDelay.pitch, stored) << '"' << typed << '"';
  }
}

// Leading spaces are skipped and trailing text is ignored, but the number must come first: "bpm
// 97" fails. "0x10" succeeds with 0, so success alone does not mean a usable tempo.
TEST(DialogNumbers, ParsedFromTheStartOfTheText) {
  float f = 0;
  EXPECT_TRUE(ParseLeadingFloat("  97.5 bpm", f));
  EXPECT_EQ(f, 97.5f);
  EXPECT_TRUE(ParseLeadingFloat("-3", f));
  EXPECT_EQ(f, -3.0f);
  EXPECT_FALSE(ParseLeadingFloat("bpm 97", f));
  EXPECT_FALSE(ParseLeadingFloat("", f));
  EXPECT_TRUE(ParseLeadingFloat("0x10", f));
  EXPECT_EQ(f, 0.0f);
  long n = 0;
  EXPECT_TRUE(ParseLeadingInt(" -7x", n));
  EXPECT_EQ(n, -7);
  EXPECT_TRUE(ParseLeadingInt("12.9", n));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(ParseLeadingInt("x12", n));
}

}  // namespace
