// Primitive items, strings, counts, fixed fields, raw blocks and the read buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/Archive.h"
#include "platform/Platform.h"
#include "tests/archive/ArchiveFixtures.h"

using fixture::Bytes;

namespace {

// Runs `write` on a storing archive and closes it before returning, so `out` is handed back only
// when storing has finished.
std::vector<uint8_t> Stored(const auto& write) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  write(ar);
  ar.Close();
  return out;
}

// Turns the outcome of `read` into a value that can be compared, with `none` for success. Only
// CArchiveException is caught; an exception of another type leaves the helper and fails the
// calling test.
CArchiveException::Cause LoadCause(const std::vector<uint8_t>& bytes, const auto& read) {
  CArchive ar(bytes.data(), bytes.size());
  try {
    read(ar);
  } catch (const CArchiveException& e) {
    return e.cause;
  }
  return CArchiveException::none;
}

// A file that hands out its bytes and records what each read asked for.
class SpyFile : public platform::ReadableFile {
 public:
  explicit SpyFile(std::vector<uint8_t> bytes, bool failReads = false)
      : bytes_(std::move(bytes)), failReads_(failReads) {}
  long Read(void* out, size_t n) override {
    // The request is logged before the failure check, so failed reads show up too. A read past the
    // end returns the bytes that remain, down to 0, while -1 stands for an error.
    requests.push_back(n);
    if (failReads_) return -1;
    size_t count = std::min(n, bytes_.size() - position_);
    std::memcpy(out, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<long>(count);
  }
  uint64_t Length() override { return bytes_.size(); }

  std::vector<size_t> requests;

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool failReads_;
};

TEST(ArchivePrimitives, LittleEndianWithoutPadding) {
  auto bytes = Stored([](CArchive& ar) {
    ar << uint8_t{0xA1} << uint16_t{0x1234} << uint32_t{0xDEADBEEF} << int32_t{-2}
       << 1.5f << int16_t{-3};
  });
  Bytes expected;
  // The negative values appear in two's complement: -2 is 0xFFFFFFFE and -3 is 0xFFFD. 1.5f is
  // 0x3FC00000 in IEEE form. The total is 1+2+4+4+4+2 = 17 bytes, so any padding would break the
  // comparison.
  expected.b(0xA1).w(0x1234).d(0xDEADBEEF).d(0xFFFFFFFE).d(0x3FC00000).w(0xFFFD);
  EXPECT_EQ(bytes, expected.data);

  CArchive ar(bytes.data(), bytes.size());
  EXPECT_EQ(ar.ReadByte(), 0xA1);
  EXPECT_EQ(ar.ReadWord(), 0x1234);
  EXPECT_EQ(ar.ReadDword(), 0xDEADBEEFu);
  EXPECT_EQ(ar.ReadLong(), -2);
  EXPECT_EQ(ar.ReadFloat(), 1.5f);
  int16_t last = 0;
  ar >> last;
  EXPECT_EQ(last, -3);
  EXPECT_EQ(ar.BytesLeft(), 0u);
}

TEST(ArchivePrimitives, EndOfFileInsideAnItem) {
  struct Case {
    std::vector<uint8_t> bytes;
    void (*read)(CArchive&);
  };
  // In the last case the float takes four of the five bytes, so the word finds one byte where it
  // needs two.
  const Case cases[] = {
      {{0x01}, [](CArchive& ar) { ar.ReadWord(); }},
      {{0x01, 0x02, 0x03}, [](CArchive& ar) { ar.ReadDword(); }},
      {{}, [](CArchive& ar) { ar.ReadByte(); }},
      {{0x01, 0x02, 0x03, 0x04, 0x05}, [](CArchive& ar) { ar.ReadFloat(); ar.ReadWord(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadCause(c.bytes, c.read), CArchiveException::endOfFile) << c.bytes.size();
  }
}

TEST(ArchivePrimitives, TrailingBytesAreNotRead) {
  Bytes bytes;
  bytes.w(7).fill(1000, 0xEE);
  CArchive ar(bytes.data.data(), bytes.data.size());
  EXPECT_EQ(ar.ReadWord(), 7);
  EXPECT_EQ(ar.BytesLeft(), 1000u);
  // Closing with 1000 bytes unread must not throw, since an exception here would fail the test.
  ar.Close();
}

TEST(ArchivePrimitives, WrongDirectionFails) {
  std::vector<uint8_t> out;
  CArchive storing(out);
  // The archive that LoadCause opens is ignored. The lambda uses the captured one, and the helper
  // only turns the exception into a cause.
  EXPECT_EQ(LoadCause({}, [&](CArchive&) { storing.ReadByte(); }), CArchiveException::writeOnly);
  CArchive loading(out.data(), 0);
  EXPECT_EQ(LoadCause({}, [&](CArchive&) { loading.WriteByte(1); }), CArchiveException::readOnly);
}

// --- Strings ----------------------------------------------------------------------------

TEST(ArchiveStrings, PrefixSizeFollowsTheLength) {
  struct Case {
    size_t length;
    Bytes prefix;
  };
  // One byte holds lengths up to 254, and 0xFF announces a word. The word form ends at 65533
  // (0xFFFD), because 0xFFFE marks a wide string and 0xFFFF announces a DWORD. Length 65534 would
  // therefore collide with the wide mark and takes the DWORD form.
  const Case cases[] = {
      {0, Bytes().b(0)},
      {1, Bytes().b(1)},
      {254, Bytes().b(254)},
      {255, Bytes().b(0xFF).w(255)},
      {65533, Bytes().b(0xFF).w(0xFFFD)},
      {65534, Bytes().b(0xFF).w(0xFFFF).d(65534)},
      {70000, Bytes().b(0xFF).w(0xFFFF).d(70000)},
  };
  for (const Case& c : cases) {
    std::string text(c.length, 'x');
    // Cycling letters make a shifted or missing stretch visible, which a run of one character
    // would hide.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    auto bytes = Stored([&](CArchive& ar) { ar << text; });
    Bytes expected = c.prefix;
    expected.text(text);
    EXPECT_EQ(bytes, expected.data) << c.length;

    CArchive ar(bytes.data(), bytes.size());
    EXPECT_EQ(ar.ReadString(), text) << c.length;
    EXPECT_EQ(ar.BytesLeft(), 0u);
  }
}

TEST(ArchiveStrings, WideStringsBecomeWindows1252) {
  struct Case {
    std::vector<uint16_t> units;
    std::string expected;
  };
  const Case cases[] = {
      {{'A', 'b', 'c'}, "Abc"},
      {{0x00E9, 0x20AC, 0x2122}, "\xE9\x80\x99"},  // e acute, euro, trade mark
      {{0x0101, 'x'}, "?x"},                        // not in the code page
      {{0xD83C, 0xDFB5, 'y'}, "?y"},                // a surrogate pair is one character
      {{0xDC00, 'z'}, "?z"},                        // a lone surrogate
      {{}, ""},
  };
  for (const Case& c : cases) {
    Bytes bytes;
    // The length after the wide mark counts 16-bit units, not characters or bytes. The surrogate
    // pair case stores 3 units in 6 bytes and yields 2 characters.
    bytes.b(0xFF).w(0xFFFE).b(uint8_t(c.units.size()));
    for (uint16_t unit : c.units) bytes.w(unit);
    bytes.b(0x42);
    CArchive ar(bytes.data.data(), bytes.data.size());
    EXPECT_EQ(ar.ReadString(), c.expected);
    EXPECT_EQ(ar.ReadByte(), 0x42) << "the string took exactly its bytes";
  }
}

TEST(ArchiveStrings, WideStringWithLongSecondPrefix) {
  Bytes bytes;
  // After the wide mark the length has its own prefix in the same forms. 300 does not fit in one
  // byte, so it is 0xFF and a word, followed by 600 bytes of text.
  bytes.b(0xFF).w(0xFFFE).b(0xFF).w(300);
  for (int i = 0; i < 300; ++i) bytes.w('k');
  CArchive ar(bytes.data.data(), bytes.data.size());
  EXPECT_EQ(ar.ReadString(), std::string(300, 'k'));
}

TEST(ArchiveStrings, LengthBeyondTheFileFailsBeforeAnyAllocation) {
  // The second case is a single byte short. In the fifth, 0x7FFFFFF8 units come to 0xFFFFFFF0
  // bytes, so the size has to be judged after doubling. The last has the 0xFF escape but no word
  // behind it.
  const Bytes cases[] = {
      Bytes().b(10).text("short"),
      Bytes().b(0xFF).w(300).fill(299, 'a'),
      Bytes().b(0xFF).w(0xFFFF).d(0xFFFFFFF0).text("abc"),
      Bytes().b(0xFF).w(0xFFFE).b(3).w('a').w('b'),  // six bytes needed, four there
      Bytes().b(0xFF).w(0xFFFE).b(0xFF).w(0xFFFF).d(0x7FFFFFF8).w('a'),
      Bytes().b(0xFF),
  };
  for (const Bytes& bytes : cases) {
    EXPECT_EQ(LoadCause(bytes.data, [](CArchive& ar) { ar.ReadString(); }),
              CArchiveException::endOfFile);
  }
}

// --- Counts -----------------------------------------------------------------------------

TEST(ArchiveCounts, ShortAndLongForms) {
  struct Case {
    uint32_t count;
    Bytes encoded;
  };
  // 0xFFFF is the escape for the long form, so a count of exactly 0xFFFF cannot use the word form
  // and takes six bytes.
  const Case cases[] = {
      {0, Bytes().w(0)},
      {0xFFFE, Bytes().w(0xFFFE)},
      {0xFFFF, Bytes().w(0xFFFF).d(0xFFFF)},
      {0x12345, Bytes().w(0xFFFF).d(0x12345)},
  };
  for (const Case& c : cases) {
    auto bytes = Stored([&](CArchive& ar) { ar.WriteCount(c.count); });
    EXPECT_EQ(bytes, c.encoded.data) << c.count;
    // Room for the elements' tags makes the count believable.
    bytes.resize(bytes.size() + 2 * size_t{c.count}, 0);
    CArchive ar(bytes.data(), bytes.size());
    // ReadCount() weighs the count against two bytes for each element: 0x12345 elements need
    // 0x2468A bytes after the count.
    EXPECT_EQ(ar.ReadCount(), c.count);
  }
}

TEST(ArchiveCounts, CountTheFileCannotHoldIsEndOfFile) {
  // The first count would need 0xFFFFFFFE bytes of tags, and only 64 follow.
  const Bytes cases[] = {
      Bytes().w(0xFFFF).d(0x7FFFFFFF).fill(64, 0),
      Bytes().w(3).w(0).w(0),  // three tags need six bytes
      Bytes().w(0xFFFF).w(0),  // the DWORD itself is cut short
  };
  for (const Bytes& bytes : cases) {
    EXPECT_EQ(LoadCause(bytes.data, [](CArchive& ar) { ar.ReadCount(); }),
              CArchiveException::endOfFile);
  }
}

// --- Fixed fields, raw blocks and the buffer --------------------------------------------

// A stream of `before` bytes, a raw block of `block` bytes and a trailing DWORD.
std::vector<uint8_t> BlockStream(size_t before, size_t block) {
  Bytes bytes;
  for (size_t i = 0; i < before; ++i) bytes.b(uint8_t(i));
  // Steps of 7 repeat only after 256 bytes, so a block copied from a slightly wrong offset does
  // not match. The DWORD at the end shows whether reading goes on at the right place.
  for (size_t i = 0; i < block; ++i) bytes.b(uint8_t(i * 7 + 3));
  bytes.d(0xCAFEF00D);
  return bytes.data;
}

TEST(ArchiveRawBlocks, ContinueAfterTheBlockAroundTheBufferBoundary) {
  struct Case {
    size_t before;
    size_t block;
  };
  // With the smallest buffer (128): blocks inside the read-ahead, straddling its end,
  // starting exactly at it, longer than the buffer, and empty.
  const Case cases[] = {{2, 10}, {100, 28}, {100, 29}, {126, 2}, {128, 0}, {128, 1},
                        {127, 129}, {1, 5000}, {60, 0}};
  // For {100, 29} the first fill brings 128 bytes and the single reads use 100. The block then
  // takes the 28 left over plus one byte from the file, and the DWORD must follow directly. For
  // {126, 2} the block ends exactly with the buffer, so the DWORD needs a new fill.
  for (const Case& c : cases) {
    std::vector<uint8_t> stream = BlockStream(c.before, c.block);
    SpyFile file(stream);
    CArchive ar(file, 16);  // below the minimum: taken as 128
    for (size_t i = 0; i < c.before; ++i) ASSERT_EQ(ar.ReadByte(), uint8_t(i));
    std::vector<uint8_t> block(c.block);
    ASSERT_EQ(ar.ReadRawBlock(block.data(), block.size()), c.block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stream.begin() + long(c.before)))
        << c.before << "+" << c.block;
    EXPECT_EQ(ar.ReadDword(), 0xCAFEF00Du) << c.before << "+" << c.block;
    EXPECT_EQ(file.requests.front(), 128u);
  }
}

TEST(ArchiveRawBlocks, BulkBypassesTheBuffer) {
  std::vector<uint8_t> stream = BlockStream(2, 100000);
  SpyFile file(stream);
  CArchive ar(file);
  // A two-byte read makes the archive fill its whole buffer, which leaves LoadBufferSize - 2 bytes
  // of read-ahead for the block.
  ar.ReadWord();
  ASSERT_EQ(file.requests.size(), 1u);
  EXPECT_EQ(file.requests[0], CArchive::LoadBufferSize);
  std::vector<uint8_t> block(100000);
  ASSERT_EQ(ar.ReadRawBlock(block.data(), block.size()), block.size());
  // The read-ahead is handed over, the rest asked of the file in one request.
  ASSERT_EQ(file.requests.size(), 2u);
  EXPECT_EQ(file.requests[1], 100000u - (CArchive::LoadBufferSize - 2));
  EXPECT_EQ(ar.ReadDword(), 0xCAFEF00Du);
}

TEST(ArchiveRawBlocks, ShortBlockAndShortFieldReturnWhatTheyGot) {
  std::vector<uint8_t> stream = BlockStream(0, 10);  // 14 bytes in all
  CArchive ar(stream.data(), stream.size(), 128);
  std::vector<uint8_t> block(50);
  // A raw block or fixed field that meets the end reports a short count instead of throwing, so
  // callers have to compare the result with what they asked for.
  EXPECT_EQ(ar.ReadRawBlock(block.data(), block.size()), 14u);
  CArchive again(stream.data(), stream.size(), 128);
  uint8_t field[20];
  EXPECT_EQ(again.Read(field, sizeof field), 14u);
}

TEST(ArchiveRawBlocks, CheckAvailableGuardsLengthsReadFromTheFile) {
  std::vector<uint8_t> stream = BlockStream(4, 10);
  CArchive ar(stream.data(), stream.size());
  ar.ReadDword();
  // Of 18 bytes, 4 are read and 14 remain: asking for exactly the rest passes, one more fails.
  EXPECT_NO_THROW(ar.CheckAvailable(14));
  EXPECT_EQ(LoadCause({}, [&](CArchive&) { ar.CheckAvailable(15); }), CArchiveException::endOfFile);
}

TEST(ArchiveFiles, ReadErrorIsAFileException) {
  // With `true` each Read returns -1, so the four bytes are never delivered and the error cannot
  // be mistaken for an end of file.
  SpyFile file({1, 2, 3, 4}, true);
  CArchive ar(file);
  try {
    ar.ReadWord();
    FAIL() << "no error";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.cause, CFileException::hardIO);
  }
}

TEST(ArchiveFiles, StoreToAFileAndLoadItByName) {
  std::string dir = testing::TempDir();
  std::string name = dir + "/archive_store_test.bin";
  {
    CArchive ar(name, CArchive::store);
    ar << uint32_t{0x01020304} << std::string("on disk");
    // Storing is finished, and the archive destroyed with its scope, before the same file is
    // opened for loading.
    ar.Close();
  }
  CArchive ar(name.c_str(), CArchive::load);
  EXPECT_EQ(ar.ReadDword(), 0x01020304u);
  EXPECT_EQ(ar.ReadString(), "on disk");
  EXPECT_EQ(ar.BytesLeft(), 0u);

  try {
    // The constructor itself has to throw; no item is read.
    CArchive missing(dir + "/no_such_archive.bin", CArchive::load);
    FAIL() << "opened a missing file";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.cause, CFileException::fileNotFound);
  }
}

}  // namespace
