// The synth: its factor tables, the key map, and note events turned into voices.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mixer/BusTap.h"
#include "sound/Synth.h"
#include "tests/sound/SampleFixture.h"

namespace {

using sample_test::SampleFixture;
using sample_test::SampleRecipe;

// Ratios of equal temperament: entry n of upFactor is 2^(n/12) and downFactor holds its inverse.
// EXPECT_EQ asks for the exact float, so 12 half steps must give 2.0 and 24 give 4.0 with no
// rounding drift; only the product at 127 is allowed a tolerance.
TEST(SynthTables, FactorsForHalfSteps) {
  const CSynth synth;
  EXPECT_EQ(synth.upFactor[0], 1.0f);
  EXPECT_EQ(synth.downFactor[0], 1.0f);
  EXPECT_EQ(synth.upFactor[12], 2.0f);
  EXPECT_EQ(synth.downFactor[12], 0.5f);
  EXPECT_EQ(synth.upFactor[2], 1.1224620f);
  EXPECT_EQ(synth.upFactor[24], 4.0f);
  EXPECT_NEAR(synth.upFactor[127] * synth.downFactor[127], 1.0f, 1e-6f);
  EXPECT_EQ(synth.pitchShift, 0);
  EXPECT_EQ(synth.velocityScale, 1.0f);
}

// The name is looked up with its length beside it, 6 for CSynth and 7 for CSample, and must lead
// to the same class object that RUNTIME_CLASS gives.
TEST(SynthTables, PersistentWithSchema9) {
  const CRuntimeClass* synthClass = CRuntimeClass::FromName("CSynth", 6);
  ASSERT_EQ(synthClass, RUNTIME_CLASS(CSynth));
  EXPECT_EQ(synthClass->schema, 9u);
  EXPECT_EQ(CRuntimeClass::FromName("CSample", 7), RUNTIME_CLASS(CSample));
  std::unique_ptr<CObject> created(synthClass->CreateObject());
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->IsKindOf(RUNTIME_CLASS(CSynth)));
}

class Synth : public SampleFixture {
 protected:
  // The order of the Add calls matters to the tests: it is the order in samples_, and of two
  // samples that claim a key the later one gets it.
  CSample* Add(uint8_t channel, uint8_t low, uint8_t high, uint8_t keyed = 1) {
    SampleRecipe recipe;
    recipe.channel = channel;
    recipe.lowKey = low;
    recipe.highKey = high;
    recipe.keyed = keyed;
    // Long enough that no voice reaches the end of its sample by itself while a test counts
    // voices.
    recipe.pcm.assign(20000, 1000);
    CSample* sample = Load(recipe);
    samples_.Add(sample);
    return sample;
  }
  CObArray samples_;
  CSynth synth_;
};

// Keys 48 to 60 belong to both samples of channel 3. The second takes them and the first keeps 36
// to 47.
TEST_F(Synth, LaterSamplesWinOverlappingKeys) {
  CSample* first = Add(3, 36, 60);
  CSample* second = Add(3, 48, 72);
  CSample* otherChannel = Add(4, 0, 127);
  synth_.MapSamples(samples_);
  struct Case {
    int channel, key;
    CSample* sample;
  };
  // Both ends of a range are included, so each edge is checked together with the key just outside
  // it: 35 and 73 have no sample.
  for (const Case c : {Case{3, 35, nullptr}, Case{3, 36, first}, Case{3, 47, first}, Case{3, 48, second},
                       Case{3, 60, second}, Case{3, 72, second}, Case{3, 73, nullptr}, Case{2, 50, nullptr},
                       Case{4, 0, otherChannel}, Case{4, 127, otherChannel}}) {
    EXPECT_EQ(synth_.keyMap[c.channel][c.key], c.sample) << c.channel << "/" << c.key;
  }
}

// Each unusable entry sits in the same array as a usable one, so a skipped entry must not end the
// walk over the others.
TEST_F(Synth, MapsOnlyLoadedSamplesWithinTheMap) {
  // Has a channel and a key range but never went through Load, so the range alone must not earn it
  // a place in the map.
  CSample unloaded;
  unloaded.channel = 1;
  unloaded.lowKey = 0;
  unloaded.highKey = 127;
  samples_.Add(&unloaded);
  Add(2, 72, 48);               // high below low: nothing
  Add(16, 0, 127);              // no such channel
  CSample* wide = Add(5, 120, 255);  // keys past 127 are left out
  CObArray notASample;
  samples_.Add(&notASample);
  samples_.Add(nullptr);
  synth_.MapSamples(samples_);
  for (int channel = 0; channel < CSynth::Channels; ++channel) {
    for (int key = 0; key < CSynth::Keys; ++key) {
      CSample* expected = channel == 5 && key >= 120 ? wide : nullptr;
      ASSERT_EQ(synth_.keyMap[channel][key], expected) << channel << "/" << key;
    }
  }
}

// Key 61 is one past the sample's range and channel 2 has no sample. Key 200 and channel 17 lie
// outside keyMap altogether, so they have to be turned away before they are used as indexes.
TEST_F(Synth, EventsWithoutASampleDoNothing) {
  Add(3, 36, 60);
  synth_.MapSamples(samples_);
  synth_.NoteOn(3, 61, 100);
  synth_.NoteOn(2, 40, 100);
  synth_.NoteOn(3, 200, 100);
  synth_.NoteOn(17, 40, 100);
  synth_.NoteOff(3, 61, 0);
  synth_.NoteOff(17, 40, 0);
  EXPECT_EQ(synth_.ActiveVoices(), 0);
  EXPECT_EQ(static_cast<CSample*>(samples_[0])->voiceCount, 0);
}

// The rate follows the shift: 2 half steps give 22050 * 1.122462 = 24750.29, stored as 24750,
// while 12 up doubles it and 12 down halves it.
TEST_F(Synth, PitchShiftMovesUnkeyedSamples) {
  CSample* sample = Add(0, 0, 127, 0);
  synth_.MapSamples(samples_);
  struct Case {
    int16_t shift;
    uint32_t rate;
  };
  for (const Case c : {Case{0, 22050}, Case{2, 24750}, Case{12, 44100}, Case{-12, 11025}}) {
    synth_.SetPitchShift(c.shift);
    synth_.NoteOn(0, 60, 100);
    EXPECT_EQ(sample->HeaderDword(CSample::RateAt), c.rate) << c.shift;
    synth_.NoteOff(0, 60, 0);
  }
}

TEST_F(Synth, NoteOnScalesVelocityAndStartsAVoice) {
  CSample* sample = Add(0, 0, 127);
  synth_.MapSamples(samples_);
  struct Case {
    uint8_t velocity;
    float scale;
    uint32_t level;
  };
  // 127 * 0.5 = 63.5 is truncated to 63; velocity 0 still starts a voice, silent.
  for (const Case c : {Case{127, 1.0f, 32766}, Case{127, 0.5f, 16254}, Case{100, 0.8f, 20640}, Case{0, 1.0f, 0}}) {
    synth_.velocityScale = c.scale;
    synth_.NoteOn(0, 60, c.velocity);
    EXPECT_EQ(sample->HeaderDword(CSample::LevelAt) & 0xFFFF, c.level) << int(c.velocity) << " " << c.scale;
  }
  // The same key was struck four times with no note-off between, and each strike has its own
  // voice.
  EXPECT_EQ(sample->voiceCount, 4);
  EXPECT_EQ(synth_.ActiveVoices(), 4);
  // Both note-offs lower the sample's count at once, from 4 to 2. The mixer's count falls only
  // after the stop ramp has been rendered, and the voice let go with RingOutVelocity plays on,
  // which leaves 3.
  synth_.NoteOff(0, 60, 0);
  synth_.NoteOff(0, 60, CSample::RingOutVelocity);
  EXPECT_EQ(sample->voiceCount, 2);
  Render(MixerStopRampFrames);
  EXPECT_EQ(synth_.ActiveVoices(), 3) << "only the first note-off stopped its voice";
}

struct KeptNotes : NoteLog {
  std::vector<PlayedNote> notes;
  void Played(const PlayedNote& note) override { notes.push_back(note); }
};

// The log gets what the sample got: the key after the shift, the level after the scale.
TEST_F(Synth, ANoteLogGetsTheNotesThatSoundedAsTheyWerePlayed) {
  Add(2, 0, 127);
  synth_.MapSamples(samples_);
  KeptNotes log;
  synth_.AttachNoteLog(&log);
  synth_.SetSource(5, 960);
  EXPECT_EQ(MixerVoiceTag(), 5) << "the voices it starts carry the source";
  synth_.SetPitchShift(3);
  synth_.velocityScale = 0.5f;
  synth_.NoteOn(2, 60, 101);   // 50.5: the sample gets 50
  synth_.NoteOn(1, 60, 100);   // no sample there: not played, not logged
  synth_.SetPitchShift(-70);
  synth_.velocityScale = 1.0f;
  synth_.NoteOn(2, 40, 0);     // silent, but a voice: velocity 1; the key held at 0
  synth_.SetSource(0, 1000);
  synth_.SetPitchShift(125);
  // 10 + 125 = 135 is above the highest key, so the log shows 127.
  synth_.NoteOn(2, 10, 200);   // level 200, held at 127; key 135 held at 127
  // The note-off is shifted by the 125 in force now, not by the 3 its note-on had: 60 + 125 is
  // held at 127, and its level is logged as 0.
  synth_.NoteOff(2, 60, 0);
  synth_.NoteOff(1, 60, 0);
  // Detached before the last note, which therefore must not show up in the log.
  synth_.AttachNoteLog(nullptr);
  synth_.NoteOn(2, 61, 100);
  const std::vector<PlayedNote> expected = {
      {960, 5, 2, 60, 63, 50, true}, {960, 5, 2, 40, 0, 1, true}, {1000, 0, 2, 10, 127, 127, true},
      {1000, 0, 2, 60, 127, 0, false}};
  EXPECT_EQ(log.notes, expected);
  // The tag is kept outside the synth, so it is put back to 0 for the tests that follow.
  MixerSetVoiceTag(0);
}

}  // namespace
