// dubrel-tool render: one song performed offline through the real shell, engine and
// mixer on the headless host's virtual clock, into a sound file, stems and a notes file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/Shell.h"
#include "mixer/BusTap.h"
#include "mixer/Mixer.h"
#include "mixer/Stream.h"
#include "platform/backends/headless/Capture.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/backends/headless/SessionScript.h"
#include "song/Song.h"
#include "tools/InputFile.h"
#include "tools/NotesFile.h"
#include "tools/Progress.h"
#include "tools/RenderLevels.h"
#include "tools/RenderOutput.h"
#include "tools/Verb.h"

namespace {

// A performance whose main track never ends stops here unless --seconds says otherwise.
constexpr uint32_t CapSeconds = 600;

constexpr const char* Normalizing =
    "scale the finished WAV so that its peak is -1 dBFS: a second pass over the file once the performance is "
    "rendered (samples that clipped while mixing stay clipped)";

struct RenderOptions {
  std::string song, mix, script, out, stems, notes;
  float tempo = 0;       // 0: the song's own
  uint32_t seconds = 0;  // 0: until the performance ends, at most CapSeconds
  bool normalize = false;
  int32_t resampler = MixerResamplerSinc;
  bool demoMix = false;  // the song's own demo mix, as the song menu's Demo button loads it
  bool stemsOnly = false;
  int bits = 16;
  bool floatSamples = false;
  int rate = 0;  // 0: the mixer's own
  tool::SoundFormat format;  // from the extension of -o
};

void DefineOptions(CLI::App& app, RenderOptions& o) {
  app.add_option("SONG", o.song, "the song file")->required()->check(tool::InputFile())->option_text("SONG.sng");
  app.add_option("-o,--out", o.out, "the mix written, its format by the extension: .wav (44100 Hz 16-bit stereo unless --bits, --float or --rate say otherwise), .flac or .ogg; with --stems-only the stems' format")->required()->option_text("OUT.wav|.flac|.ogg");
  auto* mix = app.add_option("--mix", o.mix, "a mix file replayed in the performance, as Open Mix File loads it")->check(tool::InputFile())->option_text("MIX.mid");
  app.add_flag("--demo-mix", o.demoMix, "the song's own demo mix replayed, as the song menu's Demo button loads it")->excludes(mix);
  app.add_option("--script", o.script, "a session script played along (docs/headless.md)")->check(CLI::ExistingFile)->option_text("SESSION");
  app.add_option("--tempo", o.tempo, "the tempo in beats per minute (default: the song's)")->check(cli::AboveZero())->option_text("BPM");
  app.add_option("--seconds", o.seconds, "stop after this many seconds (default: when the performance ends, at most 600)")
      ->check(cli::WholeAboveZero())
      ->option_text("N");
  app.add_flag("--normalize", o.normalize, Normalizing);
  cli::AddResamplerOption(app, o.resampler);
  auto* bits = app.add_option("--bits", o.bits, "bits per sample of a WAV or FLAC file")->check(CLI::IsMember({16, 24}))->option_text("16|24");
  app.add_flag("--float", o.floatSamples, "32-bit float samples in a WAV file: the bus as it is, unclipped")->excludes(bits);
  app.add_option("--rate", o.rate, "the file's frames per second, converted by libsamplerate's best converter")->check(CLI::Range(8000, 192000))->option_text("HZ");
  auto* stems = app.add_option("--stems", o.stems, "one file per sounding source written into DIR (docs/render.md)")->option_text("DIR");
  app.add_flag("--stems-only", o.stemsOnly, "the stems without the mix; -o names only their format")->needs(stems);
  app.add_option("--notes", o.notes, "the notes the synth played, a MIDI file with a track per source")->option_text("OUT.mid");
  app.footer("At its end the render of a 16-bit WAV prints its level on stdout: \"peak -3.2 dBFS, 0 clipped samples\".");
}

enum class Ending { Ended, AtSeconds, AtCap };

// The shell's own loop while the performance runs: messages first, else an engine tick.
Ending Perform(platform::HeadlessHost& host, uint32_t limit, bool capped) {
  tool::ProgressLine progress(stderr, "rendered", "s");
  const double expected = progress.Shown() ? tool::ExpectedSeconds(*Shell().song, limit) : 0;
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
    progress.Update(host.TimeGetTime() / 1000.0, expected);
    if (host.TimeGetTime() / 1000 >= limit && ending == Ending::Ended) {
      ending = capped ? Ending::AtCap : Ending::AtSeconds;
      Shell().song->stopRequested = 1;  // ends in the next tick, the voices playing out
      PerformSongAction(*Shell().song, None, NoTransition, Shell().AppCaption);
    }
  }
  return ending;
}

struct Outcome {
  bool performed = false;
  Ending ending = Ending::Ended;
  std::vector<std::string> outputErrors;
};

// By where the names lead, whether the files exist yet or not.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code left, right;
  const auto one = std::filesystem::weakly_canonical(std::filesystem::absolute(a), left);
  const auto other = std::filesystem::weakly_canonical(std::filesystem::absolute(b), right);
  return !left && !right && one == other;
}

// Two outputs of one name: the one written last would be the only one left.
std::string SharedOutput(const RenderOptions& o, const std::vector<std::string>& stems) {
  std::vector<std::pair<std::string, std::string>> outputs;  // (what names it, path)
  if (!o.stemsOnly) outputs.push_back({"-o " + o.out, o.out});
  if (!o.notes.empty()) outputs.push_back({"--notes " + o.notes, o.notes});
  for (const std::string& stem : stems) outputs.push_back({"the stem " + stem, stem});
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (SameFile(outputs[i].second, outputs[j].second)) return outputs[j].first + " is the output " + outputs[i].first;
    }
  }
  return {};
}

// The mix, the stems and the notes of the loaded song's performance; the files are
// closed and judged when this returns.
void PerformInto(platform::HeadlessHost& host, const RenderOptions& o, tool::StagedFiles& staged, Outcome& outcome) {
  CSong& song = *Shell().song;
  std::error_code ec;
  if (!o.stems.empty()) std::filesystem::create_directories(o.stems, ec);
  if (!o.stems.empty()) {  // a stem's name comes from the song
    std::vector<std::string> stems;
    for (const std::string& name : tool::SourceNames(song)) stems.push_back(tool::StemPath(o.stems, name, o.format));
    if (std::string error = SharedOutput(o, stems); !error.empty()) {
      outcome.outputErrors.push_back(error);
      return;
    }
  }
  tool::RenderSink sink(o.stemsOnly ? std::string() : o.out, o.stems, o.format, MixerOutputRate(), tool::SourceNames(song),
                        staged);
  if (!sink.MixWritable()) {  // not worth a performance
    outcome.outputErrors = sink.Close();
    return;
  }
  tool::NotesRecorder notes;
  MixerSetBusListener(&sink, !o.stems.empty());
  if (!o.notes.empty()) song.synth.AttachNoteLog(&notes);
  MainWindowProc({platform::WM_KEYDOWN, platform::VK_RETURN, 1});  // as Enter on the song screen
  outcome.ending = Perform(host, o.seconds > 0 ? o.seconds : CapSeconds, o.seconds == 0);
  outcome.performed = true;
  song.synth.AttachNoteLog(nullptr);
  MixerSetBusListener(nullptr, false);
  outcome.outputErrors = sink.Close();
  if (!o.notes.empty()) {
    const auto division = static_cast<uint16_t>(song.mainTrack.GetMemFile().GetPpq());
    if (!notes.Write(staged.Place(o.notes), division, tool::MicrosPerQuarter(division, song.tickRate), song.SongTicks(),
                     tool::SourceNames(song))) {
      outcome.outputErrors.push_back("cannot write " + o.notes);
    }
  }
}

// The song loaded and performed on a host of its own; the WAV is complete when this returns.
Outcome RenderSong(const RenderOptions& o, platform::HeadlessOptions hostOptions, tool::StagedFiles& staged) {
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
    if (o.demoMix) mixRefused = !s.song->LoadDemoMix(host.Screen());
    if (!mixRefused) PerformInto(host, o, staged, outcome);  // a render without the mix asked for would pass for one with it
  }
  for (const auto& box : host.Transcript()) {
    if (box.buttons == "OK" || box.buttons == "YesNo") std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  }
  MainWindowProc({platform::WM_CLOSE, 0, 0});
  ResetShell();
  platform::InstallHost(nullptr);
  if (!host.OutputError().empty()) outcome.outputErrors.push_back(host.OutputError());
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

// The level pass reads 16-bit WAV files only; it is not taken over another format.
bool LevelsReadable(const RenderOptions& o) {
  return !o.stemsOnly && std::string(tool::ExtensionOf(o.format)) == ".wav" && o.format.encoding == tool::SoundFormat::Pcm16;
}

// The outputs are made before the song is read: an output that is one of the inputs
// would destroy it.
std::string OverwrittenInput(const RenderOptions& o) {
  std::error_code ec;
  for (const auto& [option, output] : {std::pair{"-o ", &o.out}, std::pair{"--notes ", &o.notes}}) {
    for (const std::string* input : {&o.song, &o.mix, &o.script}) {
      if (!output->empty() && !input->empty() && std::filesystem::equivalent(*output, *input, ec)) {
        return option + *output + " is the input " + *input;
      }
    }
  }
  return {};
}

// What the command line asks that cannot be done, checked before anything is rendered.
std::string CheckRequest(RenderOptions& o) {
  if (std::string error = OverwrittenInput(o); !error.empty()) return error;
  if (std::string error = SharedOutput(o, {}); !error.empty()) return error;
  if (!o.stemsOnly) {
    if (std::string error = platform::CheckWritableFile(o.out); !error.empty()) return error;
  }
  if (!o.notes.empty()) {
    if (std::string error = platform::CheckWritableFile(o.notes); !error.empty()) return error;
  }
  if (!o.stems.empty()) {
    if (std::string error = platform::CheckWritableFolder(o.stems); !error.empty()) return error;
  }
  const auto encoding = o.floatSamples ? tool::SoundFormat::Float : o.bits == 24 ? tool::SoundFormat::Pcm24 : tool::SoundFormat::Pcm16;
  if (std::string error = tool::ChooseSoundFormat(o.out, encoding, o.rate, o.format); !error.empty()) return error;
  if (o.normalize && !LevelsReadable(o)) return "--normalize works on a 16-bit WAV mix only, not on " + o.out;
  return {};
}

int Render(const std::vector<std::string>& args) {
  RenderOptions o;
  auto app = tool::VerbParser("render");
  DefineOptions(*app, o);
  if (std::optional<int> end = cli::Parse(*app, args)) return *end;
  if (std::string error = CheckRequest(o); !error.empty()) {
    std::fprintf(stderr, "dubrel-tool render: %s\n", error.c_str());
    return 2;
  }
  platform::HeadlessOptions hostOptions;
  if (std::string why; !o.script.empty() && !platform::ReadSessionScriptFile(o.script, hostOptions.script, &why)) {
    std::fprintf(stderr, "dubrel-tool render: cannot read %s: %s\n", o.script.c_str(), why.c_str());
    return 2;
  }
  if (std::vector<std::string> errors = platform::ParseSessionScript(hostOptions.script).errors; !errors.empty()) {
    for (const std::string& e : errors) std::fprintf(stderr, "dubrel-tool render: %s: %s\n", o.script.c_str(), e.c_str());
    return 2;
  }
  hostOptions.script += "at 4294967295 close\n";  // the performance, not the script, ends the render
  // Nothing of a render that fails replaces what its outputs held.
  tool::StagedFiles staged;
  Outcome outcome = RenderSong(o, hostOptions, staged);
  if (std::string error; outcome.performed && outcome.outputErrors.empty() && !staged.Commit(error)) {
    outcome.outputErrors.push_back(error);
  }
  for (const std::string& e : outcome.outputErrors) std::fprintf(stderr, "dubrel-tool render: %s\n", e.c_str());
  if (!outcome.outputErrors.empty()) return 1;
  if (!outcome.performed) return 1;
  if (outcome.ending == Ending::AtCap) {
    std::fprintf(stderr, "dubrel-tool render: stopped at %u s, the most a render without --seconds takes: "
                 "the performance had not ended\n", CapSeconds);
  }
  return !LevelsReadable(o) || ReportLevels(o) ? 0 : 1;
}

const tool::VerbRegistration registration(
    {"render",
     "SONG [--mix MIX.mid | --demo-mix] [--script SESSION] [--tempo BPM] [--seconds N] [--normalize] [--resampler sinc|linear] "
     "[--bits 16|24 | --float] [--rate HZ] [--stems DIR [--stems-only]] [--notes OUT.mid] -o OUT.wav|.flac|.ogg",
     "perform a song offline into a sound file (and stems and notes), the same bytes every run, and print its peak level", &Render});

}  // namespace
