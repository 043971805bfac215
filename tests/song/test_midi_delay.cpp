// The effect settings record: its 54 bytes, the widening of its WORD flags, and what the
// loaded values do to the Effect key and the level meter.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "archive/Archive.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/MidiDelay.h"
#include "song/Song.h"
#include "tests/song/SongFixture.h"

namespace {

// Defaults match the values ConstructionValues expects, so a test spells out just the items it is
// about. The words are raw and unsigned, which lets a case put any bit pattern in the file.
struct Record {
  uint16_t effectDown = 0;
  uint32_t accentWindow = 10;
  float meterDecay = 0.995f;
  uint16_t spareWord = 2;
  float spareFloat = 32.0f;
  uint16_t spareWords[16] = {};
  uint16_t spareFlag = 0;
  uint16_t pitchEnabled = 0;
  uint16_t pitch = 0;
};

// Appends the low bytes of value, lowest first: 0x0102 in 2 bytes goes out as 02 01. The count
// must not exceed 4, because shifting a 32-bit value by 32 or more is undefined.
void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The record as the file holds it, item by item.
std::vector<uint8_t> Bytes(const Record& r) {
  std::vector<uint8_t> out;
  Put(out, r.effectDown, 2);
  Put(out, r.accentWindow, 4);
  // The float goes out as its bit pattern; converting it to an integer would store 0 for 0.995.
  Put(out, std::bit_cast<uint32_t>(r.meterDecay), 4);
  Put(out, r.spareWord, 2);
  Put(out, std::bit_cast<uint32_t>(r.spareFloat), 4);
  for (uint16_t word : r.spareWords) Put(out, word, 2);
  Put(out, r.spareFlag, 2);
  Put(out, r.pitchEnabled, 2);
  Put(out, r.pitch, 2);
  return out;
}

// Checks that Serialize took exactly RecordBytes, so an item read too wide or too narrow fails
// here even when the values look right. A short input makes Serialize throw out of this helper.
CMidiDelay Loaded(const std::vector<uint8_t>& bytes) {
  CMidiDelay delay;
  CArchive ar(bytes.data(), bytes.size());
  delay.Serialize(ar);
  EXPECT_EQ(ar.BytesLeft(), bytes.size() - CMidiDelay::RecordBytes);
  return delay;
}

TEST(MidiDelayTest, ConstructionValues) {
  const CMidiDelay delay;
  EXPECT_EQ(delay.effectDown, 0);
  EXPECT_EQ(delay.accentWindow, 10);
  EXPECT_EQ(delay.meterDecay, 0.995f);
  EXPECT_EQ(delay.spareWord, 2);
  EXPECT_EQ(delay.spareFloat, 32.0f);
  for (int16_t word : delay.spareWords) EXPECT_EQ(word, 0);
  EXPECT_EQ(delay.spareFlag, 0);
  EXPECT_EQ(delay.pitchEnabled, 0);
  EXPECT_EQ(delay.pitch, 0);
  EXPECT_EQ(delay.filePitch, 0);
}

TEST(MidiDelayTest, RecordItemsGoToTheirFieldsInOrder) {
  Record r;
  r.effectDown = 1;
  r.accentWindow = 0x12345678;
  r.meterDecay = 0.5f;
  r.spareWord = 0xFFFE;
  r.spareFloat = -1.0f;
  // Sixteen different values, 100 to 115, so that checking both ends of the array reveals a read
  // that starts a word early or late.
  for (int i = 0; i < 16; ++i) r.spareWords[i] = static_cast<uint16_t>(100 + i);
  r.spareFlag = 3;
  r.pitchEnabled = 1;
  r.pitch = 7;
  std::vector<uint8_t> bytes = Bytes(r);
  ASSERT_EQ(bytes.size(), CMidiDelay::RecordBytes);
  bytes.push_back(0xAA);  // the next item of the song record stays unread
  const CMidiDelay delay = Loaded(bytes);
  EXPECT_EQ(delay.effectDown, 1);
  EXPECT_EQ(delay.accentWindow, 0x12345678);
  EXPECT_EQ(delay.meterDecay, 0.5f);
  EXPECT_EQ(delay.spareWord, -2);
  EXPECT_EQ(delay.spareFloat, -1.0f);
  EXPECT_EQ(delay.spareWords[0], 100);
  EXPECT_EQ(delay.spareWords[15], 115);
  EXPECT_EQ(delay.spareFlag, 3);
  EXPECT_EQ(delay.pitchEnabled, 1);
  EXPECT_EQ(delay.pitch, 7);
  EXPECT_EQ(delay.filePitch, 7);
}

TEST(MidiDelayTest, WordFlagsWidenUnsignedAndThePitchIsSigned) {
  struct Case {
    uint16_t spareFlag, pitchEnabled, pitch;
    int32_t wantFlag, wantEnabled;
    int16_t wantPitch;
  };
  // 0x8000 must give 32768 as a flag but -32768 as a pitch, and 0xFFF4 is 65524 - 65536 = -12.
  // 0x0101 gives 257: a flag keeps both its bytes and is not reduced to 0 or 1.
  const Case cases[] = {
      {0xFFFF, 2, 0xFFF4, 65535, 2, -12},
      {0x8000, 0xFFFF, 0x000C, 32768, 65535, 12},
      {0, 0x0101, 0x8000, 0, 257, -32768},
  };
  for (const Case& c : cases) {
    Record r;
    r.spareFlag = c.spareFlag;
    r.pitchEnabled = c.pitchEnabled;
    r.pitch = c.pitch;
    const CMidiDelay delay = Loaded(Bytes(r));
    EXPECT_EQ(delay.spareFlag, c.wantFlag);
    EXPECT_EQ(delay.pitchEnabled, c.wantEnabled);
    EXPECT_EQ(delay.pitch, c.wantPitch);
    EXPECT_EQ(delay.filePitch, c.wantPitch);
  }
}

TEST(MidiDelayTest, StoringWritesTheRecordBack) {
  Record r;
  r.accentWindow = 0xFFFFFFFF;
  r.meterDecay = 1.0f;
  r.spareWords[3] = 0xBEEF;
  r.spareFlag = 0xFFFF;
  r.pitchEnabled = 2;
  r.pitch = 0xFFF4;
  const std::vector<uint8_t> bytes = Bytes(r);
  CMidiDelay delay = Loaded(bytes);
  std::vector<uint8_t> stored;
  CArchive ar(stored);
  delay.Serialize(ar);
  EXPECT_EQ(stored, bytes);
}

TEST(MidiDelayTest, TruncatedRecordIsAnEndOfFileError) {
  std::vector<uint8_t> bytes = Bytes(Record());
  // Dropping one byte cuts the pitch, the last item, in half: the eight items before it are
  // complete and only the final word runs out.
  bytes.pop_back();
  CMidiDelay delay;
  CArchive ar(bytes.data(), bytes.size());
  try {
    delay.Serialize(ar);
    FAIL() << "a 53-byte record loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause, CArchiveException::endOfFile);
  }
}

// --- The loaded values at work in a song ---------------------------------------------------

class EffectSettingsInSongTest : public testing::Test {
 protected:
  platform::HeadlessHost host_;
  // Songs take memory from this pool and must go before it; the tests keep them in local
  // variables, which are destroyed ahead of the fixture.
  songfixture::SongPool pools_;

  void SetUp() override {
    platform::InstallHost(&host_);
    host_.Screen().Resize(640, 480);
  }
  void TearDown() override { platform::InstallHost(nullptr); }

  // Sends the settings through a song file and a full load, so the values the Effect key and the
  // meter use have passed through the stored record.
  std::unique_ptr<CSong> Started(const CMidiDelay& effect) {
    songfixture::SongRecipe recipe;
    recipe.effect = effect;
    auto song = songfixture::LoadSong(pools_.pool, songfixture::SongFileBytes(recipe));
    EXPECT_EQ(song->loadComplete, 1);
    song->ShowSong(host_.Screen());
    song->BeginPerformance(host_.Screen());
    return song;
  }
};

// Only item 8 = 1 lets the Effect key shift the pitch.
TEST_F(EffectSettingsInSongTest, EffectKeyShiftsThePitchOnlyWhenEnabledIsOne) {
  struct Case {
    int32_t pitchEnabled;
    int16_t pitch;
    int16_t wantShift;
  };
  for (const Case& c : {Case{1, -12, -12}, Case{2, -12, 0}, Case{0, 5, 0}, Case{1, 5, 5}}) {
    CMidiDelay effect;
    effect.pitchEnabled = c.pitchEnabled;
    effect.pitch = c.pitch;
    auto song = Started(effect);
    song->EffectPress();
    EXPECT_EQ(song->synth.pitchShift, c.wantShift) << c.pitchEnabled << " " << c.pitch;
  }
}

// A full meter, then one tick without a note-on.
TEST_F(EffectSettingsInSongTest, MeterDecayHoldsOrDropsTheLevel) {
  struct Case {
    float decay;
    double wantValue;
    int32_t wantTopSegment;
  };
  // One tick multiplies the full level of 10 by the decay, giving 10, 0 and 5. At 5 the top
  // segment, index 9, is already out while the bottom one is still lit.
  for (const Case& c : {Case{1.0f, 10.0, 1}, Case{0.0f, 0.0, 0}, Case{0.5f, 5.0, 0}}) {
    CMidiDelay effect;
    effect.meterDecay = c.decay;
    auto song = Started(effect);
    CSongUI& screen = song->songScreen;
    screen.UpdateMeter(host_.Screen(), 17, 240);
    ASSERT_EQ(screen.meterValue, 10.0);
    screen.UpdateMeter(host_.Screen(), 0, 0);
    EXPECT_EQ(screen.meterValue, c.wantValue) << c.decay;
    EXPECT_EQ(screen.segmentLit[9], c.wantTopSegment) << c.decay;
    EXPECT_EQ(screen.segmentLit[0], c.wantValue >= 0.5 ? 1 : 0) << c.decay;
  }
}

TEST_F(EffectSettingsInSongTest, AccentWindowReachesTheMeterAsSixteenUnsignedBits) {
  CMidiDelay effect;
  effect.accentWindow = 0x10014;  // low 16 bits: 20
  auto song = Started(effect);
  CSongUI& screen = song->songScreen;
  screen.UpdateMeter(host_.Screen(), 3, 15);  // inside the window: level 6 + 2
  EXPECT_EQ(screen.meterValue, 8.0);
  // 25 is outside a window of 20 but inside the full 0x10014 = 65556, so an uncut window would
  // read 8 here too. The new level also replaces the old one at once: decay alone would have left
  // 8 x 0.995 = 7.96.
  screen.UpdateMeter(host_.Screen(), 3, 25);
  EXPECT_EQ(screen.meterValue, 6.0);
}

}  // namespace
