#include "song/Song.h"

#include <new>
#include <unordered_set>

#include "archive/Archive.h"
#include "sound/Sample.h"
#include "sound/VGlobal.h"
#include "title/Graphic.h"

IMPLEMENT_SERIAL(CSong, CObject, 9)

namespace {

constexpr uint8_t RecordStatus = 0x90;
constexpr uint8_t RecordVelocity = 64;

[[noreturn]] void BadFile(CArchive& ar, CArchiveException::Cause cause) {
  throw CArchiveException(cause, ar.GetFileName());
}

}  // namespace

CSong::CSong() {
  const uint8_t message[3] = {RecordStatus, 0, RecordVelocity};
  recordEvent.SetBytes(3, message);
}

CSong::~CSong() {
  DeleteSamples();
  DropMix();
  delete recordTrack;
  recordTrack = nullptr;
}

CSong* CSong::Create(CVGlobal& pool) { return PoolNew<CSong>(pool); }

void* CSong::operator new(size_t size) noexcept { return TakeSongStorage(size); }

void CSong::operator delete(void*) noexcept {
  // The pool takes nothing back one by one; it is emptied as a whole.
}

void CSong::DeleteSamples() {
  for (CObject* sample : samples) delete sample;
  samples.RemoveAll();
}

// --- The song record ---------------------------------------------------------------

void CSong::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    StoreRecord(ar);
  } else {
    LoadRecord(ar);
  }
}

void CSong::LoadRecord(CArchive& ar) {
  loadComplete = 0;
  if (ar.ReadWord() != FileVersion) BadFile(ar, CArchiveException::badSchema);
  if (!ExchangeTracks(ar)) return;
  LoadSamples(ar);
  midiDelay.Serialize(ar);
  if (!ExchangePictures(ar)) return;
  ExchangeSettings(ar);
  ShareSoundData();
  synth.MapSamples(samples);
  loadComplete = 1;
}

void CSong::StoreRecord(CArchive& ar) {
  ar << FileVersion;
  ExchangeTracks(ar);
  samples.Serialize(ar);
  midiDelay.Serialize(ar);
  ExchangePictures(ar);
  ExchangeSettings(ar);
}

// Main, break, the 16 companion and pad pairs, the demo mix. A track whose MIDI data
// found no memory ends the reading.
bool CSong::ExchangeTracks(CArchive& ar) {
  auto exchange = [&ar](CTrack& track) {
    track.Serialize(ar);
    return ar.IsStoring() || track.recordLoaded != 0;
  };
  if (!exchange(mainTrack) || !exchange(breakTrack)) return false;
  for (int pad = 0; pad < PadCount; ++pad) {
    if (!exchange(companionTracks[pad]) || !exchange(padTracks[pad])) return false;
  }
  return exchange(demoMix);
}

// The array's elements are the only object references of a song file. The song and the
// synth rely on every element being a distinct sample, so anything else makes the file
// a bad one instead of being used as a sample.
void CSong::LoadSamples(CArchive& ar) {
  DeleteSamples();
  const uint32_t count = ar.ReadCount();
  std::unordered_set<const CObject*> seen;
  for (uint32_t i = 0; i < count; ++i) {
    CObject* element = ar.ReadObject(RUNTIME_CLASS(CSample));
    if (element == nullptr || !seen.insert(element).second) BadFile(ar, CArchiveException::badClass);
    samples.Add(element);
  }
}

// --- Pictures ------------------------------------------------------------------------

bool CSong::ExchangePicture(CArchive& ar, CSongUI::Picture& slot) {
  if (ar.IsStoring()) {
    if (slot != nullptr) {
      slot->Serialize(ar);
    } else {
      CGraphic().Serialize(ar);
    }
    return true;
  }
  // The screen owns the picture from here on, also when the reading stops after it.
  slot.reset(new (std::nothrow) CGraphic);
  if (slot == nullptr) throw CMemoryException();
  slot->Serialize(ar);
  return slot->IsValid();
}

bool CSong::ExchangePictures(CArchive& ar) {
  CSongUI& ui = songScreen;
  auto all = [&](auto& slots) {
    for (CSongUI::Picture& slot : slots) {
      if (!ExchangePicture(ar, slot)) return false;
    }
    return true;
  };
  if (!all(ui.backgrounds)) return false;
  for (int pad = 0; pad < PadCount; ++pad) {
    CSongUI::Picture* looks[] = {&ui.padOffImages[pad], &ui.padOnImages[pad], &ui.padLatchedImages[pad],
                                 &ui.padEffectImages[pad], &ui.padBreakImages[pad]};
    for (CSongUI::Picture* slot : looks) {
      if (!ExchangePicture(ar, *slot)) return false;
    }
  }
  if (!all(ui.controlImages)) return false;
  for (size_t i = 0; i < ui.meterOnImages.size(); ++i) {
    if (!ExchangePicture(ar, ui.meterOnImages[i]) || !ExchangePicture(ar, ui.meterOffImages[i])) return false;
  }
  return ExchangeButtons(ar, ui.buttonDownImages, ui.buttonUpImages, ui.buttonRects) &&
         ExchangeButtons(ar, ui.menuButtonDownImages, ui.menuButtonUpImages, ui.menuButtonRects);
}

// Each button: pressed and released pictures, then its rectangle as four WORDs. The
// WORDs are unsigned: 0xFFFF is coordinate 65535, not -1.
template <size_t N>
bool CSong::ExchangeButtons(CArchive& ar, CSongUI::Pictures<N>& downImages, CSongUI::Pictures<N>& upImages,
                            std::array<RECT, N>& rects) {
  for (size_t i = 0; i < N; ++i) {
    if (!ExchangePicture(ar, downImages[i]) || !ExchangePicture(ar, upImages[i])) return false;
    for (int32_t* edge : {&rects[i].left, &rects[i].top, &rects[i].right, &rects[i].bottom}) {
      if (ar.IsLoading()) {
        *edge = ar.ReadWord();
      } else {
        ar << static_cast<uint16_t>(*edge);
      }
    }
  }
  return true;
}

// --- Items 14 to 23 ------------------------------------------------------------------

void CSong::ExchangeSettings(CArchive& ar) {
  ar.Exchange(nameText1).Exchange(nameText2).Exchange(tempo);
  for (uint32_t* value : {&spareByte1, &mainUntransposed, &spareByte2, &spareByte3}) {
    if (ar.IsLoading()) {
      *value = ar.ReadByte();
    } else {
      ar << static_cast<uint8_t>(*value);
    }
  }
  ar.Exchange(beatsPerBar).Exchange(loopBars).Exchange(trackGainStep);
  if (ar.IsLoading()) fileTempo = tempo;
}

// --- Fix-ups after reading -------------------------------------------------------------

CSample& CSong::SampleAt(intptr_t index) const { return *static_cast<CSample*>(samples.GetAt(index)); }

// A sample whose dataSource names another one plays that one's sound data. The file is
// trusted only as far as it goes: a source outside the array, or a chain of sharing
// samples that never reaches one with its own data, makes it a bad file. A chain is
// followed to its end, so a source may stand anywhere in the array.
void CSong::ShareSoundData() {
  const intptr_t count = samples.GetSize();
  for (intptr_t i = 0; i < count; ++i) {
    CSample& sample = SampleAt(i);
    if (sample.dataSource == OwnDataSource) continue;
    const CSample* source = &sample;
    for (intptr_t step = 0; source->dataSource != OwnDataSource; ++step) {
      if (source->dataSource >= count || step == count) {
        throw CArchiveException(CArchiveException::badIndex);
      }
      source = &SampleAt(source->dataSource);
    }
    sample.SetDataAddress(source->GetDataAddress());
  }
}

// --- Outside a performance -----------------------------------------------------------------

void CSong::ShowSong(platform::Framebuffer& window) {
  for (intptr_t i = 0; i < samples.GetSize(); ++i) SampleAt(i).SetLevel(0);
  songScreen.DrawEverything(window);
}

void CSong::PaintSong(platform::Framebuffer& window) { songScreen.ShowMain(window); }

uint16_t CSong::ButtonDown(platform::Framebuffer& window, int32_t x, int32_t y) {
  return songScreen.ButtonDown(window, x, y, *this);
}

uint16_t CSong::ButtonUp(platform::Framebuffer& window, int32_t x, int32_t y) {
  return songScreen.ButtonUp(window, x, y, *this);
}

uint16_t CSong::DoubleClick(platform::Framebuffer& window, int32_t x, int32_t y) {
  return songScreen.DoubleClick(window, x, y, *this);
}
