/*
 * Fills the program's own CTitle and CSong objects from the recipes, serializes each into bytes
 * and loads those bytes back as a check. BuildTitle makes the title first and then the songs one
 * after another, with one AssetCache and one Diagnostics shared by them all. For a song, StoreSong
 * fills tracks, samples, pictures and settings in that order, and CheckSongLoads then measures the
 * pool memory that loading takes. Errors gather in the Diagnostics, which is asked before anything
 * is serialized, and one error anywhere makes BuildTitle return no files.
 */
#include "tools/Builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/Archive.h"
#include "song/Song.h"
#include "sound/Sample.h"
#include "title/Title.h"
#include "tools/BuildAssets.h"
#include "tools/Loading.h"
#include "tools/Tempo.h"

namespace tool {

namespace {

// The mixer plays a sample's data up to 64 frames before its end; so much silence is
// appended that the whole sound is heard.
constexpr size_t TailFrames = 64;

// Writes the value low byte first, whatever the machine's own byte order: 0x00012345 goes in as 45
// 23 01 00. The block must already reach at least four bytes past `at`, since nothing is grown
// here.
void PutDword(std::vector<uint8_t>& block, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// --- Pictures ------------------------------------------------------------------------

class Pictures {
 public:
  explicit Pictures(AssetCache& assets) : assets_(assets) {}

  // A picture for a slot; null for a slot the manifest leaves empty or a bad file.
  std::unique_ptr<CGraphic> Make(const PictureRecipe& recipe) {
    if (!recipe.given) return nullptr;
    const std::vector<uint8_t>* file = assets_.Picture(recipe);
    if (file == nullptr) return nullptr;
    auto graphic = std::make_unique<CGraphic>();
    graphic->SetBitmapFile(recipe.x, recipe.y, *file);
    return graphic;
  }

 private:
  AssetCache& assets_;
};

RECT ToRect(const RectRecipe& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// --- Tracks --------------------------------------------------------------------------

// The song's ticks: the manifest's tick values count the main part's division
// (`manifest`); the song plays at `song`, and every part and tick value is rescaled to it.
struct Divisions {
  int manifest = DefaultDivision;
  int song = DefaultDivision;
  uint16_t beatsPerBar = 4;
};

// A tick value of the manifest in the song's ticks; one that no longer fits is reported.
uint32_t SongTicks(uint32_t ticks, const Divisions& d, const Place& where, const char* key, AssetCache& assets) {
  // Compared in 64 bits before it is narrowed, so a value too large for a tick field cannot wrap
  // round to a small one. The 0 returned after an error does not reach a file, as StoreSong stops
  // before serializing once an error is reported.
  const uint64_t rescaled = Rescaled(ticks, d.manifest, d.song);
  if (rescaled <= 0xFFFFFFFFu) return static_cast<uint32_t>(rescaled);
  assets.Report().Error(where, std::string(key) + ": " + std::to_string(ticks) + " is " + std::to_string(rescaled) +
                                   " at the song's division " + std::to_string(d.song) + ", more than a track holds");
  return 0;
}

// A looping part without a loop length restarts at its own length rounded up to whole
// bars: a loop length of 0 would restart it at once, its messages piling up at one tick.
uint32_t DefaultLoopLength(uint32_t partLength, const Divisions& d) {
  // At division 480 with 4 beats a bar has 1920 ticks: a part of 2000 gives (2000 + 1919) / 1920 =
  // 2 bars, so 3840, and one of exactly 1920 stays at 1920. An empty part still gets one bar, and
  // the result is capped at what 32 bits hold.
  const uint64_t bar = uint64_t(d.song) * d.beatsPerBar;
  const uint64_t bars = std::max<uint64_t>(1, (uint64_t(partLength) + bar - 1) / bar);
  return static_cast<uint32_t>(std::min<uint64_t>(bars * bar, 0xFFFFFFFFu));
}

bool HasPart(const TrackRecipe& recipe) { return !recipe.midiPath.empty() || !recipe.events.empty(); }

void FillTrack(CTrack& track, const TrackRecipe& recipe, const Divisions& d, AssetCache& assets,
               bool defaultLoop = true) {
  const std::optional<uint32_t> length = FillPart(assets, recipe, d.manifest, d.song, track.memFile);
  track.midiChan = recipe.channel;
  track.looping = recipe.looping ? 1 : 0;
  track.loopLength = SongTicks(recipe.loopLength, d, recipe.where, "loop_length", assets);
  if (defaultLoop && recipe.looping && recipe.loopLength == 0 && length && HasPart(recipe)) {
    track.loopLength = DefaultLoopLength(*length, d);
  }
  track.forceChannel = recipe.forceChannel ? 1 : 0;
  track.velocityOffset = recipe.velocityOffset;
  track.noteOffsRing = recipe.noteOffsRing ? 1 : 0;
  track.flushRing = recipe.flushRing ? 1 : 0;
}

// A pad and its companion are two tracks filled from one recipe. The pad's tick values go through
// SongTicks like the loop lengths, so that they keep their musical length when the song's division
// differs from the manifest's.
void FillPad(CDirectionTrack& pad, CTrack& companion, const PadRecipe& recipe, int index, const Divisions& d,
             AssetCache& assets) {
  FillTrack(pad, recipe.track, d, assets);
  FillTrack(companion, recipe.companion, d, assets);
  const Place& where = recipe.track.where;
  pad.name = recipe.name;
  pad.padIndex = static_cast<int16_t>(index);
  pad.directionKind = recipe.directionKind;
  pad.companionMode = recipe.companionMode;
  pad.holdTime = SongTicks(recipe.holdTime, d, where, "hold_time", assets);
  // A grid of 0 is raised to 1, so the stored grid is at least one tick.
  pad.gridTicks = std::max<uint32_t>(1, SongTicks(recipe.gridTicks, d, where, "grid_ticks", assets));
  pad.chordWindow = SongTicks(recipe.chordWindow, d, where, "chord_window", assets);
  pad.phraseGap = SongTicks(recipe.phraseGap, d, where, "phrase_gap", assets);
  // Copies as many bytes as the pad's array takes, so the recipe's array must be at least that
  // large and hold elements of the same layout.
  std::memcpy(pad.padLinks, recipe.padLinks.data(), sizeof pad.padLinks);
}

// The manifest's ticks are the main part's (480 without one); the song plays at the
// division the manifest asks for, by default that one.
Divisions SongDivisions(const SongRecipe& song, AssetCache& assets) {
  Divisions d;
  // d.manifest is settled first because two of the three choices for d.song start from it. With a
  // main part at 96 ticks, a manifest that asks for 960 gives 96 and 960, and one that asks for
  // nothing gives 96 for both.
  const int mainDivision = PartDivision(assets, song.mainTrack);
  d.manifest = mainDivision > 0 ? mainDivision : DefaultDivision;
  d.song = song.division == ExactDivision ? NearestExactDivision(d.manifest, song.tempo)
           : song.division > 0            ? song.division
                                          : d.manifest;
  d.beatsPerBar = song.beatsPerBar;
  return d;
}

void FillTracks(CSong& song, const SongRecipe& recipe, const Divisions& d, AssetCache& assets) {
  FillTrack(song.mainTrack, recipe.mainTrack, d, assets);
  FillTrack(song.breakTrack, recipe.breakTrack.track, d, assets);
  song.breakTrack.silencesMain = recipe.breakTrack.silencesMain ? 1 : 0;
  std::memcpy(song.breakTrack.silenceMask, recipe.breakTrack.silenceMask.data(), sizeof song.breakTrack.silenceMask);
  for (int i = 0; i < PadCount; ++i) {
    FillPad(song.padTracks[i], song.companionTracks[i], recipe.pads[size_t(i)], i, d, assets);
  }
  // The demo mix's loop length says whether the song has one: it gets no default.
  FillTrack(song.demoMix, recipe.demoMix, d, assets, false);
}

// --- Samples -------------------------------------------------------------------------

// The sound blocks the samples point to while the song is stored.
using SoundBlocks = std::vector<std::unique_ptr<std::vector<uint8_t>>>;

// The block is the header followed by 16-bit frames. It starts out all zero, so the frames copied
// in leave the tail silent: 1000 frames take (1000 + 64) * 2 = 2128 data bytes, and the length in
// the header counts the tail too.
std::vector<uint8_t> OwnSoundBlock(const Sound& sound, uint16_t pan) {
  const size_t dataBytes = (sound.frames.size() + TailFrames) * 2;
  std::vector<uint8_t> block(CSample::HeaderSize + dataBytes, 0);
  PutDword(block, CSample::DataLengthAt, static_cast<uint32_t>(dataBytes));
  PutDword(block, CSample::PanAt, pan);
  for (size_t i = 0; i < sound.frames.size(); ++i) {
    const auto v = static_cast<uint16_t>(sound.frames[i]);
    block[CSample::HeaderSize + 2 * i] = static_cast<uint8_t>(v);
    block[CSample::HeaderSize + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return block;
}

// A sample that plays another's data has only the header; its data length is the source's.
std::vector<uint8_t> SharingSoundBlock(const std::vector<uint8_t>& source, uint16_t pan) {
  std::vector<uint8_t> block(CSample::HeaderSize, 0);
  // The source must hold a whole header, which AddSamples checks. Its length bytes are copied as
  // they stand, already in stored order.
  std::memcpy(block.data() + CSample::DataLengthAt, source.data() + CSample::DataLengthAt, 4);
  PutDword(block, CSample::PanAt, pan);
  return block;
}

void SetSampleFields(CSample& sample, const SampleRecipe& recipe, uint32_t rate) {
  sample.baseRate = recipe.baseRate.value_or(rate);
  sample.dataSource = recipe.shares ? static_cast<uint16_t>(*recipe.shares) : CSample::OwnData;
  sample.channel = recipe.channel;
  sample.lowKey = recipe.lowKey;
  sample.highKey = recipe.highKey;
  sample.rootKey = recipe.rootKey;
  sample.keyed = recipe.keyed ? 1 : 0;
}

void NoteClipping(const SampleRecipe& s, const Sound& sound, Diagnostics& diagnostics) {
  if (sound.clipped == 0) return;
  char gain[32];
  std::snprintf(gain, sizeof gain, "%+.1f dB", s.gainDb);
  diagnostics.Note(s.where.Text() + ": " + s.audioWhere.what + ": " + s.audioPath + " at gain_db " + gain + " clips " +
                   std::to_string(sound.clipped) + " of its " + std::to_string(sound.frames.size()) + " frames");
}

// Each recipe adds one entry to `rates`, to `blocks` and to song.samples, even when its sound
// cannot be read, so that one index means the same sample in all three. A sharing sample looks its
// source up by that index, so the source must come earlier in the list.
void AddSamples(CSong& song, const SongRecipe& recipe, SoundBlocks& blocks, AssetCache& assets) {
  std::vector<uint32_t> rates;
  for (const SampleRecipe& s : recipe.samples) {
    uint32_t rate = 0;
    std::vector<uint8_t> block;
    if (s.shares) {
      rate = rates[*s.shares];
      // A source whose sound could not be read has an empty block; the sample sharing it then
      // stays empty too instead of copying from a header that is not there.
      if (blocks[*s.shares]->size() >= CSample::HeaderSize) block = SharingSoundBlock(*blocks[*s.shares], s.pan);
    } else if (auto sound = ReadSound(assets, s.audioPath, s.audioWhere, s.gainDb)) {
      rate = sound->rate;
      block = OwnSoundBlock(*sound, s.pan);
      NoteClipping(s, *sound, assets.Report());
    }
    rates.push_back(rate);
    // The block sits in its own allocation, so the pointer stored in the sample stays good while
    // `blocks` grows. `blocks` must live until the song is serialized.
    blocks.push_back(std::make_unique<std::vector<uint8_t>>(std::move(block)));
    auto* sample = new CSample;
    if (sample == nullptr) throw CMemoryException();
    song.samples.Add(sample);
    SetSampleFields(*sample, s, rate);
    sample->blockSize = static_cast<uint32_t>(blocks.back()->size());
    sample->soundBlock = blocks.back()->data();
  }
}

// --- The song screen ---------------------------------------------------------------

template <size_t N>
void FillButtons(Pictures& pictures, const std::array<ButtonRecipe, N>& recipes, CSongUI::Pictures<N>& down,
                 CSongUI::Pictures<N>& up, std::array<RECT, N>& rects) {
  for (size_t i = 0; i < N; ++i) {
    down[i] = pictures.Make(recipes[i].down);
    up[i] = pictures.Make(recipes[i].up);
    rects[i] = ToRect(recipes[i].rect);
  }
}

void FillScreen(CSongUI& ui, const ScreenRecipe& recipe, Pictures& pictures) {
  for (size_t i = 0; i < 3; ++i) ui.backgrounds[i] = pictures.Make(recipe.backgrounds[i]);
  for (size_t p = 0; p < PadCount; ++p) {
    // The five looks of a pad come in a fixed order: off, on, latched, effect, break. Changing the
    // order in the recipe would put the pictures in the wrong slots without a compile error.
    const auto& looks = recipe.pads[p];
    ui.padOffImages[p] = pictures.Make(looks[0]);
    ui.padOnImages[p] = pictures.Make(looks[1]);
    ui.padLatchedImages[p] = pictures.Make(looks[2]);
    ui.padEffectImages[p] = pictures.Make(looks[3]);
    ui.padBreakImages[p] = pictures.Make(looks[4]);
  }
  for (size_t i = 0; i < recipe.controls.size(); ++i) ui.controlImages[i] = pictures.Make(recipe.controls[i]);
  for (size_t i = 0; i < recipe.meterOn.size(); ++i) {
    ui.meterOnImages[i] = pictures.Make(recipe.meterOn[i]);
    ui.meterOffImages[i] = pictures.Make(recipe.meterOff[i]);
  }
  FillButtons(pictures, recipe.buttons, ui.buttonDownImages, ui.buttonUpImages, ui.buttonRects);
  FillButtons(pictures, recipe.menuButtons, ui.menuButtonDownImages, ui.menuButtonUpImages, ui.menuButtonRects);
}

void FillSettings(CSong& song, const SongRecipe& recipe) {
  song.nameText1 = recipe.nameText1;
  song.nameText2 = recipe.nameText2;
  song.tempo = song.fileTempo = recipe.tempo;
  song.beatsPerBar = recipe.beatsPerBar;
  song.loopBars = recipe.loopBars;
  song.trackGainStep = recipe.trackGainStep;
  song.mainUntransposed = recipe.mainUntransposed ? 1 : 0;
  song.midiDelay.pitchEnabled = recipe.effect.pitchEnabled ? 1 : 0;
  song.midiDelay.pitch = song.midiDelay.filePitch = recipe.effect.pitch;
  song.midiDelay.accentWindow = recipe.effect.accentWindow;
  song.midiDelay.meterDecay = recipe.effect.meterDecay;
}

void NoteTempo(const SongRecipe& recipe, const Divisions& d, Diagnostics& diagnostics) {
  if (auto report = TempoReport(recipe.tempo, d.song, d.beatsPerBar)) {
    diagnostics.Note(recipe.tempoWhere.Text() + ": " + recipe.outputPath + " " + *report);
  }
}

// The samples that take the most song memory, largest first, for a song that does not fit.
std::string LargestSamples(const SongRecipe& recipe, const CSong& song) {
  std::vector<std::pair<uint32_t, size_t>> sizes;
  // A recipe and its sample share an index because AddSamples adds them in recipe order, so this
  // must run after it.
  for (size_t i = 0; i < recipe.samples.size() && i < size_t(song.samples.GetSize()); ++i) {
    const auto* sample = static_cast<const CSample*>(song.samples[intptr_t(i)]);
    // Samples that share data are passed over, as their block is at most a header.
    if (!recipe.samples[i].shares) sizes.push_back({sample->blockSize, i});
  }
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text;
  for (size_t k = 0; k < sizes.size() && k < 3; ++k) {
    const SampleRecipe& s = recipe.samples[sizes[k].second];
    text += std::string(k ? ", " : "") + "sample[" + std::to_string(sizes[k].second) + "] " + s.audioPath + " (" +
            SizeText(sizes[k].first) + ")";
  }
  return text.empty() ? "it has no samples" : "its largest samples are " + text;
}

// The song made in a pool of its own, larger than the player's so that a song too large
// for the player is still made whole and can be measured.
constexpr uint32_t StoringPoolSize = 2 * SongPoolSize;

std::vector<uint8_t> StoreSong(const SongRecipe& recipe, AssetCache& assets, std::string& largest) {
  Diagnostics& diagnostics = assets.Report();
  // Declared before the song, so that the song is destroyed first and its memory in the pool is
  // still there while it goes.
  SongPoolScope pool(StoringPoolSize);
  if (!pool.Reserved()) {
    diagnostics.Error("the song memory could not be reserved");
    return {};
  }
  SongHandle song(CSong::Create(pool.Pool()));
  SoundBlocks blocks;
  Pictures pictures(assets);
  const Divisions divisions = SongDivisions(recipe, assets);
  std::vector<uint8_t> bytes;
  try {
    FillTracks(*song, recipe, divisions, assets);
  } catch (const CMemoryException&) {
    diagnostics.Error(recipe.where, "the song " + recipe.fileName + ": its parts take more than " +
                                        SizeText(StoringPoolSize) + " of song memory");
    return bytes;
  }
  AddSamples(*song, recipe, blocks, assets);
  FillScreen(song->songScreen, recipe.screen, pictures);
  FillSettings(*song, recipe);
  // Asked only now, so that one run reports the errors of tracks, samples and pictures together.
  // The Diagnostics is the whole build's: an error in the title or an earlier song also keeps this
  // one from being serialized.
  if (!diagnostics.Ok()) return bytes;
  NoteTempo(recipe, divisions, diagnostics);
  // Worked out while the song still exists, for CheckSongLoads to name if the stored song turns
  // out too large.
  largest = LargestSamples(recipe, *song);
  CArchive ar(bytes);
  song->Serialize(ar);
  return bytes;
}

// Loads the stored bytes as the program would, in a pool large enough to measure what
// loading takes; the song must fit the program's own. Other failures name what the
// player says.
bool CheckSongLoads(const SongRecipe& recipe, BuiltFile& file, const std::string& largest, Diagnostics& diagnostics) {
  // The measuring pool is the program's own size plus twice the file's, so a song too large for
  // the program can still be loaded and its need counted: with a 4 MB pool and a 3 MB file it is
  // 10 MB. The cap keeps the sum within 32 bits for the cast below.
  const uint64_t measuring = std::min<uint64_t>(uint64_t(SongPoolSize) + 2 * file.bytes.size(), 0x7FFFF000u);
  SongPoolScope pool(static_cast<uint32_t>(measuring));
  if (!pool.Reserved()) {
    diagnostics.Error("the song memory could not be reserved to load " + recipe.fileName + " back");
    return false;
  }
  CArchive ar(file.bytes.data(), file.bytes.size());
  SongLoad load = LoadSong(pool, ar);
  file.poolBytes = pool.Used();
  const std::string name = "the song " + recipe.fileName + " (" + std::to_string(file.bytes.size()) + " bytes)";
  if (load.failure.empty() && file.poolBytes <= SongPoolSize) return true;
  // Two outcomes count as too large: the song loaded but used more than the program has, or
  // loading failed with less than PoolAlignment left in the pool. In the second the full need is
  // unknown, hence the words "more than".
  if (load.failure.empty() || pool.Pool().Available() < PoolAlignment) {
    diagnostics.Error(recipe.where, name + " needs " + (load.failure.empty() ? "" : "more than ") +
                                        SizeText(file.poolBytes) + " (" + std::to_string(file.poolBytes) +
                                        " bytes) of song memory to load, more than the program's " +
                                        SizeText(SongPoolSize) + " (" + std::to_string(SongPoolSize) + " bytes): " +
                                        largest);
    return false;
  }
  diagnostics.Error(recipe.where, name + " does not load back: \"" + load.failure + "\"");
  return false;
}

// --- The title -----------------------------------------------------------------------

template <size_t N>
void FillTitleButtons(Pictures& pictures, const std::array<ButtonRecipe, N>& recipes,
                      std::array<CTitle::Picture, N>& pressed, std::array<CTitle::Picture, N>& released,
                      std::array<RECT, N>& rects) {
  for (size_t i = 0; i < N; ++i) {
    pressed[i] = pictures.Make(recipes[i].down);
    released[i] = pictures.Make(recipes[i].up);
    rects[i] = ToRect(recipes[i].rect);
  }
}

std::vector<uint8_t> StoreTitle(const TitleRecipe& recipe, AssetCache& assets, Diagnostics& diagnostics) {
  CTitle title;
  Pictures pictures(assets);
  title.titleName = recipe.titleName;
  title.songCount = static_cast<uint16_t>(recipe.entries.size());
  for (size_t i = 0; i < recipe.entries.size(); ++i) {
    title.songRects[i] = ToRect(recipe.entries[i].rect);
    // The file name comes from `songs` while the rest comes from `entries`, so both lists must be
    // in the same order and `songs` at least as long.
    title.songFiles[i] = recipe.songs[i].fileName;
    title.songImages[i] = pictures.Make(recipe.entries[i].image);
    title.songHighlightImages[i] = pictures.Make(recipe.entries[i].highlight);
  }
  FillTitleButtons(pictures, recipe.buttons, title.buttonPressedImages, title.buttonReleasedImages, title.buttonRects);
  FillTitleButtons(pictures, recipe.confirmControls, title.confirmControlPressedImages,
                   title.confirmControlReleasedImages, title.confirmControlRects);
  title.mainScreenImage = pictures.Make(recipe.mainScreen);
  title.alternateScreenImage = pictures.Make(recipe.alternateScreen);
  title.confirmScreenImage = pictures.Make(recipe.confirmScreen);
  title.loadingImage = pictures.Make(recipe.loading);
  std::vector<uint8_t> bytes;
  if (!diagnostics.Ok()) return bytes;
  CArchive ar(bytes);
  title.Serialize(ar);
  // A title that does not load back is still returned, but the error makes BuildTitle discard it.
  CArchive back(bytes.data(), bytes.size());
  const TitleLoad load = LoadTitle(back);
  if (!load.failure.empty()) diagnostics.Error("the title file does not load back: \"" + load.failure + "\"");
  return bytes;
}

}  // namespace

std::vector<BuiltFile> BuildTitle(const TitleRecipe& title, const InputFiles& inputs, Diagnostics& diagnostics,
                                  const BuildProgress& progress) {
  AssetCache assets(inputs, diagnostics);
  std::vector<BuiltFile> files;
  files.push_back(BuiltFile{TitleFilePath, StoreTitle(title, assets, diagnostics)});
  size_t done = 0;
  for (const SongRecipe& recipe : title.songs) {
    std::string largest;
    BuiltFile file{recipe.outputPath, StoreSong(recipe, assets, largest)};
    // After an error the remaining songs still go through StoreSong, so that their errors are
    // reported in the same run; loading back is skipped, since there are no bytes to check.
    if (!diagnostics.Ok()) continue;
    if (CheckSongLoads(recipe, file, largest, diagnostics)) files.push_back(std::move(file));
    if (progress) progress(++done, title.songs.size());
  }
  if (!diagnostics.Ok()) return {};
  return files;
}

}  // namespace tool
