// The in-memory track image: variable-length quantities, reading and peeking, growth,
// the storage failures, the Standard MIDI File writer and the archive record.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/Archive.h"
#include "archive/Exceptions.h"
#include "midi/MemMidiFile.h"
#include "midi/MidiFile.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "sound/VGlobal.h"
#include "tests/midi/test_midi_files.h"

namespace {

using namespace miditest;

// Exercises the memory image of a track from its first bytes to its saved forms. Init lays down a
// four-byte length field, WriteMessage appends entries made of a variable-length time and three
// message bytes, and Rewind moves past the field so that ReadEvent can walk the entries until it
// returns -4. Subclasses that refuse memory and a headless host that records message boxes show
// the storage failures. The later tests save the image as a MIDI file and pass it through an
// archive, where a loaded buffer comes from the song storage pool and cannot grow.
const Bytes EmptyField = {0, 0, 0, 0};

// Each message must hold three bytes, since all three are indexed. Times count from the start of
// the track; they are not steps from the entry before.
CMemMidiFile& Fill(CMemMidiFile& file, const std::vector<Entry>& entries) {
  file.Init(0, 1, 480);
  for (const Entry& e : entries) file.WriteMessage(e.time, {e.message[0], e.message[1], e.message[2]});
  return file;
}

// --- Variable-length quantities -------------------------------------------------------

struct VarLenCase {
  uint32_t value;
  Bytes encoded;
};
void PrintTo(const VarLenCase& c, std::ostream* out) { *out << c.value; }

class VarLenTable : public ::testing::TestWithParam<VarLenCase> {};

TEST_P(VarLenTable, WritesShortestFormAndReadsBack) {
  const VarLenCase& c = GetParam();
  CMemMidiFile file;
  file.Init(0, 1, 480);
  file.WriteVarLen(c.value);
  EXPECT_EQ(ImageOf(file), EmptyField + c.encoded);

  // The quantity alone is no entry. Three message bytes complete it so that ReadEvent can return
  // its time.
  file.Write("\x90\x3C\x64", 3);
  // Four groups of seven bits hold 28 bits, so 0x10000080 comes back as 0x80, or 128.
  std::vector<Entry> expected = {{c.value & 0x0FFFFFFF, {0x90, 60, 100}}};
  EXPECT_EQ(EntriesOf(file), expected);
}

// Seven bits go in each byte, high group first, and every byte but the last has its top bit set:
// 16383 is 127 * 128 + 127 and gives FF 7F, while 16384 needs a third byte.
INSTANTIATE_TEST_SUITE_P(MemMidiFile, VarLenTable,
                         ::testing::Values(VarLenCase{0, {0x00}}, VarLenCase{127, {0x7F}},
                                           VarLenCase{128, {0x81, 0x00}},
                                           VarLenCase{16383, {0xFF, 0x7F}},
                                           VarLenCase{16384, {0x81, 0x80, 0x00}},
                                           VarLenCase{0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
                                           // bits above 27 are dropped
                                           VarLenCase{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
                                           VarLenCase{0x10000080, {0x81, 0x00}}),
                         [](const auto& test) { return "Value" + std::to_string(test.param.value); });

TEST(MemMidiFile, ReadingAcceptsLongerQuantities) {
  CMemMidiFile file;
  file.Init(0, 1, 480);
  // The first four bytes carry zero bits and a continuation flag, so five bytes give the time 5.
  // The writer would use one byte for it.
  file.Write("\x80\x80\x80\x80\x05\x80\x01\x02", 8);
  EXPECT_EQ(EntriesOf(file), (std::vector<Entry>{{5, {0x80, 1, 2}}}));
}

// --- The image ------------------------------------------------------------------------

TEST(MemMidiFile, InitGivesFourZeroBytesAndNoEntry) {
  CMemMidiFile file;
  file.Init(0, 1, 480);
  EXPECT_EQ(ImageOf(file), EmptyField);
  EXPECT_EQ(file.Rewind(), -4);
  EXPECT_EQ(file.GetPpq(), 480);
}

TEST(MemMidiFile, WrittenMessageReadsBackAfterRewind) {
  CMemMidiFile file;
  file.Init(0, 1, 480);
  file.WriteMessage(96, {0x90, 60, 100});
  EXPECT_EQ(ImageOf(file), (Bytes{0, 0, 0, 0, 0x60, 0x90, 0x3C, 0x64}));
  ASSERT_EQ(file.Rewind(), 0);
  uint32_t time = 0;
  MidiMessage m;
  ASSERT_EQ(file.ReadEvent(time, m), 0);
  EXPECT_EQ(time, 96u);
  EXPECT_EQ((Bytes{m.status, m.data1, m.data2}), (Bytes{0x90, 60, 100}));
  EXPECT_EQ(file.ReadEvent(time, m), -4);
}

TEST(MemMidiFile, WriteEventWritesTheEventsBytes) {
  CMidiEvent event;
  const uint8_t bytes[3] = {0x80, 60, 64};
  event.SetBytes(3, bytes);
  event.ticks = 200;
  CMemMidiFile file;
  file.Init(0, 1, 480);
  EXPECT_EQ(file.WriteEvent(event), 0);
  // 200 is 1 * 128 + 72, which gives 81 48 as the time.
  EXPECT_EQ(ImageOf(file), EmptyField + Bytes({0x81, 0x48, 0x80, 60, 64}));
}

TEST(MemMidiFile, FinishTrackWritesLengthAndLeavesPositionAtFirstEntry) {
  CMemMidiFile file;
  Fill(file, {{0, {0x90, 60, 100}}, {10, {0x80, 60, 64}}});
  file.FinishTrack();
  // Two entries of one time byte and three message bytes make 8. The field is big-endian and does
  // not count its own four bytes.
  EXPECT_EQ(Bytes(file.GetBuffer(), file.GetBuffer() + 4), (Bytes{0, 0, 0, 8}));
  // Starts at 99 so that a ReadEvent that leaves the time alone is noticed. There is no Rewind
  // before the read, because FinishTrack has already set the position.
  uint32_t time = 99;
  MidiMessage m;
  ASSERT_EQ(file.ReadEvent(time, m), 0);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(m.status, 0x90);
}

TEST(MemMidiFile, TruncatedLastEntryEndsLikeTheEnd) {
  CMemMidiFile file;
  Fill(file, {{0, {0x90, 60, 100}}});
  // An entry at time 16 with its third message byte missing. ReadEvent must not return it, so the
  // reading loop stops after the first entry.
  file.Write("\x10\x80\x3C", 3);
  EXPECT_EQ(EntriesOf(file), (std::vector<Entry>{{0, {0x90, 60, 100}}}));
}

struct PeekCase {
  const char* name;
  std::vector<Entry> entries;
  size_t readFirst;  // entries read before peeking
  uint32_t expected;
};
void PrintTo(const PeekCase& c, std::ostream* out) { *out << c.name; }

class PeekTable : public ::testing::TestWithParam<PeekCase> {};

TEST_P(PeekTable, FindsNextNoteOnAndKeepsPosition) {
  const PeekCase& c = GetParam();
  CMemMidiFile file;
  Fill(file, c.entries);
  ASSERT_EQ(file.Rewind(), 0);
  uint32_t time = 0;
  MidiMessage m;
  for (size_t i = 0; i < c.readFirst; ++i) ASSERT_EQ(file.ReadEvent(time, m), 0);
  EXPECT_EQ(file.PeekNoteOnTime(), c.expected);
  if (c.readFirst < c.entries.size()) {
    ASSERT_EQ(file.ReadEvent(time, m), 0);
    EXPECT_EQ(time, c.entries[c.readFirst].time);
  } else {
    EXPECT_EQ(file.ReadEvent(time, m), -4);
  }
}

// Channel and velocity do not matter: 0x93 counts as a note-on, and so does 0x90 with velocity 0.
// When entries follow but none is a note-on, the result is the time of the last one; NoNoteOn
// means that nothing follows. FromTheMiddle starts after the note-on at 5, passes the note-off at
// 50 and gives 90.
INSTANTIATE_TEST_SUITE_P(
    MemMidiFile, PeekTable,
    ::testing::Values(
        PeekCase{"TwoNoteOffsGiveTheLastTime", {{0, {0x80, 60, 64}}, {100, {0x81, 62, 64}}}, 0, 100},
        PeekCase{"NoteOnAfterNoteOff",
                 {{0, {0x80, 60, 64}}, {50, {0x93, 60, 9}}, {70, {0x90, 62, 9}}}, 0, 50},
        PeekCase{"VelocityZeroStillNoteOn", {{0, {0xB0, 7, 64}}, {30, {0x90, 60, 0}}}, 0, 30},
        PeekCase{"FromTheMiddle", {{5, {0x90, 60, 9}}, {50, {0x80, 60, 9}}, {90, {0x90, 62, 9}}},
                 1, 90},
        PeekCase{"NothingFollows", {{5, {0x90, 60, 9}}}, 1, CMemMidiFile::NoNoteOn}),
    CaseName());

// --- Growth and storage ---------------------------------------------------------------

struct GrowthCase {
  size_t bytes;
  size_t capacity;
};
void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.bytes << " bytes"; }

class GrowthTable : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthTable, GrowsInSteps) {
  CMemMidiFile file;
  file.Init(0, 1, 480);
  Bytes data(GetParam().bytes - 4);
  // The varied bytes let the comparison catch a block that lost or moved its contents while
  // growing.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  file.Write(data.data(), data.size());
  EXPECT_EQ(file.GetCapacity(), GetParam().capacity);
  EXPECT_EQ(ImageOf(file), EmptyField + data);
}

// Capacity grows in whole steps of 1024: 1024 bytes still fit the first block, 1025 need 2048, and
// 5000 need five steps, 5120.
INSTANTIATE_TEST_SUITE_P(MemMidiFile, GrowthTable,
                         ::testing::Values(GrowthCase{5, 1024}, GrowthCase{1024, 1024},
                                           GrowthCase{1025, 2048}, GrowthCase{5000, 5120}),
                         [](const auto& test) { return "Bytes" + std::to_string(test.param.bytes); });

class NoBlocks : public CMemMidiFile {
 protected:
  void* TakeBlock(size_t) override { return nullptr; }
};

class NoGrowth : public CMemMidiFile {
 protected:
  void* ResizeBlock(void*, size_t) override { return nullptr; }
};

class WithHost : public ::testing::Test {
 protected:
  WithHost() { platform::InstallHost(&host); }
  ~WithHost() override { platform::InstallHost(nullptr); }
  platform::HeadlessHost host;
};

using Storage = WithHost;

TEST_F(Storage, FirstWriteWithoutStorageWarnsThenFails) {
  NoBlocks file;
  // Init writes the length field and so is the first to need a block. With TakeBlock giving null
  // it shows one warning, throws, and leaves the length at 0.
  EXPECT_THROW(file.Init(0, 1, 480), CMemoryException);
  ASSERT_EQ(host.Transcript().size(), 1u);
  EXPECT_EQ(host.Transcript()[0].caption, "Dubrel Warning");
  EXPECT_EQ(file.GetLength(), 0u);
}

TEST_F(Storage, RefusedGrowthShowsErrorAndKeepsTheImage) {
  NoGrowth file;
  file.Init(0, 1, 480);
  // 1020 bytes and the length field fill the first 1024-byte block exactly, so the next entry must
  // ask for growth.
  Bytes fill(1020, 0x42);
  file.Write(fill.data(), fill.size());
  EXPECT_THROW(file.WriteMessage(0, {0x90, 60, 100}), CMemoryException);
  ASSERT_EQ(host.Transcript().size(), 1u);
  EXPECT_EQ(host.Transcript()[0].caption, "Dubrel Error");
  EXPECT_EQ(host.Transcript()[0].text,
            "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.");
  // The refused entry left nothing behind, not even its time byte.
  EXPECT_EQ(ImageOf(file), EmptyField + fill);
}

// --- The Standard MIDI File writer ----------------------------------------------------

TEST(MidiFileWriter, TwoEventsByteForByte) {
  ScratchDir dir("writer-two");
  CMemMidiFile file;
  Fill(file, {{0, {0x90, 60, 100}}, {480, {0x80, 60, 64}}});
  ASSERT_EQ(file.WriteMidiFile(dir.File("mix.mid")), 0);
  // The track length 0x0D is 4 bytes for the first event, 5 for the second and 4 for the
  // end-of-track event. The second takes 5 because its delta 480 is 3 * 128 + 96, written 83 60.
  Bytes expected = Text("MThd") + Bytes{0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0} + Text("MTrk") +
                   Bytes{0, 0, 0, 0x0D, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40,
                         0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(ReadBytes(dir.File("mix.mid")), expected);
}

TEST(MidiFileWriter, AlwaysFormatZeroWithOneTrack) {
  ScratchDir dir("writer-header");
  CMemMidiFile file;
  Fill(file, {{0, {0x90, 60, 100}}});
  // Format and track count get values that must not reach the file; of the three settings, just
  // the ppq shows in the header.
  file.SetFormat(1);
  file.SetNtrks(3);
  file.SetPpq(96);
  ASSERT_EQ(file.WriteMidiFile(dir.File("mix.mid")), 0);
  Bytes written = ReadBytes(dir.File("mix.mid"));
  ASSERT_GE(written.size(), 14u);
  EXPECT_EQ(Bytes(written.begin() + 8, written.begin() + 14), (Bytes{0, 0, 0, 1, 0, 96}));
}

TEST(MidiFileWriter, ReadsBackThroughTheReader) {
  ScratchDir dir("writer-reader");
  std::vector<Entry> entries = {{0, {0x90, 60, 100}}, {0, {0x91, 64, 90}}, {200000, {0x80, 60, 64}}};
  CMemMidiFile written;
  Fill(written, entries);
  ASSERT_EQ(written.WriteMidiFile(dir.File("mix.mid")), 0);
  CMidiFile reader;
  ASSERT_TRUE(reader.Open(dir.File("mix.mid")));
  ASSERT_EQ(reader.ReadHeader(), 0);
  CMemMidiFile read;
  ASSERT_EQ(reader.ReadTrackInto(read), 0);
  EXPECT_EQ(reader.GetTrackTicks(), 200000);
  EXPECT_EQ(EntriesOf(read), entries);
}

TEST(MidiFileWriter, FailedSaveKeepsTheOldFile) {
  ScratchDir dir("writer-fail");
  std::string path = dir.File("mix.mid");
  WriteBytes(path, Text("old mix"));
  CMemMidiFile empty;
  empty.Init(0, 1, 480);
  // An image with no entry is refused, and the file already at that path keeps its contents.
  EXPECT_EQ(empty.WriteMidiFile(path), -1);
  EXPECT_EQ(ReadBytes(path), Text("old mix"));

  CMemMidiFile file;
  Fill(file, {{0, {0x90, 60, 100}}});
  EXPECT_EQ(file.WriteMidiFile(dir.File("no-such-folder/mix.mid")), -1);
}

// --- The archive record ---------------------------------------------------------------

Bytes Le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Capacity, size, format, track count and ppq follow the first word, all little-endian and 16
// bytes together, then comes the raw image. Size and raw are passed apart so that a case can make
// them disagree.
Bytes RecordBytes(uint32_t capacity, uint32_t size, const Bytes& raw) {
  return Le16(1024) + Le32(capacity) + Le32(size) + Le16(0) + Le16(1) + Le16(96) + raw;
}

// Read back as the word 0xCDAB after the record, it shows that loading took the record's bytes and
// no more.
const Bytes Marker = {0xAB, 0xCD};

class MemRecord : public WithHost {
 protected:
  MemRecord() {
    pool.ReserveMemoryPool(64 * 1024);
    SetSongStoragePool(&pool);
  }
  ~MemRecord() override { SetSongStoragePool(nullptr); }
  CVGlobal pool;
};

TEST_F(MemRecord, StoresItsItemsAndImage) {
  CMemMidiFile file;
  Fill(file, {{0, {0x90, 60, 100}}});
  file.SetPpq(96);
  Bytes out;
  CArchive ar(out);
  file.Serialize(ar);
  // The capacity 1024 is stored beside the size 8, but just the 8 used bytes follow.
  EXPECT_EQ(out, RecordBytes(1024, 8, EmptyField + Bytes{0x00, 0x90, 0x3C, 0x64}));
}

TEST_F(MemRecord, LoadsIntoThePoolAtFixedCapacity) {
  Bytes image(1000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  Bytes stream = RecordBytes(2048, 1000, image) + Marker;
  CArchive ar(stream.data(), stream.size());
  size_t before = pool.Available();
  CMemMidiFile file;
  file.Serialize(ar);
  EXPECT_EQ(file.bufferLoaded, 1u);
  // The pool gives the stored capacity, 2048, not the 1000 bytes in use.
  EXPECT_EQ(before - pool.Available(), 2048u);
  EXPECT_EQ(file.GetCapacity(), 2048u);
  EXPECT_EQ(file.GetLength(), 1000u);
  // Loading leaves the position at the length field, so a Rewind is needed before ReadEvent.
  EXPECT_EQ(file.GetPosition(), 0u);
  EXPECT_EQ(ImageOf(file), image);
  EXPECT_EQ((std::vector<int>{file.GetFormat(), file.GetNtrks(), file.GetPpq()}),
            (std::vector<int>{0, 1, 96}));
  EXPECT_EQ(ar.ReadWord(), 0xCDAB);
}

TEST_F(MemRecord, PoolBufferCannotGrow) {
  Bytes stream = RecordBytes(2048, 1000, Bytes(1000, 0x11));
  CArchive ar(stream.data(), stream.size());
  CMemMidiFile file;
  file.Serialize(ar);
  file.SeekTo(1000);
  // 1000 + 1048 fills the capacity of 2048 exactly and needs no growth, so no message appears. One
  // byte more does.
  Bytes rest(1048, 0x22);
  file.Write(rest.data(), rest.size());
  EXPECT_TRUE(host.Transcript().empty());
  EXPECT_THROW(file.Write("x", 1), CMemoryException);
  ASSERT_EQ(host.Transcript().size(), 1u);
  EXPECT_EQ(host.Transcript()[0].caption, "Dubrel Error");
  EXPECT_EQ(host.Transcript()[0].text,
            "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.");
  EXPECT_EQ(file.GetLength(), 2048u);
}

TEST_F(MemRecord, StoreLoadStoreGivesTheSameBytes) {
  CMemMidiFile runTime;
  Fill(runTime, {{0, {0x90, 60, 100}}, {480, {0x80, 60, 64}}});
  Bytes first;
  {
    CArchive ar(first);
    runTime.Serialize(ar);
  }
  CArchive in(first.data(), first.size());
  CMemMidiFile loaded;
  loaded.Serialize(in);
  Bytes second;
  CArchive out(second);
  loaded.Serialize(out);
  EXPECT_EQ(second, first);
  EXPECT_EQ(EntriesOf(loaded), EntriesOf(runTime));
}

struct LoadCase {
  const char* name;
  Bytes stream;
  size_t poolBytes;  // 0: no pool
  uint32_t bufferLoaded;
  uint16_t nextWord;  // the WORD the stream gives after the record
};
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadTable : public WithHost, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, StopsWhereTheRecordSays) {
  const LoadCase& c = GetParam();
  CVGlobal pool;
  if (c.poolBytes > 0) {
    pool.ReserveMemoryPool(c.poolBytes);
    SetSongStoragePool(&pool);
  }
  CArchive ar(c.stream.data(), c.stream.size());
  CMemMidiFile file;
  file.Serialize(ar);
  // Detached before the checks, because the pool is local and ends with this test.
  SetSongStoragePool(nullptr);
  EXPECT_EQ(file.bufferLoaded, c.bufferLoaded);
  EXPECT_EQ(file.GetLength(), 0u);
  EXPECT_EQ(ar.ReadWord(), c.nextWord);
}

// A record of capacity 0 needs no storage and counts as loaded. When 8192 bytes do not fit a pool
// of 4096, or there is no pool, bufferLoaded is 0 and the next word is the raw 34 12, read as
// 0x1234.
INSTANTIATE_TEST_SUITE_P(
    MemMidiFile, LoadTable,
    ::testing::Values(
        LoadCase{"CapacityZeroLoadsEmpty", RecordBytes(0, 0, {}) + Marker, 4096, 1, 0xCDAB},
        // The raw block stays unread: the owner stops reading there.
        LoadCase{"PoolExhausted", RecordBytes(8192, 2, Bytes{0x34, 0x12}), 4096, 0, 0x1234},
        LoadCase{"NoPool", RecordBytes(1024, 2, Bytes{0x34, 0x12}), 0, 0, 0x1234}),
    CaseName());

struct DamagedCase {
  const char* name;
  Bytes stream;
  CArchiveException::Cause cause;
};
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedTable : public MemRecord, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedTable, FailsWithArchiveError) {
  const DamagedCase& c = GetParam();
  CArchive ar(c.stream.data(), c.stream.size());
  CMemMidiFile file;
  try {
    file.Serialize(ar);
    FAIL() << "loaded a damaged record";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause, c.cause);
  }
}

// The first two give all the bytes their size promises, so the failure comes from the size being
// above the capacity. ImageCutShort has 40 of 100 bytes, and RecordCutShort ends after the
// capacity, before the size.
INSTANTIATE_TEST_SUITE_P(
    MemMidiFile, DamagedTable,
    ::testing::Values(
        DamagedCase{"SizeAboveCapacity", RecordBytes(16, 32, Bytes(32, 1)),
                    CArchiveException::genericException},
        DamagedCase{"SizeAboveCapacityZero", RecordBytes(0, 4, Bytes(4, 1)),
                    CArchiveException::genericException},
        DamagedCase{"ImageCutShort", RecordBytes(1024, 100, Bytes(40, 1)), CArchiveException::endOfFile},
        DamagedCase{"RecordCutShort", Le16(1024) + Le32(1024), CArchiveException::endOfFile}),
    CaseName());

}  // namespace
