/*
 * Plays notes by looking up the sample mapped to a channel and key, giving it a pitch and level,
 * then starting or stopping it. MapSamples has to fill the key map first, because NoteOn and
 * NoteOff ignore an empty slot. The source and tick kept by SetSource go into each logged note.
 */
#include "sound/Synth.h"

#include <algorithm>
#include <cmath>

#include "mixer/BusTap.h"
#include "mixer/Mixer.h"
#include "sound/Sample.h"

IMPLEMENT_SERIAL(CSynth, CObject, 9)

namespace {
constexpr double HalfStep = 1.059463094;
}

CSynth::CSynth() {
  upFactor[0] = downFactor[0] = 1.0f;
  for (int n = 1; n < Keys; ++n) {
    const double p = std::pow(HalfStep, n);
    upFactor[n] = static_cast<float>(p);
    downFactor[n] = static_cast<float>(1.0 / p);
  }
}

// Slots that no sample covers keep their earlier pointers, so a second call adds to the map
// instead of replacing it.
void CSynth::MapSamples(const CObArray& samples) {
  for (CObject* element : samples) {
    if (element == nullptr || !element->IsKindOf(RUNTIME_CLASS(CSample))) continue;
    auto* sample = static_cast<CSample*>(element);
    if (!sample->IsLoaded() || sample->GetChannel() >= Channels) continue;
    const int high = std::min<int>(sample->GetHighKey(), Keys - 1);
    for (int key = sample->GetLowKey(); key <= high; ++key) keyMap[sample->GetChannel()][key] = sample;
  }
}

CSample* CSynth::Mapped(uint8_t channel, uint8_t key) const {
  return channel < Channels && key < Keys ? keyMap[channel][key] : nullptr;
}

void CSynth::NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) {
  CSample* sample = Mapped(channel, key);
  if (sample == nullptr) return;
  sample->SetPitch(key, pitchShift, upFactor, downFactor);
  // Held inside int's range (NaN included): a broken scale must not break the cast.
  const float level = std::fmax(std::fmin(float(velocity) * velocityScale, 1e9f), -1e9f);
  sample->SetLevel(static_cast<int32_t>(level));
  sample->Play(key);
  if (noteLog_ != nullptr) Log(true, channel, key, static_cast<int32_t>(level));
}

void CSynth::NoteOff(uint8_t channel, uint8_t key, uint8_t velocity) {
  CSample* sample = Mapped(channel, key);
  if (sample == nullptr) return;
  sample->Stop(key, velocity);
  if (noteLog_ != nullptr) Log(false, channel, key, 0);
}

void CSynth::SetSource(uint8_t source, uint32_t tick) {
  source_ = source;
  tick_ = tick;
  MixerSetVoiceTag(source);
}

// The level as the sample takes it (its low byte), held to a MIDI note-on velocity.
void CSynth::Log(bool on, uint8_t channel, uint8_t key, int32_t level) {
  PlayedNote note;
  note.tick = tick_;
  note.source = source_;
  note.channel = channel;
  note.eventKey = key;
  // The sum is an int and cannot wrap before the clamp: key 120 shifted by 12 gives 132, stored as
  // 127.
  note.key = static_cast<uint8_t>(std::clamp(key + pitchShift, 0, Keys - 1));
  // Level 300 has the low byte 44 and is logged as 44. Level 0 is logged as 1, since MIDI reads a
  // note-on of velocity 0 as a note-off.
  note.velocity = on ? static_cast<uint8_t>(std::clamp(level & 0xFF, 1, 127)) : 0;
  note.on = on;
  noteLog_->Played(note);
}

int32_t CSynth::ActiveVoices() const { return MixerActiveVoices(); }
