#include "tools/Builder.h"

#include <cstring>
#include <memory>

#include "archive/Archive.h"
#include "song/Song.h"
#include "sound/Sample.h"
#include "title/Title.h"
#include "tools/BuildAssets.h"
#include "tools/Loading.h"

namespace tool {

namespace {

// The mixer plays a sample's data up to 64 frames before its end; so much silence is
// appended that the whole sound is heard.
constexpr size_t TailFrames = 64;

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

void FillTrack(CTrack& track, const TrackRecipe& recipe, int division, Diagnostics& diagnostics) {
  FillPart(recipe, division, track.memFile, diagnostics);
  track.midiChan = recipe.channel;
  track.looping = recipe.looping ? 1 : 0;
  track.loopLength = recipe.loopLength;
  track.forceChannel = recipe.forceChannel ? 1 : 0;
  track.velocityOffset = recipe.velocityOffset;
  track.noteOffsRing = recipe.noteOffsRing ? 1 : 0;
  track.flushRing = recipe.flushRing ? 1 : 0;
}

void FillPad(CDirectionTrack& pad, CTrack& companion, const PadRecipe& recipe, int index, int division,
             Diagnostics& diagnostics) {
  FillTrack(pad, recipe.track, division, diagnostics);
  FillTrack(companion, recipe.companion, division, diagnostics);
  pad.name = recipe.name;
  pad.padIndex = static_cast<int16_t>(index);
  pad.directionKind = recipe.directionKind;
  pad.companionMode = recipe.companionMode;
  pad.holdTime = recipe.holdTime;
  pad.gridTicks = recipe.gridTicks;
  pad.chordWindow = recipe.chordWindow;
  pad.phraseGap = recipe.phraseGap;
  std::memcpy(pad.padLinks, recipe.padLinks.data(), sizeof pad.padLinks);
}

// The song's division is its main track's: song time counts the main track's ticks.
int SongDivision(const SongRecipe& song) {
  const int division = PartDivision(song.mainTrack);
  return division > 0 ? division : DefaultDivision;
}

void FillTracks(CSong& song, const SongRecipe& recipe, Diagnostics& diagnostics) {
  const int division = SongDivision(recipe);
  FillTrack(song.mainTrack, recipe.mainTrack, division, diagnostics);
  FillTrack(song.breakTrack, recipe.breakTrack.track, division, diagnostics);
  song.breakTrack.silencesMain = recipe.breakTrack.silencesMain ? 1 : 0;
  std::memcpy(song.breakTrack.silenceMask, recipe.breakTrack.silenceMask.data(), sizeof song.breakTrack.silenceMask);
  for (int i = 0; i < PadCount; ++i) {
    FillPad(song.padTracks[i], song.companionTracks[i], recipe.pads[size_t(i)], i, division, diagnostics);
  }
  FillTrack(song.demoMix, recipe.demoMix, division, diagnostics);
}

// --- Samples -------------------------------------------------------------------------

// The sound blocks the samples point to while the song is stored.
using SoundBlocks = std::vector<std::unique_ptr<std::vector<uint8_t>>>;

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

void AddSamples(CSong& song, const SongRecipe& recipe, SoundBlocks& blocks, Diagnostics& diagnostics) {
  std::vector<uint32_t> rates;
  for (const SampleRecipe& s : recipe.samples) {
    uint32_t rate = 0;
    std::vector<uint8_t> block;
    if (s.shares) {
      rate = rates[*s.shares];
      if (blocks[*s.shares]->size() >= CSample::HeaderSize) block = SharingSoundBlock(*blocks[*s.shares], s.pan);
    } else if (auto sound = ReadSound(s.audioPath, s.audioWhere, diagnostics)) {
      rate = sound->rate;
      block = OwnSoundBlock(*sound, s.pan);
    }
    rates.push_back(rate);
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

std::vector<uint8_t> StoreSong(const SongRecipe& recipe, SongPoolScope& pool, AssetCache& assets,
                               Diagnostics& diagnostics) {
  pool.Pool().Reset();
  SongHandle song(CSong::Create(pool.Pool()));
  SoundBlocks blocks;
  Pictures pictures(assets);
  FillTracks(*song, recipe, diagnostics);
  AddSamples(*song, recipe, blocks, diagnostics);
  FillScreen(song->songScreen, recipe.screen, pictures);
  FillSettings(*song, recipe);
  std::vector<uint8_t> bytes;
  if (!diagnostics.Ok()) return bytes;
  CArchive ar(bytes);
  song->Serialize(ar);
  return bytes;
}

// Loads the stored bytes as the program would; the failure names what the player says.
bool CheckSongLoads(const SongRecipe& recipe, BuiltFile& file, SongPoolScope& pool, Diagnostics& diagnostics) {
  CArchive ar(file.bytes.data(), file.bytes.size());
  SongLoad load = LoadSong(pool, ar);
  file.poolBytes = pool.Used();
  if (load.failure.empty()) return true;
  diagnostics.Error(recipe.where, "the song " + recipe.fileName + " (" + std::to_string(file.bytes.size()) +
                                    " bytes) does not load back: \"" + load.failure + "\"");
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
  CArchive back(bytes.data(), bytes.size());
  const TitleLoad load = LoadTitle(back);
  if (!load.failure.empty()) diagnostics.Error("the title file does not load back: \"" + load.failure + "\"");
  return bytes;
}

}  // namespace

std::vector<BuiltFile> BuildTitle(const TitleRecipe& title, Diagnostics& diagnostics, const BuildProgress& progress) {
  AssetCache assets(diagnostics);
  std::vector<BuiltFile> files;
  files.push_back(BuiltFile{TitleFilePath, StoreTitle(title, assets, diagnostics)});
  SongPoolScope pool;
  if (!pool.Reserved()) {
    diagnostics.Error("the song pool could not be reserved");
    return {};
  }
  size_t done = 0;
  for (const SongRecipe& recipe : title.songs) {
    BuiltFile file{recipe.outputPath, StoreSong(recipe, pool, assets, diagnostics)};
    if (!diagnostics.Ok()) continue;
    if (CheckSongLoads(recipe, file, pool, diagnostics)) files.push_back(std::move(file));
    if (progress) progress(++done, title.songs.size());
  }
  if (!diagnostics.Ok()) return {};
  return files;
}

}  // namespace tool
