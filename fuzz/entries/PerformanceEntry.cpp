// A song file loaded as the title screen loads it, then performed: its demo mix made
// the mix, a few seconds of the song with a person's key actions on top, and the end
// of the performance with the last voices played out.
#include <iterator>

#include "app/Shell.h"
#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "mixer/Mixer.h"
#include "song/Song.h"

namespace fuzzentry {

namespace {

constexpr uint32_t TickStep = 10;  // virtual ms between engine ticks
constexpr int MaxTicks = 300;

struct KeyAction {
  int tick;
  int action;
  int transition;
};

// Every kind of action, pressed and released while the song plays.
constexpr KeyAction Actions[] = {
    {2, Track0, KeyPress},        {4, Track0, KeyRelease},    {5, Track5, KeyPress},
    {6, Latch, KeyPress},         {7, Track9, KeyPress},      {8, Latch, KeyRelease},
    {9, Track9, KeyRelease},      {10, Track5, KeyRelease},   {12, Break, KeyPress},
    {20, Break, KeyRelease},      {22, Effect, KeyPress},     {30, Effect, KeyRelease},
    {31, Bank, KeyPress},         {32, Track12, KeyPress},    {34, Track12, KeyRelease},
    {35, Bank, KeyRelease},       {36, ToggleScreen, KeyPress}, {40, MainTrackOff, KeyPress},
    {44, MainTrackOn, KeyPress},  {50, Track15, KeyPress},    {52, Break, KeyPress},
    {53, Break, KeyPress},        {54, Break, KeyRelease},    {60, Track15, KeyRelease},
    {250, Stop, KeyPress},
};

// Empty when the performance kept its promises.
std::string Perform(CSong& song, platform::HeadlessHost& host) {
  platform::Framebuffer& screen = host.Screen();
  song.LoadDemoMix(screen);
  uint32_t now = 1000;
  host.SetTime(now);
  MixerOpenDS();
  song.BeginPerformance(screen);
  // The song clock never runs backwards, whatever tempo the file gives.
  if (song.tickRate < 0) {
    return "a tick rate of " + std::to_string(song.tickRate) + " from the tempo " + std::to_string(song.tempo);
  }
  song.playing = 1;
  size_t next = 0;
  for (int tick = 0; tick < MaxTicks && song.playing != 0; ++tick) {
    now += TickStep;
    host.SetTime(now);
    int action = None, transition = NoTransition;
    if (next < std::size(Actions) && Actions[next].tick == tick) {
      action = Actions[next].action;
      transition = Actions[next].transition;
      ++next;
    }
    song.PerformAction(action, transition, screen);
  }
  if (song.playing != 0) song.EndPerformance(screen);
  return {};
}

}  // namespace

std::string RunSongPerformance(const uint8_t* data, size_t size) {
  static const bool mixerOpen = [] {
    MixerOpen(20, 44100);
    return true;
  }();
  (void)mixerOpen;
  ResetProgramWideActionFlags();
  InstalledHost installed;
  const std::string path = WriteScratchFile("played.sng", data, size);
  std::string broken;
  if (LoadSong(path) == 1 && Shell().song != nullptr) broken = Perform(*Shell().song, installed.host());
  DeleteSong();
  return broken;
}

}  // namespace fuzzentry
