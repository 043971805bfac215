// The song: root object of a song file and owner of everything a performance uses (its
// tracks, samples, screen, synth and effect settings), plus the state of a running
// performance.
//
// Its storage comes from the song pool, like everything it allocates while it is read;
// deleting it gives nothing back, the pool is reset as a whole for the next song:
//   CSong* song = CSong::Create(songPool);   // CMemoryException when the pool is full
//   CArchive ar(file);
//   song->Serialize(ar);                     // archive errors pass to the caller
//   if (song->loadComplete) song->ShowSong(host().Screen());
//   delete song;                             // before the pool is reset or released
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/Object.h"
#include "midi/BreakTrack.h"
#include "midi/DirectionTrack.h"
#include "midi/MidiEvent.h"
#include "midi/Track.h"
#include "platform/Platform.h"
#include "song/MidiDelay.h"
#include "song/SongAction.h"
#include "song/SongUI.h"
#include "sound/Synth.h"

class CArchive;
class CSample;
class CVGlobal;

// The two program-wide action flags (a repeated Break press, the main track switched
// off by the user) start cleared with the program; tests that run many programs reset them.
void ResetProgramWideActionFlags();

class CSong : public CObject, public SongActionTarget, public ScreenSong {
  DECLARE_SERIAL(CSong)

 public:
  static constexpr uint16_t FileVersion = 9;
  static constexpr int PadCount = 16;
  static constexpr int IndicatorCount = 20;
  static constexpr int TrackRecordCount = 35;  // main, break, 16 companion and pad pairs, demo mix
  static constexpr uint16_t OwnDataSource = 0xFFFF;
  // Bits of mixFlags.
  static constexpr uint16_t MixPlayback = 1;
  static constexpr uint16_t MixRecord = 2;

  CSong();
  // Deletes the samples, the owned mix track and the record track, then the members
  // (the screen deletes its pictures).
  ~CSong() override;
  CSong(const CSong&) = delete;
  CSong& operator=(const CSong&) = delete;

  // A new song in `pool`; throws CMemoryException when the pool cannot supply it.
  static CSong* Create(CVGlobal& pool);
  // Songs on the free store live in the song pool (MidiStoragePool); a new-expression
  // yields null when it cannot supply one. Deleting gives nothing back.
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void*, void*) noexcept {}

  // Loading reads the song record and fixes it up; loadComplete tells whether all of
  // it was read (a track without memory or a picture that cannot be shown stops the
  // reading silently). Archive, file and memory errors are raised. Storing writes the
  // same record, with `tempo` as the file's tempo.
  void Serialize(CArchive& ar) override;

  // --- What the shell calls outside a performance -----------------------------------
  // Levels of all samples to 0, then every picture of the screen drawn.
  void ShowSong(platform::Framebuffer& window);
  // A repaint brings back the main screen, whichever screen was shown.
  void PaintSong(platform::Framebuffer& window);
  // The song screen's hit tests: a virtual-key code, a command code (CmdTempo ...) or
  // None, as the screen returns them.
  uint16_t ButtonDown(platform::Framebuffer& window, int32_t x, int32_t y);
  uint16_t ButtonUp(platform::Framebuffer& window, int32_t x, int32_t y);
  uint16_t DoubleClick(platform::Framebuffer& window, int32_t x, int32_t y);

  // The second bank of pads is selected.
  bool SecondBankOn() const override { return bankDown != 0 || bankLatched != 0; }

  // What the song screen asks of its song.
  bool IsPlaying() const override { return playing != 0; }
  bool IsRecordArmed() const override { return (mixFlags & MixRecord) != 0; }
  void ArmRecording() override { mixFlags |= MixRecord; }

  // --- The playback engine (song/Engine.cpp) ------------------------------------------
  // Starts a performance with the song stopped; always 0.
  int16_t BeginPerformance(platform::Framebuffer& window);
  // One engine tick carrying an action; does nothing while `playing` is 0; always 0.
  int16_t PerformAction(int action, int transition, platform::Framebuffer& window) override;
  uint32_t SongTicks() const;
  void RewindTracks();
  void NextMixAction(uint32_t ticks, int& action, int& kind);
  int16_t PollTrack(uint32_t ticks, CTrack& track);
  int16_t PollPadTrack(uint32_t ticks, int pad);
  void DispatchMessages(const uint8_t* bytes, int16_t length, uint32_t ticks);

  // --- The performance actions (song/Actions.cpp) ---------------------------------------
  void ApplyAction(int action, int kind, platform::Framebuffer& window);
  void BuildIndicators();
  // Each step of ApplyAction's table (song/Actions.cpp).
  void PadPress(int pad);
  void PadRelease(int pad);
  void LatchPress();
  void BreakPress();
  void BreakRelease();
  void EffectPress();
  void EffectRelease();
  void BankPress();
  void BankRelease();
  void BankSwap();
  void ForgetPadStops();
  void ToggleScreens(platform::Framebuffer& window);
  // The voices play out, the output closes, a recording becomes the mix.
  void EndPerformance(platform::Framebuffer& window);
  // Lets the sounding voices play out, for no longer than the longest of them lasts.
  void DrainVoices();
  // Frees every sample's voice slots (the mixer holds no voice of theirs any more).
  void ForgetSampleVoices();

  // --- The mix (song/Mix.cpp) -----------------------------------------------------------
  void AbandonPerformance(platform::Framebuffer& window) override;
  bool HasMix() const override { return mixTrack != nullptr; }
  // Asks "Erase your current mix?" when there is a mix, then tells it was cleared.
  void ClearMixAsk() override;
  // Clears the mix and stops its replay, without a word.
  void ClearMixSilently() override;
  // Makes the demo mix the mix; false (and the mix kept) when the song has none.
  bool LoadDemoMix(platform::Framebuffer& window) override;
  // Deletes the mix track unless it is null or the demo mix; no mix afterwards.
  void DropMix();

  // --- Fields, in the system's order ---------------------------------------------------
  int16_t padHeld[PadCount] = {};
  int16_t lastPad = -1;
  uint32_t startTime = 0;
  int32_t tickRate = 0;
  int16_t indicators[IndicatorCount] = {};
  int16_t latchSnapshot[PadCount] = {};
  CMidiEvent recordEvent;
  int32_t noteStarted = 0;
  std::string nameText1 = "unnamed";
  CTrack mainTrack;
  CTrack companionTracks[PadCount];
  CTrack followTracks[PadCount];
  CTrack* mixTrack = nullptr;     // owned unless mixIsDemo
  CTrack* recordTrack = nullptr;  // owned
  CTrack demoMix;
  CBreakTrack breakTrack;
  CDirectionTrack padTracks[PadCount];
  CObArray samples;  // of owned CSample
  std::string nameText2 = "unnamed";
  CSongUI songScreen;
  CSynth synth;
  CMidiDelay midiDelay;
  float tempo = 120.0f;
  float fileTempo = 120.0f;
  float trackGainStep = 0.0f;
  int32_t beatTicks = 480;
  uint32_t spareByte1 = 0;
  int32_t playing = 0;
  uint32_t mainUntransposed = 0;
  uint16_t mixFlags = 0;
  std::string mixFileName;
  int32_t breakDown = 0;
  int32_t breakLatched = 0;
  int32_t bankDown = 0;
  int32_t bankLatched = 0;
  int32_t effectLatched = 0;
  int32_t latchDown = 0;
  int32_t stopRequested = 0;
  int32_t loadComplete = 0;
  uint32_t spareByte2 = 0;
  uint32_t spareByte3 = 0;
  uint16_t beatsPerBar = 4;
  uint16_t loopBars = 0;
  int32_t mixIsDemo = 0;
  uint32_t nextRecordTick = 0;  // the earliest song tick the next recorded action may take

 private:
  void LoadRecord(CArchive& ar);
  void StoreRecord(CArchive& ar);
  // Each returns false where loading stops silently (a track or picture that failed).
  bool ExchangeTracks(CArchive& ar);
  bool ExchangePictures(CArchive& ar);
  template <size_t N>
  bool ExchangeButtons(CArchive& ar, CSongUI::Pictures<N>& downImages, CSongUI::Pictures<N>& upImages,
                       std::array<RECT, N>& rects);
  bool ExchangePicture(CArchive& ar, CSongUI::Picture& slot);
  void LoadSamples(CArchive& ar);
  void ExchangeSettings(CArchive& ar);
  void ShareSoundData();
  CSample& SampleAt(intptr_t index) const;
  void DeleteSamples();
};
