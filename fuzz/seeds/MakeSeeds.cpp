// Writes the seed corpora of the fuzz targets, made by the program's own writers and
// the test fixtures, into OUT/<target>/. The outside test files (pictures, MIDI files)
// are added from the test data folder the build was configured with.
//
//   dubrel-fuzz-seeds OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "fuzz/entries/FileSet.h"
#include "midi/MidiEvent.h"
#include "midi/Track.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "sound/Sample.h"
#include "tests/cdaudio/SoundFiles.h"
#include "tests/song/SongFixture.h"
#include "tests/title/BmpFixtures.h"
#include "tests/video/VideoFixture.h"
#include "title/Title.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// One target's corpus folder: each Add writes one file under the seed's name, so a name used twice
// keeps only the later bytes.
class SeedFolder {
 public:
  SeedFolder(const fs::path& out, const std::string& target) : dir_(out / target) {
    // Makes OUT as well when it is missing and accepts a folder that exists, so seeds of an
    // earlier run stay unless a new one has their name.
    fs::create_directories(dir_);
  }
  void Add(const std::string& name, const Bytes& bytes) const {
    // Binary mode keeps every byte as given, so the line ends of the text seeds are the same on
    // Windows. The temporary stream closes at the end of the statement, which puts the file on
    // disk before Add returns.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Add(const std::string& name, const std::string& text) const { Add(name, Bytes(text.begin(), text.end())); }
  fs::path Path(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  // With an error code the iterator does not throw for a folder it cannot open but equals the end
  // iterator, so a missing test data folder gives an empty list. The order of the files is
  // whatever the file system yields.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// --- Pictures ------------------------------------------------------------------------------

// One small bitmap of every depth and compression the decoder knows.
std::vector<std::pair<std::string, Bytes>> SmallBitmaps() {
  std::vector<std::pair<std::string, Bytes>> out;
  const std::vector<uint32_t> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    BmpRecipe recipe;
    recipe.width = 5;
    recipe.height = 3;
    recipe.bitCount = bits;
    recipe.coloursUsed = 4;
    recipe.table = table;
    // Bitmap rows are padded to whole 4-byte words. Five pixels of 24 bits are 120 bits, which
    // round up to 4 words or 16 bytes, and three rows make 48.
    recipe.pixels.assign(((5 * bits + 31) / 32) * 4 * 3, 0x5A);
    out.push_back({"rgb" + std::to_string(bits), MakeBmp(recipe)});
    // A negative height marks rows stored from the top down. There are still three of them, so the
    // same pixel bytes serve, and the bottom-up bitmap has to be made before this line.
    recipe.height = -3;
    out.push_back({"topdown" + std::to_string(bits), MakeBmp(recipe)});
  }
  BmpRecipe core;
  // A 12-byte header is the old OS/2 core header, which has no compression field.
  core.headerSize = 12;
  core.width = 4;
  core.height = 2;
  core.table = table;
  // Eight bytes for 4 x 2 pixels, one byte each; rows of 4 bytes need no padding.
  core.pixels.assign(8, 1);
  out.push_back({"core8", MakeBmp(core)});
  BmpRecipe rle8;
  rle8.width = 6;
  rle8.height = 2;
  rle8.compression = 1;
  rle8.coloursUsed = 4;
  rle8.table = table;
  // In order: a run of three pixels of index 1, three literal indices 1 2 3 with a pad byte to an
  // even count, end of line, a move by (1, 0), a run of index 2, end of bitmap.
  rle8.pixels = {3, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 6, 2, 0, 1};
  out.push_back({"rle8", MakeBmp(rle8)});
  BmpRecipe rle4 = rle8;
  rle4.bitCount = 4;
  rle4.compression = 2;
  // Each byte holds two indices: 4, 0x12 paints 1 2 1 2. The three literals 3 1 2 fill two bytes,
  // already an even count, so no pad byte follows them as one does in the 8-bit data.
  rle4.pixels = {4, 0x12, 0, 3, 0x31, 0x20, 0, 0, 6, 0x33, 0, 1};
  out.push_back({"rle4", MakeBmp(rle4)});
  BmpRecipe fields;
  fields.width = 2;
  fields.height = 2;
  fields.bitCount = 16;
  fields.compression = 3;
  fields.coloursUsed = 1;
  fields.table = {0};
  // Three little-endian 32-bit masks, 0xF800, 0x07E0 and 0x001F: five bits of red, six of green
  // and five of blue.
  fields.masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  fields.pixels.assign(8, 0xA5);
  out.push_back({"bitfields16", MakeBmp(fields)});
  return out;
}

void WritePictureSeeds(const fs::path& out, const fs::path& testdata) {
  SeedFolder seeds(out, "picture");
  for (const auto& [name, bmp] : SmallBitmaps()) seeds.Add(name, PictureRecord(3, 2, bmp));
  for (const char* kind : {"good", "bad"}) {
    for (const fs::path& file : FilesIn(testdata / "bmp" / kind)) {
      // The kind goes in front because the stem alone could name a file in both folders, and the
      // second would then replace the first.
      seeds.Add(std::string(kind) + "-" + file.stem().string(), PictureRecord(1, 1, ReadFileBytes(file.string())));
    }
  }
}

// --- Titles --------------------------------------------------------------------------------

std::unique_ptr<CGraphic> PictureOf(const Bytes& bmp, uint16_t x, uint16_t y) {
  // Builds the picture by loading a record, so the titles and songs made here hold pictures that
  // came through the loader. The caller owns the result.
  return LoadPicture(PictureRecord(x, y, bmp));
}

// A title of `songs` entries whose pictures take turns among `bitmaps`.
Bytes TitleFile(int songs, const std::vector<Bytes>& bitmaps) {
  // Fills a title in memory and lets its own record write the file, so the layout follows CTitle
  // without being repeated here. `songs` must fit the title's song arrays.
  CTitle title;
  size_t next = 0;
  // `next` runs on through all the slots, so the order of the assignments below decides which
  // bitmap each one gets. `bitmaps` must not be empty, as its size is the divisor.
  auto picture = [&](uint16_t x, uint16_t y) { return PictureOf(bitmaps[next++ % bitmaps.size()], x, y); };
  title.songCount = static_cast<uint16_t>(songs);
  title.titleName = "Seed title";
  for (int i = 0; i < songs; ++i) {
    // Rows are 8 apart and 6 high, which leaves a gap of 2: song 2 covers y from 26 to 32.
    title.songRects[i] = RECT{10, 10 + 8 * i, 60, 16 + 8 * i};
    title.songFiles[i] = "songs\\song" + std::to_string(i) + ".sng";
    title.songImages[i] = picture(10, uint16_t(10 + 8 * i));
    title.songHighlightImages[i] = picture(10, uint16_t(10 + 8 * i));
  }
  for (int i = 0; i < CTitle::ButtonCount; ++i) {
    title.buttonRects[i] = RECT{70, 10 * i, 80, 10 * i + 8};
    title.buttonPressedImages[i] = picture(70, uint16_t(10 * i));
    title.buttonReleasedImages[i] = picture(70, uint16_t(10 * i));
  }
  for (int i = 0; i < CTitle::ConfirmControlCount; ++i) {
    // The controls stand side by side, 20 wide with a gap of 10: the first from x 20 to 40, the
    // second from 50 to 70.
    title.confirmControlRects[i] = RECT{20 + 30 * i, 50, 40 + 30 * i, 60};
    title.confirmControlPressedImages[i] = picture(uint16_t(20 + 30 * i), 50);
    title.confirmControlReleasedImages[i] = picture(uint16_t(20 + 30 * i), 50);
  }
  title.mainScreenImage = picture(0, 0);
  title.alternateScreenImage = picture(0, 0);
  title.confirmScreenImage = picture(0, 0);
  title.loadingImage = picture(0, 0);
  return Stored(title);
}

void WriteTitleSeeds(const fs::path& out, const fs::path& testdata) {
  SeedFolder seeds(out, "title");
  std::vector<Bytes> small;
  for (const auto& [name, bmp] : SmallBitmaps()) small.push_back(bmp);
  // Each song takes two pictures, so the counts also shift the 16 bitmaps along the later slots:
  // three songs move them by 6, and 20 songs by 40, which is 8 after wrapping.
  for (int songs : {0, 1, 3, 20}) seeds.Add("songs" + std::to_string(songs), TitleFile(songs, small));
  seeds.Add("solid", TitleFile(2, {SolidBmp(8, 6, 0x336699)}));
  for (const char* name : {"pal8rle.bmp", "pal4rle.bmp", "pal1bg.bmp", "pal8os2.bmp"}) {
    const Bytes bmp = ReadFileBytes((testdata / "bmp" / "good" / name).string());
    // Slots before the screens are filled in pairs, so with two bitmaps the file's one always
    // comes second: it becomes the highlighted song, the released buttons and controls, the
    // alternate screen and the loading picture.
    if (!bmp.empty()) seeds.Add(std::string("screen-") + name, TitleFile(1, {small[0], bmp}));
  }
}

// --- Songs ---------------------------------------------------------------------------------

// Every picture of the song screen made tiny, so that the seed stays small.
void ShrinkPictures(CSongUI& ui) {
  const Bytes tiny = SolidBmp(4, 3, 0x808080);
  auto shrink = [&](CSongUI::Picture& slot) {
    // The position is read before reset lets the old picture go, so only the size and content
    // change. An empty slot gets a picture at 0, 0, so every slot passed here ends up filled.
    const uint16_t x = slot ? slot->x : 0, y = slot ? slot->y : 0;
    slot.reset(PictureOf(tiny, x, y).release());
  };
  for (auto& slot : ui.backgrounds) shrink(slot);
  for (auto* looks :
       {&ui.padOffImages, &ui.padOnImages, &ui.padLatchedImages, &ui.padEffectImages, &ui.padBreakImages}) {
    for (auto& slot : *looks) shrink(slot);
  }
  for (auto& slot : ui.controlImages) shrink(slot);
  for (auto* meter : {&ui.meterOnImages, &ui.meterOffImages}) {
    for (auto& slot : *meter) shrink(slot);
  }
  for (auto* buttons : {&ui.buttonDownImages, &ui.buttonUpImages}) {
    for (auto& slot : *buttons) shrink(slot);
  }
  for (auto* buttons : {&ui.menuButtonDownImages, &ui.menuButtonUpImages}) {
    for (auto& slot : *buttons) shrink(slot);
  }
}

Bytes SongFile(songfixture::SongRecipe recipe) {
  // Only a sample with data of its own gets bytes; the others take theirs from another sample. The
  // recipe is a copy, so the caller's stays as it was.
  for (auto& sample : recipe.samples) sample.dataBytes = sample.dataSource == songfixture::OwnData ? 400 : 0;
  recipe.mainBars = 1;
  // Declared before the song so that it is destroyed after it; the song is loaded with this pool.
  songfixture::SongPool pool;
  std::unique_ptr<CSong> song = songfixture::LoadSong(pool.pool, songfixture::SongFileBytes(recipe));
  ShrinkPictures(song->songScreen);
  song->tempo = song->fileTempo;
  return Stored(*song);
}

void WriteSongSeeds(const fs::path& out) {
  SeedFolder seeds(out, "song");
  songfixture::SongRecipe plain;
  seeds.Add("plain", SongFile(plain));
  songfixture::SongRecipe shared = plain;
  // Sample 1 now names sample 0 as its source, so SongFile gives it no bytes of its own.
  shared.samples[1].dataSource = 0;
  seeds.Add("shared-sound", SongFile(shared));
  songfixture::SongRecipe kinds = plain;
  for (int pad = 0; pad < songfixture::PadCount; ++pad) {
    // Remainders by 3 and by 2 meet in all six pairs within six pads: pad 4 gets direction kind 1
    // with companion mode 0.
    kinds.directionKind[pad] = static_cast<int16_t>(pad % 3);
    kinds.companionMode[pad] = static_cast<int16_t>(pad % 2);
    // Links every pad to the next, and the remainder brings the last one back to pad 0, so the
    // links form a ring.
    kinds.padLinks[pad][(pad + 1) % songfixture::PadCount] = 1;
  }
  kinds.demoLoopLength = 0;
  seeds.Add("directions", SongFile(kinds));
}

// --- Mix files -----------------------------------------------------------------------------

void WriteMidiSeeds(const fs::path& out, const fs::path& testdata) {
  SeedFolder seeds(out, "smf");
  for (const fs::path& file : FilesIn(testdata / "midi")) {
    // The comparison is case-sensitive, so a file ending in ".MID" is passed over.
    if (file.extension() == ".mid") seeds.Add(file.filename().string(), ReadFileBytes(file.string()));
  }
  // A recorded mix as the save command writes it.
  CTrack mix;
  mix.StartEmpty();
  CMemMidiFile& image = mix.GetMemFile();
  for (uint32_t i = 0; i < 8; ++i) {
    // Times are counted from the start of the track: note 3 goes on at 360 and off at 420, before
    // note 4 begins at 480.
    image.WriteMessage(120 * i, MidiMessage{0x90, static_cast<uint8_t>(i), 64});
    image.WriteMessage(120 * i + 60, MidiMessage{0x80, static_cast<uint8_t>(i), 64});
  }
  // The track has to be finished before it is written out.
  image.FinishTrack();
  image.WriteMidiFile(seeds.Path("saved-mix.mid").string());
}

// --- Session scripts -----------------------------------------------------------------------

void WriteScriptSeeds(const fs::path& out) {
  SeedFolder seeds(out, "script");
  // One command a line, with the time after `at` rising from line to line.
  seeds.Add("keys", "at 100 keyup VK_RETURN\nat 500 keydown VK_RETURN\nat 600 repeat I\n"
                    "at 2500 screenshot playing\nat 2600 keyup VK_ESCAPE\n");
  seeds.Add("mouse", "at 10 mousedown 320 240\nat 20 mouseup 320 240\nat 30 dblclick 5 5\nat 40 close\n");
  // Ends with a comment line and a line holding only a carriage return, so the parser also meets
  // lines without a command.
  seeds.Add("answers", "answer Yes\nanswer No\nanswer OK\nmci 0\nmci 265\nmci 263 no device here\n"
                       "soundcard emulated\nmemory 16384\n# a comment\n\r\n");
  // The file name contains both a backslash and a space, so the argument reaches beyond the next
  // space.
  seeds.Add("dialogs", "dialog TYPE 96\ndialog CLICK 1002\ndialog OK\ndialog Cancel\n"
                       "filedialog mixes\\take one.mid\nfiledialog cancel\nat 5 keydown 190\n");
}

// --- Build manifests ----------------------------------------------------------------------

// A sound file of `kind` made by libsndfile, as bytes.
Bytes SoundFile(cdtest::Kind kind, int rate, int channels, size_t frames) {
  const cdtest::TempFolder folder;
  // The name has no extension; the format comes from `kind` alone.
  const fs::path file = folder.Path() / "sound";
  cdtest::WriteSound(file, kind, rate, channels, cdtest::Tone(440.0, rate, channels, frames));
  // The bytes are read into the result while the temporary folder is still in scope.
  return ReadFileBytes(file.string());
}

Bytes MidiPart(uint32_t notes, uint32_t step) {
  CMemMidiFile image;
  // The division is 96 ticks to the quarter note, so a step of 96 places one note on each beat.
  image.Init(0, 1, 96);
  for (uint32_t i = 0; i < notes; ++i) {
    // Status 0x92 is a note-on on the third channel. Keys climb from 48, so more than 80 notes
    // would leave the MIDI range of 0 to 127.
    image.WriteMessage(step * i, MidiMessage{0x92, static_cast<uint8_t>(48 + i), 100});
    image.WriteMessage(step * i + step / 2, MidiMessage{0x82, static_cast<uint8_t>(48 + i), 64});
  }
  image.FinishTrack();
  const cdtest::TempFolder folder;
  const fs::path file = folder.Path() / "part.mid";
  image.WriteMidiFile(file.string());
  return ReadFileBytes(file.string());
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The file names must match those WriteManifestSeeds puts into the set. In this raw string the
// double backslash stays as two characters, which TOML reads as one.
const char* const TitleManifest = R"([title]
name = "Seed"
main = "pic.bmp"
[[title.button]]
rect = [10, 20, 30, 40]
pressed = "pic.bmp"
[[song]]
file = "songs\\a.sng"
rect = [0, 0, 40, 10]
image = { bmp = "pic.bmp", x = 2, y = 3 }
manifest = "song.toml"
)";

// Every kind of key once, its sounds in the three formats and a part from a MIDI file.
std::string SongManifest(const std::string& division) {
  // `division` is a whole line with its line end, or empty to leave the key out. It has to stand
  // before [main], since a key after a table header would belong to that table.
  return "name = \"Seed song\"\ntempo = 120\n" + division + R"(beats_per_bar = 4
[main]
events = [[0, 0x99, 36, 100], [480, 0x89, 36, 64]]
[break]
midi = "part.mid"
silence_pads = [1]
[[pad]]
index = 0
midi = "part.mid"
direction = "phrase-grid"
links = [1]
companion_mode = "along"
[pad.companion]
events = [[0, 0x92, 64, 90], [240, 0x82, 64, 0]]
[[pad]]
index = 1
events = [[0, 0x90, 60, 100]]
division = 96
[demo_mix]
events = [[0, 0x90, 0, 64], [960, 0x80, 0, 64]]
loop_length = 7680
[[sample]]
name = "tone"
file = "tone.wav"
keys = [36, 36]
gain_db = -6
[[sample]]
file = "tone.flac"
channel = 1
[[sample]]
file = "tone.ogg"
channel = 2
[[sample]]
shares = "tone"
channel = 3
keyed = true
[effect]
pitch = 3
[screen]
fill = "pic.bmp"
[[screen.pad]]
index = 0
on = { bmp = "pic.bmp", x = 4, y = 4 }
[[screen.button]]
rect = [10, 10, 20, 20]
down = "pic.bmp"
)";
}

void WriteManifestSeeds(const fs::path& out) {
  SeedFolder seeds(out, "manifest");
  const Bytes picture = SolidBmp(4, 3, 0x808080);
  // Made once and shared by all three sets; the names are those the sample tables of SongManifest
  // refer to.
  const std::vector<fuzzentry::NamedFile> sounds = {
      {"tone.wav", SoundFile(cdtest::Kind::Wav, 22050, 1, 200)},
      {"tone.flac", SoundFile(cdtest::Kind::Flac, 44100, 2, 200)},
      {"tone.ogg", SoundFile(cdtest::Kind::Ogg, 22050, 1, 2000)},
  };
  const std::pair<const char*, const char*> divisions[] = {
      {"song", ""}, {"song-exact", "division = \"exact\"\n"}, {"song-96", "division = 96\n"}};
  for (const auto& [name, division] : divisions) {
    std::vector<fuzzentry::NamedFile> set = {{"title.toml", Text(TitleManifest)},
                                              {"song.toml", Text(SongManifest(division))},
                                              {"pic.bmp", picture},
                                              {"part.mid", MidiPart(4, 96)}};
    set.insert(set.end(), sounds.begin(), sounds.end());
    // Joins the manifests and the files they name into a single seed, since a fuzz input is one
    // run of bytes.
    seeds.Add(name, fuzzentry::JoinFileSet(set));
  }
}

// --- Intro videos and CD tracks ------------------------------------------------------------

void WriteVideoSeeds(const fs::path& out) {
  SeedFolder seeds(out, "video");
  const videotest::ScratchFolder folder("seeds");
  videotest::VideoRecipe small;
  small.width = 32;
  small.height = 24;
  small.colours = {videotest::Red};
  // Each variant changes a copy of `small`, so the recipes differ only in the fields named here.
  const std::vector<std::pair<std::string, videotest::VideoRecipe>> recipes = {
      {"tone", small}, {"silent", [&] { auto r = small; r.toneHz = 0; return r; }()},
      {"wide-pixels", [&] { auto r = small; r.pixelAspect = "2/1"; r.soundRate = 8000; return r; }()}};
  for (const auto& [name, recipe] : recipes) {
    const fs::path file = folder.Path() / (name + ".avi");
    // A video that could not be made is left out, and the remaining seeds are still written.
    if (videotest::MakeVideo(file, recipe)) seeds.Add(name, ReadFileBytes(file.string()));
  }
  const fs::path soundOnly = folder.Path() / "sound-only.avi";
  if (videotest::MakeSoundOnlyVideo(soundOnly)) seeds.Add("sound-only", ReadFileBytes(soundOnly.string()));
}

void WriteCdTrackSeeds(const fs::path& out) {
  SeedFolder seeds(out, "cdtrack");
  // Only this one has the 44100 Hz stereo of an audio CD; the others differ in rate, in channel
  // count or in both.
  seeds.Add("stereo.wav", SoundFile(cdtest::Kind::Wav, 44100, 2, 3000));
  seeds.Add("mono-low.wav", SoundFile(cdtest::Kind::Wav, 8000, 1, 1000));
  seeds.Add("three.flac", SoundFile(cdtest::Kind::Flac, 48000, 3, 3000));
  seeds.Add("mono.ogg", SoundFile(cdtest::Kind::Ogg, 22050, 1, 3000));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path testdata = DUBREL_TESTDATA_DIR;
  // Installed before the first writer runs and taken out again before main returns, because it
  // lives on this stack frame and the installed pointer must not outlive it.
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  WritePictureSeeds(out, testdata);
  WriteTitleSeeds(out, testdata);
  WriteSongSeeds(out);
  WriteMidiSeeds(out, testdata);
  WriteScriptSeeds(out);
  WriteManifestSeeds(out);
  WriteVideoSeeds(out);
  WriteCdTrackSeeds(out);
  platform::InstallHost(nullptr);
  return 0;
}
