// The playback engine: one tick per call, clocked by the host's millisecond clock.
#include <algorithm>

#include "archive/Exceptions.h"
#include "mixer/Mixer.h"
#include "song/Song.h"
#include "song/TickRate.h"
#include "sound/Sample.h"

using platform::Framebuffer;
using platform::host;

namespace {

constexpr int16_t kPollLimit = 125;  // bytes a poll may fill before it stops adding messages
constexpr size_t kMessageBufferBytes = 128;
// What a drain may take beyond the longest voice: the output's own buffering and the
// host's scheduling.
constexpr uint32_t kDrainSlackMs = 100;

void FillOutput() { MixerFillDS(MixerFillFirst, MixerFillSecond); }

uint8_t* MessageBuffer() {
  static uint8_t buffer[kMessageBufferBytes];
  return buffer;
}

}  // namespace

uint32_t CSong::SongTicks() const {
  // The product is taken in 64 bits: in 32 it wrapped after some 4.9 hours at 480 ticks
  // per beat and 120 BPM, and every track then waited for a time that never came.
  const uint64_t elapsed = host().TimeGetTime() - startTime;
  return static_cast<uint32_t>((elapsed * static_cast<uint32_t>(tickRate)) >> 8);
}

int16_t CSong::BeginPerformance(Framebuffer& window) {
  RewindTracks();
  BuildIndicators();
  const int16_t division = mainTrack.GetMemFile().GetPpq();
  tickRate = TickRateFor(division, tempo);
  for (int i = 0; i < PadCount; ++i) {
    padHeld[i] = 0;
    latchSnapshot[i] = 0;
  }
  lastPad = -1;
  breakDown = bankDown = bankLatched = latchDown = breakLatched = effectLatched = stopRequested = 0;
  ForgetPadStops();
  midiDelay.effectDown = 0;
  synth.SetPitchShift(0);
  nextRecordTick = 0;
  // The output closed at the end of the last performance silenced its voices: slots
  // still held for them would miss the next note-offs and, six of them, mute a sample.
  ForgetSampleVoices();
  songScreen.SetMeterConstants(static_cast<int16_t>(midiDelay.accentWindow), midiDelay.meterDecay);

  if (mixTrack != nullptr && mixTrack->HasEvents()) {
    mixFlags |= MixPlayback;
    mixTrack->playState = TrackState::Playing;
    mixTrack->Rewind(0);
  } else {
    mixFlags &= static_cast<uint16_t>(~MixPlayback);
  }
  if (mixFlags & MixRecord) {
    mixFlags &= static_cast<uint16_t>(~MixPlayback);
    delete recordTrack;
    recordTrack = new CTrack;
    if (recordTrack == nullptr) throw CMemoryException();
    songScreen.DrawButton(window, 2, true);
    recordTrack->GetMemFile().Init(0, 1, division);
  }
  songScreen.DrawButton(window, 1, true);
  startTime = host().TimeGetTime();
  host().SongClockChanged({true, startTime, tickRate, division});
  return 0;
}

void CSong::RewindTracks() {
  const bool forceLoop = loopBars != 0;
  auto rewind = [&](CTrack& t, int16_t state) {
    t.playState = state;
    t.Rewind(0);
    if (forceLoop) t.SetLoopBars(loopBars, beatsPerBar);
  };
  rewind(mainTrack, TrackState::Playing);
  mainTrack.forceChannel = 0;
  rewind(breakTrack, TrackState::Silent);
  for (int i = 0; i < PadCount; ++i) {
    CDirectionTrack& pad = padTracks[i];
    pad.playState = TrackState::Silent;
    pad.DirRewind(0);
    if (forceLoop) pad.SetLoopBars(loopBars, beatsPerBar);
    pad.latched = 0;
    pad.padIndex = static_cast<int16_t>(i);
    pad.captureDue = 1;
    pad.waiting = 0;
    // A chord replayed in the last performance owes nothing to this one: its voices
    // ended with it, and a chord still marked sounding would refuse the first start.
    pad.chordActive = 0;
    pad.replayTime = 0;
    pad.chordTime = 0;

    CTrack& companion = companionTracks[i];
    companion.midiChan = pad.midiChan;
    companion.velocityOffset = pad.velocityOffset;
    companion.noteOffsRing = pad.noteOffsRing;
    companion.flushRing = pad.flushRing;
    rewind(companion, pad.companionMode != 0 ? TrackState::Playing : TrackState::Silent);

    CTrack& follow = followTracks[i];
    follow.playState = TrackState::Silent;
    follow.forceChannel = pad.forceChannel;
    follow.midiChan = pad.midiChan;
    follow.velocityOffset = pad.velocityOffset;
    follow.noteOffsRing = pad.noteOffsRing;
    follow.flushRing = pad.flushRing;
    follow.looping = (pad.directionKind == 7 || pad.directionKind == 8) ? 0 : 1;
    follow.atEnd = 0;
    follow.StartEmpty();
  }
}

static_assert(NoteSource::Break == NoteSource::FirstPad + CSong::PadCount);

int16_t CSong::PerformAction(int action, int transition, Framebuffer& window) {
  if (playing == 0) return 0;
  FillOutput();
  const uint32_t ticks = SongTicks();
  noteStarted = 0;
  if ((mixFlags & MixPlayback) && action == None) NextMixAction(ticks, action, transition);
  if (action != None) {
    if (mixFlags & MixRecord) {
      // Replay acts on one mix message per tick, so no two actions share a tick: one
      // recorded in a tick that already holds one is stamped a tick later.
      const uint32_t stamp = std::max(ticks, nextRecordTick);
      nextRecordTick = stamp + 1;
      recordEvent.ticks = stamp;
      recordEvent.SetStatus(transition == KeyPress ? 0x90 : 0x80);
      recordEvent.SetData1(static_cast<uint8_t>(action & 0xFF));
      recordTrack->GetMemFile().WriteEvent(recordEvent);
    }
    ApplyAction(action, transition, window);
    BuildIndicators();
    songScreen.TakeIndicators(indicators);
    songScreen.DrawChangedLights(window);
    FillOutput();
  }

  const bool mainPlain = mainUntransposed != 0 && (effectLatched != 0 || midiDelay.effectDown != 0);
  // The shift in force is restored, not the effect's pitch: an effect that is not
  // enabled shifts nothing.
  const int16_t shiftInForce = synth.pitchShift;
  if (mainPlain) synth.SetPitchShift(0);
  synth.SetSource(NoteSource::Main, ticks);
  const int16_t mainResult = PollTrack(ticks, mainTrack);
  if (mainPlain) synth.SetPitchShift(shiftInForce);
  synth.SetSource(NoteSource::Break, ticks);
  PollTrack(ticks, breakTrack);
  for (int i = 0; i < PadCount; ++i) {
    synth.SetSource(static_cast<uint8_t>(NoteSource::FirstPad + i), ticks);
    PollPadTrack(ticks, i);
    if (followTracks[i].playState != TrackState::Silent) PollTrack(ticks, followTracks[i]);
  }

  FillOutput();
  if (noteStarted == 1) {
    songScreen.UpdateMeter(window, MixerActiveVoices(), static_cast<int32_t>(ticks % static_cast<uint32_t>(beatTicks)));
  } else {
    songScreen.UpdateMeter(window, 0, 0);
  }
  FillOutput();
  if (mainResult == TrackEnded || stopRequested == 1) EndPerformance(window);
  return 0;
}

void CSong::EndPerformance(Framebuffer& window) {
  DrainVoices();
  MixerCloseDS();
  playing = 0;
  host().SongClockChanged({});
  if (mixFlags & MixRecord) {
    DropMix();
    mixTrack = recordTrack;
    recordTrack = nullptr;
    mixIsDemo = 0;
  }
  mixFlags = 0;
  songScreen.ResetLights();
  songScreen.ShowMain(window);
}

void CSong::DrainVoices() {
  // Without a sound output no voice advances and the drain would never end: closing
  // stops them. With one, the drain ends when the longest voice would have, even if
  // the output stops taking sound.
  if (MixerOutputOpen() == 0) return;
  const uint32_t begun = host().TimeGetTime();
  const uint32_t longest = MixerLongestVoiceMs() + kDrainSlackMs;
  while (MixerActiveVoices() > 0 && host().TimeGetTime() - begun <= longest) FillOutput();
}

void CSong::ForgetSampleVoices() {
  for (intptr_t i = 0; i < samples.GetSize(); ++i) SampleAt(i).ForgetVoices();
}

void CSong::NextMixAction(uint32_t ticks, int& action, int& kind) {
  action = None;
  kind = KeyRelease;
  int16_t length = 0;
  uint8_t* buffer = MessageBuffer();
  const int16_t result = mixTrack->Poll(ticks, buffer, kPollLimit, length);
  if (result != 1 && result != 2) return;
  const uint8_t status = buffer[0] & 0xF0;
  if (status == 0x90 || status == 0x80) {
    kind = status == 0x90 ? KeyPress : KeyRelease;
    action = buffer[1];
  }
}

int16_t CSong::PollTrack(uint32_t ticks, CTrack& track) {
  int16_t length = 0;
  uint8_t* buffer = MessageBuffer();
  const int16_t result = track.Poll(ticks, buffer, kPollLimit, length);
  if (result == 1 || result == 2) DispatchMessages(buffer, length, ticks);
  return result;
}

int16_t CSong::PollPadTrack(uint32_t ticks, int pad) {
  int16_t length = 0;
  uint8_t* buffer = MessageBuffer();
  const int16_t result =
      padTracks[pad].Process(ticks, buffer, kPollLimit, length, companionTracks[pad], followTracks[pad]);
  if (result == 1 || result == 2) DispatchMessages(buffer, length, ticks);
  return result;
}

void CSong::DispatchMessages(const uint8_t* bytes, int16_t length, uint32_t) {
  int sounding = 0;
  for (const CDirectionTrack& pad : padTracks) sounding += pad.playState != TrackState::Silent ? 1 : 0;
  synth.velocityScale = 1.0f - trackGainStep * static_cast<float>(sounding);
  for (int16_t pos = 0; pos < length;) {
    const uint8_t status = bytes[pos];
    const uint8_t channel = status & 0x0F;
    if ((status & 0xF0) == 0x80) {
      synth.NoteOff(channel, bytes[pos + 1], bytes[pos + 2]);
      pos = static_cast<int16_t>(pos + 3);
    } else if ((status & 0xF0) == 0x90) {
      synth.NoteOn(channel, bytes[pos + 1], bytes[pos + 2]);
      noteStarted = 1;
      pos = static_cast<int16_t>(pos + 3);
    } else {
      ++pos;
    }
  }
}
