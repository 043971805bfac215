// The archive records of the three track classes: exact bytes, round trips, the short
// record of a track whose buffer found no room, and the registry entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midi/BreakTrack.h"
#include "midi/DirectionTrack.h"
#include "midi/Track.h"
#include "tests/midi/TrackFixture.h"

namespace tracktest {
namespace {

using TrackRecord = WithPool;

// The image of Fill(track, {{0, On(0, 60)}}): length field 4, then 00 90 3C 64.
const Bytes OneNoteImage = {0, 0, 0, 4, 0x00, 0x90, 60, 100};

// Compares the stored bytes of a track with bytes written out by hand, loads them into a new track
// and, in the round trips, stores that again to show that nothing was lost or moved. The same
// one-note image serves throughout, so sizes can be added up by hand: head, 8 image bytes, 11
// setting bytes, then the fields of the derived class. Some cases remove the song pool between
// storing and loading; the load then finds no room for the image and leaves all that follows the
// head unread. The last cases send whole objects through the archive and find their classes by
// name.
void FillOneNote(CTrack& track) { Fill(track, {{0, On(0, 60)}}); }

TEST_F(TrackRecord, StoresTheImageThenItsSevenSettings) {
  CTrack track;
  FillOneNote(track);
  track.midiChan = 5;
  track.looping = 0;
  track.loopLength = 1920;
  track.forceChannel = 0;
  track.velocityOffset = -3;
  track.noteOffsRing = 1;
  track.flushRing = 1;
  Bytes record = StoreRecord(track);
  // Numbers are little-endian: 1920 is 0x0780 and becomes 80 07 00 00, and -3 becomes FD FF. The
  // channel and the four flags take one byte each, so seven settings make 11 bytes.
  Bytes settings = {0x05, 0x00, 0x80, 0x07, 0x00, 0x00, 0x00, 0xFD, 0xFF, 0x01, 0x01};
  Bytes expected = MemFileHead(8);
  expected.insert(expected.end(), OneNoteImage.begin(), OneNoteImage.end());
  expected.insert(expected.end(), settings.begin(), settings.end());
  EXPECT_EQ(Hex(record), Hex(expected));

  CTrack loaded;
  // LoadRecord returns the number of bytes left in the stream; 0 means the whole record was read.
  EXPECT_EQ(LoadRecord(loaded, record), 0u);
  EXPECT_EQ(loaded.recordLoaded, 1u);
  EXPECT_EQ(loaded.midiChan, 5);
  EXPECT_EQ(loaded.looping, 0u);
  EXPECT_EQ(loaded.loopLength, 1920u);
  EXPECT_EQ(loaded.forceChannel, 0u);
  EXPECT_EQ(loaded.velocityOffset, -3);
  EXPECT_EQ(loaded.noteOffsRing, 1u);
  EXPECT_EQ(loaded.flushRing, 1u);
  EXPECT_EQ(loaded.playState, TrackState::Silent);  // not stored: construction value
  // Storing the loaded track again also covers the image bytes, which the field checks above do
  // not look at.
  EXPECT_EQ(Hex(StoreRecord(loaded)), Hex(record));
}

TEST_F(TrackRecord, LoadedTrackPlaysItsMessages) {
  CTrack track;
  FillOneNote(track);
  CTrack loaded;
  LoadRecord(loaded, StoreRecord(track));
  // The read position and play state have to be set by hand, as a loaded track starts out silent.
  loaded.Rewind(0);
  loaded.playState = TrackState::Playing;
  RunPollScript(loaded, {{.now = 0, .result = 1, .bytes = {0x90, 60, 100}}});
}

TEST_F(TrackRecord, NoRoomForTheBufferLeavesTheSettingsUnread) {
  CTrack track;
  FillOneNote(track);
  track.midiChan = 5;
  Bytes record = StoreRecord(track);
  // The pool is removed only after storing, because the source track needs its buffer until then.
  // The load that follows has nowhere to put the image.
  SetSongStoragePool(nullptr);
  CTrack loaded;
  // The raw image and the seven settings stay in the stream.
  EXPECT_EQ(LoadRecord(loaded, record), 8u + 11u);
  // This flag is how a caller can tell a short load from a full one.
  EXPECT_EQ(loaded.recordLoaded, 0u);
  // Still the construction value, not the stored 5.
  EXPECT_EQ(loaded.midiChan, 0);
}

TEST_F(TrackRecord, BreakTrackAddsItsFourFieldsAfterTheTrack) {
  CBreakTrack track;
  FillOneNote(track);
  track.silencesMain = 2;  // only 1 counts
  // Distinct values reveal the order in the record: the second spare is stored ahead of the first.
  track.breakSpare1 = 0x11;
  track.breakSpare2 = 0x22;
  track.silenceMask[0] = 1;
  track.silenceMask[3] = 2;
  track.silenceMask[5] = 1;
  Bytes record = StoreRecord(track);
  // Three single bytes and one mask byte for each of the 16 pads, 19 in all.
  Bytes fields = {0x02, 0x22, 0x11, 1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Hex(Tail(record, fields.size())), Hex(fields));

  CBreakTrack loaded;
  EXPECT_EQ(LoadRecord(loaded, record), 0u);
  EXPECT_FALSE(loaded.SilencesMainTrack());
  std::vector<int> silenced;
  for (int pad = 0; pad < CBreakTrack::PadCount; ++pad) {
    if (loaded.SilencesPad(pad)) silenced.push_back(pad);
  }
  // Pad 3 holds 2 and is not silenced, since a mask byte counts only when it is 1.
  EXPECT_EQ(silenced, (std::vector<int>{0, 5}));
  // The bytes holding 2 survive the round trip as they are; they are not reduced to 0 or 1.
  EXPECT_EQ(Hex(StoreRecord(loaded)), Hex(record));
}

TEST_F(TrackRecord, BreakTrackShortRecordReadsNeitherItsFieldsNorWhatFollows) {
  CBreakTrack track;
  FillOneNote(track);
  track.silencesMain = 1;
  track.silenceMask[2] = 1;
  Bytes record = StoreRecord(track);
  // With this extra byte the count below shows that the load also stops short of data that belongs
  // to something else.
  record.push_back(0x5A);  // the next record of the song file
  SetSongStoragePool(nullptr);
  CBreakTrack loaded;
  // Image, track settings, break fields and the extra byte all remain: the derived class does not
  // go on reading when the track part came up short.
  EXPECT_EQ(LoadRecord(loaded, record), 8u + 11u + 19u + 1u);
  EXPECT_EQ(loaded.recordLoaded, 0u);
  EXPECT_EQ(loaded.silencesMain, 0u);
  EXPECT_EQ(loaded.silenceMask[2], 0);
}

void SetEveryStoredField(CDirectionTrack& pad) {
  FillOneNote(pad);
  pad.name = "pad seven";
  pad.padIndex = 7;
  pad.directionKind = 6;
  // A negative value shows that the sign survives storing and loading.
  pad.dirSpare1 = -2;
  pad.dirSpare2 = 3;
  pad.companionMode = 4;
  pad.holdTime = 100;
  pad.gridTicks = 120;
  pad.chordWindow = 60;
  pad.phraseGap = 480;
  for (int i = 0; i < CDirectionTrack::PadCount; ++i) {
    // The low byte is always 1 and the high byte is the index, so swapped bytes or a shifted entry
    // would show: entry 15 is 0x0F01.
    pad.padLinks[i] = static_cast<uint16_t>(0x0100 * i + 1);
  }
}

TEST_F(TrackRecord, DirectionTrackStoresItsSettingsInRecordOrder) {
  CDirectionTrack pad;
  SetEveryStoredField(pad);
  Bytes record = StoreRecord(pad);
  // The name starts with its length in one byte. The next five fields take two bytes each and the
  // four times take four: 480 is 0x01E0, stored as E0 01 00 00.
  Bytes fields = {9, 'p', 'a', 'd', ' ', 's', 'e', 'v', 'e', 'n',  // name
                  7, 0, 6, 0, 0xFE, 0xFF, 3, 0, 4, 0,  // index, kind, spare 1, spare 2, mode
                  100, 0, 0, 0, 120, 0, 0, 0, 60, 0, 0, 0, 0xE0, 1, 0, 0};
  for (int i = 0; i < CDirectionTrack::PadCount; ++i) {
    fields.push_back(1);
    fields.push_back(static_cast<uint8_t>(i));
  }
  EXPECT_EQ(Hex(Tail(record, fields.size())), Hex(fields));
  // The tail alone could match with stray bytes in front of it; the total size rules that out.
  EXPECT_EQ(record.size(), MemFileHead(8).size() + 8 + 11 + fields.size());

  CDirectionTrack loaded;
  EXPECT_EQ(LoadRecord(loaded, record), 0u);
  EXPECT_EQ(loaded.name, "pad seven");
  EXPECT_EQ(loaded.padIndex, 7);
  EXPECT_EQ(loaded.directionKind, 6);
  EXPECT_EQ(loaded.dirSpare1, -2);
  EXPECT_EQ(loaded.dirSpare2, 3);
  EXPECT_EQ(loaded.companionMode, 4);
  EXPECT_EQ(loaded.holdTime, 100u);
  EXPECT_EQ(loaded.gridTicks, 120u);
  EXPECT_EQ(loaded.chordWindow, 60u);
  EXPECT_EQ(loaded.phraseGap, 480u);
  EXPECT_EQ(loaded.padLinks[15], 0x0F01);
  EXPECT_EQ(Hex(StoreRecord(loaded)), Hex(record));
}

TEST_F(TrackRecord, DirectionTrackShortRecordKeepsConstructionValues) {
  CDirectionTrack pad;
  SetEveryStoredField(pad);
  Bytes record = StoreRecord(pad);
  SetSongStoragePool(nullptr);
  CDirectionTrack loaded;
  // Only the head was consumed, so everything behind it is still in the stream.
  EXPECT_EQ(LoadRecord(loaded, record), record.size() - MemFileHead(8).size());
  EXPECT_EQ(loaded.recordLoaded, 0u);
  EXPECT_EQ(loaded.name, "unnamed");
  EXPECT_EQ(loaded.directionKind, 0);
  // The stored record says 100, so 240 can only be the value from construction; the same goes for
  // the times below.
  EXPECT_EQ(loaded.holdTime, 240u);
  EXPECT_EQ(loaded.gridTicks, 240u);
  EXPECT_EQ(loaded.chordWindow, 120u);
  EXPECT_EQ(loaded.phraseGap, 960u);
  EXPECT_EQ(loaded.padLinks[15], 0);
}

TEST_F(TrackRecord, DirectionTrackRecordEndingInsideThePadLinksKeepsTheMissingOnes) {
  CDirectionTrack pad;
  SetEveryStoredField(pad);
  Bytes record = StoreRecord(pad);
  // Each entry has two bytes: the cut removes all of entry 15 and the high byte of entry 14.
  record.resize(record.size() - 3);  // entry 14 is cut in half, entry 15 is missing
  CDirectionTrack loaded;
  LoadRecord(loaded, record);
  EXPECT_EQ(loaded.padLinks[13], 0x0D01);
  // The low byte of this entry, 1, was still in the record. A half entry is not taken over, so the
  // value is 0 and not 1.
  EXPECT_EQ(loaded.padLinks[14], 0);
  EXPECT_EQ(loaded.padLinks[15], 0);
}

struct RegisteredCase {
  const char* name;
  const CRuntimeClass* runtimeClass;
};
void PrintTo(const RegisteredCase& c, std::ostream* out) { *out << c.name; }

// WithPool already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second copy of that base.
class TrackClasses : public WithPool, public ::testing::WithParamInterface<RegisteredCase> {};

TEST_P(TrackClasses, TravelAsObjectReferencesUnderTheirNamesWithSchema9) {
  const RegisteredCase& c = GetParam();
  const CRuntimeClass* found = CRuntimeClass::FromName(c.name, std::strlen(c.name));
  // An ASSERT, because the lines below use the pointer.
  ASSERT_EQ(found, c.runtimeClass);
  EXPECT_EQ(found->schema, 9u);
  EXPECT_TRUE(found->IsDerivedFrom(RUNTIME_CLASS(CTrack)));

  CObject* original = found->CreateObject();  // in the song pool
  ASSERT_NE(original, nullptr);
  FillOneNote(*static_cast<CTrack*>(original));
  Bytes stored;
  {
    // The archive lives only in this block, so it is destroyed before the bytes are looked at.
    CArchive ar(stored);
    ar.WriteObject(original);
  }
  size_t nameLength = std::strlen(c.name);
  // A class seen for the first time is written as the tag FF FF, the schema and the name length as
  // two-byte little-endian numbers, and then the name without a terminating zero.
  Bytes classRecord = {0xFF, 0xFF, 9, 0, static_cast<uint8_t>(nameLength), 0};
  classRecord.insert(classRecord.end(), c.name, c.name + nameLength);
  EXPECT_EQ(Hex(Bytes(stored.begin(), stored.begin() + classRecord.size())), Hex(classRecord));

  CArchive in(stored.data(), stored.size());
  // The class is taken from the name in the stream and the object is created by the archive, so
  // the test owns it and has to delete it.
  CObject* loaded = in.ReadObject();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetRuntimeClass(), c.runtimeClass);
  EXPECT_EQ(static_cast<CTrack*>(loaded)->recordLoaded, 1u);
  EXPECT_EQ(in.BytesLeft(), 0u);
  delete loaded;
  delete original;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackClasses,
    ::testing::Values(RegisteredCase{"CTrack", RUNTIME_CLASS(CTrack)},
                      RegisteredCase{"CBreakTrack", RUNTIME_CLASS(CBreakTrack)},
                      RegisteredCase{"CDirectionTrack", RUNTIME_CLASS(CDirectionTrack)}),
    CaseName());

}  // namespace
}  // namespace tracktest
