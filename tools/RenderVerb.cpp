// dubrel-tool render: one song performed offline through the real shell, engine and
// mixer on the headless host's virtual clock, into a WAV file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/Shell.h"
#include "platform/backends/headless/Capture.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/backends/headless/SessionScript.h"
#include "song/Song.h"
#include "tools/InputFile.h"
#include "tools/RenderLevels.h"
#include "tools/Verb.h"

namespace {

// A performance whose main track never ends stops here unless --seconds says otherwise.
constexpr uint32_t CapSeconds = 600;

constexpr const char* Normalizing =
    "scale the finished WAV so that its peak is -1 dBFS: a second pass over the file once the performance is "
    "rendered (samples that clipped while mixing stay clipped)";

struct RenderOptions {
  std::string song, mix, script, out;
  float tempo = 0;       // 0: the song's own
  uint32_t seconds = 0;  // 0: until the performance ends, at most CapSeconds
  bool normalize = false;
  int32_t resampler = MixerResamplerSinc;
};

void DefineOptions(CLI::App& app, RenderOptions& o) {
  app.add_option("SONG", o.song, "the song file")->required()->check(tool::InputFile())->option_text("SONG.sng");
  app.add_option("-o,--out", o.out, "the WAV file written: 44100 Hz 16-bit stereo")->required()->option_text("OUT.wav");
  app.add_option("--mix", o.mix, "a mix file replayed in the performance, as Open Mix File loads it")->check(tool::InputFile())->option_text("MIX.mid");
  app.add_option("--script", o.script, "a session script played along (docs/headless.md)")->check(CLI::ExistingFile)->option_text("SESSION");
  app.add_option("--tempo", o.tempo, "the tempo in beats per minute (default: the song's)")->check(cli::AboveZero())->option_text("BPM");
  app.add_option("--seconds", o.seconds, "stop after this many seconds (default: when the performance ends, at most 600)")
      ->check(cli::WholeAboveZero())
      ->option_text("N");
  app.add_flag("--normalize", o.normalize, Normalizing);
  cli::AddResamplerOption(app, o.resampler);
  app.footer("At its end the render prints its level on stdout: \"peak -3.2 dBFS, 0 clipped samples\".");
}

enum class Ending { Ended, AtSeconds, AtCap };

// The shell's own loop while the performance runs: messages first, else an engine tick.
Ending Perform(platform::HeadlessHost& host, uint32_t limit, bool capped) {
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  uint32_t shown = 0;
  Ending ending = Ending::Ended;
  platform::Message m;
  while (Shell().song->playing) {
    if (host.PeekMessage(m)) {
      host.GetMessage(m);
      if (m.message == platform::WM_CLOSE || m.message == platform::WM_QUIT) break;
      MainWindowProc(m);
      continue;
    }
    IdleTick();
    const uint32_t seconds = host.TimeGetTime() / 1000;
    if (showProgress && seconds >= shown + 5) {
      shown = seconds;
      std::fprintf(stderr, "\rrendered %u s", seconds);
    }
    if (seconds >= limit && ending == Ending::Ended) {
      ending = capped ? Ending::AtCap : Ending::AtSeconds;
      Shell().song->stopRequested = 1;  // ends in the next tick, the voices playing out
      PerformSongAction(*Shell().song, None, NoTransition, Shell().AppCaption);
    }
  }
  if (showProgress && shown > 0) std::fputc('\n', stderr);
  return ending;
}

struct Outcome {
  bool performed = false;
  Ending ending = Ending::Ended;
  std::string outputError;
};

// The song loaded and performed on a host of its own; the WAV is complete when this returns.
Outcome RenderSong(const RenderOptions& o, platform::HeadlessOptions hostOptions) {
  Outcome outcome;
  bool mixRefused = false;
  platform::HeadlessHost host(hostOptions);
  platform::InstallHost(&host);
  MixerSetResampler(o.resampler);
  ResetShell();
  if (host.RegisterWindowClass(&MainWindowProc) && host.CreateMainWindow() && OpenMixer() &&
      LoadSong(platform::NameFromHostPath(o.song))) {
    ShellState& s = Shell();
    s.SongLoaded = 1;
    if (o.tempo > 0) s.song->tempo = o.tempo;
    if (!o.mix.empty()) {
      // Named from here, wherever the dialog would open.
      host.ChooseFile(std::filesystem::absolute(o.mix).string());
      const size_t shown = host.Transcript().size();
      shell::CmdOpenMix();
      mixRefused = std::any_of(host.Transcript().begin() + static_cast<long>(shown), host.Transcript().end(),
                               [](const platform::TranscriptEntry& box) { return box.buttons == "OK"; });
    }
    if (!mixRefused) {  // a render without the mix asked for would pass for one with it
      MainWindowProc({platform::WM_KEYDOWN, platform::VK_RETURN, 1});  // as Enter on the song screen
      outcome.ending = Perform(host, o.seconds > 0 ? o.seconds : CapSeconds, o.seconds == 0);
      outcome.performed = true;
    }
  }
  for (const auto& box : host.Transcript()) {
    if (box.buttons == "OK" || box.buttons == "YesNo") std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  }
  MainWindowProc({platform::WM_CLOSE, 0, 0});
  ResetShell();
  platform::InstallHost(nullptr);
  outcome.outputError = host.OutputError();
  return outcome;
}

// Measures the finished file, scales it when asked and prints its level.
bool ReportLevels(const RenderOptions& o) {
  tool::Levels levels;
  std::string error;
  if (!tool::MeasureWav(o.out, levels, error)) {
    std::fprintf(stderr, "dubrel-tool render: %s\n", error.c_str());
    return false;
  }
  if (o.normalize && levels.peak > 0) {
    if (!tool::ScaleWav(o.out, tool::NormalizingGain(levels.peak), error)) {
      std::fprintf(stderr, "dubrel-tool render: %s\n", error.c_str());
      return false;
    }
    const uint64_t clipped = levels.clipped;  // what clipped in the mix, whatever the scale
    if (!tool::MeasureWav(o.out, levels, error)) return false;
    levels.clipped = clipped;
  }
  std::printf("%s\n", tool::LevelsLine(levels).c_str());
  return true;
}

// The WAV is made before the song is read: an output that is one of the inputs would
// destroy it.
std::string OverwrittenInput(const RenderOptions& o) {
  std::error_code ec;
  for (const std::string* input : {&o.song, &o.mix, &o.script}) {
    if (!input->empty() && std::filesystem::equivalent(o.out, *input, ec)) return "-o " + o.out + " is the input " + *input;
  }
  return {};
}

int Render(const std::vector<std::string>& args) {
  RenderOptions o;
  auto app = tool::VerbParser("render");
  DefineOptions(*app, o);
  if (std::optional<int> end = cli::Parse(*app, args)) return *end;
  if (std::string error = OverwrittenInput(o); !error.empty()) {
    std::fprintf(stderr, "dubrel-tool render: %s\n", error.c_str());
    return 2;
  }
  if (std::string error = platform::CheckWritableFile(o.out); !error.empty()) {
    std::fprintf(stderr, "dubrel-tool render: %s\n", error.c_str());
    return 2;
  }
  platform::HeadlessOptions hostOptions;
  if (!o.script.empty() && !platform::ReadSessionScriptFile(o.script, hostOptions.script)) {
    std::fprintf(stderr, "dubrel-tool render: cannot read %s\n", o.script.c_str());
    return 2;
  }
  if (std::vector<std::string> errors = platform::ParseSessionScript(hostOptions.script).errors; !errors.empty()) {
    for (const std::string& e : errors) std::fprintf(stderr, "dubrel-tool render: %s: %s\n", o.script.c_str(), e.c_str());
    return 2;
  }
  hostOptions.script += "at 4294967295 close\n";  // the performance, not the script, ends the render
  hostOptions.audioOutPath = o.out;
  const Outcome outcome = RenderSong(o, hostOptions);
  if (!outcome.outputError.empty()) {
    std::fprintf(stderr, "dubrel-tool render: %s\n", outcome.outputError.c_str());
    return 1;
  }
  if (!outcome.performed) return 1;
  if (outcome.ending == Ending::AtCap) {
    std::fprintf(stderr, "dubrel-tool render: stopped at %u s, the most a render without --seconds takes: "
                 "the performance had not ended\n", CapSeconds);
  }
  return ReportLevels(o) ? 0 : 1;
}

const tool::VerbRegistration registration(
    {"render", "SONG [--mix MIX.mid] [--script SESSION] [--tempo BPM] [--seconds N] [--normalize] [--resampler sinc|linear] -o OUT.wav",
     "perform a song offline into a WAV file, the same bytes every run, and print its peak level", &Render});

}  // namespace
