// Object references, class records, the index map, their errors, round trips and
// hostile input.
#include <gtest/gtest.h>

#include <vector>

#include "archive/Archive.h"
#include "tests/support/TestHeap.h"
#include "tests/archive/ArchiveFixtures.h"

using fixture::Bytes;
using fixture::CSample;
using fixture::CTiny;

namespace {

// Live sample objects must be back to zero after every test: the archive deletes what
// it created when a load fails half way, the test deletes the rest.
class ArchiveObjects : public testing::Test {
 protected:
  // The test body's locals are destroyed before this runs, so a CFixtureRoot and its embedded
  // `lead` no longer count. Samples loaded into any other array have to be deleted by the test
  // itself.
  void TearDown() override {
    fixture::DeleteDistinct(array);
    EXPECT_EQ(CSample::live, 0);
  }

  // Sets blockSize together with the block, because Serialize writes the field as the length. The
  // caller owns the sample; adding it to `array` leaves the deletion to TearDown.
  CSample* NewSample(uint8_t channel, uint16_t key, std::vector<uint8_t> block) {
    auto* s = new CSample;
    s->channel = channel;
    s->key = key;
    s->blockSize = uint32_t(block.size());
    s->block = std::move(block);
    return s;
  }

  // Calls Serialize directly instead of WriteObject, so the outer object gets no tag or class
  // record. The stream of an array starts with its count.
  std::vector<uint8_t> Store(CObject& object) {
    std::vector<uint8_t> out;
    CArchive ar(out);
    object.Serialize(ar);
    ar.Close();
    return out;
  }

  // An exception passes through and leaves `into` as far as it was filled. Tests that expect a
  // failure load into `array`, so TearDown can delete the elements that did arrive.
  void Load(const std::vector<uint8_t>& bytes, CObject& into) {
    CArchive ar(bytes.data(), bytes.size());
    into.Serialize(ar);
  }

  // The cause with which loading `bytes` into `array` fails, or none.
  CArchiveException::Cause LoadCause(const std::vector<uint8_t>& bytes) {
    try {
      Load(bytes, array);
    } catch (const CArchiveException& e) {
      return e.cause;
    }
    return CArchiveException::none;
  }

  CObArray array;
};

const std::vector<uint8_t> kBlock1{1, 2, 3};
const std::vector<uint8_t> kBlock2{};
const std::vector<uint8_t> kBlock3{9, 8, 7, 6, 5};

TEST_F(ArchiveObjects, ThreeSamplesAsTheSongStoresThem) {
  array.Add(NewSample(0, 60, kBlock1));
  array.Add(NewSample(1, 61, kBlock2));
  array.Add(NewSample(15, 0xFFFF, kBlock3));
  Bytes expected;
  // The class record is written once, with the first sample, and takes index 1. Later samples name
  // the class by 0x8001, which is that index with the top bit set.
  expected.w(3).classRecord(9, "CSample").append(CSample::Record(0, 60, kBlock1));
  expected.w(0x8001).append(CSample::Record(1, 61, kBlock2));
  expected.w(0x8001).append(CSample::Record(15, 0xFFFF, kBlock3));
  EXPECT_EQ(Store(array), expected.data);

  CObArray loaded;
  Load(expected.data, loaded);
  ASSERT_EQ(loaded.GetSize(), 3);
  for (intptr_t i = 0; i < 3; ++i) {
    auto* s = static_cast<CSample*>(loaded[i]);
    ASSERT_TRUE(s->IsKindOf(RUNTIME_CLASS(CSample)));
    auto* original = static_cast<CSample*>(array[i]);
    EXPECT_EQ(s->channel, original->channel);
    EXPECT_EQ(s->key, original->key);
    EXPECT_EQ(s->block, original->block);
  }
  EXPECT_EQ(Store(loaded), expected.data);
  // TearDown looks only at `array`, so these copies have to go here.
  fixture::DeleteDistinct(loaded);
}

TEST_F(ArchiveObjects, BackReferenceLoadsTheSameObject) {
  Bytes bytes;
  bytes.w(3).classRecord(9, "CSample").append(CSample::Record(2, 40, kBlock1));
  bytes.w(0x8001).append(CSample::Record(3, 41, kBlock3));
  bytes.w(0x0002);  // index 1 is the class, 2 the first sample
  // Three slots hold two objects. The second sample has index 3, and the back reference creates
  // nothing, which is why the live count below is 2.
  Load(bytes.data, array);
  ASSERT_EQ(array.GetSize(), 3);
  EXPECT_EQ(array[2], array[0]);
  EXPECT_NE(array[1], array[0]);
  EXPECT_EQ(CSample::live, 2);
  EXPECT_EQ(Store(array), bytes.data) << "the writer refers back the same way";
}

TEST_F(ArchiveObjects, NullReference) {
  Bytes bytes;
  // A null element is a zero tag with no record behind it, yet it counts as one of the two
  // elements.
  bytes.w(2).w(0x0000).classRecord(9, "CSample").append(CSample::Record(0, 0, kBlock2));
  Load(bytes.data, array);
  EXPECT_EQ(array[0], nullptr);
  EXPECT_NE(array[1], nullptr);
  EXPECT_EQ(Store(array), bytes.data);
}

TEST_F(ArchiveObjects, MalformedReferencesAndClassRecords) {
  struct Case {
    const char* what;
    Bytes bytes;
    CArchiveException::Cause cause;
  };
  // `first` assigns index 1 to the class and 2 to the sample. The tags 0x0001 and 0x8002 used
  // below therefore name existing entries of the wrong kind, while the unassigned cases name
  // entries that do not exist. After 0x7FFF the index is a DWORD whose top bit marks a class:
  // 0x80000005 is class index 5.
  const Bytes first = Bytes().classRecord(9, "CSample").append(CSample::Record(1, 2, kBlock1));
  const Case cases[] = {
      {"schema 8", Bytes().w(1).classRecord(8, "CSample").append(CSample::Record(1, 2, {})),
       CArchiveException::badSchema},
      {"64-byte name", Bytes().w(1).classRecord(9, std::string(64, 'C')), CArchiveException::badClass},
      {"unknown name", Bytes().w(1).classRecord(9, "CNoSuchClass"), CArchiveException::badClass},
      {"name differs in case", Bytes().w(1).classRecord(9, "Csample"), CArchiveException::badClass},
      {"name cut short", Bytes().w(1).w(0xFFFF).w(9).w(7).text("CSa"), CArchiveException::badClass},
      {"object index not assigned", Bytes().w(1).w(0x0005), CArchiveException::badIndex},
      {"class index not assigned", Bytes().w(1).w(0x8003), CArchiveException::badIndex},
      {"class index 0", Bytes().w(1).w(0x8000), CArchiveException::badIndex},
      {"large object index", Bytes().w(1).w(0x7FFF).d(0x00010000), CArchiveException::badIndex},
      {"large class index", Bytes().w(1).w(0x7FFF).d(0x80000005), CArchiveException::badIndex},
      {"back reference to a class", Bytes().w(2).append(first).w(0x0001), CArchiveException::badIndex},
      {"object used as a class", Bytes().w(2).append(first).w(0x8002), CArchiveException::badIndex},
      {"record cut short", Bytes().w(2).append(first).w(0x8001).b(1).w(2).w(0),
       CArchiveException::endOfFile},
      {"tag cut short", Bytes().w(2).append(first).b(0x01), CArchiveException::endOfFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadCause(c.bytes.data), c.cause) << c.what;
    // Cases built on `first` leave its complete sample in the array. Deleting it here gives the
    // next case an empty array and makes the live check count for this case alone.
    fixture::DeleteDistinct(array);
    EXPECT_EQ(CSample::live, 0) << c.what;
  }
}

TEST_F(ArchiveObjects, RequiredClassIsChecked) {
  Bytes bytes;
  // The record is well formed and its class is registered, so only the check against the pointer's
  // type can refuse it. There is no count, because a single object is read.
  bytes.classRecord(1, "CTiny").b(5);
  CArchive ar(bytes.data.data(), bytes.data.size());
  CSample* sample = nullptr;
  try {
    ar >> sample;
    FAIL() << "a CTiny was taken for a CSample";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause, CArchiveException::badClass);
  }
}

TEST_F(ArchiveObjects, ClassThatCannotBeCreatedIsAMemoryError) {
  Bytes bytes;
  // The name is found, but the class's own operator new returns null. As it is noexcept, the new
  // expression then yields null without running a constructor, and the archive has to notice that.
  bytes.w(1).classRecord(1, "CRefused");
  EXPECT_THROW(Load(bytes.data, array), CMemoryException);
}

TEST_F(ArchiveObjects, VersionableClassReadsTheStoredSchema) {
  // The class is registered with schema 2, yet 1 and 7 load as well. CSample is not versionable,
  // and its schema 8 record is refused in the malformed cases.
  for (uint16_t schema : {1, 2, 7}) {
    Bytes bytes;
    bytes.classRecord(schema, "CVersioned");
    CArchive ar(bytes.data.data(), bytes.data.size());
    auto* object = static_cast<fixture::CVersioned*>(ar.ReadObject());
    EXPECT_EQ(object->seenSchema, schema);
    // ReadObject() hands the new object to its caller, who has to delete it.
    delete object;
  }
}

TEST_F(ArchiveObjects, NonPersistentObjectCannotBeStored) {
  // A CFileException can be passed as a CObject pointer, but no class record can be written for
  // it.
  CFileException notPersistent;
  std::vector<uint8_t> out;
  CArchive ar(out);
  try {
    ar.WriteObject(&notPersistent);
    FAIL() << "stored a class without records";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause, CArchiveException::badClass);
  }
}

TEST_F(ArchiveObjects, LargeIndicesUseTheEscape) {
  // Index 1 is the CTiny class, so the tinies end at 0x7FFF + 1 = 0x8000. A short tag cannot hold
  // an index from 0x7FFF up, as 0x7FFF itself is the escape.
  constexpr uint32_t kTinies = 0x7FFF;  // objects 2 .. 0x8000
  Bytes expected;
  // The count is 0x7FFF + 4 = 0x8003 for the tinies, two samples and two back references. The
  // first tiny carries the class record, so the loop below starts at 1.
  expected.w(uint16_t(kTinies + 4)).classRecord(1, "CTiny").b(0);
  // Here 0x8001 is the short tag for class index 1, not the class at index 0x8001 that comes
  // later.
  for (uint32_t i = 1; i < kTinies; ++i) expected.w(0x8001).b(uint8_t(i));
  for (uint32_t i = 0; i < kTinies; ++i) {
    auto* tiny = new CTiny;
    tiny->value = uint8_t(i);
    array.Add(tiny);
  }
  array.Add(NewSample(4, 5, kBlock1));  // class 0x8001, object 0x8002
  array.Add(NewSample(6, 7, kBlock3));
  array.Add(array[kTinies - 1]);        // object 0x8000
  array.Add(array[0]);                  // object 2
  // A new class uses the 0xFFFF tag however high its index will be; only referring back to it
  // needs the escape.
  expected.classRecord(9, "CSample").append(CSample::Record(4, 5, kBlock1));
  // Class index 0x8001 with bit 31 set gives 0x80008001. The object reference on the next line is
  // plain 0x8000, without that bit.
  expected.w(0x7FFF).d(0x80008001).append(CSample::Record(6, 7, kBlock3));
  expected.w(0x7FFF).d(0x8000).w(0x0002);
  std::vector<uint8_t> bytes = Store(array);
  ASSERT_EQ(bytes, expected.data);

  CObArray loaded;
  Load(bytes, loaded);
  ASSERT_EQ(loaded.GetSize(), array.GetSize());
  // The tinies fill slots 0 to kTinies - 1 and the samples the next two, so the back references
  // sit at kTinies + 2 and + 3.
  EXPECT_EQ(loaded[kTinies + 2], loaded[kTinies - 1]);
  EXPECT_EQ(loaded[kTinies + 3], loaded[0]);
  EXPECT_EQ(static_cast<CTiny*>(loaded[kTinies - 1])->value, uint8_t(kTinies - 1));
  EXPECT_EQ(static_cast<CSample*>(loaded[kTinies + 1])->key, 7);
  EXPECT_EQ(Store(loaded), bytes);
  fixture::DeleteDistinct(loaded);
}

TEST_F(ArchiveObjects, RootRoundTripGivesTheSameObjectsAndBytes) {
  fixture::CFixtureRoot root;
  root.version = 9;
  root.offset = -12;
  root.position = -100000;
  root.flags = 0x80000001u;
  root.tempo = 97.25f;
  for (uint8_t i = 0; i < 8; ++i) root.fixed[i] = uint8_t(0xF0 + i);
  root.name = std::string(300, 'n');
  root.longName = std::string(70000, 'L');
  root.lead.key = 99;
  root.lead.block = {4, 4, 4};
  // `lead` is filled by hand, so its length field has to be kept in step with the block above.
  root.lead.blockSize = 3;
  CSample* shared = NewSample(1, 1, kBlock1);
  root.samples.Add(shared);
  root.samples.Add(NewSample(2, 2, kBlock3));
  // The same pointer in slots 0 and 2 must come back as one object. The root's destructor deletes
  // it only once.
  root.samples.Add(shared);
  root.samples.Add(nullptr);
  std::vector<uint8_t> bytes = Store(root);

  fixture::CFixtureRoot loaded;
  Load(bytes, loaded);
  EXPECT_EQ(loaded.offset, root.offset);
  EXPECT_EQ(loaded.position, root.position);
  EXPECT_EQ(loaded.flags, root.flags);
  EXPECT_EQ(loaded.tempo, root.tempo);
  EXPECT_TRUE(std::equal(std::begin(loaded.fixed), std::end(loaded.fixed), root.fixed));
  EXPECT_EQ(loaded.name, root.name);
  EXPECT_EQ(loaded.longName, root.longName);
  EXPECT_EQ(loaded.lead.block, root.lead.block);
  ASSERT_EQ(loaded.samples.GetSize(), 4);
  EXPECT_EQ(loaded.samples[0], loaded.samples[2]);
  EXPECT_EQ(loaded.samples[3], nullptr);
  EXPECT_EQ(static_cast<CSample*>(loaded.samples[1])->block, kBlock3);
  // Comparing the bytes also covers fields not checked one by one, such as version and lead.key.
  EXPECT_EQ(Store(loaded), bytes);
}

TEST_F(ArchiveObjects, HostileLengthsFailWithoutLargeAllocations) {
  const Bytes arrayWithHugeCount = Bytes().w(0xFFFF).d(0x7FFFFFFF).w(0).w(0);
  fixture::CFixtureRoot root;
  Bytes rootWithHugeName;
  // Follows CFixtureRoot::Serialize up to the name: version, offset, position, flags, tempo and
  // the eight fixed bytes, then a string prefix claiming 0xFFFFFFF0 bytes with one byte behind it.
  rootWithHugeName.w(9).w(0).d(0).d(0).d(0).fill(8, 0).b(0xFF).w(0xFFFF).d(0xFFFFFFF0).text("x");
  struct Case {
    const char* what;
    const Bytes& bytes;
    CObject& into;
  };
  const Case cases[] = {{"count 0x7FFFFFFF", arrayWithHugeCount, array},
                        {"string length 0xFFFFFFF0", rootWithHugeName, root}};
  for (const Case& c : cases) {
    CArchive ar(c.bytes.data.data(), c.bytes.data.size());
    // The reset comes after the archive is built, so only allocations from Serialize onwards are
    // measured.
    fixture::ResetLargestAllocation();
    try {
      c.into.Serialize(ar);
      ADD_FAILURE() << c.what << " loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.cause, CArchiveException::endOfFile) << c.what;
    }
    EXPECT_LT(fixture::LargestAllocation(), 4096u) << c.what;
  }
}

TEST_F(ArchiveObjects, HalfReadObjectIsDeleted) {
  Bytes bytes;
  bytes.w(2).classRecord(9, "CSample").append(CSample::Record(1, 2, kBlock1));
  bytes.w(0x8001).b(7).w(8);  // second record ends inside its block size
  EXPECT_EQ(LoadCause(bytes.data), CArchiveException::endOfFile);
  EXPECT_EQ(CSample::live, 1) << "only the complete first sample is left";
  EXPECT_NE(array[0], nullptr);
  // Slot 1 exists although its element failed, so the array has its full size before the elements
  // are read.
  EXPECT_EQ(array[1], nullptr);
}

}  // namespace
