/*
 * Turns a recipe into the bytes of a song file and can read such bytes back into a song. One
 * writer object walks the song record from start to end, sending each value through an archive
 * into the file's byte vector and noting the offsets where items, tracks and pictures begin.
 * Tracks and pictures are numbered by running counters, so the order of the write calls must agree
 * with the index constants in the header. Damage asked for in a track is patched in last, once the
 * offsets are known. Loading needs a pool, which the pool holder reserves and installs for as long
 * as it lives.
 */
#include "tests/song/SongFixture.h"


#include "archive/Archive.h"
#include "midi/BreakTrack.h"
#include "midi/DirectionTrack.h"
#include "midi/Track.h"
#include "sound/Sample.h"

namespace songfixture {

namespace {

constexpr uint32_t SoundHeaderBytes = 300;
constexpr int SolidColourEntries = 2;

struct Placed {
  int x, y, width, height;
  uint32_t rgb;
};

// Stores the low byte first, so 0x4D42 becomes 42 4D. The vector must already reach past `at + 1`,
// as nothing here grows it.
void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutDword(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  PutWord(out, at, static_cast<uint16_t>(value));
  PutWord(out, at + 2, static_cast<uint16_t>(value >> 16));
}

// A bitmap file whose header and colour table say what the pixel rows hold.
std::vector<uint8_t> BitmapFile(int width, int height, uint16_t bits, uint32_t colours, uint32_t rgb) {
  // Bitmap rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, stored
  // as 16.
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  const size_t tableBytes = size_t{colours} * 4;
  const size_t total = 14 + 40 + tableBytes + stride * static_cast<size_t>(height);
  // The zero fill is also the picture: with a colour table, every pixel is index 0 and so shows
  // the first entry.
  std::vector<uint8_t> file(total, 0);
  PutWord(file, 0, 0x4D42);
  PutDword(file, 2, static_cast<uint32_t>(total));
  // Offset of the pixel rows, after both headers and the table: 62 with two colours, 54 with none.
  PutDword(file, 10, static_cast<uint32_t>(14 + 40 + tableBytes));
  PutDword(file, 14, 40);
  PutDword(file, 18, static_cast<uint32_t>(width));
  PutDword(file, 22, static_cast<uint32_t>(height));
  PutWord(file, 26, 1);
  PutWord(file, 28, bits);
  PutDword(file, 46, colours);
  // Table entries are stored blue, green, red, so `rgb` carries blue in its low byte. Without a
  // table, byte 54 already belongs to the pixel rows and must stay as it is.
  if (colours > 0) {
    file[54] = static_cast<uint8_t>(rgb);
    file[55] = static_cast<uint8_t>(rgb >> 8);
    file[56] = static_cast<uint8_t>(rgb >> 16);
  }
  return file;
}

// --- Tracks ------------------------------------------------------------------------------

// Notes of one key every `step` ticks, each sounding half a step.
void WriteNotes(CMemMidiFile& file, int16_t ppq, uint8_t channel, uint8_t key, uint32_t count, uint32_t step) {
  file.Init(0, 1, ppq);
  for (uint32_t i = 0; i < count; ++i) {
    // Times count from the start of the track. With a step of 480, note 1 starts at 480 and ends
    // at 720, before note 2 at 960, so the messages are written in time order.
    file.WriteMessage(i * step, {static_cast<uint8_t>(0x90 | channel), key, 100});
    file.WriteMessage(i * step + step / 2, {static_cast<uint8_t>(0x80 | channel), key, 64});
  }
  file.FinishTrack();
}

// Actions as the mix records them: press and release of pads 0 and 1, one a bar.
void WriteDemoActions(CMemMidiFile& file, int16_t ppq) {
  file.Init(0, 1, ppq);
  const uint32_t bar = 4u * static_cast<uint32_t>(ppq);
  for (uint8_t pad = 0; pad < 2; ++pad) {
    // At 480 ticks a quarter a bar is 1920: pad 0 is held from 0 to 960, pad 1 from 1920 to 2880.
    file.WriteMessage(pad * bar, {0x90, pad, 64});
    file.WriteMessage(pad * bar + bar / 2, {0x80, pad, 64});
  }
  file.FinishTrack();
}

// Good for one `Write`, since the track and picture counters are never reset. It keeps references
// to the recipe and the file, so both must outlive it.
class Writer {
 public:
  Writer(const SongRecipe& recipe, SongFile& file) : recipe_(recipe), file_(file), ar_(file.bytes) {}

  void Write();

 private:
  // Must be called just before the item's first byte is stored. Slot 0 stays unused, because items
  // count from 1.
  void Item(int k) { file_.itemStart[static_cast<size_t>(k)] = ar_.BytesStored(); }
  void Track(CTrack& track);
  void Tracks();
  void Samples();
  void Sample(const SampleRecipe& sample);
  void SoundBlock(const SampleRecipe& sample);
  void Picture(const Placed& picture);
  void Pictures();
  void Buttons(const std::array<platform::Rect, ButtonCount>& rects);
  void MenuButtons();
  void Settings();
  void SpoilTrack(int index);

  const SongRecipe& recipe_;
  SongFile& file_;
  CArchive ar_;
  int track_ = 0;
  int picture_ = 0;
};

void Writer::Track(CTrack& track) {
  // The counter gives the record number: main 0, break 1, then companion and pad in turns (pad 3
  // is record 9), and the demo mix 34.
  file_.trackStart[static_cast<size_t>(track_++)] = ar_.BytesStored();
  track.Serialize(ar_);
}

void Writer::Tracks() {
  Item(2);
  CTrack main;
  // Four quarter notes a bar, so the default four bars give 16 notes over 7680 ticks.
  WriteNotes(main.memFile, recipe_.ppq, 0, 60, recipe_.mainBars * 4, static_cast<uint32_t>(recipe_.ppq));
  main.looping = recipe_.mainLooping;
  Track(main);
  Item(3);
  CBreakTrack breakTrack;
  WriteNotes(breakTrack.memFile, recipe_.ppq, 2, 40, 4, static_cast<uint32_t>(recipe_.ppq));
  breakTrack.silencesMain = 1;
  for (int pad = 0; pad < 4; ++pad) breakTrack.silenceMask[pad] = 1;
  Track(breakTrack);
  Item(4);
  for (int pad = 0; pad < PadCount; ++pad) {
    CTrack companion;
    // The companion gets a header and no notes.
    companion.memFile.Init(0, 1, recipe_.ppq);
    Track(companion);
    CDirectionTrack padTrack;
    // Keys 36 to 51 on channel 1 are the range the recipe's second sample answers to. Eight notes
    // two quarters apart span four bars, like the default main track.
    WriteNotes(padTrack.memFile, recipe_.ppq, 1, static_cast<uint8_t>(36 + pad), 8, static_cast<uint32_t>(recipe_.ppq) * 2);
    padTrack.name = "pad " + std::to_string(pad);
    padTrack.midiChan = 1;
    padTrack.looping = recipe_.padLooping[static_cast<size_t>(pad)];
    padTrack.directionKind = recipe_.directionKind[static_cast<size_t>(pad)];
    padTrack.companionMode = recipe_.companionMode[static_cast<size_t>(pad)];
    for (int j = 0; j < PadCount; ++j) padTrack.padLinks[j] = recipe_.padLinks[static_cast<size_t>(pad)][static_cast<size_t>(j)];
    Track(padTrack);
  }
  Item(5);
  CTrack demo;
  WriteDemoActions(demo.memFile, recipe_.ppq);
  demo.loopLength = recipe_.demoLoopLength;
  Track(demo);
}

void Writer::SoundBlock(const SampleRecipe& sample) {
  const bool own = sample.dataSource == OwnData;
  // A shared block holds only its header; its length field tells the source's length.
  const bool sourceKnown = !own && sample.dataSource < recipe_.samples.size();
  // If sample 1 names sample 0 as its source, it states sample 0's length. An index outside the
  // list falls back to the sample's own `dataBytes`.
  const uint32_t dataBytes = sourceKnown ? recipe_.samples[sample.dataSource].dataBytes : sample.dataBytes;
  std::vector<uint8_t> block(SoundHeaderBytes + (own ? sample.dataBytes : 0), 0);
  PutDword(block, 16, dataBytes);
  PutDword(block, 72, sample.pan);
  // A square wave, so the data is not all zero.
  for (size_t at = SoundHeaderBytes; at + 1 < block.size(); at += 2) {
    // The level flips every 64 bytes, between 0x2000 and 0xE000, which are 8192 and -8192 as
    // signed words. An odd last byte stays zero.
    PutWord(block, at, ((at / 64) % 2) ? 0x2000 : 0xE000);
  }
  ar_.WriteRawBlock(block.data(), block.size());
}

void Writer::Sample(const SampleRecipe& sample) {
  const bool own = sample.dataSource == OwnData;
  const uint8_t spare[80] = {};
  // The leading size must equal the length of the block `SoundBlock` writes: 4396 for the default
  // 4096 data bytes, 300 for a shared one. The braced types fix each field's width, so changing
  // one shifts everything after it.
  ar_ << static_cast<uint32_t>(SoundHeaderBytes + (own ? sample.dataBytes : 0)) << sample.baseRate
      << sample.dataSource << uint16_t{0} << sample.channel << uint8_t{0} << uint8_t{0} << sample.lowKey
      << sample.highKey << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint32_t{0} << sample.rootKey
      << uint16_t{0} << uint16_t{0} << sample.keyed;
  ar_.Write(spare, sizeof spare);
  ar_.Write(spare, sizeof spare);
  SoundBlock(sample);
}

// Count, then a new CSample per element: the class record with the first, the class's
// index (1) with the others.
void Writer::Samples() {
  Item(6);
  ar_.WriteCount(static_cast<uint32_t>(recipe_.samples.size()));
  bool first = true;
  for (const SampleRecipe& sample : recipe_.samples) {
    if (first) {
      // 0xFFFF announces a class not yet seen in the archive; the schema number and the name's
      // length follow, then the name without a terminator.
      ar_ << uint16_t{0xFFFF} << uint16_t{9} << uint16_t{7};
      ar_.Write("CSample", 7);
    } else {
      // The high bit marks a class index, as opposed to an object's. The class keeps index 1
      // however many samples follow.
      ar_ << uint16_t{0x8001};
    }
    first = false;
    Sample(sample);
  }
}

void Writer::Picture(const Placed& picture) {
  // Compared before the counter moves on. The default of -1 matches no picture.
  const bool spoilt = picture_ == recipe_.invalidPicture;
  file_.pictureStart[static_cast<size_t>(picture_++)] = ar_.BytesStored();
  ar_ << static_cast<uint16_t>(picture.x) << static_cast<uint16_t>(picture.y);
  const std::vector<uint8_t> bitmap =
      spoilt ? BitmapFile(picture.width, picture.height, 24, 0, 0)
             : SolidBitmapFile(picture.width, picture.height, picture.rgb);
  ar_.Write(bitmap.data(), bitmap.size());
}

Placed At(const platform::Rect& r, uint32_t rgb) { return {r.left, r.top, r.Width(), r.Height(), rgb}; }

// The right and bottom edges lie just outside the box, so width is right minus left.
platform::Rect Box(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

platform::Rect ControlRect(int image) {
  // Break, bank (two lights), effect and latch; the on and off look of a light share it.
  static const platform::Rect places[ControlImageCount] = {
      Box(320, 40, 32, 32),  Box(320, 40, 32, 32),  Box(360, 100, 32, 32), Box(360, 100, 32, 32),
      Box(320, 100, 32, 32), Box(320, 100, 32, 32), Box(320, 160, 32, 32), Box(320, 160, 32, 32),
      Box(320, 220, 32, 32), Box(320, 220, 32, 32)};
  return places[image];
}

// Two columns of ten, filled downwards: segment 13 sits at x 592, y 100.
platform::Rect MeterRect(int segment) { return Box(560 + 32 * (segment / 10), 40 + 20 * (segment % 10), 24, 16); }

// The order here is what the header's picture index functions compute, 161 pictures in all. Within
// a pair, the lit or pressed look comes first.
void Writer::Pictures() {
  Item(8);
  const uint32_t backgrounds[BackgroundCount] = {platform::Rgb(20, 20, 60), platform::Rgb(20, 60, 20),
                                                 platform::Rgb(60, 20, 20)};
  for (uint32_t rgb : backgrounds) Picture({0, 0, recipe_.backgroundWidth, recipe_.backgroundHeight, rgb});
  Item(9);
  for (int pad = 0; pad < PadCount; ++pad) {
    // The shade differs for each pad, from 100 to 220, so every look but the grey off one tells
    // which pad was drawn.
    const auto shade = static_cast<uint8_t>(100 + 8 * pad);
    const uint32_t looks[PadLooks] = {platform::Rgb(60, 60, 60), platform::Rgb(0, shade, 0),
                                      platform::Rgb(shade, shade, 0), platform::Rgb(shade, 0, shade),
                                      platform::Rgb(shade, 0, 0)};
    for (uint32_t rgb : looks) Picture(At(PadRect(pad), rgb));
  }
  Item(10);
  for (int i = 0; i < ControlImageCount; ++i) {
    // Each light stores its on look first, except the pair 4 and 5, where it comes second.
    const bool on = i == 0 || i == 2 || i == 5 || i == 6 || i == 8;
    Picture(At(ControlRect(i), on ? platform::Rgb(250, 250, 250) : platform::Rgb(40, 40, 40)));
  }
  Item(11);
  for (int segment = 0; segment < MeterSegments; ++segment) {
    Picture(At(MeterRect(segment), platform::Rgb(0, 255, 0)));
    Picture(At(MeterRect(segment), platform::Rgb(0, 50, 0)));
  }
  Item(12);
  Buttons(recipe_.buttonRects);
  Item(13);
  MenuButtons();
}

void Writer::Buttons(const std::array<platform::Rect, ButtonCount>& rects) {
  for (int b = 0; b < ButtonCount; ++b) {
    Picture(At(ButtonRect(b), platform::Rgb(90, 90, 200)));
    Picture(At(ButtonRect(b), platform::Rgb(150, 150, 250)));
    // The picture stays at its standard place while the stored rectangle comes from the recipe, so
    // a test can move one without the other. Edges are cut to 16 bits: -1 is stored as 0xFFFF.
    const platform::Rect& r = rects[static_cast<size_t>(b)];
    for (int32_t edge : {r.left, r.top, r.right, r.bottom}) ar_ << static_cast<uint16_t>(edge);
  }
}

void Writer::MenuButtons() {
  for (int k = 0; k < MenuButtonCount; ++k) {
    Picture(At(MenuButtonRect(k), platform::Rgb(200, 90, 90)));
    Picture(At(MenuButtonRect(k), platform::Rgb(250, 150, 150)));
    const platform::Rect& r = recipe_.menuButtonRects[static_cast<size_t>(k)];
    for (int32_t edge : {r.left, r.top, r.right, r.bottom}) ar_ << static_cast<uint16_t>(edge);
  }
}

void Writer::Settings() {
  Item(14);
  ar_ << recipe_.nameText1;
  Item(15);
  ar_ << recipe_.nameText2;
  Item(16);
  ar_ << recipe_.tempo;
  const uint8_t bytes[] = {recipe_.spareByte1, recipe_.mainUntransposed, recipe_.spareByte2, recipe_.spareByte3};
  for (int k = 0; k < 4; ++k) {
    // Items 17 to 20 are one byte each.
    Item(17 + k);
    ar_ << bytes[k];
  }
  Item(21);
  ar_ << recipe_.beatsPerBar;
  Item(22);
  ar_ << recipe_.loopBars;
  Item(23);
  ar_ << recipe_.trackGainStep;
  // Nothing is written after this; it records the end of the last item.
  Item(24);
}

// The memory file record starts with WORD grow size, DWORD capacity, DWORD size.
void Writer::SpoilTrack(int index) {
  if (index < 0 || index >= TrackRecordCount) return;
  // Skips the two-byte grow size to overwrite the capacity in place, so no recorded offset moves.
  PutDword(file_.bytes, file_.trackStart[static_cast<size_t>(index)] + 2, 0xFFFFFFFFu);
}

void Writer::Write() {
  Item(1);
  ar_ << recipe_.version;
  Tracks();
  Samples();
  Item(7);
  // The recipe is const, so a copy is serialized.
  CMidiDelay effect = recipe_.effect;
  effect.Serialize(ar_);
  Pictures();
  Settings();
  // Has to come after `Tracks`, which fills in the offset it patches.
  SpoilTrack(recipe_.unloadableTrack);
}

}  // namespace

// Rows of four, 64 pixels apart with gaps of 16: pad 5 starts at (104, 104).
platform::Rect PadRect(int pad) { return Box(40 + 64 * (pad % 4), 40 + 64 * (pad / 4), 48, 48); }
platform::Rect ButtonRect(int button) { return Box(40 + 96 * button, 400, 80, 40); }
platform::Rect MenuButtonRect(int button) { return Box(200, 40 + 48 * button, 240, 40); }

SongRecipe::SongRecipe() {
  SampleRecipe main;
  SampleRecipe pads;
  pads.channel = 1;
  // The pads' sixteen keys, 36 + 0 to 36 + 15. The first sample keeps the defaults: channel 0, all
  // keys.
  pads.lowKey = 36;
  pads.highKey = 51;
  pads.keyed = 0;
  pads.baseRate = 44100;
  samples = {main, pads};
  for (int b = 0; b < ButtonCount; ++b) buttonRects[static_cast<size_t>(b)] = ButtonRect(b);
  for (int k = 0; k < MenuButtonCount; ++k) menuButtonRects[static_cast<size_t>(k)] = MenuButtonRect(k);
}

SongFile BuildSongFile(const SongRecipe& recipe) {
  SongFile file;
  Writer(recipe, file).Write();
  return file;
}

std::vector<uint8_t> SongFileBytes(const SongRecipe& recipe) { return BuildSongFile(recipe).bytes; }

SongPool::SongPool(uint32_t size) {
  // The memory is reserved before the pool is installed, so nothing can draw on it while it is
  // empty.
  pool.ReserveMemoryPool(size);
  SetSongStoragePool(&pool);
}

SongPool::~SongPool() {
  // Runs before the `pool` member is destroyed, so the storage pointer does not outlive it. It
  // resets to null and not to an earlier pool, so these objects must not be nested.
  SetSongStoragePool(nullptr);
}

std::unique_ptr<CSong> NewSong(CVGlobal& pool) { return std::unique_ptr<CSong>(CSong::Create(pool)); }

std::unique_ptr<CSong> LoadSong(CVGlobal& pool, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<CSong> song = NewSong(pool);
  CArchive ar(bytes.data(), bytes.size(), CArchive::LoadBufferSize);
  // If reading throws, the unique pointer destroys the half-read song on the way out.
  song->Serialize(ar);
  return song;
}

std::vector<uint8_t> SolidBitmapFile(int width, int height, uint32_t rgb) {
  // Two table entries: the first holds the colour, the second stays black and no pixel uses it.
  return BitmapFile(width, height, 8, SolidColourEntries, rgb);
}

}  // namespace songfixture
