// The title file: its layout written byte by byte here, the files it refuses, and the
// round trip through the archive writer.
#include <gtest/gtest.h>

#include "archive/Archive.h"
#include "tests/title/BmpFixtures.h"
#include "tests/title/TitleFixture.h"

namespace {

// Assembles title files by hand as byte strings and loads them into CTitle, so that the reader is
// checked against a layout that does not come from the writer; later tests go through Stored and
// back. Bytes appends the primitive values, WORDs low byte first, and TitleFileBuilder strings
// them into songs, buttons, confirm controls and screens. A whole file is the song count, the
// title name, one Song per count and then Tail, in that order.
struct Bytes {
  std::vector<uint8_t> data;
  Bytes& w(uint16_t v) {
    data.push_back(uint8_t(v));
    data.push_back(uint8_t(v >> 8));
    return *this;
  }
  // The length goes out as one byte, so the string has to fit it: 256 characters would be written
  // as length 0.
  Bytes& str(const std::string& s) {
    data.push_back(uint8_t(s.size()));
    data.insert(data.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
  Bytes& rect(uint16_t l, uint16_t t, uint16_t r, uint16_t b) { return w(l).w(t).w(r).w(b); }
};

// Picture number n of the file stands at x = n, so its slot tells whether the order held.
class TitleFileBuilder {
 public:
  Bytes bytes;

  // A bad picture takes the next number too, so the numbering has no gap. Its file is 14 bytes, a
  // file header of the wrong type, and the next item follows right behind it.
  TitleFileBuilder& Picture(bool good = true) {
    std::vector<uint8_t> file = SolidBmp(4, 3, 0x00AA00);
    if (!good) file = {'X', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.raw(PictureRecord(next_++, 7, file));
    return *this;
  }
  // One song's entry: rectangle, file name, normal picture, highlighted picture. The bottom edge
  // 0xFFFF would turn into -1 if the reader widened it with sign.
  TitleFileBuilder& Song(int i, bool goodHighlight = true) {
    bytes.rect(uint16_t(i), 2, 3, 0xFFFF).str("songs\\s" + std::to_string(i) + ".sng");
    return Picture().Picture(goodHighlight);
  }
  // A button or confirm control is a rectangle followed by its pressed and released pictures; the
  // four pictures at the end are the main, alternate, confirm and loading screens.
  TitleFileBuilder& Tail() {
    for (int i = 0; i < CTitle::ButtonCount; ++i) {
      bytes.rect(uint16_t(100 + i), 0, 0, 0);
      Picture().Picture();
    }
    for (int i = 0; i < CTitle::ConfirmControlCount; ++i) {
      bytes.rect(uint16_t(200 + i), 0, 0, 0);
      Picture().Picture();
    }
    return Picture().Picture().Picture().Picture();
  }

 private:
  uint16_t next_ = 0;
};

TEST(TitleFile, LoadsEveryItemInFileOrder) {
  TitleFileBuilder file;
  file.bytes.w(2).str("Demo Title");
  file.Song(0).Song(1, false).Tail();
  file.bytes.raw({1, 2, 3});  // after the record: never read
  CTitle t;
  LoadRecord(t, file.bytes.data);

  EXPECT_EQ(t.songCount, 2);
  EXPECT_EQ(t.titleName, "Demo Title");
  EXPECT_EQ(t.songFiles[1], "songs\\s1.sng");
  EXPECT_EQ(t.songRects[1].left, 1);
  EXPECT_EQ(t.songRects[1].bottom, 65535) << "WORDs widen without sign";
  EXPECT_EQ(t.buttonRects[6].left, 106);
  EXPECT_EQ(t.confirmControlRects[1].left, 201);
  // Counts pictures in file order: song 0 has numbers 0 and 1, song 1 has 2 and 3, so button 0
  // starts at 4. The loops below must visit the slots in the order the builder wrote them.
  int n = 0;
  auto expectNext = [&n](const CTitle::Picture& p, bool valid = true) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, n) << "picture " << n;
    EXPECT_EQ(p->IsValid(), valid) << "picture " << n;
    ++n;
  };
  for (int i = 0; i < 2; ++i) {
    expectNext(t.songImages[i]);
    // Song 1 was built with a bad highlight, which must leave that slot holding a picture that is
    // not valid and the following ones in step.
    expectNext(t.songHighlightImages[i], i == 0);
  }
  for (int i = 0; i < CTitle::ButtonCount; ++i) {
    expectNext(t.buttonPressedImages[i]);
    expectNext(t.buttonReleasedImages[i]);
  }
  for (int i = 0; i < CTitle::ConfirmControlCount; ++i) {
    expectNext(t.confirmControlPressedImages[i]);
    expectNext(t.confirmControlReleasedImages[i]);
  }
  for (const auto* p : {&t.mainScreenImage, &t.alternateScreenImage, &t.confirmScreenImage, &t.loadingImage}) {
    expectNext(*p);
  }
  EXPECT_EQ(t.songImages[2], nullptr) << "no pictures for entries not in use";
}

TEST(TitleFile, NewTitleStartsAsTheFileKnowsNothingYet) {
  const CTitle t;
  EXPECT_EQ(t.titleName, "Unnamed");
  EXPECT_EQ(t.songCount, 0);
  EXPECT_EQ(t.selectedSong, 0);
  EXPECT_EQ(t.pressedControl, -1);
  EXPECT_EQ(t.cdPlaying, 0);
  EXPECT_EQ(t.mainScreenImage, nullptr);
}

TEST(TitleFile, HoldsUpToTwentySongs) {
  TitleFileBuilder file;
  file.bytes.w(20).str("Full");
  for (int i = 0; i < 20; ++i) file.Song(i);
  file.Tail();
  CTitle t;
  LoadRecord(t, file.bytes.data);
  EXPECT_EQ(t.songFiles[19], "songs\\s19.sng");
  EXPECT_TRUE(t.loadingImage->IsValid());
}

struct RefusedCase {
  const char* name;
  std::vector<uint8_t> bytes;
  CArchiveException::Cause cause;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedTitleFile : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTitleFile, RaisesTheArchiveError) {
  CTitle t;
  try {
    LoadRecord(t, GetParam().bytes);
    FAIL() << "loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause, GetParam().cause);
  }
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t n) { return {bytes.begin(), bytes.begin() + n}; }

std::vector<uint8_t> OneSongFile() {
  TitleFileBuilder file;
  file.bytes.w(1).str("One");
  file.Song(0).Tail();
  return file.bytes.data;
}

// The count 21 has no song data behind it, so badIndex shows that it is refused before a song is
// read. A one-song file opens with 2 bytes of count and 4 of name: 4 bytes end after the O of One,
// and 2 + 4 + 5 end inside the third WORD of the rectangle. The last case drops a whole picture,
// so the data ends where its position should be; an end inside its file header would raise
// nothing.
const RefusedCase refusedCases[] = {
    {"MoreThanTwentySongs", Bytes().w(21).str("Too many").data, CArchiveException::badIndex},
    {"EndsInsideTheName", Cut(OneSongFile(), 4), CArchiveException::endOfFile},
    {"EndsInsideARectangle", Cut(OneSongFile(), 2 + 4 + 5), CArchiveException::endOfFile},
    {"EndsBeforeTheLastPicture", Cut(OneSongFile(), OneSongFile().size() - PictureRecord(0, 0, SolidBmp(4, 3, 0)).size()),
     CArchiveException::endOfFile},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedTitleFile, testing::ValuesIn(refusedCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(TitleFile, RoundTripGivesTheSameBytesAndFields) {
  const auto original = titlefixture::MakeTitle(3);
  const auto bytes = Stored(*original);
  CTitle loaded;
  LoadRecord(loaded, bytes);
  EXPECT_EQ(Stored(loaded), bytes);
  EXPECT_EQ(loaded.songCount, 3);
  EXPECT_EQ(loaded.titleName, "Fixture");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded.songFiles[i], titlefixture::SongFile(i));
    EXPECT_EQ(loaded.songRects[i].top, titlefixture::SongRect(i).top);
    EXPECT_EQ(loaded.songHighlightImages[i]->Bitmap()->pixels, original->songHighlightImages[i]->Bitmap()->pixels);
  }
  EXPECT_EQ(loaded.buttonRects[4].right, titlefixture::ButtonRect(4).right);
  EXPECT_TRUE(loaded.mainScreenImage->IsValid());
}

// A loaded title decodes each picture when it is first drawn and only then: painting
// the title again draws from the pixels already made.
TEST(TitleFile, PicturesDecodeAtTheirFirstDrawAndOnlyThen) {
  const auto bytes = Stored(*titlefixture::MakeTitle(3));
  // The counter runs on across loads, so it is read after the title is made and stored, and later
  // values are compared by difference.
  const uint64_t beforeLoad = bitmapfile::DecodedBitmaps();
  CTitle loaded;
  LoadRecord(loaded, bytes);
  EXPECT_EQ(bitmapfile::DecodedBitmaps(), beforeLoad) << "loading decodes nothing";
  // Differs from 0, the value a new title has, so the highlight painted must follow the selection.
  loaded.selectedSong = 1;
  for (int paint = 0; paint < 2; ++paint) {
    platform::Framebuffer screen;
    screen.Resize(640, 480);
    loaded.PaintTitle(screen);
    EXPECT_EQ(titlefixture::ShownScreen(screen), titlefixture::MainColour) << "paint " << paint;
    EXPECT_EQ(titlefixture::ShownAt(screen, titlefixture::SongRect(1)), titlefixture::SongColour(1, titlefixture::Highlighted))
        << "paint " << paint;
    // The main screen and the highlighted song, each decoded once.
    EXPECT_EQ(bitmapfile::DecodedBitmaps(), beforeLoad + 2) << "paint " << paint;
  }
  EXPECT_TRUE(loaded.mainScreenImage->IsDecoded());
  EXPECT_FALSE(loaded.songHighlightImages[0]->IsDecoded());
  EXPECT_EQ(Stored(loaded), bytes);
}

TEST(TitleFile, EmptyPictureSlotsStoreAsEmptyPictures) {
  CTitle sparse;
  sparse.songCount = 1;
  sparse.songFiles[0] = "a.sng";
  const auto bytes = Stored(sparse);
  CTitle loaded;
  LoadRecord(loaded, bytes);
  EXPECT_EQ(loaded.songFiles[0], "a.sng");
  // The slot was null when stored; loading puts an empty picture there.
  ASSERT_NE(loaded.loadingImage, nullptr);
  EXPECT_FALSE(loaded.loadingImage->IsValid());
  EXPECT_EQ(Stored(loaded), bytes);
}

TEST(TitleFile, IsARegisteredClass) {
  const CRuntimeClass* found = CRuntimeClass::FromName("CTitle", 6);
  ASSERT_EQ(found, RUNTIME_CLASS(CTitle));
  EXPECT_EQ(found->schema, 1u);
}

}  // namespace
