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

namespace {

// SDL's audio side and the default output at `rate`, playing, with SDL's thread that
// hands the queue to the device at the feeding priority (raised here, before the device
// opens: that thread is started from this one and keeps its scheduling). 0 with SDL's
// audio side released when no device opens.
SDL_AudioDeviceID StartDevice(int rate, uint32_t periodRequest, uint32_t& period,
                              std::unique_ptr<FeedingPriority>& priority) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  priority.reset();  // the old one's end restores the thread's policy: before the new one raises it
  priority = std::make_unique<FeedingPriority>();
  SDL_AudioDeviceID device = OpenDevice(rate, periodRequest, period);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  SDL_PauseAudioDevice(device, 0);
  priority->KeepToThisThread();
  return device;
}

}  // namespace

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(int rate, uint32_t periodRequest) {
  std::unique_ptr<FeedingPriority> priority;
  uint32_t period = 0;
  SDL_AudioDeviceID device = StartDevice(rate, periodRequest, period, priority);
  if (device == 0) {
    std::fprintf(stderr, "dubrel: no audio: %s; playing on silently until a device opens\n", SDL_GetError());
    period = periodRequest;
  }
  std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput(device, period, rate, periodRequest, std::move(priority)));
  if (device == 0) output->StartSilence();
  return output;
}

void SilentQueue::Start(uint32_t nowMs) {
  since_ = nowMs;
  written_ = 0;
}

uint32_t SilentQueue::Queued(uint32_t nowMs) {
  const uint64_t played = uint64_t(nowMs - since_) * uint64_t(rate_) / 1000;
  if (written_ <= played) {
    Start(nowMs);
    return 0;
  }
  return static_cast<uint32_t>(written_ - played);
}

// At 44100 Hz with a period of 128 the target starts at 348 frames (128 + 220), grows by 110 and
// stops at 1010 (128 + 882).
QueueTarget::QueueTarget(uint32_t period, int rate)
    : frames_(period + static_cast<uint32_t>(rate / 200)),  // 5 ms
      step_(static_cast<uint32_t>(rate / 400)),             // 2.5 ms
      ceiling_(period + static_cast<uint32_t>(rate / 50)) {}  // 20 ms

uint32_t QueueTarget::Next(uint32_t queued) {
  // Only an empty queue ends the watch: the mixer may ask again after writing, before
  // the device has taken what it wrote.
  if (queued == 0) {
    // An empty queue before the first write is no underrun. Clearing the mark makes one gap count
    // once, however often the mixer asks before writing again.
    if (written_) frames_ = std::min(frames_ + step_, ceiling_);
    written_ = false;
  }
  return frames_;
}

SdlAudioOutput::SdlAudioOutput(uint32_t device, uint32_t period, int rate, uint32_t periodRequest,
                               std::unique_ptr<FeedingPriority> priority)
    : device_(device),
      period_(period),
      rate_(rate),
      periodRequest_(periodRequest),
      target_(period, rate),
      priority_(std::move(priority)),
      silence_(rate) {}

SdlAudioOutput::~SdlAudioOutput() {
  priority_.reset();
  if (device_ == 0) return;  // SDL's audio side went with the device
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::StartSilence() {
  lastTry_ = SDL_GetTicks();
  silence_.Start(lastTry_);
}

void SdlAudioOutput::WatchDevice() {
  if (device_ != 0) {
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return;
    std::fprintf(stderr, "dubrel: the sound device went away; playing on silently until one is back\n");
    SDL_CloseAudioDevice(device_);
    // Released whole: SDL keeps its connection to a sound server for as long as its
    // audio side is up, and one to a server that ended never answers again.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    StartSilence();
    return;
  }
  const uint32_t now = SDL_GetTicks();
  if (now - lastTry_ < RetryMs) return;
  lastTry_ = now;
  uint32_t period = 0;
  device_ = StartDevice(rate_, periodRequest_, period, priority_);
  if (device_ == 0) return;
  period_ = period;
  target_ = QueueTarget(period, rate_);
}

uint32_t SdlAudioOutput::QueuedFrames() {
  if (device_ == 0) return silence_.Queued(SDL_GetTicks());
  return SDL_GetQueuedAudioSize(device_) / kFrameBytes;
}

uint32_t SdlAudioOutput::FramesWanted() {
  WatchDevice();
  const uint32_t queued = QueuedFrames();
  const uint32_t target = device_ != 0 ? target_.Next(queued) : target_.Frames();
  return queued < target ? target - queued : 0;
}

void SdlAudioOutput::Write(const int16_t* frames, uint32_t count) {
  if (count == 0) return;
  if (device_ == 0) {
    silence_.Written(count);
    return;
  }
  target_.Written();
  if (SDL_QueueAudio(device_, frames, count * kFrameBytes) != 0) {
    std::fprintf(stderr, "dubrel: audio queue: %s\n", SDL_GetError());
  }
}

SoundProbe ProbeAudioDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SoundProbeForError(SDL_GetError(), SoundProbe::NoDriver);
  const SoundProbe probe = ProbeOpenSubsystem();
  // SDL counts initialisations, so this does not stop an output that is already open.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return probe;
}

SoundProbe SoundProbeForError(const std::string& error, SoundProbe otherwise) {
  // The first match wins, so the order counts: a text with both "invalid" and "not found" gives
  // InvalidParam.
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
