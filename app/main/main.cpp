// The program's entry: takes out its own "--" options, installs a host and runs the shell.
// The desktop host unless --headless is given or an option only the headless host has.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Shell.h"
#include "app/main/CommandLine.h"
#include "app/main/Settings.h"
#include "platform/backends/headless/Capture.h"
#include "mixer/Mixer.h"
#include "platform/controllers/Controllers.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/backends/headless/SessionScript.h"
#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlHost.h"

namespace {

struct Options {
  bool headless = false;
  bool windowed = false;
  bool sized = false;  // --size was given
  std::string dataDir;
  std::string scriptPath;
  std::string midiIn, midiMap, midiClockOut;  // --midi-in, --midi-map, --midi-clock-out
  bool midiList = false;
  platform::HeadlessOptions host;
  int32_t resampler = -1;  // not given: as the settings file says, else sinc
  uint32_t soundBuffer = 0;  // not given: as the settings file says, else the output's own
  std::vector<std::string> rest;  // what the shell sees as its argument text
};

// "WxH", each side 1 to 8192.
bool ParseSize(const std::string& text, int& w, int& h) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w >= 1 && h >= 1 && w <= 8192 && h <= 8192;
}

CLI::Validator SizeCheck() {
  return CLI::Validator(
      [](std::string& v) {
        int w = 0, h = 0;
        return ParseSize(v, w, h) ? std::string() : "takes WxH, such as 640x480, each side 1 to 8192";
      },
      "WxH");
}

CLI::Validator SoundBufferCheck() {
  return CLI::Validator(
      [](std::string& v) {
        char* end = nullptr;
        const long long frames = std::strtoll(v.c_str(), &end, 10);
        const bool allowed = !v.empty() && *end == '\0' && settings::IsSoundBuffer(frames);
        return allowed ? std::string() : std::string("takes ") + settings::SoundBufferChoices;
      },
      "FRAMES");
}

// The options, one line each; whatever is not an option is the shell's argument text.
void DefineOptions(CLI::App& app, Options& o) {
  app.add_flag("--headless", o.headless, "run without a display, on a session script (docs/headless.md)");
  app.add_flag("--windowed", o.windowed, "open a resizable window instead of filling the screen");
  app.add_option("--data", o.dataDir, "the folder that holds drivers/spin.imc (default: the current folder)")->option_text("DIR");
  app.add_option("--script", o.scriptPath, "the session script the headless host plays")->check(CLI::ExistingFile)->option_text("FILE");
  app.add_option("--transcript", o.host.transcriptPath, "write every message box shown to FILE, as JSON Lines")->option_text("FILE");
  app.add_option("--screenshot-dir", o.host.screenshotDir, "where the script's screenshots go (default: the current folder)")->option_text("DIR");
  app.add_option("--audio-out", o.host.audioOutPath, "write the sound output to FILE.wav")->option_text("FILE.wav");
  app.add_option_function<std::string>("--size", [&o](const std::string& v) {
                                         o.sized = ParseSize(v, o.host.width, o.host.height);
                                       },
                                       "the window's client size, WxH (default 640x480)")
      ->check(SizeCheck())
      ->option_text("WxH");
  cli::AddResamplerOption(app, o.resampler);
  app.add_option("--sound-buffer", o.soundBuffer,
                 "frames the sound device takes at a time: fewer answer keys sooner, more hold on a busy machine (default " +
                     std::to_string(platform::SdlAudioOutput::DevicePeriodRequest) + ")")
      ->check(SoundBufferCheck())
      ->option_text("FRAMES");
  app.add_option("--midi-in", o.midiIn, "open only the MIDI inputs whose name contains NAME; none for no MIDI input")->option_text("NAME|none");
  app.add_option("--midi-map", o.midiMap, "the map from controller messages to keys (docs/midi.md)")->option_text("FILE");
  app.add_option("--midi-clock-out", o.midiClockOut, "send MIDI clock that follows the song to the port NAME")->option_text("NAME");
  app.add_flag("--midi-list", o.midiList, "print the MIDI ports and end");
  app.add_option("ARGS", o.rest, "the program's argument text (any argument makes the program's folder current)")->option_text("...");
  app.footer("--script, --screenshot-dir and --audio-out run headless.");
}

// The settings file is read even when the command line chooses everything it could, so
// a bad one is always told.
bool ChooseFromSettings(Options& o) {
  settings::PlayerSettings chosen;
  try {
    const std::string path = settings::SettingsPath();
    if (!path.empty()) chosen = settings::ReadSettingsFile(path);
  } catch (const settings::SettingsError& e) {
    std::fprintf(stderr, "dubrel: bad settings: %s\n", e.what());
    return false;
  }
  if (o.resampler < 0) o.resampler = chosen.resampler.value_or(MixerResamplerSinc);
  if (o.soundBuffer == 0) o.soundBuffer = chosen.soundBuffer.value_or(0);
  return true;
}

// Every output named is checked before start-up, so that a bad path ends the run at once.
bool OutputsWritable(const Options& o) {
  std::string error;
  for (const std::string* file : {&o.host.transcriptPath, &o.host.audioOutPath}) {
    if (error.empty() && !file->empty()) error = platform::CheckWritableFile(*file);
  }
  if (error.empty() && !o.host.screenshotDir.empty()) error = platform::CheckWritableFolder(o.host.screenshotDir);
  if (!error.empty()) std::fprintf(stderr, "dubrel: %s\n", error.c_str());
  return error.empty();
}

// A run whose named output failed (`error`) ends with it and exit code 1.
int OutputsWritten(int code, const std::string& error) {
  if (error.empty()) return code;
  std::fprintf(stderr, "dubrel: %s\n", error.c_str());
  return 1;
}

// The command line as the shell has always seen it: the program path in the system's
// own backslash form, then the arguments separated by blanks.
std::string CommandLine(const char* program, const std::string& arguments) {
  std::string path = platform::NameFromHostPath(program);
  std::replace(path.begin(), path.end(), '/', '\\');
  return arguments.empty() ? path : path + " " + arguments;
}

// Only the headless host has a session script, screenshots and an audio file.
bool WantsHeadless(const Options& o) {
  return o.headless || !o.scriptPath.empty() || !o.host.screenshotDir.empty() || !o.host.audioOutPath.empty();
}

// The desktop host draws the program's picture at its own size, scaled into the window:
// --size is the window's size, so that it shows the picture as a window resized to it.
platform::SdlOptions DesktopOptions(const Options& o) {
  platform::SdlOptions d;
  d.windowed = o.windowed;
  if (o.sized) {
    d.windowWidth = o.host.width;
    d.windowHeight = o.host.height;
  }
  d.transcriptPath = o.host.transcriptPath;
  d.soundBuffer = o.soundBuffer;
  return d;
}

// The desktop opens every MIDI source unless told not to; the headless host only the
// ones --midi-in names, so a session plays the same wherever it runs.
std::shared_ptr<controllers::Controllers> MakeControllers(const Options& o, controllers::MidiMap map, bool desktop) {
  controllers::ControllerOptions c;
  c.map = std::move(map);
  c.system = controllers::ChooseMidiSystem(c.map.jack);
  c.openInputs = o.midiIn != "none" && (desktop || !o.midiIn.empty());
  c.inputFilter = o.midiIn;
  c.clockOut = o.midiClockOut;
  return std::make_shared<controllers::Controllers>(std::move(c));
}

int RunShell(platform::Host& host, const Options& o, const char* program) {
  if (!o.dataDir.empty() && !platform::SetCurrentDirectoryName(platform::NameFromHostPath(o.dataDir))) {
    std::fprintf(stderr, "dubrel: cannot enter %s\n", o.dataDir.c_str());
    return 2;
  }
  platform::InstallHost(&host);
  MixerSetResampler(o.resampler);
  std::string arguments;
  for (const std::string& r : o.rest) arguments += (arguments.empty() ? "" : " ") + platform::Utf8ToCp1252(r);
  int code = AppMain(arguments, CommandLine(program, arguments));
  platform::InstallHost(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FailWritesPastFileSizeLimit();  // the transcript, WAV and screenshots (and libraries' files) fail, told
  Options o;
  CLI::App app("The interactive music-remix program: the title screen, then a song to perform.", "dubrel");
  cli::Prepare(app);
  DefineOptions(app, o);
  if (std::optional<int> end = cli::Parse(app, argc, argv)) return cli::WithStandardOutputWritten(*end, "dubrel");
  if (std::string why; !o.scriptPath.empty() && !platform::ReadSessionScriptFile(o.scriptPath, o.host.script, &why)) {
    std::fprintf(stderr, "dubrel: cannot read the script %s: %s\n", o.scriptPath.c_str(), why.c_str());
    return 2;
  }
  // Output paths are taken relative to where the program was started, not to --data.
  for (std::string* p : {&o.host.transcriptPath, &o.host.screenshotDir, &o.host.audioOutPath}) {
    if (!p->empty()) *p = std::filesystem::absolute(*p).string();
  }
  if (!ChooseFromSettings(o)) return 2;
  controllers::MidiMap map;
  try {
    map = controllers::ChooseMidiMap(o.midiMap, o.dataDir);
  } catch (const controllers::MidiMapError& e) {
    std::fprintf(stderr, "dubrel: bad MIDI map: %s\n", e.what());
    return 2;
  }
  if (o.midiList) {
    std::fputs(controllers::DescribeMidiPorts(controllers::ChooseMidiSystem(map.jack)).c_str(), stdout);
    return cli::WithStandardOutputWritten(0, "dubrel");
  }
  auto midi = MakeControllers(o, std::move(map), !WantsHeadless(o));
  if (!OutputsWritable(o)) return 2;
  if (!WantsHeadless(o)) {
    platform::SdlOptions d = DesktopOptions(o);
    d.controllers = midi;
    platform::SdlHost desktop(d);
    return OutputsWritten(RunShell(desktop, o, argv[0]), desktop.OutputError());
  }
  o.host.controllers = midi;
  platform::HeadlessHost host(o.host);
  for (const std::string& e : host.ScriptErrors()) std::fprintf(stderr, "dubrel: %s: %s\n", o.scriptPath.c_str(), e.c_str());
  if (!host.ScriptErrors().empty()) return 2;
  return OutputsWritten(RunShell(host, o, argv[0]), host.OutputError());
}
