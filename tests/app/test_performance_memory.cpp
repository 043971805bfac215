// A song whose memory runs out around a performance: the problem is told once, the
// performance ends, the program goes on, and the mix recorded so far stays and saves;
// an Open Mix File that runs out leaves the mix as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/KeyMapping.h"
#include "app/MixFiles.h"
#include "midi/MidiFile.h"
#include "tests/app/ShellFixture.h"
#include "tests/support/TestHeap.h"

using namespace platform;

namespace {

using Entries = std::vector<std::pair<uint32_t, tracktest::Bytes>>;

class PerformanceMemoryTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    PickSelectedSong();
    ASSERT_EQ(Shell().SongLoaded, 1);
  }
  // Takes the song pool down to `bytes`, as a song that filled it nearly would.
  static void LeavePoolBytes(uint32_t bytes) {
    CVGlobal& pool = Shell().SongPool;
    ASSERT_GT(pool.Available(), bytes);
    ASSERT_NE(pool.VAlloc(pool.Available() - bytes), nullptr);
  }
  // Record armed (or not), Enter, pad I pressed and released, Esc.
  void Perform(bool record) {
    if (record) Song().ArmRecording();
    KeyDown(VK_RETURN);
    if (!Song().playing) return;
    KeyDown('I');
    KeyUp('I');
    KeyUp(VK_ESCAPE);
  }
  size_t Problems() const {
    return static_cast<size_t>(std::count_if(host_.Transcript().begin(), host_.Transcript().end(),
                                             [](const TranscriptEntry& e) { return e.text == kPerformanceProblem; }));
  }
  Entries Mix() { return tracktest::EntriesOf(Song().mixTrack->GetMemFile()); }
  bool CloseWasPosted() {
    const auto posted = Posted();
    return std::any_of(posted.begin(), posted.end(), [](const Message& m) { return m.message == WM_CLOSE; });
  }
  // Ticks the song through `ms` of its clock; the most voices heard at once.
  int PlayFor(uint32_t ms) {
    int most = 0;
    for (uint32_t t = 0; t < ms && Song().playing; t += 5) {
      host_.SetTime(host_.TimeGetTime() + 5);
      IdleTick();
      most = std::max(most, static_cast<int>(MixerActiveVoices()));
    }
    return most;
  }
};

Entries ReadBack(const std::string& path) {
  CMidiFile reader;
  if (!reader.Open(path)) return {};
  CMemMidiFile file;
  const bool good = reader.ReadHeader() == 0 && reader.ReadTrackInto(file) == 0;
  reader.Close();
  return good ? tracktest::EntriesOf(file) : Entries{};
}

TEST_F(PerformanceMemoryTest, RecordingUntilThePoolRunsOutKeepsTheMixAndGoesOn) {
  LeavePoolBytes(4000);
  int recordings = 0;
  while (Problems() == 0 && recordings < 1000) {
    Perform(true);
    if (Problems() == 0) ++recordings;
  }
  ASSERT_EQ(Problems(), 1u);
  ASSERT_GT(recordings, 0);
  EXPECT_EQ(Song().playing, 0);
  EXPECT_FALSE(CloseWasPosted());
  EXPECT_EQ(Shell().SongLoaded, 1);

  // The mix is the last whole recording: pad I pressed and released, then Stop.
  ASSERT_NE(Song().mixTrack, nullptr);
  const Entries kept = Mix();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].second, (tracktest::Bytes{0x90, Track0, 64}));
  EXPECT_EQ(kept[1].second, (tracktest::Bytes{0x80, Track0, 64}));
  EXPECT_EQ(kept[2].second, (tracktest::Bytes{0x80, Stop, 64}));

  // The next key and the next performance work: the song plays, replaying the mix.
  KeyDown(VK_RETURN);
  ASSERT_EQ(Song().playing, 1);
  EXPECT_GT(PlayFor(2000), 0);
  KeyUp(VK_ESCAPE);
  EXPECT_EQ(Song().playing, 0);
  EXPECT_EQ(Mix(), kept);

  // Another recording fails the same way: told once more, the mix still kept.
  Perform(true);
  EXPECT_EQ(Problems(), 2u);
  EXPECT_EQ(Song().playing, 0);
  EXPECT_EQ(Mix(), kept);

  // The mix saves to a file that reads back with the same events.
  host_.AddScript("filedialog kept.mid\n");
  shell::CmdSaveMixAs();
  EXPECT_EQ(ReadBack(Song().mixFileName), kept);  // saved in the dialog's folder

  // Opening a mix file needs a track the pool cannot give: the mix stays as it was.
  CTrack* mix = Song().mixTrack;
  const std::string name = Song().mixFileName;
  host_.AddScript("filedialog kept.mid\n");
  shell::CmdOpenMix();
  EXPECT_EQ(Problems(), 3u);
  EXPECT_EQ(Song().mixTrack, mix);
  EXPECT_EQ(Mix(), kept);
  EXPECT_EQ(Song().mixFileName, name);
  EXPECT_FALSE(CloseWasPosted());
}

// Each allocation of a recorded performance failing in turn: the program never ends and
// never throws; a failure is told once and stops the performance.
TEST_F(PerformanceMemoryTest, APerformanceThatRunsOutOfHeapStopsAndGoesOn) {
  size_t failures = 0;
  for (size_t n = 1;; ++n) {
    const size_t problems = Problems();
    bool failed = false;
    {
      fixture::FailNthAllocation fail(n);
      EXPECT_NO_THROW(Perform(true)) << "allocation " << n;
      failed = fail.Failed();
    }
    EXPECT_EQ(Song().playing, 0) << "allocation " << n;
    EXPECT_FALSE(CloseWasPosted()) << "allocation " << n;
    if (!failed) break;
    ++failures;
    EXPECT_LE(Problems(), problems + 1) << "allocation " << n;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures, 0u);
  ASSERT_NE(Song().mixTrack, nullptr);  // the last performance ran whole and recorded
  EXPECT_EQ(Mix().size(), 3u);
}

// A performance abandoned while it records (the record track's memory ran out) keeps
// what was recorded up to then as the mix.
TEST_F(PerformanceMemoryTest, AnAbandonedRecordingBecomesTheMix) {
  Song().ArmRecording();
  KeyDown(VK_RETURN);
  KeyDown('O');
  KeyUp('O');
  ASSERT_EQ(Song().playing, 1);
  CTrack* recording = Song().recordTrack;
  ASSERT_NE(recording, nullptr);

  Song().AbandonPerformance(host_.Screen());
  EXPECT_EQ(Song().playing, 0);
  EXPECT_EQ(Song().recordTrack, nullptr);
  EXPECT_EQ(Song().mixTrack, recording);
  EXPECT_EQ(Song().mixIsDemo, 0);
  ASSERT_EQ(Mix().size(), 2u);
  EXPECT_EQ(Mix()[0].second, (tracktest::Bytes{0x90, Track1, 64}));

  KeyDown(VK_RETURN);  // and it starts again
  EXPECT_EQ(Song().playing, 1);
}

// Each allocation of Open Mix File failing in turn (the heap running out): the command
// either opens the file whole or tells the problem and keeps the demo mix.
TEST_F(PerformanceMemoryTest, AnOpenMixFileThatRunsOutOfHeapKeepsTheMix) {
  ASSERT_TRUE(Song().LoadDemoMix(host_.Screen()));
  const CTrack* demo = Song().mixTrack;
  const std::string mine = std::filesystem::absolute("mine.mid").string();
  ASSERT_EQ(Song().mixTrack->WriteMidiFile(mine), 0);
  const Entries written = ReadBack(mine);
  ASSERT_FALSE(written.empty());
  size_t failures = 0;
  for (size_t n = 1;; ++n) {
    host_.AddScript("filedialog " + mine + "\n");
    const size_t boxes = host_.Transcript().size();
    bool failed = false;
    {
      fixture::FailNthAllocation fail(n);
      EXPECT_NO_THROW(shell::CmdOpenMix()) << "allocation " << n;
      failed = fail.Failed();
    }
    if (!failed) {
      EXPECT_NE(Song().mixTrack, demo);
      EXPECT_EQ(Mix(), written);
      break;
    }
    ++failures;
    if (Song().mixTrack != demo) {  // the failure came after the file was read whole
      ASSERT_EQ(Mix(), written) << "allocation " << n;
      ASSERT_TRUE(Song().LoadDemoMix(host_.Screen()));
      continue;
    }
    EXPECT_EQ(Song().mixIsDemo, 1) << "allocation " << n;
    ASSERT_GT(host_.Transcript().size(), boxes) << "allocation " << n;
    EXPECT_EQ(host_.Transcript().back().text, kPerformanceProblem) << "allocation " << n;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures, 0u);
}

}  // namespace
