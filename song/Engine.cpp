// The playback engine: one tick per call, clocked by the host's millisecond clock.
#include <algorithm>

#include "archive/Exceptions.h"
#include "mixer/Mixer.h"
#include "song/Song.h"

using platform::Framebuffer;
using platform::host;

namespace {

constexpr int16_t kPollLimit = 125;  // bytes a poll may fill before it stops adding messages
constexpr size_t kMessageBufferBytes = 128;

void FillOutput() { MixerFillDS(MixerFillFirst, MixerFillSecond); }

// Ticks per millisecond in 8.8 fixed point, in single precision as the engine has always
// computed it. A zero tempo or division gives 0 (the clock stands still); so does a
// negative tempo, which would otherwise make every track jump. The tempo comes from the
// song file: one too fast for the 8.8 rate runs at the fastest rate it can hold.
int32_t TickRateFor(int16_t division, float tempo) {
  constexpr float fastest = 2147483520.0f;  // the largest float below 2^31
  float perMs = 1.0f / (60000.0f / (static_cast<float>(division) * tempo));
  if (!(perMs > 0.0f)) return 0;
  return static_cast<int32_t>(std::min(perMs * 256.0f, fastest));
}

uint8_t* MessageBuffer() {
  static uint8_t buffer[kMessageBufferBytes];
  return buffer;
}

}  // namespace

uint32_t CSong::SongTicks() const {
  return ((host().TimeGetTime() - startTime) * static_cast<uint32_t>(tickRate)) >> 8;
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
  midiDelay.effectDown = 0;
  synth.SetPitchShift(0);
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
      recordEvent.ticks = ticks;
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
  if (mainPlain) synth.SetPitchShift(0);
  synth.SetSource(NoteSource::Main, ticks);
  const int16_t mainResult = PollTrack(ticks, mainTrack);
  if (mainPlain) synth.SetPitchShift(midiDelay.pitch);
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
  while (MixerActiveVoices() > 0) FillOutput();
  MixerCloseDS();
  playing = 0;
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
