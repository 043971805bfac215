// dubrel-tool render: one song performed offline through the real shell, engine and
// mixer on the headless host's virtual clock, into a WAV file.
#include <cstdio>
#include <filesystem>

#include "app/Shell.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/backends/headless/SessionScript.h"
#include "mixer/BusTap.h"
#include "mixer/Stream.h"
#include "song/Song.h"
#include "tools/NotesFile.h"
#include "tools/Progress.h"
#include "tools/RenderOutput.h"
#include "tools/Verb.h"

namespace {

struct RenderOptions {
  std::string song, mix, script, out, stems, notes;
  bool stemsOnly = false;
  bool demoMix = false;  // the song's own demo mix, as the song menu's Demo button loads it
  tool::SoundFormat::Encoding encoding = tool::SoundFormat::Pcm16;
  int rate = 0;  // 0: the mixer's own
  tool::SoundFormat format;
  float tempo = 0;          // 0: the song's own
  uint32_t maxSeconds = 600;  // a song whose main track never ends stops here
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
    } else if (a == "--stems") {
      if (!value(o.stems)) return "--stems needs a folder";
    } else if (a == "--demo-mix") {
      o.demoMix = true;
    } else if (a == "--stems-only") {
      o.stemsOnly = true;
    } else if (a == "--notes") {
      if (!value(o.notes)) return "--notes needs a file name";
    } else if (a == "--bits") {
      if (!value(v) || (v != "16" && v != "24")) return "--bits takes 16 or 24";
      o.encoding = v == "24" ? tool::SoundFormat::Pcm24 : tool::SoundFormat::Pcm16;
    } else if (a == "--float") {
      o.encoding = tool::SoundFormat::Float;
    } else if (a == "--rate") {
      if (!value(v) || std::sscanf(v.c_str(), "%d", &o.rate) != 1 || o.rate < 8000 || o.rate > 192000) return "--rate needs 8000 to 192000";
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (o.song.empty()) {
      o.song = a;
    } else {
      return "more than one song: " + a;
    }
  }
  if (o.stemsOnly && o.stems.empty()) return "--stems-only needs --stems DIR";
  if (o.song.empty() || (o.out.empty() && !o.stemsOnly)) return "a song file and -o OUT.wav are needed";
  // With --stems-only, -o only names the stems' format.
  std::string error = tool::ChooseSoundFormat(o.out.empty() ? ".wav" : o.out, o.encoding, o.rate, o.format);
  if (o.stemsOnly) o.out.clear();
  return error;
}

// The shell's own loop while the performance runs: messages first, else an engine tick.
void Perform(platform::HeadlessHost& host, uint32_t maxSeconds) {
  tool::ProgressLine progress(stderr, "rendered", "s");
  const double expected = progress.Shown() ? tool::ExpectedSeconds(*Shell().song, maxSeconds) : 0;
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
    progress.Update(host.TimeGetTime() / 1000.0, expected);
    if (seconds >= maxSeconds) {
      Shell().song->stopRequested = 1;  // ends in the next tick, the voices playing out
      PerformSongAction(*Shell().song, None, NoTransition, Shell().AppCaption);
    }
  }
}

int ReportErrors(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) std::fprintf(stderr, "dubrel-tool render: %s\n", e.c_str());
  return errors.empty() ? 0 : 1;
}

// Closes the sound files and writes the notes; 1 when any of it failed.
int WriteResults(const RenderOptions& o, tool::RenderSink& sink, const tool::NotesRecorder& notes, CSong& song) {
  std::vector<std::string> errors = sink.Close();
  if (!o.notes.empty()) {
    const auto division = static_cast<uint16_t>(song.mainTrack.GetMemFile().GetPpq());
    const uint32_t end = song.SongTicks();
    if (!notes.Write(o.notes, division, tool::MicrosPerQuarter(division, song.tickRate), end, tool::SourceNames(song))) {
      errors.push_back("cannot write " + o.notes);
    }
  }
  return ReportErrors(errors);
}

// The loaded song performed with the mix asked for, into the files asked for.
int PerformLoaded(platform::HeadlessHost& host, const RenderOptions& o) {
  ShellState& s = Shell();
  s.SongLoaded = 1;
  if (o.tempo > 0) s.song->tempo = o.tempo;
  if (!o.mix.empty()) {
    host.AddScript("filedialog " + o.mix + "\n");
    shell::CmdOpenMix();
  }
  if (o.demoMix && !s.song->LoadDemoMix(host.Screen())) return 1;
  std::error_code ec;
  if (!o.stems.empty()) std::filesystem::create_directories(o.stems, ec);
  tool::RenderSink sink(o.out, o.stems, o.format, MixerOutputRate(), tool::SourceNames(*s.song));
  if (!sink.MixWritable()) return ReportErrors(sink.Close());  // not worth a performance
  tool::NotesRecorder notes;
  MixerSetBusListener(&sink, !o.stems.empty());
  if (!o.notes.empty()) s.song->synth.AttachNoteLog(&notes);
  MainWindowProc({platform::WM_KEYDOWN, platform::VK_RETURN, 1});  // as Enter on the song screen
  Perform(host, o.maxSeconds);
  s.song->synth.AttachNoteLog(nullptr);
  MixerSetBusListener(nullptr, false);
  return WriteResults(o, sink, notes, *s.song);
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
  platform::HeadlessHost host(hostOptions);
  for (const std::string& e : host.ScriptErrors()) std::fprintf(stderr, "dubrel-tool render: %s: %s\n", o.script.c_str(), e.c_str());
  if (!host.ScriptErrors().empty()) return 2;
  platform::InstallHost(&host);
  ResetShell();
  int code = 1;
  if (host.RegisterWindowClass(&MainWindowProc) && host.CreateMainWindow() && OpenMixer() &&
      LoadSong(platform::Utf8ToCp1252(o.song))) {
    code = PerformLoaded(host, o);
  }
  for (const auto& box : host.Transcript()) {
    if (box.buttons == "OK" || box.buttons == "YesNo") std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  }
  MainWindowProc({platform::WM_CLOSE, 0, 0});
  ResetShell();
  platform::InstallHost(nullptr);
  return code;
}

const tool::VerbRegistration registration({"render", "SONG [--mix MIX.mid | --demo-mix] [--script SESSION] [--tempo BPM] [--seconds N] "
                                           "[--bits 16|24 | --float] [--rate HZ] [--stems DIR [--stems-only]] [--notes OUT.mid] -o OUT.wav|.flac|.ogg",
                                           "perform a song offline into a sound file (and stems and notes), the same bytes every run", &Render});

}  // namespace
