#include "platform/backends/sdl/SdlAudio.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace platform {

namespace {

constexpr int kChannels = 2;
constexpr uint32_t kFrameBytes = kChannels * sizeof(int16_t);

SDL_AudioSpec OutputSpec(int rate, uint32_t periodRequest) {
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kChannels;
  wanted.samples = static_cast<Uint16>(periodRequest);
  return wanted;
}

// Opens the default output at exactly `rate`, stereo s16 (SDL converts for the
// device); 0 when it cannot. `period` receives the frames per device pull.
SDL_AudioDeviceID OpenDevice(int rate, uint32_t periodRequest, uint32_t& period) {
  const SDL_AudioSpec want = OutputSpec(rate, periodRequest);
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  period = have.samples != 0 ? have.samples : periodRequest;
  return device;
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool Names(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

SoundProbe ProbeOpenSubsystem() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr) return SoundProbe::NoDriver;
  if (IsEmulatedAudioDriver(driver)) return SoundProbe::Emulated;
  const bool noneListed = SDL_GetNumAudioDevices(0) == 0;
  uint32_t period = 0;
  SDL_AudioDeviceID device = OpenDevice(44100, SdlAudioOutput::DevicePeriodRequest, period);
  if (device == 0) {
    return SoundProbeForError(SDL_GetError(), noneListed ? SoundProbe::NoDriver : SoundProbe::OtherError);
  }
  SDL_CloseAudioDevice(device);
  return SoundProbe::Usable;
}

}  // namespace

FeedingPriority::FeedingPriority() {
  sched_param lowest{};
  lowest.sched_priority = sched_get_priority_min(SCHED_RR);
  realTime_ = pthread_setschedparam(pthread_self(), SCHED_RR, &lowest) == 0;
  if (!realTime_) {
    // Through the desktop's real-time broker where SDL reaches one; else as favoured as
    // the system allows, or unchanged.
    SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
  }
}

FeedingPriority::~FeedingPriority() {
  if (!realTime_) {
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_NORMAL);
    return;
  }
  sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
}

void FeedingPriority::KeepToThisThread() {
  if (!realTime_) return;
  sched_param lowest{};
  lowest.sched_priority = sched_get_priority_min(SCHED_RR);
  sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &lowest);  // 0: the calling thread
}

// The kernel's word: the C library's own record of a thread's policy is copied from the
// thread that started it and does not see what the kernel reset.
bool FeedingPriority::RealTime() {
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_RR || policy == SCHED_FIFO;
}

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(int rate, uint32_t periodRequest) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "dubrel: no audio: %s\n", SDL_GetError());
    return nullptr;
  }
  // Raised before the device opens: SDL's thread that hands the queue to the device is
  // started from this one and keeps its scheduling.
  auto priority = std::make_unique<FeedingPriority>();
  uint32_t period = 0;
  SDL_AudioDeviceID device = OpenDevice(rate, periodRequest, period);
  if (device == 0) {
    std::fprintf(stderr, "dubrel: cannot open the audio device: %s\n", SDL_GetError());
    priority.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(device, 0);
  priority->KeepToThisThread();
  return std::unique_ptr<SdlAudioOutput>(new SdlAudioOutput(device, period, rate, std::move(priority)));
}

QueueTarget::QueueTarget(uint32_t period, int rate)
    : frames_(period + static_cast<uint32_t>(rate / 200)),  // 5 ms
      step_(static_cast<uint32_t>(rate / 400)),             // 2.5 ms
      ceiling_(period + static_cast<uint32_t>(rate / 50)) {}  // 20 ms

uint32_t QueueTarget::Next(uint32_t queued) {
  // Only an empty queue ends the watch: the mixer may ask again after writing, before
  // the device has taken what it wrote.
  if (queued == 0) {
    if (written_) frames_ = std::min(frames_ + step_, ceiling_);
    written_ = false;
  }
  return frames_;
}

SdlAudioOutput::SdlAudioOutput(uint32_t device, uint32_t period, int rate, std::unique_ptr<FeedingPriority> priority)
    : device_(device), period_(period), target_(period, rate), priority_(std::move(priority)) {}

SdlAudioOutput::~SdlAudioOutput() {
  SDL_CloseAudioDevice(device_);
  priority_.reset();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint32_t SdlAudioOutput::QueuedFrames() const { return SDL_GetQueuedAudioSize(device_) / kFrameBytes; }

uint32_t SdlAudioOutput::FramesWanted() {
  const uint32_t queued = QueuedFrames();
  const uint32_t target = target_.Next(queued);
  return queued < target ? target - queued : 0;
}

void SdlAudioOutput::Write(const int16_t* frames, uint32_t count) {
  if (count == 0) return;
  target_.Written();
  if (SDL_QueueAudio(device_, frames, count * kFrameBytes) != 0) {
    std::fprintf(stderr, "dubrel: audio queue: %s\n", SDL_GetError());
  }
}

SoundProbe ProbeAudioDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SoundProbeForError(SDL_GetError(), SoundProbe::NoDriver);
  const SoundProbe probe = ProbeOpenSubsystem();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return probe;
}

SoundProbe SoundProbeForError(const std::string& error, SoundProbe otherwise) {
  const std::string text = Lowercase(error);
  if (Names(text, {"out of memory"})) return SoundProbe::OutOfMemory;
  if (Names(text, {"busy", "in use"})) return SoundProbe::Allocated;
  if (Names(text, {"invalid", "unsupported", "not supported"})) return SoundProbe::InvalidParam;
  if (Names(text, {"no available", "not available", "no such", "not found", "no audio device", "no device"})) {
    return SoundProbe::NoDriver;
  }
  return otherwise;
}

bool IsEmulatedAudioDriver(const std::string& driver) { return driver == "dummy" || driver == "disk"; }

}  // namespace platform
