// dubrel-tool render: one song performed offline through the real shell, engine and
// mixer on the headless host's virtual clock, into a WAV file.
#include <unistd.h>

#include <cstdio>

#include "app/Shell.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/backends/headless/SessionScript.h"
#include "song/Song.h"
#include "tools/Verb.h"

namespace {

struct RenderOptions {
  std::string song, mix, script, out;
  float tempo = 0;          // 0: the song's own
  uint32_t maxSeconds = 600;  // a song whose main track never ends stops here
  int32_t resampler = MixerResamplerSinc;
};

std::string ParseArgs(const std::vector<std::string>& args, RenderOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "-o" || a == "--out") {
      if (!value(o.out)) return a + " needs a file name";
    } else if (a == "--mix") {
      if (!value(o.mix)) return "--mix needs a file name";
    } else if (a == "--script") {
      if (!value(o.script)) return "--script needs a file name";
    } else if (a == "--tempo") {
      if (!value(v) || std::sscanf(v.c_str(), "%f", &o.tempo) != 1 || !(o.tempo > 0)) return "--tempo needs beats per minute above 0";
    } else if (a == "--seconds") {
      if (!value(v) || std::sscanf(v.c_str(), "%u", &o.maxSeconds) != 1 || o.maxSeconds == 0) return "--seconds needs a whole number above 0";
    } else if (a == "--resampler") {
      if (!value(v) || (o.resampler = MixerResamplerNamed(v.c_str())) < 0) return "--resampler takes sinc or linear";
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (o.song.empty()) {
      o.song = a;
    } else {
      return "more than one song: " + a;
    }
  }
  if (o.song.empty() || o.out.empty()) return "a song file and -o OUT.wav are needed";
  return {};
}

// The shell's own loop while the performance runs: messages first, else an engine tick.
void Perform(platform::HeadlessHost& host, uint32_t maxSeconds) {
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  uint32_t shown = 0;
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
    if (seconds >= maxSeconds) {
      Shell().song->stopRequested = 1;  // ends in the next tick, the voices playing out
      PerformSongAction(*Shell().song, None, NoTransition, Shell().AppCaption);
    }
  }
  if (showProgress && shown > 0) std::fputc('\n', stderr);
}

int Render(const std::vector<std::string>& args) {
  RenderOptions o;
  if (std::string error = ParseArgs(args, o); !error.empty()) {
    std::fprintf(stderr, "dubrel-tool render: %s\n", error.c_str());
    return 2;
  }
  platform::HeadlessOptions hostOptions;
  if (!o.script.empty() && !platform::ReadSessionScriptFile(o.script, hostOptions.script)) {
    std::fprintf(stderr, "dubrel-tool render: cannot read %s\n", o.script.c_str());
    return 2;
  }
  hostOptions.script += "at 4294967295 close\n";  // the performance, not the script, ends the render
  hostOptions.audioOutPath = o.out;
  platform::HeadlessHost host(hostOptions);
  for (const std::string& e : host.ScriptErrors()) std::fprintf(stderr, "dubrel-tool render: %s: %s\n", o.script.c_str(), e.c_str());
  if (!host.ScriptErrors().empty()) return 2;
  platform::InstallHost(&host);
  MixerSetResampler(o.resampler);
  ResetShell();
  int code = 1;
  if (host.RegisterWindowClass(&MainWindowProc) && host.CreateMainWindow() && OpenMixer() &&
      LoadSong(platform::Utf8ToCp1252(o.song))) {
    ShellState& s = Shell();
    s.SongLoaded = 1;
    if (o.tempo > 0) s.song->tempo = o.tempo;
    if (!o.mix.empty()) {
      host.AddScript("filedialog " + o.mix + "\n");
      shell::CmdOpenMix();
    }
    MainWindowProc({platform::WM_KEYDOWN, platform::VK_RETURN, 1});  // as Enter on the song screen
    Perform(host, o.maxSeconds);
    code = 0;
  }
  for (const auto& box : host.Transcript()) {
    if (box.buttons == "OK" || box.buttons == "YesNo") std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  }
  MainWindowProc({platform::WM_CLOSE, 0, 0});
  ResetShell();
  platform::InstallHost(nullptr);
  return code;
}

const tool::VerbRegistration registration({"render", "SONG [--mix MIX.mid] [--script SESSION] [--tempo BPM] [--seconds N] [--resampler sinc|linear] -o OUT.wav",
                                           "perform a song offline into a WAV file, the same bytes every run", &Render});

}  // namespace
