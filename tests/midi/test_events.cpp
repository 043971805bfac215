// Timed MIDI messages: the byte setters and getters, pool storage for events and their
// long messages, and the event list's archive form.
#include <gtest/gtest.h>

#include <functional>

#include "archive/Archive.h"
#include "archive/Exceptions.h"
#include "midi/MidiEvent.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "sound/VGlobal.h"
#include "tests/midi/test_midi_files.h"

namespace {

using namespace miditest;

// Checks how a timed MIDI message keeps its bytes and how it behaves in storage and archives. A
// table runs setter steps on a fresh event and compares what GetBytes copies with the message
// length and the short buffer. The pool tests install a host and a song storage pool first,
// because long messages and events made with new take their memory from that pool. They then fill
// or detach the pool to see the failure results, and send a list through an archive and back.
struct BytesCase {
  const char* name;
  std::function<void(CMidiEvent&)> steps;
  int16_t length;
  Bytes bytes;     // what GetBytes copies
  Bytes shortMsg;  // all three bytes of shortMsg afterwards
};
void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

class EventBytesTable : public ::testing::TestWithParam<BytesCase> {};

TEST_P(EventBytesTable, GetBytesGivesExactlyTheMessage) {
  const BytesCase& c = GetParam();
  CMidiEvent event;
  c.steps(event);
  // The filler 0xEE and the count of -1 are values no case expects, so a GetBytes that skips the
  // count or writes past the message shows up.
  Bytes out(8, 0xEE);
  int16_t count = -1;
  event.GetBytes(out.data(), count);
  EXPECT_EQ(count, c.length);
  EXPECT_EQ(event.msgLength, c.length);
  Bytes expectedOut = c.bytes;
  expectedOut.resize(8, 0xEE);  // nothing past the message is touched
  EXPECT_EQ(out, expectedOut);
  EXPECT_EQ(Bytes(event.shortMsg, event.shortMsg + 3), c.shortMsg);
}

const uint8_t NoteOnBytes[3] = {0x90, 60, 100};
const uint8_t TwoBytes[2] = {0xC3, 5};
const uint8_t NoteOffBytes[3] = {0x80, 60, 64};

INSTANTIATE_TEST_SUITE_P(
    MidiEvent, EventBytesTable,
    ::testing::Values(
        BytesCase{"NewEventIsEmpty", [](CMidiEvent&) {}, 0, {}, {0, 0, 0}},
        BytesCase{"SetBytesTwo", [](CMidiEvent& e) { e.SetBytes(2, TwoBytes); }, 2, {0xC3, 5},
                  {0xC3, 5, 0}},
        BytesCase{"SettersLeaveLengthAlone",
                  [](CMidiEvent& e) {
                    // The setters fill shortMsg only. msgLength stays 0, so GetBytes copies
                    // nothing although the bytes 0x90 and 60 are there.
                    e.SetStatus(0x90);
                    e.SetData1(60);
                  },
                  0, {}, {0x90, 60, 0}},
        BytesCase{"OwnerSetsLengthAfterSetters",
                  [](CMidiEvent& e) {
                    e.SetStatus(0x90);
                    e.SetData1(60);
                    e.SetData2(100);
                    e.msgLength = 3;
                  },
                  3, {0x90, 60, 100}, {0x90, 60, 100}},
        BytesCase{"ThreeAfterTwoReplacesAll",
                  [](CMidiEvent& e) {
                    e.SetBytes(2, TwoBytes);
                    e.SetBytes(3, NoteOffBytes);
                  },
                  3, {0x80, 60, 64}, {0x80, 60, 64}},
        BytesCase{"SettersAfterSetBytesKeepLength",
                  [](CMidiEvent& e) {
                    e.SetBytes(3, NoteOnBytes);
                    e.SetData2(7);
                  },
                  3, {0x90, 60, 7}, {0x90, 60, 7}}),
    CaseName());

class PoolEvents : public ::testing::Test {
 protected:
  PoolEvents() {
    platform::InstallHost(&host);
    pool.ReserveMemoryPool(4096);
    SetSongStoragePool(&pool);
  }
  // Both pointers are cleared in the body, while pool and host still exist; the members are
  // destroyed after it.
  ~PoolEvents() override {
    SetSongStoragePool(nullptr);
    platform::InstallHost(nullptr);
  }
  bool InPool(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    return b >= pool.poolBase && b < pool.poolBase + pool.poolSize;
  }
  platform::HeadlessHost host;
  CVGlobal pool;
};

TEST_F(PoolEvents, LongMessageLivesInThePool) {
  const uint8_t sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  CMidiEvent event;
  // Six bytes do not fit the three of shortMsg, so SetBytes puts them in longData. The event
  // itself is on the stack here; only its long bytes are in the pool.
  event.SetBytes(6, sysex);
  ASSERT_NE(event.longData, nullptr);
  EXPECT_TRUE(InPool(event.longData));
  Bytes out(6);
  int16_t count = 0;
  event.GetBytes(out.data(), count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(out, Bytes(sysex, sysex + 6));
}

TEST_F(PoolEvents, LongMessageWithoutStorageLeavesNoMessage) {
  SetSongStoragePool(nullptr);
  const uint8_t sysex[4] = {0xF0, 1, 2, 0xF7};
  CMidiEvent event;
  event.SetBytes(4, sysex);
  EXPECT_EQ(event.msgLength, 0);
  EXPECT_EQ(event.longData, nullptr);
}

TEST_F(PoolEvents, NewEventComesFromThePoolAndNullWhenItIsFull) {
  CMidiEvent* event = new CMidiEvent;
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(InPool(event));
  EXPECT_EQ(event->msgLength, 0);
  EXPECT_EQ(event->ticks, 0u);
  pool.VAlloc(pool.Available());
  // A full pool makes new return null instead of throwing, so code that creates events has to test
  // the pointer.
  EXPECT_EQ(new CMidiEvent, nullptr);
  delete event;  // gives nothing back
  EXPECT_EQ(pool.Available(), 0u);
}

TEST_F(PoolEvents, EventsTravelAsTagAndClassOnly) {
  CMidiEvent first;
  CMidiEvent second;
  first.SetBytes(3, NoteOnBytes);
  first.ticks = 480;
  CMidiEventList list;
  list.Add(&first);
  list.Add(&second);
  list.Add(&first);
  Bytes stored;
  {
    CArchive ar(stored);
    list.Serialize(ar);
  }
  // Count 3 as a little-endian word, then the new-class tag 0xFFFF, schema 9, name length 10 and
  // the name. Class and first object take indexes 1 and 2, so the second event is 0x8001, a known
  // class, and the repeated first event is just 0x0002.
  Bytes expected = Bytes{3, 0, 0xFF, 0xFF, 9, 0, 10, 0} + Text("CMidiEvent") +
                   Bytes{0x01, 0x80, 0x02, 0x00};
  EXPECT_EQ(stored, expected);

  CArchive in(stored.data(), stored.size());
  CMidiEventList loaded;
  loaded.Serialize(in);
  ASSERT_EQ(loaded.GetSize(), 3);
  auto* a = static_cast<CMidiEvent*>(loaded[0]);
  EXPECT_TRUE(a->IsKindOf(RUNTIME_CLASS(CMidiEvent)));
  EXPECT_TRUE(InPool(a));
  EXPECT_EQ(a->msgLength, 0);  // no data travels
  EXPECT_EQ(a->ticks, 0u);
  EXPECT_NE(loaded[1], loaded[0]);
  EXPECT_EQ(loaded[2], loaded[0]);
}

TEST_F(PoolEvents, LoadingAnEventWithThePoolFullIsAMemoryError) {
  Bytes stored = Bytes{1, 0, 0xFF, 0xFF, 9, 0, 10, 0} + Text("CMidiEvent");
  // With no room left the loader gets no object for the one event the stream announces, and
  // Serialize has to throw.
  pool.VAlloc(pool.Available());
  CArchive in(stored.data(), stored.size());
  CMidiEventList loaded;
  EXPECT_THROW(loaded.Serialize(in), CMemoryException);
}

}  // namespace
