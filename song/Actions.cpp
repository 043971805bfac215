// What one action does to the track states and control flags inside a tick.
#include "song/Song.h"

using platform::Framebuffer;

namespace {

// Two program-wide flags: they outlive every performance and every song.
int32_t breakRepeatGuard = 0;
// Set by MainTrackOff and cleared by MainTrackOn. BreakRelease reads it so that ending a break
// does not bring back a main track the user turned off.
int32_t mainTrackOffByUser = 0;

// Link bits of a pad's padLinks entry j.
constexpr uint16_t StopsPad = 1;
// The two Stopped bits record how pad j was sounding when this pad's press stopped it. An
// unlatched pad comes back on release only if its own key is still held; a latched one comes back,
// latched again, without that test.
constexpr uint16_t StoppedUnlatched = 2;
constexpr uint16_t StoppedLatched = 4;

template <class T>
void Toggle(T& flag) {
  flag = flag == 1 ? 0 : 1;
}

}  // namespace

void ResetProgramWideActionFlags() { breakRepeatGuard = mainTrackOffByUser = 0; }

// Any kind other than KeyPress counts as a release. The cases that do not test `press` act on
// either one.
void CSong::ApplyAction(int action, int kind, Framebuffer& window) {
  const bool press = kind == KeyPress;
  if (action >= Track0 && action <= Track15) {
    press ? PadPress(action) : PadRelease(action);
    return;
  }
  switch (action) {
    case Latch:
      press ? LatchPress() : void(latchDown = 0);
      break;
    case Break:
      press ? BreakPress() : BreakRelease();
      break;
    case Effect:
      press ? EffectPress() : EffectRelease();
      break;
    case Bank:
      press ? BankPress() : BankRelease();
      break;
    case Stop:
      // Only a request: PerformAction still polls every track for this tick before it ends the
      // performance.
      stopRequested = 1;
      break;
    case ToggleScreen:
      ToggleScreens(window);
      break;
    case MainTrackOn:
      mainTrackOffByUser = 0;
      mainTrack.playState = TrackState::Playing;
      break;
    case MainTrackOff:
      mainTrackOffByUser = 1;
      if (mainTrack.playState != TrackState::Silent) mainTrack.playState = TrackState::StopRequested;
      break;
    default:
      break;
  }
}

void CSong::PadPress(int p) {
  CDirectionTrack& pad = padTracks[p];
  lastPad = static_cast<int16_t>(p);
  padHeld[p] = 1;
  if (latchDown == 1) Toggle(pad.latched);
  // A latched pad that is already sounding plays on without a restart, unless Break is held. So
  // Latch plus a sounding, unlatched pad just latches it, while a pad unlatched by the toggle
  // above goes on to a fresh start.
  if (breakDown == 0 && pad.latched == 1 && pad.playState != TrackState::Silent) return;
  pad.playState = TrackState::StartRequested;
  for (int j = 0; j < PadCount; ++j) {
    uint16_t& link = pad.padLinks[j];
    CDirectionTrack& other = padTracks[j];
    // A silent pad gets no mark, so releasing this pad will not start something that was not
    // playing.
    if (!(link & StopsPad) || other.playState == TrackState::Silent) continue;
    if (other.latched == 1) {
      link |= StoppedLatched;
      other.latched = 0;
    } else {
      link |= StoppedUnlatched;
    }
    other.playState = TrackState::StopRequested;
  }
}

void CSong::PadRelease(int p) {
  // BankSwap moves the held mark to the partner pad. If key 3 went down and Bank moved it to 11,
  // the release of 3 must end pad 11.
  if (padHeld[p] != 1) p = p < 8 ? p + 8 : p - 8;  // the key went down in the other bank
  lastPad = static_cast<int16_t>(p);
  padHeld[p] = 0;
  CDirectionTrack& pad = padTracks[p];
  // A latched pad sounds on after its key is up, and the pads it stopped stay stopped with their
  // marks kept.
  if (pad.latched == 1 || pad.playState == TrackState::Silent) return;
  pad.playState = TrackState::StopRequested;
  for (int j = 0; j < PadCount; ++j) {
    uint16_t& link = pad.padLinks[j];
    CDirectionTrack& other = padTracks[j];
    if (link & StoppedLatched) {
      other.playState = TrackState::StartRequested;
      other.latched = 1;
      link = StopsPad;
    } else if (link & StoppedUnlatched) {
      if (padHeld[j] == 0) return;  // the scan ends here; later entries keep their bits
      other.playState = TrackState::StartRequested;
      link = StopsPad;
    }
  }
}

void CSong::LatchPress() {
  latchDown = 1;
  bool anyHeld = false;
  for (int i = 0; i < PadCount; ++i) {
    if (padHeld[i] != 1) continue;
    anyHeld = true;
    CDirectionTrack& pad = padTracks[i];
    if (pad.playState == TrackState::Silent) continue;
    if (pad.latched == 1) {
      pad.latched = 0;
      continue;
    }
    pad.latched = 1;
    // Once latched, this pad no longer gives back what it stopped: the marks go, the link itself
    // stays.
    for (uint16_t& link : pad.padLinks) {
      if (link & (StoppedUnlatched | StoppedLatched)) link = StopsPad;
    }
  }
  // With Bank held, Latch latches the second bank, unless a pad is held with it.
  if (bankDown == 1) {
    if (anyHeld) return;
    Toggle(bankLatched);
  }
  if (breakDown == 1) Toggle(breakLatched);
  if (midiDelay.effectDown == 1) Toggle(effectLatched);
}

void CSong::BreakPress() {
  if (breakDown == 1) {
    breakRepeatGuard = 1;
    return;
  }
  breakDown = 1;
  // A latched break is already running, so nothing starts anew. With Latch held the latch is
  // dropped and the coming release ends the break; otherwise that release leaves it on.
  if (breakLatched == 1) {
    if (latchDown == 1) breakLatched = 0;
    return;
  }
  if (latchDown == 1) breakLatched = 1;
  // Must come before the silencing loop, which clears `latched`; BreakRelease restores the pads
  // from this copy.
  for (int i = 0; i < PadCount; ++i) latchSnapshot[i] = padTracks[i].latched == 1 ? 1 : 0;
  if (breakTrack.silencesMain == 1) mainTrack.playState = TrackState::StopRequested;
  for (int i = 0; i < PadCount; ++i) {
    if (breakTrack.silenceMask[i] != 1 || padHeld[i] == 1) continue;
    padTracks[i].playState = TrackState::StopRequested;
    padTracks[i].latched = 0;
  }
  breakTrack.playState = TrackState::StartRequested;
}

void CSong::BreakRelease() {
  if (breakRepeatGuard == 1) {
    breakRepeatGuard = 0;
    return;
  }
  breakDown = 0;
  if (breakLatched == 1) return;
  // Every pad latched when the break began plays latched again, whether or not the mask silenced
  // it.
  for (int i = 0; i < PadCount; ++i) {
    if (latchSnapshot[i] != 1) continue;
    padTracks[i].playState = TrackState::Playing;
    padTracks[i].latched = 1;
  }
  if (mainTrack.playState == TrackState::Silent && mainTrackOffByUser == 0) {
    mainTrack.playState = TrackState::StartRequested;
  }
  breakTrack.playState = TrackState::StopRequested;
}

void CSong::EffectPress() {
  midiDelay.effectDown = 1;
  if (effectLatched == 1) {
    if (latchDown == 1) effectLatched = 0;
    return;
  }
  if (latchDown == 1) effectLatched = 1;
  if (midiDelay.pitchEnabled == 1) synth.SetPitchShift(midiDelay.pitch);
}

void CSong::EffectRelease() {
  midiDelay.effectDown = 0;
  if (effectLatched != 1) synth.SetPitchShift(0);
}

void CSong::BankPress() {
  bankDown = 1;
  if (bankLatched == 1) {
    if (latchDown == 1) bankLatched = 0;
    return;
  }
  if (latchDown == 1) bankLatched = 1;
  BankSwap();
}

void CSong::BankRelease() {
  bankDown = 0;
  if (bankLatched != 1) BankSwap();
}

// Hands each held pad to its partner eight places away, 3 to 11 or 11 to 3. A pair with both keys
// held stays as it is.
void CSong::BankSwap() {
  for (int i = 0; i < PadCount; ++i) {
    if (padHeld[i] != 1) continue;
    const int partner = i <= 7 ? i + 8 : i - 8;
    if (padHeld[partner] == 1) continue;
    // A pad moved up in this pass has state 0 and is not moved back.
    if (i >= 8 && padTracks[i].playState == TrackState::StartRequested) continue;
    // A latched pad keeps sounding while its key moves on to the partner.
    if (padTracks[i].latched == 0) padTracks[i].playState = TrackState::StopRequested;
    padTracks[partner].playState = TrackState::StartRequested;
    padHeld[i] = 0;
    padHeld[partner] = 1;
  }
}

// What the pads stopped in the last performance is no pad of this one: releasing the
// pad that stopped them must not bring them back.
void CSong::ForgetPadStops() {
  for (CDirectionTrack& pad : padTracks) {
    for (uint16_t& link : pad.padLinks) link &= static_cast<uint16_t>(~(StoppedUnlatched | StoppedLatched));
  }
}

void CSong::ToggleScreens(Framebuffer& window) {
  songScreen.ToggleBackground(window);
  songScreen.DrawPerformanceButtons(window, (mixFlags & MixRecord) != 0);
}

void CSong::BuildIndicators() {
  for (int i = 0; i < PadCount; ++i) {
    const CDirectionTrack& pad = padTracks[i];
    // 2 marks a pad kept on by its latch alone; while its key is held the pad shows its play state
    // instead.
    indicators[i] = pad.latched == 1 && padHeld[i] == 0 ? int16_t(2) : pad.playState;
  }
  // These lights are on while the control is held or latched.
  indicators[16] = static_cast<int16_t>((midiDelay.effectDown | effectLatched) & 0xFFFF);
  indicators[17] = static_cast<int16_t>((bankDown | bankLatched) & 0xFFFF);
  indicators[18] = static_cast<int16_t>((breakLatched | breakDown) & 0xFFFF);
  indicators[19] = static_cast<int16_t>(latchDown & 0xFFFF);
}
