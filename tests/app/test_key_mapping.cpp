/*
 * Checks how key presses and releases become song actions, and how an action is delivered to a
 * song that may throw. MapKeyToAction gets a KeyMappingState that carries Shift and the plus key
 * from one call to the next, so the tests choose with care where a state starts and how long it is
 * shared. FakeSong supplies the bank setting and records what reaches it, and the headless host
 * records the messages shown.
 */
#include <gtest/gtest.h>

#include "app/KeyMapping.h"
#include "platform/backends/headless/HeadlessHost.h"

using namespace platform;

namespace {

// Stands in for a song: the tests set bank and fail, then read back actions and abandoned.
class FakeSong : public SongActionTarget {
 public:
  bool bank = false;
  bool fail = false;
  int abandoned = 0;
  std::vector<std::pair<int, int>> actions;
  int16_t PerformAction(int action, int transition, Framebuffer&) override {
    // Thrown before the action is recorded, so actions lists only the calls that succeeded.
    if (fail) throw std::bad_alloc();
    actions.emplace_back(action, transition);
    return 0;
  }
  bool SecondBankOn() const override { return bank; }
  void AbandonPerformance(Framebuffer&) override { ++abandoned; }
};

// The expected action for each half of a keystroke; None marks a half that does nothing. Return,
// for example, acts on the press and Escape on the release.
struct KeyRow {
  int key;
  int press;
  int release;
};

// Every row of the key table with Shift up and the bank off.
const KeyRow kTable[] = {
    {'I', Track0, Track0}, {'O', Track1, Track1}, {'L', Track2, Track2}, {VK_OEM_PERIOD, Track3, Track3},
    {VK_OEM_COMMA, Track4, Track4}, {'M', Track5, Track5}, {'J', Track6, Track6}, {'U', Track7, Track7},
    {'E', Track8, Track8}, {'R', Track9, Track9}, {'F', Track10, Track10}, {'V', Track11, Track11},
    {'C', Track12, Track12}, {'X', Track13, Track13}, {'S', Track14, Track14}, {'W', Track15, Track15},
    {VK_UP, Track0, Track0}, {'8', Track0, Track0}, {VK_NUMPAD8, Track0, Track0},
    {VK_PRIOR, Track1, Track1}, {'9', Track1, Track1}, {VK_NUMPAD9, Track1, Track1},
    {VK_RIGHT, Track2, Track2}, {'6', Track2, Track2}, {VK_NUMPAD6, Track2, Track2},
    {VK_NEXT, Track3, Track3}, {'3', Track3, Track3}, {VK_NUMPAD3, Track3, Track3},
    {VK_DOWN, Track4, Track4}, {'2', Track4, Track4}, {VK_NUMPAD2, Track4, Track4},
    {VK_END, Track5, Track5}, {'1', Track5, Track5}, {VK_NUMPAD1, Track5, Track5},
    {VK_LEFT, Track6, Track6}, {'4', Track6, Track6}, {VK_NUMPAD4, Track6, Track6},
    {VK_HOME, Track7, Track7}, {'7', Track7, Track7}, {VK_NUMPAD7, Track7, Track7},
    {VK_SPACE, Latch, Latch}, {VK_ADD, Latch, Latch},
    {VK_OEM_PLUS, None, None},
    {VK_CONTROL, Break, Break}, {VK_SUBTRACT, Break, Break}, {VK_OEM_MINUS, Break, Break},
    {VK_TAB, Effect, Effect}, {VK_INSERT, Effect, Effect}, {'0', Effect, Effect},
    {VK_NUMPAD0, Effect, Effect}, {VK_MULTIPLY, Effect, Effect},
    {VK_CLEAR, Bank, Bank}, {'5', Bank, Bank}, {VK_NUMPAD5, Bank, Bank}, {VK_DIVIDE, Bank, Bank},
    {VK_RETURN, Start, None}, {VK_ESCAPE, None, Stop}, {VK_BACK, None, MainTrackOff},
    {VK_OEM_3, None, MainTrackOn}, {VK_OEM_2, None, None}, {'Y', None, About},
    {VK_SHIFT, None, None}, {CmdBackToTitle, None, BackToTitle},
    {26, None, None}, {'A', None, None}, {'Z', None, None}, {VK_F1, None, None},
};

TEST(KeyMapping, EveryRowForPressAndRelease) {
  FakeSong song;
  for (const KeyRow& row : kTable) {
    // A new state for each row keeps a Shift or plus press from leaking into the next. Press and
    // release share it, as the release of a key may depend on its press.
    KeyMappingState state;
    EXPECT_EQ(MapKeyToAction(state, &song, row.key, KeyPress), row.press) << "press of " << row.key;
    EXPECT_EQ(MapKeyToAction(state, &song, row.key, KeyRelease), row.release) << "release of " << row.key;
  }
}

// The bank moves the ring keys up by eight tracks: Page Up goes from Track1 to Track9 and '4' from
// Track6 to Track14. Letters keep their track, so 'I' stays on Track0 and 'W' on Track15.
TEST(KeyMapping, KeypadRingFollowsTheBankAndLettersDoNot) {
  FakeSong song;
  song.bank = true;
  KeyMappingState state;
  const std::pair<int, int> rows[] = {{VK_NUMPAD9, Track9}, {VK_PRIOR, Track9}, {VK_UP, Track8},
                                      {VK_HOME, Track15}, {'4', Track14}, {'I', Track0}, {'W', Track15}};
  for (auto [key, action] : rows) EXPECT_EQ(MapKeyToAction(state, &song, key, KeyPress), action) << key;
}

// Only the three keys of position eight change to Effect; Page Up beside them still gives Track1.
// The slash acts on the press alone, and letting go of Shift brings Track0 back.
TEST(KeyMapping, ShiftTurnsPositionEightIntoEffectAndEnablesTheSlashAndPlus) {
  FakeSong song;
  KeyMappingState state;
  MapKeyToAction(state, &song, VK_SHIFT, KeyPress);
  EXPECT_TRUE(state.ShiftHeld);
  for (int key : std::initializer_list<int>{VK_UP, '8', VK_NUMPAD8}) EXPECT_EQ(MapKeyToAction(state, &song, key, KeyPress), Effect);
  EXPECT_EQ(MapKeyToAction(state, &song, VK_PRIOR, KeyPress), Track1);
  EXPECT_EQ(MapKeyToAction(state, &song, VK_OEM_2, KeyPress), ToggleScreen);
  EXPECT_EQ(MapKeyToAction(state, &song, VK_OEM_2, KeyRelease), None);
  MapKeyToAction(state, &song, VK_SHIFT, KeyRelease);
  EXPECT_FALSE(state.ShiftHeld);
  EXPECT_EQ(MapKeyToAction(state, &song, VK_UP, KeyPress), Track0);
}

// Shift matters when the plus key goes down, not when it comes up. The press is remembered so that
// its release latches too, and that release uses the memory up: a second release in the first
// sequence gives None.
TEST(KeyMapping, PlusLatchSequences) {
  FakeSong song;
  struct Step {
    int key, transition, action;
  };
  const std::vector<std::vector<Step>> sequences = {
      // Shift + '=' pressed and released: Latch twice.
      {{VK_SHIFT, KeyPress, None}, {VK_OEM_PLUS, KeyPress, Latch}, {VK_OEM_PLUS, KeyRelease, Latch},
       {VK_OEM_PLUS, KeyRelease, None}},
      // '=' without Shift: nothing either way.
      {{VK_OEM_PLUS, KeyPress, None}, {VK_OEM_PLUS, KeyRelease, None}},
      // Shift released before '=': the release of '=' still latches.
      {{VK_SHIFT, KeyPress, None}, {VK_OEM_PLUS, KeyPress, Latch}, {VK_SHIFT, KeyRelease, None},
       {VK_OEM_PLUS, KeyRelease, Latch}},
  };
  for (size_t s = 0; s < sequences.size(); ++s) {
    // Shared by all steps of one sequence, since each result depends on the keys before it, but
    // not by the next sequence.
    KeyMappingState state;
    for (const Step& step : sequences[s]) {
      EXPECT_EQ(MapKeyToAction(state, &song, step.key, step.transition), step.action) << "sequence " << s;
    }
  }
}

TEST(KeyMapping, WithoutASongOnlyTheReleaseOfYCounts) {
  KeyMappingState state;
  EXPECT_EQ(MapKeyToAction(state, nullptr, 'Y', KeyRelease), About);
  EXPECT_EQ(MapKeyToAction(state, nullptr, 'Y', KeyPress), None);
  // These keys do something in the table test with a song present, so None here comes from the
  // null song.
  for (int key : std::initializer_list<int>{'I', VK_RETURN, VK_ESCAPE, VK_SPACE, CmdBackToTitle}) {
    EXPECT_EQ(MapKeyToAction(state, nullptr, key, KeyPress), None);
    EXPECT_EQ(MapKeyToAction(state, nullptr, key, KeyRelease), None);
  }
  MapKeyToAction(state, nullptr, VK_SHIFT, KeyPress);
  EXPECT_FALSE(state.ShiftHeld);  // the flags are not touched without a song
}

// The count over all 256 codes and the named list work together: sixteen in total, and these
// sixteen among them, leaves no room for another. Codes 188 and 190 are the comma and period,
// which count as letters here. Arrow, digit and keypad keys play tracks too, yet are not track
// keys in this sense.
TEST(KeyMapping, TrackKeysAreTheSixteenLettersOnly) {
  int count = 0;
  for (int key = 0; key < 256; ++key) count += IsTrackKey(key);
  EXPECT_EQ(count, 16);
  for (int key : std::initializer_list<int>{67, 69, 70, 73, 74, 76, 77, 79, 82, 83, 85, 86, 87, 88, 188, 190}) EXPECT_EQ(IsTrackKey(key), 1);
  for (int key : std::initializer_list<int>{VK_NUMPAD8, '8', VK_UP, VK_SPACE}) EXPECT_EQ(IsTrackKey(key), 0);
}

// A failing action is told once and ends the performance; the program is not closed.
TEST(PerformSongAction, PassesTheActionAndSurvivesAFailingSong) {
  HeadlessHost host;
  InstallHost(&host);
  FakeSong song;
  EXPECT_EQ(PerformSongAction(song, Track3, KeyPress, "Cap"), 1);
  ASSERT_EQ(song.actions.size(), 1u);
  EXPECT_EQ(song.actions[0], std::make_pair(int(Track3), int(KeyPress)));
  EXPECT_TRUE(host.Transcript().empty());
  EXPECT_EQ(song.abandoned, 0);

  song.fail = true;
  // The throw must stay inside PerformSongAction and come back as 0, with one message under the
  // given caption and one call to AbandonPerformance.
  EXPECT_EQ(PerformSongAction(song, None, NoTransition, "Cap"), 0);
  ASSERT_EQ(host.Transcript().size(), 1u);
  EXPECT_EQ(host.Transcript()[0].text, "An unknown problem occurred while playing this song (Out of Memory?).");
  EXPECT_EQ(host.Transcript()[0].caption, "Cap");
  EXPECT_EQ(song.abandoned, 1);
  Message m;
  EXPECT_FALSE(host.PeekMessage(m));  // no close message

  // The same song takes actions again after a failure, and the message count stays at one because
  // success shows nothing.
  song.fail = false;
  EXPECT_EQ(PerformSongAction(song, Track4, KeyRelease, "Cap"), 1);
  EXPECT_EQ(song.actions.back(), std::make_pair(int(Track4), int(KeyRelease)));
  EXPECT_EQ(host.Transcript().size(), 1u);
  // The host is a local variable, so it has to be uninstalled before it goes out of scope or later
  // code would be left with a dangling pointer.
  InstallHost(nullptr);
}

}  // namespace
