// Reading and storing song files: the record's order, where reading stops, the fix-ups
// after it, and what the file's errors become.
#include <gtest/gtest.h>

#include <vector>

#include "archive/Archive.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "sound/Sample.h"
#include "tests/song/SongFixture.h"
#include "title/Graphic.h"

namespace {

using songfixture::SongRecipe;

// Every picture slot of the screen in the order the file fills them.
std::vector<const CSongUI::Picture*> SlotsInFileOrder(const CSongUI& ui) {
  // The result is indexed by the fixture's picture numbers, so slot k is the k-th picture of the
  // file. The parts add up to 3 backgrounds + 80 pad pictures + 10 controls + 40 meter + 12 button
  // + 16 menu button pictures = 161, which is songfixture::PictureCount.
  std::vector<const CSongUI::Picture*> slots;
  for (const auto& slot : ui.backgrounds) slots.push_back(&slot);
  for (int pad = 0; pad < CSongUI::PadCount; ++pad) {
    // The screen keeps one array per look, but the file keeps a pad's five looks together, so the
    // looks form the inner loop. Pad 5's latched picture, for example, lands at 3 + 5 x 5 + 2 =
    // 30.
    for (const auto* look : {&ui.padOffImages, &ui.padOnImages, &ui.padLatchedImages, &ui.padEffectImages,
                             &ui.padBreakImages}) {
      slots.push_back(&(*look)[pad]);
    }
  }
  for (const auto& slot : ui.controlImages) slots.push_back(&slot);
  // Meter segments and buttons come in pairs with the lit or pressed picture first, matching the
  // `lit ? 0 : 1` in the fixture's index functions.
  for (size_t i = 0; i < ui.meterOnImages.size(); ++i) {
    slots.push_back(&ui.meterOnImages[i]);
    slots.push_back(&ui.meterOffImages[i]);
  }
  for (size_t i = 0; i < ui.buttonDownImages.size(); ++i) {
    slots.push_back(&ui.buttonDownImages[i]);
    slots.push_back(&ui.buttonUpImages[i]);
  }
  for (size_t i = 0; i < ui.menuButtonDownImages.size(); ++i) {
    slots.push_back(&ui.menuButtonDownImages[i]);
    slots.push_back(&ui.menuButtonUpImages[i]);
  }
  return slots;
}

// The cast is unchecked. It relies on loading having refused arrays that hold another class, and
// on `i` being below GetSize().
CSample& SampleOf(const CSong& song, intptr_t i) { return *static_cast<CSample*>(song.samples.GetAt(i)); }

bool KeyMapEmpty(const CSynth& synth) {
  for (const auto& channel : synth.keyMap) {
    for (const CSample* entry : channel) {
      if (entry != nullptr) return false;
    }
  }
  return true;
}

// An archive built on a vector stores, while one built on a pointer and a size loads. The same
// Serialize serves both directions.
std::vector<uint8_t> Store(CSong& song) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  song.Serialize(ar);
  return out;
}

// Songs are locals of the test bodies, so they are destroyed before `pools_`, the member their
// storage comes from.
class SongFileTest : public testing::Test {
 protected:
  platform::HeadlessHost host_;
  songfixture::SongPool pools_;

  void SetUp() override { platform::InstallHost(&host_); }
  void TearDown() override { platform::InstallHost(nullptr); }

  std::unique_ptr<CSong> Load(const std::vector<uint8_t>& bytes) { return songfixture::LoadSong(pools_.pool, bytes); }
  std::unique_ptr<CSong> Load(const SongRecipe& recipe) { return Load(songfixture::SongFileBytes(recipe)); }

  // The archive error a file raises; none (cause -1) when it loads.
  int LoadError(const std::vector<uint8_t>& bytes) {
    // The loaded song is a temporary and is dropped at once. A file whose reading merely stops
    // early, leaving loadComplete at 0, raises nothing and also gives -1, so tests of that case
    // look at the song itself.
    try {
      Load(bytes);
    } catch (const CArchiveException& e) {
      return e.cause;
    }
    return -1;
  }
};

// --- A whole song ------------------------------------------------------------------------

TEST_F(SongFileTest, CompleteFileFillsEveryPartAndMapsTheSamples) {
  auto song = Load(SongRecipe());
  ASSERT_EQ(song->loadComplete, 1);
  EXPECT_EQ(song->mainTrack.recordLoaded, 1u);
  EXPECT_EQ(song->demoMix.recordLoaded, 1u);
  EXPECT_EQ(song->demoMix.loopLength, 1920u);
  EXPECT_EQ(song->breakTrack.silencesMain, 1u);
  for (int pad = 0; pad < CSong::PadCount; ++pad) {
    // Companion and pad tracks alternate in the file, so the stored names show that each pad
    // record reached its own pad.
    EXPECT_EQ(song->padTracks[pad].name, "pad " + std::to_string(pad));
    EXPECT_EQ(song->companionTracks[pad].recordLoaded, 1u);
  }
  for (const CSongUI::Picture* slot : SlotsInFileOrder(song->songScreen)) {
    ASSERT_NE(*slot, nullptr);
    EXPECT_TRUE((*slot)->IsValid());
  }
  EXPECT_EQ(song->songScreen.padOnImages[5]->destRect.left, songfixture::PadRect(5).left);
  ASSERT_EQ(song->samples.GetSize(), 2);
  EXPECT_EQ(song->synth.keyMap[0][60], &SampleOf(*song, 0));
  // The second sample answers on channel 1 from key 36 upwards. Checking key 35 as well pins the
  // lower edge of its range.
  EXPECT_EQ(song->synth.keyMap[1][36], &SampleOf(*song, 1));
  EXPECT_EQ(song->synth.keyMap[1][35], nullptr);
}

TEST_F(SongFileTest, SettingsItemsGoToTheirFieldsAndTheTempoToBoth) {
  SongRecipe recipe;
  recipe.nameText1 = "first";
  recipe.nameText2 = "second";
  recipe.tempo = 97.5f;
  // 0xFF, 0x80 and 0xFE have their top bit set, so reading them as signed bytes would show up as
  // huge values instead of 255, 128 and 254.
  recipe.spareByte1 = 0xFF;
  recipe.mainUntransposed = 0x80;
  recipe.spareByte2 = 7;
  recipe.spareByte3 = 0xFE;
  recipe.beatsPerBar = 3;
  // The largest 16-bit value: a signed read would give -1 instead of 65535.
  recipe.loopBars = 0xFFFF;
  recipe.trackGainStep = 0.25f;
  auto song = Load(recipe);
  ASSERT_EQ(song->loadComplete, 1);
  EXPECT_EQ(song->nameText1, "first");
  EXPECT_EQ(song->nameText2, "second");
  EXPECT_EQ(song->tempo, 97.5f);
  EXPECT_EQ(song->fileTempo, song->tempo);
  EXPECT_EQ(song->beatTicks, 480);
  // Bytes are widened without sign extension.
  EXPECT_EQ(song->spareByte1, 255u);
  EXPECT_EQ(song->mainUntransposed, 128u);
  EXPECT_EQ(song->spareByte2, 7u);
  EXPECT_EQ(song->spareByte3, 254u);
  EXPECT_EQ(song->beatsPerBar, 3);
  EXPECT_EQ(song->loopBars, 0xFFFF);
  EXPECT_EQ(song->trackGainStep, 0.25f);
}

TEST_F(SongFileTest, BytesAfterTheRecordAreNotRead) {
  songfixture::SongFile file = songfixture::BuildSongFile();
  file.bytes.insert(file.bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  CArchive ar(file.bytes.data(), file.bytes.size());
  auto song = songfixture::NewSong(pools_.pool);
  song->Serialize(ar);
  EXPECT_EQ(song->loadComplete, 1);
  // Exactly the four appended bytes remain, so the reader finds the end of the record from its
  // contents and not from the end of the data.
  EXPECT_EQ(ar.BytesLeft(), 4u);
}

TEST_F(SongFileTest, ButtonRectangleWordsAreWidenedUnsigned) {
  SongRecipe recipe;
  // The words go in as left, top, right, bottom. Read as signed, 0xFFFF would become -1 and 0x8000
  // would become -32768. Left may exceed right, as here: loading does not check the order.
  recipe.buttonRects[0] = {0xFFFF, 10, 20, 30};
  recipe.menuButtonRects[7] = {1, 0x8000, 0xFFFE, 0xFFFF};
  auto song = Load(recipe);
  ASSERT_EQ(song->loadComplete, 1);
  const RECT& button = song->songScreen.buttonRects[0];
  EXPECT_EQ(button.left, 65535);
  EXPECT_EQ(button.top, 10);
  EXPECT_EQ(button.right, 20);
  EXPECT_EQ(button.bottom, 30);
  const RECT& menu = song->songScreen.menuButtonRects[7];
  EXPECT_EQ(menu.top, 32768);
  EXPECT_EQ(menu.right, 65534);
  EXPECT_EQ(menu.bottom, 65535);
}

// Load, store, load, store: the song record comes back byte for byte.
TEST_F(SongFileTest, StoringALoadedSongGivesBackTheFile) {
  SongRecipe shared;
  // The copy is made before sample 0 is changed, so it keeps its own sound data. It becomes
  // element 2, and sample 0 then borrows from a sample that stands later in the array.
  shared.samples.push_back(shared.samples[0]);
  shared.samples[0].dataSource = 2;
  shared.effect.pitch = -5;
  shared.effect.pitchEnabled = 1;
  SongRecipe empty;
  // No samples and no demo mix: the optional parts must also be stored in their empty form.
  empty.samples.clear();
  empty.demoLoopLength = 0;
  for (const SongRecipe& recipe : {SongRecipe(), shared, empty}) {
    const std::vector<uint8_t> file = songfixture::SongFileBytes(recipe);
    auto song = Load(file);
    ASSERT_EQ(song->loadComplete, 1);
    // Equal bytes also mean that a shared sample is stored as a reference again, not as a second
    // copy of the sound data.
    EXPECT_EQ(Store(*song), file);
  }
}

// Pictures are decoded when first drawn and only then, and a second song read into the
// reused pool shows and stores its own pictures, not the first song's.
TEST_F(SongFileTest, PicturesDecodeAtTheFirstDrawAndASecondSongInTheReusedPoolShowsItsOwn) {
  platform::Framebuffer& screen = host_.Screen();
  screen.Resize(640, 480);
  SongRecipe small;
  small.backgroundWidth = 320;
  small.backgroundHeight = 240;
  for (const SongRecipe& recipe : {SongRecipe(), small}) {
    // The song of the previous round went out of scope at the end of the loop body. That has to
    // come before the reset, because the new song takes over the same storage.
    pools_.pool.Reset();
    const std::vector<uint8_t> file = songfixture::SongFileBytes(recipe);
    // The decode count runs on across songs, so the checks compare it with its value before this
    // load.
    const uint64_t beforeLoad = bitmapfile::DecodedBitmaps();
    auto song = Load(file);
    ASSERT_EQ(song->loadComplete, 1);
    EXPECT_EQ(bitmapfile::DecodedBitmaps(), beforeLoad) << "loading decodes nothing";
    CSongUI& ui = song->songScreen;
    ui.DrawEverything(screen);
    uint64_t drawn = 0;
    // How many pictures a first draw needs is not fixed here. The slots that report themselves
    // decoded must account for the whole rise of the counter, so a picture decoded twice would
    // show.
    for (const CSongUI::Picture* slot : SlotsInFileOrder(ui)) drawn += (*slot)->IsDecoded() ? 1 : 0;
    EXPECT_GT(drawn, 1u);
    EXPECT_EQ(bitmapfile::DecodedBitmaps(), beforeLoad + drawn);
    ui.DrawEverything(screen);
    EXPECT_EQ(bitmapfile::DecodedBitmaps(), beforeLoad + drawn) << "a second draw decodes nothing";
    // The background is centred: the 640-wide one starts at 0, the 320-wide one at (640 - 320) / 2
    // = 160.
    EXPECT_EQ(ui.originX, (640 - recipe.backgroundWidth) / 2);
    EXPECT_EQ(screen.At(ui.originX + 5, ui.originY + 5), platform::Rgb(20, 20, 60));
    // Drawing has decoded pictures by now, and this must not change what the song stores.
    EXPECT_EQ(Store(*song), file);
  }
}

// --- Refused and stopped files -------------------------------------------------------------

TEST_F(SongFileTest, OtherVersionIsRefusedBeforeAnyTrackIsRead) {
  // 8 and 10 are the neighbours of the accepted version 9. 0x0109 has 9 as its low byte, so a
  // check that looked at one byte only would let it through.
  for (uint16_t version : {uint16_t{8}, uint16_t{10}, uint16_t{0}, uint16_t{0x0109}}) {
    SongRecipe recipe;
    recipe.version = version;
    const std::vector<uint8_t> file = songfixture::SongFileBytes(recipe);
    CArchive ar(file.data(), file.size());
    auto song = songfixture::NewSong(pools_.pool);
    try {
      song->Serialize(ar);
      ADD_FAILURE() << "version " << version << " was accepted";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.cause, CArchiveException::badSchema) << version;
    }
    // Only the two bytes of the version word have been consumed when the error is raised.
    EXPECT_EQ(ar.BytesLeft(), file.size() - 2) << version;
    EXPECT_EQ(song->mainTrack.recordLoaded, 0u);
    EXPECT_EQ(song->loadComplete, 0);
  }
}

TEST_F(SongFileTest, FileEndingInsideTheDemoMixIsAnEndOfFileError) {
  const songfixture::SongFile file = songfixture::BuildSongFile();
  // Item 5 is the demo mix and item 6 the sample array, so `end` is the first byte after the demo
  // mix.
  const size_t demo = file.itemStart[5];
  const size_t end = file.itemStart[6];
  // Inside the memory file's header, inside its MIDI data, in the track's last byte.
  for (size_t cut : {demo + 1, demo + 20, end - 1}) {
    std::vector<uint8_t> bytes(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(LoadError(bytes), CArchiveException::endOfFile) << "cut at " << cut - demo;
  }
}

// Reading stops at the first picture that is not valid: it and the ones before it stay
// with the screen, nothing after it is read.
TEST_F(SongFileTest, PictureThatIsNotValidStopsTheReading) {
  // By number these are pictures 30, 0, 134 and 160: one in the middle of a pad's looks, the very
  // first, the second of a button pair, and the very last.
  const int cases[] = {songfixture::PadPicture(5, 2), 0, songfixture::ButtonPicture(0, false),
                       songfixture::PictureCount - 1};
  for (int spoilt : cases) {
    SongRecipe recipe;
    recipe.invalidPicture = spoilt;
    // The recipe's default tempo equals a new song's 120, so it could not show whether the item
    // was read. With 90 in the file, finding 120 afterwards proves that it was not.
    recipe.tempo = 90.0f;
    auto song = Load(recipe);
    EXPECT_EQ(song->loadComplete, 0) << spoilt;
    const auto slots = SlotsInFileOrder(song->songScreen);
    for (int k = 0; k < songfixture::PictureCount; ++k) {
      // `slots` points into the song's screen, so it is valid only while `song` lives.
      const CSongUI::Picture& slot = *slots[static_cast<size_t>(k)];
      if (k < spoilt) {
        ASSERT_NE(slot, nullptr) << spoilt << " " << k;
        EXPECT_TRUE(slot->IsValid()) << spoilt << " " << k;
      } else if (k == spoilt) {
        ASSERT_NE(slot, nullptr) << spoilt;
        EXPECT_FALSE(slot->IsValid()) << spoilt;
      } else {
        EXPECT_EQ(slot, nullptr) << spoilt << " " << k;
      }
    }
    EXPECT_EQ(song->nameText1, "unnamed");
    EXPECT_EQ(song->nameText2, "unnamed");
    EXPECT_EQ(song->tempo, 120.0f);
    // The samples stand before the pictures and have been read, yet no key is mapped: the mapping
    // waits until the whole record is in.
    EXPECT_TRUE(KeyMapEmpty(song->synth));
  }
}

TEST_F(SongFileTest, PadFivesThirdPictureLeavesItsFirstTwoAndTheButtonRectsUnread) {
  SongRecipe recipe;
  recipe.invalidPicture = songfixture::PadPicture(5, 2);
  auto song = Load(recipe);
  const CSongUI& ui = song->songScreen;
  EXPECT_EQ(song->loadComplete, 0);
  ASSERT_NE(ui.padOffImages[5], nullptr);
  ASSERT_NE(ui.padOnImages[5], nullptr);
  EXPECT_TRUE(ui.padOnImages[5]->IsValid());
  // The effect look directly follows the spoilt latched look, so this is the first slot left
  // unfilled.
  EXPECT_EQ(ui.padEffectImages[5], nullptr);
  EXPECT_EQ(ui.buttonRects[0].right, 0);
  EXPECT_EQ(song->samples.GetSize(), 2);  // read before the pictures
}

TEST_F(SongFileTest, TrackWhoseDataFindsNoMemoryStopsTheReading) {
  // Records 0, 1, 8, 33 and 34: the main track, the break, a companion in the middle, the last pad
  // and the demo mix, which is the last track of the file.
  for (int track : {songfixture::MainTrackRecord, songfixture::BreakTrackRecord, songfixture::CompanionRecord(3),
                    songfixture::PadRecord(15), songfixture::DemoMixRecord}) {
    SongRecipe recipe;
    recipe.unloadableTrack = track;
    auto song = Load(recipe);
    EXPECT_EQ(song->loadComplete, 0) << track;
    // The sample array follows the tracks, so even a failure in the last track leaves it empty.
    EXPECT_EQ(song->samples.GetSize(), 0) << track;
    EXPECT_EQ(song->midiDelay.spareWord, 2) << track;  // still the construction value
    EXPECT_EQ(song->songScreen.backgrounds[0], nullptr) << track;
  }
  // The pool said why, one box per load.
  EXPECT_EQ(host_.Transcript().size(), 5u);
  EXPECT_EQ(host_.Transcript().back().text, "No more memory available.");
}

// --- The sample array ------------------------------------------------------------------------

TEST_F(SongFileTest, EmptySampleArrayLoadsAndMapsNothing) {
  SongRecipe recipe;
  recipe.samples.clear();
  auto song = Load(recipe);
  EXPECT_EQ(song->loadComplete, 1);
  EXPECT_EQ(song->samples.GetSize(), 0);
  EXPECT_TRUE(KeyMapEmpty(song->synth));
}

TEST_F(SongFileTest, SharedSoundDataComesFromTheNamedSampleWhereverItStands) {
  SongRecipe recipe;
  songfixture::SampleRecipe own;
  songfixture::SampleRecipe sharing;
  sharing.dataSource = 3;  // a later sample
  songfixture::SampleRecipe chained;
  chained.dataSource = 0;  // a sample that itself shares: its source's source counts
  // The chain from element 2 runs 2 to 0 to 3. Element 0 names a sample not yet read at that
  // point, so sources can be resolved only once the array is complete.
  recipe.samples = {sharing, own, chained, own};
  auto song = Load(recipe);
  ASSERT_EQ(song->loadComplete, 1);
  const uint32_t source = SampleOf(*song, 3).GetDataAddress();
  EXPECT_EQ(SampleOf(*song, 0).GetDataAddress(), source);
  EXPECT_EQ(SampleOf(*song, 2).GetDataAddress(), source);
  EXPECT_NE(SampleOf(*song, 1).GetDataAddress(), source);
  const auto* block = SampleOf(*song, 3).soundBlock;
  // The data address is an offset into the pool, not a pointer, and it points just past the
  // sample's header.
  EXPECT_EQ(source, pools_.pool.Offset(block + CSample::HeaderSize));
}

// The song and the synth take every element for a distinct sample with reachable data;
// a file where one is not is a bad file.
TEST_F(SongFileTest, SampleArrayThatIsNotDistinctSamplesIsABadFile) {
  SongRecipe recipe;
  // With a single sample the array item is a two-byte count followed by that one element, which
  // makes it easy to cut out and rebuild.
  recipe.samples.resize(1);
  const songfixture::SongFile file = songfixture::BuildSongFile(recipe);
  const auto arrayStart = file.bytes.begin() + static_cast<std::ptrdiff_t>(file.itemStart[6]);
  const auto arrayEnd = file.bytes.begin() + static_cast<std::ptrdiff_t>(file.itemStart[7]);
  const std::vector<uint8_t> firstElement(arrayStart + 2, arrayEnd);
  // Splices a new array into a copy of the file, with the count low byte first. `count` must match
  // the elements in `tail`, and everything around the array stays as it was.
  auto withArray = [&](uint16_t count, std::vector<uint8_t> tail) {
    std::vector<uint8_t> bytes(file.bytes.begin(), arrayStart);
    bytes.push_back(static_cast<uint8_t>(count));
    bytes.push_back(static_cast<uint8_t>(count >> 8));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    bytes.insert(bytes.end(), arrayEnd, file.bytes.end());
    return bytes;
  };
  std::vector<uint8_t> withNull = firstElement;
  // A zero tag is how the archive writes a null object.
  withNull.insert(withNull.end(), {0x00, 0x00});
  std::vector<uint8_t> twice = firstElement;
  // The archive numbers classes and objects together: the sample's class is 1 and the first sample
  // is 2, so tag 2 means that same object.
  twice.insert(twice.end(), {0x02, 0x00});  // the object read first again
  // An element of another class, written as the new-class tag, schema 9, name length 10 and the
  // name. The zeros added below complete its record, so its class is the only thing wrong with it.
  std::vector<uint8_t> delay = {0xFF, 0xFF, 9, 0, 10, 0};
  delay.insert(delay.end(), {'C', 'M', 'i', 'd', 'i', 'D', 'e', 'l', 'a', 'y'});
  delay.resize(delay.size() + CMidiDelay::RecordBytes);
  EXPECT_EQ(LoadError(withArray(2, withNull)), CArchiveException::badClass);
  EXPECT_EQ(LoadError(withArray(2, twice)), CArchiveException::badClass);
  EXPECT_EQ(LoadError(withArray(1, delay)), CArchiveException::badClass);
  // The control case: the same splice with the untouched element loads, so the errors above come
  // from the elements and not from the splicing.
  EXPECT_EQ(LoadError(withArray(1, firstElement)), -1);
}

// A source outside the array, or sharing samples that never lead to one with its own
// data, would hand the mixer an address the file never filled in.
TEST_F(SongFileTest, DataSourceThatReachesNoSoundDataIsABadFile) {
  auto sharing = [](uint16_t source) {
    songfixture::SampleRecipe sample;
    sample.dataSource = source;
    return sample;
  };
  const songfixture::SampleRecipe own;
  // In order: index 2 is one past the end, 0xFFFE is the largest value that is not the own-data
  // mark 0xFFFF, the third sample names itself, and the last two name each other. Following the
  // last two without a limit would never end.
  const std::vector<std::vector<songfixture::SampleRecipe>> arrays = {
      {own, sharing(2)}, {own, sharing(0xFFFE)}, {own, sharing(1)}, {sharing(1), sharing(0)}};
  for (const auto& samples : arrays) {
    SongRecipe recipe;
    recipe.samples = samples;
    EXPECT_EQ(LoadError(songfixture::SongFileBytes(recipe)), CArchiveException::badIndex)
        << samples[1].dataSource;
  }
}

// --- Outside a performance ----------------------------------------------------------------------

TEST_F(SongFileTest, ShowSongSilencesTheSamplesAndDrawsTheMainScreen) {
  auto song = Load(SongRecipe());
  CSample& sample = SampleOf(*song, 1);
  // A level other than 0 beforehand, so that the 0 read from the header below is the work of
  // ShowSong.
  sample.SetLevel(127);
  platform::Framebuffer& screen = host_.Screen();
  screen.Resize(640, 480);
  song->ShowSong(screen);
  EXPECT_EQ(sample.HeaderDword(CSample::LevelAt), 0u);
  EXPECT_EQ(screen.At(5, 5), platform::Rgb(20, 20, 60));
  // The menu is opened first so that PaintSong has to close it and bring the main screen back.
  song->songScreen.ShowMenu(screen);
  song->PaintSong(screen);
  EXPECT_EQ(song->songScreen.menuShown, 0);
  EXPECT_EQ(screen.At(5, 5), platform::Rgb(20, 20, 60));
}

TEST_F(SongFileTest, MouseGoesToTheScreen) {
  auto song = Load(SongRecipe());
  platform::Framebuffer& screen = host_.Screen();
  // At this size the background fills the screen and its origin is (0, 0), so the fixture's
  // rectangles can be used directly as mouse positions.
  screen.Resize(640, 480);
  song->ShowSong(screen);
  const platform::Rect pad = songfixture::PadRect(0);
  // A pad gives its key code on press and on release, so a click can hold it like a key. The
  // button below gives nothing on press and its command on release.
  EXPECT_EQ(song->ButtonDown(screen, pad.left + 5, pad.top + 5), CSongUI::PadKeyCode(0));
  EXPECT_EQ(song->ButtonUp(screen, pad.left + 5, pad.top + 5), CSongUI::PadKeyCode(0));
  const platform::Rect backButton = songfixture::ButtonRect(5);
  EXPECT_EQ(song->ButtonDown(screen, backButton.left + 1, backButton.top + 1), CSongUI::CodeNothing);
  EXPECT_EQ(song->ButtonUp(screen, backButton.left + 1, backButton.top + 1), CmdBackToTitle);
  EXPECT_EQ(song->DoubleClick(screen, 0, 0), CSongUI::CodeNothing);
}

TEST_F(SongFileTest, NewSongHasItsConstructionValues) {
  auto song = songfixture::NewSong(pools_.pool);
  EXPECT_EQ(song->nameText1, "unnamed");
  EXPECT_EQ(song->nameText2, "unnamed");
  EXPECT_EQ(song->tempo, 120.0f);
  EXPECT_EQ(song->beatsPerBar, 4);
  EXPECT_EQ(song->loopBars, 0);
  EXPECT_EQ(song->trackGainStep, 0.0f);
  EXPECT_EQ(song->beatTicks, 480);
  EXPECT_EQ(song->mixTrack, nullptr);
  EXPECT_EQ(song->recordTrack, nullptr);
  EXPECT_EQ(song->loadComplete, 0);
  EXPECT_TRUE(song->mixFileName.empty());
  const uint8_t* message = song->recordEvent.Bytes();
  // The message a recording starts from: note-on status, action number and velocity 64. Recorded
  // mixes hold entries of this shape, such as 0x90, Track0, 64.
  EXPECT_EQ(song->recordEvent.msgLength, 3);
  EXPECT_EQ(message[0], 0x90);
  EXPECT_EQ(message[1], 0);
  EXPECT_EQ(message[2], 64);
  EXPECT_FALSE(song->SecondBankOn());
  // The latch alone selects the second bank, with no Bank key held.
  song->bankLatched = 1;
  EXPECT_TRUE(song->SecondBankOn());
}

TEST_F(SongFileTest, SongIsAPersistentClassFromThePool) {
  // The 5 is the length of the name "CSong".
  const CRuntimeClass* found = CRuntimeClass::FromName("CSong", 5);
  ASSERT_EQ(found, RUNTIME_CLASS(CSong));
  EXPECT_EQ(found->schema, 9u);
  std::unique_ptr<CObject> made(found->CreateObject());
  ASSERT_NE(made, nullptr);
  // CreateObject is given no pool, so the address must show that the object came from the pool in
  // force: at or after its base and before base + size.
  EXPECT_GE(reinterpret_cast<uint8_t*>(made.get()), pools_.pool.poolBase);
  EXPECT_LT(reinterpret_cast<uint8_t*>(made.get()), pools_.pool.poolBase + pools_.pool.poolSize);
}

}  // namespace
