// Samples: the record and its loading into the song pool, pitch and level, the start
// record handed to the mixer, and the six voice slots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/StartRecord.h"
#include "sound/Synth.h"
#include "tests/sound/SampleFixture.h"

namespace {

using sample_test::Bytes;
using sample_test::RecordBytes;
using sample_test::SampleFixture;
using sample_test::SampleRecipe;

// --- Record and loading --------------------------------------------------------------

TEST_F(SampleFixture, LoadsEveryFieldOfTheRecord) {
  SampleRecipe recipe;
  recipe.baseRate = 11025;
  recipe.channel = 9;
  recipe.lowKey = 36;
  recipe.highKey = 84;
  recipe.rootKey = 61;
  recipe.keyed = 1;
  recipe.pcm = {1, -2, 3, -4};
  const std::vector<uint8_t> bytes = RecordBytes(recipe);
  // The last 8 bytes are the four 16-bit samples.
  ASSERT_EQ(bytes.size(), CSample::RecordSize + CSample::HeaderSize + 8);
  CArchive ar(bytes.data(), bytes.size());
  CSample s;
  s.Serialize(ar);
  EXPECT_EQ(ar.BytesLeft(), 0u);
  EXPECT_EQ(s.blockSize, CSample::HeaderSize + 8);
  EXPECT_EQ(s.baseRate, 11025u);
  EXPECT_EQ(s.dataSource, CSample::OwnData);
  EXPECT_EQ(s.spare1, 0x1111);
  EXPECT_EQ(s.channel, 9);
  EXPECT_EQ(s.spare2, 0x22);
  EXPECT_EQ(s.spare3, 0x33);
  EXPECT_EQ(s.lowKey, 36);
  EXPECT_EQ(s.highKey, 84);
  EXPECT_EQ(s.spare4, 0x44);
  EXPECT_EQ(s.spare5, 0x55);
  EXPECT_EQ(s.spare6, 0x66);
  EXPECT_EQ(s.spare7, 0x77777777u);
  EXPECT_EQ(s.rootKey, 61);
  EXPECT_EQ(s.spare10, 0xAAAA);
  EXPECT_EQ(s.spare11, 0xBBBB);
  EXPECT_EQ(s.keyed, 1);
  EXPECT_EQ(s.spare8[0], 0x88);
  EXPECT_EQ(s.spare8[79], 0x88);
  EXPECT_EQ(s.spare9[79], 0x99);
  EXPECT_EQ(s.voiceCount, 0);
  for (const SampleVoice& v : s.voices) EXPECT_EQ(v.key, CSample::FreeVoiceKey);
  // The block lives in the pool; the data address points past its header there.
  EXPECT_EQ(s.IsLoaded(), 1u);
  // The object is on the stack here, but its sound block still comes from the pool.
  EXPECT_GE(s.soundBlock, pool_.poolBase);
  EXPECT_LT(s.soundBlock, pool_.poolBase + pool_.poolSize);
  // The data address is an offset into the pool, not a pointer, and has to go through
  // pool_.Address before it can be read.
  EXPECT_EQ(s.GetDataAddress(), pool_.Offset(s.soundBlock) + CSample::HeaderSize);
  // The comparison starts at byte 4 because loading replaces the first four bytes of the block
  // with the data address. The rest must match the file exactly.
  EXPECT_EQ(std::memcmp(s.soundBlock + 4, bytes.data() + CSample::RecordSize + 4, s.blockSize - 4), 0);
  int16_t first;
  std::memcpy(&first, pool_.Address(s.GetDataAddress()), 2);
  EXPECT_EQ(first, 1);
}

TEST_F(SampleFixture, SharedDataKeepsTheAddressUntilTheSongGivesOne) {
  SampleRecipe recipe;
  // Any source other than OwnData would do to show the difference from the test above: loading
  // leaves the first header field as the file has it.
  recipe.dataSource = 3;
  std::vector<uint8_t> bytes = RecordBytes(recipe);
  bytes[CSample::RecordSize] = 0x21;  // what the file holds at header offset 0
  CArchive ar(bytes.data(), bytes.size());
  CSample s;
  s.Serialize(ar);
  EXPECT_EQ(s.GetDataAddress(), 0x21u);
  s.SetDataAddress(0x12345678);
  EXPECT_EQ(s.GetDataAddress(), 0x12345678u);
  // The address is kept in the first four bytes of the block with the low byte first, so
  // 0x12345678 begins with 0x78 and ends with 0x12.
  EXPECT_EQ(s.soundBlock[0], 0x78);
  EXPECT_EQ(s.soundBlock[3], 0x12);
}

TEST_F(SampleFixture, StoresWhatItLoads) {
  SampleRecipe recipe;
  recipe.pcm = {5, 6, 7};
  const std::vector<uint8_t> bytes = RecordBytes(recipe);  // header offset 0 holds 0
  CArchive in(bytes.data(), bytes.size());
  CSample s;
  s.Serialize(in);
  std::vector<uint8_t> stored;
  CArchive out(stored);
  s.Serialize(out);
  // In memory header offset 0 now holds a pool address, so equality also shows that storing writes
  // 0 there instead of an address that would mean nothing in another run.
  EXPECT_EQ(stored, bytes);
}

TEST_F(SampleFixture, IsCreatedByNameInThePool) {
  CSample* original = Load(SampleRecipe{});
  std::vector<uint8_t> stored;
  {
    CArchive out(stored);
    out.WriteObject(original);
  }
  CArchive in(stored.data(), stored.size());
  // ReadObject finds the class by the name in the archive and creates the object itself, so the
  // checks below cover what it made and not a CSample set up by the test.
  CObject* loaded = in.ReadObject();
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->IsKindOf(RUNTIME_CLASS(CSample)));
  EXPECT_EQ(loaded->GetRuntimeClass()->schema, 9u);
  // The object's own address is tested here, not that of its sound block: CSample takes its own
  // storage from the pool as well.
  const auto* address = reinterpret_cast<const uint8_t*>(loaded);
  EXPECT_TRUE(address >= pool_.poolBase && address < pool_.poolBase + pool_.poolSize);
  EXPECT_EQ(static_cast<CSample*>(loaded)->blockSize, original->blockSize);
}

TEST_F(SampleFixture, LoadingFailuresRaiseTheirKinds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    CArchiveException::Cause cause;
  };
  std::vector<uint8_t> truncated = RecordBytes(SampleRecipe{});
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> huge = RecordBytes(SampleRecipe{});
  // Byte 3 is the high byte of the block size, so 300 + 2000 = 0x8FC becomes 0x7F0008FC. This has
  // to fail as the end of the file, before the pool is asked for that much.
  huge[3] = 0x7F;  // blockSize far beyond the file
  Bytes small;
  // The block claims 299 bytes and all 299 are present. The archive therefore does not run out,
  // and the size check is what raises the exception.
  small.Dword(CSample::HeaderSize - 1).Fill(CSample::RecordSize - 4, 0).Fill(CSample::HeaderSize - 1, 0);
  const Case cases[] = {{"block cut short", truncated, CArchiveException::endOfFile},
                        {"block larger than the file", huge, CArchiveException::endOfFile},
                        {"block smaller than its header", small.data, CArchiveException::genericException},
                        {"record cut short", std::vector<uint8_t>(10, 0), CArchiveException::endOfFile}};
  for (const Case& c : cases) {
    // The sample below is a local object and takes nothing from the pool, so a difference could
    // come only from its sound block.
    const uint32_t before = pool_.Available();
    CArchive ar(c.bytes.data(), c.bytes.size());
    CSample s;
    try {
      s.Serialize(ar);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.cause, c.cause) << c.name;
    }
    EXPECT_EQ(pool_.Available(), before) << c.name << ": nothing taken from the pool";
    EXPECT_EQ(s.IsLoaded(), 0u) << c.name;
  }
  // A bad file is reported by the exception alone. Had one of these cases reached a failing pool
  // allocation, its message would be in the transcript, as the next test shows.
  EXPECT_TRUE(host_->Transcript().empty());
}

TEST_F(SampleFixture, APoolWithoutRoomRaisesTheMemoryErrorAfterItsMessage) {
  // Leaves far too little for the default recipe's block of 300 + 2000 bytes, while the pool
  // itself stays valid.
  pool_.VAlloc(pool_.Available() - 64);
  const std::vector<uint8_t> bytes = RecordBytes(SampleRecipe{});
  CArchive ar(bytes.data(), bytes.size());
  CSample s;
  EXPECT_THROW(s.Serialize(ar), CMemoryException);
  ASSERT_EQ(host_->Transcript().size(), 1u);
  EXPECT_EQ(host_->Transcript()[0].text, "No more memory available.");
  EXPECT_EQ(host_->Transcript()[0].caption, "CVGlobal::VAlloc Error");
  SetSongStoragePool(nullptr);
  CArchive again(bytes.data(), bytes.size());
  EXPECT_THROW(s.Serialize(again), CMemoryException);
  // The allocation yields null instead of throwing, so code that creates samples with new must
  // check the pointer.
  EXPECT_EQ(new CSample, nullptr) << "no pool, no sample";
}

// --- Pitch and level -----------------------------------------------------------------

class Pitch : public SampleFixture {
 protected:
  // SetPitch returns its result through the sample's header, where the start record picks it up,
  // so the rate is read back from there.
  uint32_t RateOf(CSample& s, uint8_t key, int16_t shift) {
    s.SetPitch(key, shift, synth_.upFactor, synth_.downFactor);
    return s.HeaderDword(CSample::RateAt);
  }
  // Mirrors the calculation that is checked for equality: the float factor is widened to double,
  // multiplied and cut to a whole number. Multiplying in float could differ in the last digits.
  // The product must stay below 2^32, so cases beyond it name MixerHighestRate instead.
  uint32_t Times(const float* factors, int n, uint32_t base) {
    return static_cast<uint32_t>(double(factors[n]) * base);
  }
  CSynth synth_;
};

TEST_F(Pitch, KeyedSamplesClampTheKeyIntoTheirRange) {
  SampleRecipe recipe;
  recipe.lowKey = 48;
  recipe.highKey = 72;
  recipe.rootKey = 60;
  recipe.baseRate = 22050;
  CSample& s = *Load(recipe);
  const float* up = synth_.upFactor;
  const float* down = synth_.downFactor;
  struct Case {
    uint8_t key;
    int16_t shift;
    uint32_t rate;
  };
  // The key is clamped first and the shift added afterwards. Key 40 becomes 48, which is 12 below
  // the root, and a shift of 2 makes that 10 below. Adding first would give 42, clamp to 48 and
  // lose the shift. A shift of -500 ends at the last table step, 127.
  for (const Case c : {Case{40, 0, Times(down, 12, 22050)}, Case{80, 0, Times(up, 12, 22050)},
                       Case{60, 0, 22050}, Case{67, 0, Times(up, 7, 22050)}, Case{53, 0, Times(down, 7, 22050)},
                       Case{40, 2, Times(down, 10, 22050)}, Case{72, -12, 22050}, Case{60, 500, MixerHighestRate},
                       Case{60, -500, Times(down, 127, 22050)}}) {
    EXPECT_EQ(RateOf(s, c.key, c.shift), c.rate) << int(c.key) << " " << c.shift;
  }
  // These two are plain numbers so that the factor tables are checked too: 12 steps must halve or
  // double 22050 exactly.
  EXPECT_EQ(RateOf(s, 40, 0), 11025u);
  EXPECT_EQ(RateOf(s, 80, 0), 44100u);
}

TEST_F(Pitch, UnkeyedSamplesIgnoreTheKey) {
  SampleRecipe recipe;
  recipe.keyed = 0;
  recipe.lowKey = 48;
  recipe.highKey = 72;
  CSample& s = *Load(recipe);
  for (const uint8_t key : {0, 40, 60, 127}) {
    EXPECT_EQ(RateOf(s, key, -3), Times(synth_.downFactor, 3, 22050)) << int(key);
    EXPECT_EQ(RateOf(s, key, 0), 22050u) << int(key);
    // Two semitones up is 22050 * 1.12246 = 24750.29, and the fraction is dropped.
    EXPECT_EQ(RateOf(s, key, 2), 24750u) << int(key);
    EXPECT_EQ(RateOf(s, key, 12), 44100u) << int(key);
  }
}

// A rate is held at the mixer's highest, however large the base rate or the
// transposition: beyond 2^32 its conversion had no defined result.
TEST_F(Pitch, RatesBeyondTheMixersHighestAreHeldThere) {
  struct Case {
    const char* name;
    uint8_t keyed;
    uint32_t baseRate;
    int16_t shift;
    uint32_t rate;
  };
  const float* down = synth_.downFactor;
  // From a base of 96000, 127 steps up gives about 147 million, which fits in 32 bits and is still
  // held, so the limit is the mixer's and not that of the integer. The same distance down from the
  // largest base gives about 2.8 million and stays untouched.
  for (const Case c : {Case{"HugeBaseUnshifted", 0, 0xFFFFFFFF, 0, MixerHighestRate},
                       Case{"HugeBaseKeyedAtTheRoot", 1, 0xFFFFFFFF, 0, MixerHighestRate},
                       Case{"FarUpFromAHighBase", 0, 4000000000u, 127, MixerHighestRate},
                       Case{"FarUpFromAPlainBase", 1, 96000, 127, MixerHighestRate},
                       Case{"FarDownStaysExact", 0, 0xFFFFFFFF, -127, Times(down, 127, 0xFFFFFFFF)},
                       Case{"JustBelowTheHoldStaysExact", 0, MixerHighestRate - 1, 0, MixerHighestRate - 1}}) {
    SampleRecipe recipe;
    recipe.keyed = c.keyed;
    recipe.baseRate = c.baseRate;
    CSample& s = *Load(recipe);
    EXPECT_EQ(RateOf(s, 60, c.shift), c.rate) << c.name;
  }
}

TEST_F(SampleFixture, LevelFromVelocity) {
  CSample& s = *Load(SampleRecipe{});
  struct Case {
    int32_t value;
    uint32_t level;
    int16_t volume;  // in the start record
  };
  // The level is 258 times the velocity, so 127 gives 32766 and 64 gives 16512. Only the low byte
  // of the value counts, which makes 127 + 256 the same as 127.
  for (const Case c : {Case{127, 32766, 0}, Case{64, 16512, -2025}, Case{1, 258, -14313}, Case{0, 0, -32768},
                       Case{127 + 256, 32766, 0}}) {
    s.SetLevel(c.value);
    // The level is stored twice in one dword, in the low and the high half.
    EXPECT_EQ(s.HeaderDword(CSample::LevelAt), c.level | c.level << 16) << c.value;
    std::array<uint8_t, 52> record{};
    s.FillStartRecord(record.data());
    EXPECT_EQ(mixer::ReadStartRecord(record.data()).volume, c.volume) << c.value;
  }
}

TEST(SampleLog, UnitsOfLevels) {
  struct Case {
    uint32_t value;
    int16_t units;
  };
  // The scale has 2048 units to a doubling, with 0 at 32768: 16384 is one halving down, 1 is
  // fifteen, or -30720. Fractions are cut towards zero, so 3 gives -27473 from -27473.997. Zero
  // has no logarithm and gets -32768, and values above full level are held at 0.
  for (const Case c : {Case{0, -32768}, Case{1, -30720}, Case{2, -28672}, Case{3, -27473}, Case{8192, -4096},
                       Case{16384, -2048}, Case{16512, -2025}, Case{32766, 0}, Case{0x7FFF, 0}, Case{0xFFFF, 0}}) {
    EXPECT_EQ(LogUnits(c.value), c.units) << c.value;
  }
}

// --- The start record ----------------------------------------------------------------

TEST_F(SampleFixture, StartRecordBytes) {
  SampleRecipe recipe;
  recipe.pcm.assign(500, 0);  // 1000 bytes: 500 - 64 samples to play
  recipe.pan = 0xFFFF;        // fully right
  CSample& s = *Load(recipe);
  // Rate and level are written straight into the header, past SetPitch and SetLevel, to get round
  // results: 33075 / 44100 * 65536 = 49152, and 16384 is -2048 units, or 0xF800.
  s.SetHeaderDword(CSample::RateAt, 33075);
  s.SetHeaderDword(CSample::LevelAt, 16384 | 16384 << 16);
  std::array<uint8_t, 52> record;
  // The filler shows which bytes FillStartRecord leaves alone: offsets 10, 11, 50 and 51 must
  // still hold 0xEE.
  record.fill(0xEE);
  s.FillStartRecord(record.data());
  const uint32_t address = s.GetDataAddress();
  Bytes expected;
  expected.Dword(address).Dword(1).Word(0).Byte(0xEE).Byte(0xEE).Dword(0).Dword(0).Dword(436).Dword(436);
  expected.Dword(49152).Word(0xF800).Word(30720).Fill(10, 0).Word(0x1000).Word(0xC000).Byte(0xEE).Byte(0xEE);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), expected.data);
}

TEST_F(SampleFixture, StartRecordPan) {
  struct Case {
    uint32_t pan;
    int16_t units;
  };
  // The units match LogUnits of the weaker side's share, with a plus sign towards the right.
  // 0xC000 leaves 0x4000 for the left, which is -2048 and becomes 2048. 0xFFFF leaves 1, giving
  // 30720. Bits above the low 16 are ignored, as the last case shows.
  for (const Case c : {Case{0x8000, 0}, Case{0xFFFF, 30720}, Case{0, -32768}, Case{0xC000, 2048}, Case{0x4000, -2048},
                       Case{0x10000 + 0x8000, 0}}) {
    SampleRecipe recipe;
    recipe.pan = c.pan;
    CSample& s = *Load(recipe);
    std::array<uint8_t, 52> record{};
    s.FillStartRecord(record.data());
    EXPECT_EQ(mixer::ReadStartRecord(record.data()).pan, c.units) << c.pan;
  }
}

// --- Voice slots ---------------------------------------------------------------------

TEST_F(SampleFixture, SevenNoteOnsStartSixVoices) {
  SampleRecipe recipe;
  recipe.pcm.assign(20000, 1000);
  CSample& s = *Load(recipe);
  s.SetLevel(127);
  // The two temporary synths are gone after this statement, so this works only as long as SetPitch
  // uses the tables during the call and does not keep the pointers.
  s.SetPitch(60, 0, CSynth().upFactor, CSynth().downFactor);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.Play(uint8_t(60 + i)), 0);
  // With all six slots taken the call fails and changes nothing: the count and the keys below are
  // those of the first six.
  EXPECT_EQ(s.Play(70), -1);
  EXPECT_EQ(s.voiceCount, 6);
  EXPECT_EQ(MixerActiveVoices(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.voices[i].key, 60 + i);
}

TEST_F(SampleFixture, NoteOffStopsTheLowerSlotOfAKey) {
  SampleRecipe recipe;
  recipe.pcm.assign(20000, 1000);
  CSample& s = *Load(recipe);
  s.SetLevel(127);
  s.SetPitch(60, 0, CSynth().upFactor, CSynth().downFactor);
  // The two results differ on purpose in these checks: -1 when the sample has no voice at all, 0
  // when it has voices but none on the given key.
  EXPECT_EQ(s.Stop(60, 0), -1) << "nothing sounding";
  s.Play(60);
  // A repeated key does not replace the first voice; it takes the next slot, so one key can hold
  // two.
  s.Play(60);
  const MixerVoiceHandle upper = s.voices[1].handle;
  EXPECT_EQ(s.Stop(61, 0), 0) << "a key not held";
  EXPECT_EQ(s.voiceCount, 2);
  EXPECT_EQ(s.Stop(60, 64), 0);
  EXPECT_EQ(s.voiceCount, 1);
  EXPECT_EQ(s.voices[0].key, CSample::FreeVoiceKey);
  EXPECT_EQ(s.voices[1].key, 60);
  EXPECT_EQ(s.voices[1].handle, upper);
  // A stopped voice fades out over this many frames, so they have to be rendered before the
  // mixer's count can be checked.
  Render(MixerStopRampFrames);
  EXPECT_EQ(MixerActiveVoices(), 1) << "the upper voice keeps sounding";
  s.Play(62);
  EXPECT_EQ(s.voices[0].key, 62) << "the lowest free slot is taken first";
}

TEST_F(SampleFixture, RingOutReleaseFreesTheSlotWithoutStopping) {
  SampleRecipe recipe;
  recipe.pcm.assign(20000, 1000);
  CSample& s = *Load(recipe);
  s.SetLevel(127);
  s.SetPitch(60, 0, CSynth().upFactor, CSynth().downFactor);
  s.Play(60);
  EXPECT_EQ(s.Stop(60, CSample::RingOutVelocity), 0);
  EXPECT_EQ(s.voiceCount, 0);
  EXPECT_EQ(s.voices[0].key, CSample::FreeVoiceKey);
  // Four times the length of the fade would have ended a stopped voice. The sample itself lasts
  // much longer, about 39,900 output frames, as 22050 Hz material advances half a sample per
  // frame.
  Render(4 * MixerStopRampFrames);
  EXPECT_EQ(MixerActiveVoices(), 1);
}

}  // namespace
