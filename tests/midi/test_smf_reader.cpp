// The Standard MIDI File reader, run as the mix-file open runs it: open, ReadHeader,
// ReadTrackInto a fresh memory file, then the image is read back as a track reads it.
#include <gtest/gtest.h>

#include <optional>

#include "midi/MemMidiFile.h"
#include "midi/MidiFile.h"
#include "tests/midi/test_midi_files.h"

namespace {

using namespace miditest;

// Builds small MIDI files byte by byte, writes them to a scratch folder and runs the reader over
// them the way the mix-file open does. ReadAsMixOpen makes the calls in their fixed order, header
// before track, and goes on to the track even when the header fails. Results are 0 for success and
// -3 for a failed read. The entries stored before a failure stay in the image, so failing cases
// check them as well.
Bytes Header(uint16_t format, uint16_t ntrks, uint16_t division) {
  return Text("MThd") + Big32(6) +
         Bytes{uint8_t(format >> 8), uint8_t(format), uint8_t(ntrks >> 8), uint8_t(ntrks),
               uint8_t(division >> 8), uint8_t(division)};
}

// The length comes from the body, so cases that need a wrong length put tag and Big32 together
// themselves.
Bytes Chunk(const std::string& tag, const Bytes& body) {
  return Text(tag) + Big32(static_cast<uint32_t>(body.size())) + body;
}

Bytes Track(const Bytes& body) { return Chunk("MTrk", body); }

const Bytes EndOfTrack = {0x00, 0xFF, 0x2F, 0x00};
const Bytes NoteOn = {0x00, 0x90, 0x3C, 0x64};

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

Bytes OneTrackFile(const Bytes& body) { return Header(0, 1, 96) + Track(body); }

struct ReaderCase {
  const char* name;
  Bytes file;
  int16_t headerResult;
  int16_t trackResult;
  std::vector<Entry> entries;
  int32_t trackTicks = -1;                  // checked when >= 0
  // This field holds the length of the track chunk as the file gave it, not the size of the stored
  // entries. In the first case the body is 4 + 3 + 4 = 11 bytes, while the two entries take 8.
  std::optional<uint32_t> lengthField = {};  // checked when set
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

struct ReadResult {
  int16_t header;
  int16_t track;
  int32_t ticks;
  int16_t format, ntrks, ppq;
  CMemMidiFile image;
};

// Returns nothing because ASSERT_TRUE needs a void function; the results go out through the
// struct.
void ReadAsMixOpen(const std::string& path, ReadResult& out) {
  CMidiFile reader;
  ASSERT_TRUE(reader.Open(path));
  out.header = reader.ReadHeader();
  out.format = reader.GetFormat();
  out.ntrks = reader.GetNtrks();
  out.ppq = reader.GetPpq();
  out.track = reader.ReadTrackInto(out.image);
  out.ticks = reader.GetTrackTicks();
  reader.Close();
}

uint32_t LengthField(const CMemMidiFile& image) {
  const uint8_t* b = image.GetBuffer();
  // The casts come before the shifts because a byte is promoted to int, and 0x80 or more shifted
  // by 24 would not fit one.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// paddedHeader has 8 bytes of chunk head and a body of 4084, 4092 in all. The tag of the track
// then fills the last four bytes of the 4096-byte window and its length starts the next one.
std::vector<ReaderCase> ReaderCases() {
  Bytes twoHundredSysex = Bytes{0x00, 0xF0, 0x81, 0x48} + Repeat(0x11, 199) + Bytes{0xF7};
  Bytes longHeader = Text("MThd") + Big32(8) + Bytes{0, 0, 0, 1, 0, 96, 0xAA, 0xBB};
  // Padding puts the track's tag and length across the reader's first 4096-byte window.
  Bytes paddedHeader = Text("MThd") + Big32(4084) + Bytes{0, 0, 0, 1, 0, 96} + Repeat(0, 4078);
  // Delta 96, then key and velocity with no status byte, so the 0x90 before it must apply. The
  // entry keeps that status with velocity 0; it is not turned into a note-off.
  Bytes runningNoteOff = {0x60, 0x3C, 0x00};
  Bytes header = Header(0, 1, 96);
  Bytes riffHeader = Text("RIFF") + Bytes(header.begin() + 4, header.end());
  // A meta event ends running status, so a data byte after it fails. Two-byte messages are stored
  // with a zero third byte, and 0xD2 repeats for 0x41 after a delta of 0x10, giving time 16. In
  // the file with two tracks the second starts at 0 again, so time 32 follows 48 and the ticks are
  // those of the last track. Meta data passes at 126 bytes and fails at 127.
  return {
      {"NoteOnRunningStatusNoteOffEndOfTrack", OneTrackFile(NoteOn + runningNoteOff + EndOfTrack),
       0, 0, {{0, {0x90, 60, 100}}, {96, {0x90, 60, 0}}}, 96, 11},
      {"EndOfTrackDeltaCountsInTrackTicks",
       OneTrackFile(NoteOn + Bytes{0x0A, 0xFF, 0x2F, 0x00}), 0, 0, {{0, {0x90, 60, 100}}}, 10},
      {"DataByteAfterMetaEventFails",
       OneTrackFile(NoteOn + Bytes{0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0x3C, 0x00} + EndOfTrack),
       0, -3, {{0, {0x90, 60, 100}}}},
      {"ProgramChangeAndPressureStoredAsThreeBytes",
       OneTrackFile(Bytes{0x00, 0xC3, 0x05, 0x00, 0xD2, 0x40, 0x10, 0x41} + NoteOn + EndOfTrack),
       0, 0, {{0, {0xC3, 5, 0}}, {0, {0xD2, 0x40, 0}}, {16, {0xD2, 0x41, 0}}, {16, {0x90, 60, 100}}}},
      {"SysexOf200BytesSkipped", OneTrackFile(twoHundredSysex + NoteOn + EndOfTrack), 0, 0,
       {{0, {0x90, 60, 100}}}},
      {"EscapeBlockSkipped", OneTrackFile(Bytes{0x00, 0xF7, 0x03, 1, 2, 3} + NoteOn + EndOfTrack),
       0, 0, {{0, {0x90, 60, 100}}}},
      {"MetaOf126DataBytesPasses",
       OneTrackFile(Bytes{0x00, 0xFF, 0x01, 126} + Repeat('a', 126) + NoteOn + EndOfTrack), 0, 0,
       {{0, {0x90, 60, 100}}}},
      {"MetaOf127DataBytesFails",
       OneTrackFile(Bytes{0x00, 0xFF, 0x01, 127} + Repeat('a', 127) + NoteOn + EndOfTrack), 0, -3,
       {}},
      {"OtherTagThanMThdIsReadOn",
       riffHeader + Track(NoteOn + EndOfTrack),
       0, 0, {{0, {0x90, 60, 100}}}},
      {"OtherChunkTagReadAsTrack", Header(0, 1, 96) + Chunk("XTrk", NoteOn + EndOfTrack), 0, 0,
       {{0, {0x90, 60, 100}}}},
      {"NoTracksGivesOnlyTheLengthField", Header(0, 0, 96) + Track(NoteOn + EndOfTrack), 0, 0, {},
       0, 8},
      {"TwoTracksBothReadTimesFromEachStart",
       Header(1, 2, 96) + Track(NoteOn + Bytes{0x30, 0x80, 0x3C, 0x40} + EndOfTrack) +
           Track(Bytes{0x20, 0x91, 0x40, 0x50} + EndOfTrack),
       0, 0, {{0, {0x90, 60, 100}}, {48, {0x80, 60, 64}}, {32, {0x91, 64, 80}}}, 32},
      {"HeaderLongerThanSixBytesSkipped", longHeader + Track(NoteOn + EndOfTrack), 0, 0,
       {{0, {0x90, 60, 100}}}},
      {"TrackHeadAcrossReadWindow", paddedHeader + Track(NoteOn + EndOfTrack), 0, 0,
       {{0, {0x90, 60, 100}}}, 0, 8},
      {"TrackEndsInsideVariableLengthQuantity",
       Header(0, 1, 96) + Text("MTrk") + Big32(10) + NoteOn + Bytes{0x81}, 0, -3,
       {{0, {0x90, 60, 100}}}},
      {"DataByteWithoutRunningStatusFails", OneTrackFile(Bytes{0x00, 0x3C, 0x64} + EndOfTrack), 0,
       -3, {}},
      // The block's length is checked against the file before its bytes are taken.
      {"SysexRunningPastEndOfFileFails", OneTrackFile(NoteOn + Bytes{0x00, 0xF0, 0x7F, 1, 2}), 0,
       -3, {{0, {0x90, 60, 100}}}},
      // The chunk length covers the cut message, so only the end of file stops it.
      {"MessageCutByEndOfFileFails", Header(0, 1, 96) + Text("MTrk") + Big32(7) + NoteOn +
                                         Bytes{0x00, 0x90, 0x3C},
       0, -3, {{0, {0x90, 60, 100}}}},
      {"FileEndsInsideMThd", Text("MTh"), -3, -3, {}},
      {"EmptyFile", {}, -3, -3, {}},
  };
}

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, ReadsAsTheMixOpenDoes) {
  const ReaderCase& c = GetParam();
  ScratchDir dir(c.name);
  std::string path = dir.File("in.mid");
  WriteBytes(path, c.file);
  ReadResult r;
  ReadAsMixOpen(path, r);
  EXPECT_EQ(r.header, c.headerResult);
  EXPECT_EQ(r.track, c.trackResult);
  EXPECT_EQ(EntriesOf(r.image), c.entries);
  if (c.trackTicks >= 0) {
    EXPECT_EQ(r.ticks, c.trackTicks);
  }
  if (c.lengthField) {
    ASSERT_GE(r.image.GetLength(), 4u);
    EXPECT_EQ(LengthField(r.image), *c.lengthField);
  }
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Reader, ReaderTable, ::testing::ValuesIn(ReaderCases()),
                         CaseName());

TEST(SmfReader, SystemStatusBytesOtherThanEscapeFailTheTrack) {
  ScratchDir dir("system-status");
  for (int status = 0xF1; status <= 0xFE; ++status) {
    // F7 opens a block that is skipped, as EscapeBlockSkipped shows, so it is the one value in
    // this range that does not fail the track.
    if (status == 0xF7) continue;
    SCOPED_TRACE(status);
    std::string path = dir.File("in.mid");
    WriteBytes(path, OneTrackFile(NoteOn + Bytes{0x00, uint8_t(status), 0x01} + EndOfTrack));
    ReadResult r;
    ReadAsMixOpen(path, r);
    EXPECT_EQ(r.track, -3);
    EXPECT_EQ(EntriesOf(r.image).size(), 1u);
  }
}

TEST(SmfReader, HeaderWordsComeAsStored) {
  ScratchDir dir("header-words");
  std::string path = dir.File("in.mid");
  // A time-code division is taken as a plain number.
  WriteBytes(path, Header(1, 1, 0xE728) + Track(EndOfTrack));
  ReadResult r;
  ReadAsMixOpen(path, r);
  EXPECT_EQ(r.header, 0);
  EXPECT_EQ(r.format, 1);
  EXPECT_EQ(r.ntrks, 1);
  // As a signed 16-bit number the division is negative, -6360, and it is passed on unchanged.
  EXPECT_EQ(r.ppq, static_cast<int16_t>(0xE728));
}

TEST(SmfReader, SixByteFilePassesHeaderThenFailsTrackWritingNothing) {
  ScratchDir dir("six-bytes");
  std::string path = dir.File("in.mid");
  WriteBytes(path, Text("MThd") + Bytes{0, 0});
  ReadResult r;
  ReadAsMixOpen(path, r);
  // The two bytes after the tag are enough for ReadHeader to return 0, whereas a file of three tag
  // bytes gives -3 in the table.
  EXPECT_EQ(r.header, 0);
  EXPECT_EQ(r.ntrks, -1);  // so the one-track test lets it through
  EXPECT_EQ(r.track, -3);
  EXPECT_EQ(r.image.GetLength(), 0u);
}

TEST(SmfReader, MissingFileDoesNotOpen) {
  ScratchDir dir("missing");
  CMidiFile reader;
  EXPECT_FALSE(reader.Open(dir.File("absent.mid")));
}

}  // namespace
