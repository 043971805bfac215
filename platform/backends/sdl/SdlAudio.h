// The audio device: the sound output fed from the program's thread, and the probe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace platform {

// The frames the sound queue is topped up to: one device period plus 5 ms. A top-up that
// finds the queue empty after frames were written means the device played silence (a
// click): the machine is too busy for so short a margin, so it grows by 2.5 ms, up to one
// period plus 20 ms, and stays there for the rest of the output's life.
class QueueTarget {
 public:
  QueueTarget(uint32_t period, int rate);
  // The target for a top-up that finds `queued` frames still waiting.
  uint32_t Next(uint32_t queued);
  void Written() { written_ = true; }
  uint32_t Frames() const { return frames_; }

 private:
  uint32_t frames_, step_, ceiling_;
  bool written_ = false;
};

// The thread that feeds the sound output must wake every few milliseconds whatever else
// the machine runs: a parallel build delays a normal thread's wake-up by 20 ms and more,
// which no queue of a few milliseconds survives. While it lives, the thread that made it
// runs real-time round robin at the lowest real-time priority (below the sound server's
// own threads) where the system allows, else as favoured as it allows.
class FeedingPriority {
 public:
  FeedingPriority();
  ~FeedingPriority();
  FeedingPriority(const FeedingPriority&) = delete;
  FeedingPriority& operator=(const FeedingPriority&) = delete;
  // From now on the threads this one starts (a video's decoders, say) begin with the
  // normal policy; those started so far keep what they inherited.
  void KeepToThisThread();
  // Whether the calling thread now runs with a real-time policy.
  static bool RealTime();

 private:
  bool realTime_ = false;
};

// Frames taken at an output's rate while no device plays them, so the song's voices go
// on as they would have been heard. A queue that ran dry starts again from empty, as a
// device's does, instead of being caught up at once.
class SilentQueue {
 public:
  explicit SilentQueue(int rate) : rate_(rate) {}
  void Start(uint32_t nowMs);
  uint32_t Queued(uint32_t nowMs);
  void Written(uint32_t frames) { written_ += frames; }

 private:
  int rate_;
  uint32_t since_ = 0;
  uint64_t written_ = 0;
};

// Interleaved 16-bit stereo frames queued to the default output device. The queue is
// topped up to its QueueTarget: the device never waits for the program while it tops up
// at least that often, and a key reaches the speaker that soon.
// A device that goes away (its sound server ended) is closed with one line on stderr;
// the output then takes frames silently at its rate and opens the default device again
// as soon as one opens, tried every RetryMs. So does an output opened while no device
// opens.
class SdlAudioOutput : public AudioOutput {
 public:
  // Frames the device is asked to take at a time unless the player chose otherwise; it
  // may choose otherwise too. A sound
  // server's stream holds about one period, so SDL's thread must hand on the next
  // within that: under a parallel build 5.8 ms at 44100 Hz ran dry two to four times
  // less often than 2.9 ms did, for 3.5 ms more from key to sound (about 10.5 ms in all).
  static constexpr uint32_t DevicePeriodRequest = 256;
  static constexpr uint32_t RetryMs = 1000;

  // Silent (after writing SDL's reason to stderr) when no device opens.
  static std::unique_ptr<SdlAudioOutput> Open(int rate, uint32_t periodRequest = DevicePeriodRequest);
  ~SdlAudioOutput() override;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  uint32_t FramesWanted() override;
  void Write(const int16_t* frames, uint32_t count) override;

  uint32_t QueuedFrames();  // written and not yet taken by the device (or the silence)
  uint32_t TargetFrames() const { return target_.Frames(); }
  uint32_t DevicePeriodFrames() const { return period_; }

 private:
  SdlAudioOutput(uint32_t device, uint32_t period, int rate, uint32_t periodRequest,
                 std::unique_ptr<FeedingPriority> priority);
  void StartSilence();
  // Closes a device that stopped; while there is none, tries to open one again.
  void WatchDevice();
  uint32_t device_;  // 0 while the device is gone
  uint32_t period_;
  int rate_;
  uint32_t periodRequest_;
  QueueTarget target_;
  std::unique_ptr<FeedingPriority> priority_;
  SilentQueue silence_;
  uint32_t lastTry_ = 0;
};

// What SDL's audio side says about the default output device.
SoundProbe ProbeAudioDevice();

// The probe result an SDL error text stands for, or `otherwise` when it names no case
// the probe tells apart.
SoundProbe SoundProbeForError(const std::string& error, SoundProbe otherwise);

// True for SDL's drivers that play to no sound card (silence or a file).
bool IsEmulatedAudioDriver(const std::string& driver);

}  // namespace platform
