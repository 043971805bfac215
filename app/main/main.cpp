// The program's entry: takes out its own "--" options, installs a host and runs the shell.
// The desktop host unless --headless is given or an option only the headless host has.
#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Shell.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/backends/headless/SessionScript.h"
#include "platform/backends/sdl/SdlHost.h"

namespace {

const char* kUsage =
    "usage: dubrel [--headless] [--windowed] [--data DIR] [--script FILE] [--transcript FILE]\n"
    "              [--screenshot-dir DIR] [--audio-out FILE.wav] [--size WxH] [ARGS...]\n"
    "--script, --screenshot-dir and --audio-out run headless.\n";

struct Options {
  bool headless = false;
  bool windowed = false;
  bool sized = false;  // --size was given
  std::string dataDir;
  std::string scriptPath;
  platform::HeadlessOptions host;
  std::vector<std::string> rest;  // what the shell sees as its argument text
};

bool ParseSize(const std::string& text, int& w, int& h) {
  return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w >= 1 && h >= 1 && w <= 8192 && h <= 8192;
}

// Returns an error text, empty when the command line is good.
std::string ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      o.rest.push_back(a);
      continue;
    }
    if (a == "--headless" || a == "--windowed") {
      (a == "--headless" ? o.headless : o.windowed) = true;
      continue;
    }
    if (i + 1 >= argc) return a + " needs a value";
    std::string v = argv[++i];
    if (a == "--data") o.dataDir = v;
    else if (a == "--script") o.scriptPath = v;
    else if (a == "--transcript") o.host.transcriptPath = v;
    else if (a == "--screenshot-dir") o.host.screenshotDir = v;
    else if (a == "--audio-out") o.host.audioOutPath = v;
    else if (a == "--size") {
      if (!ParseSize(v, o.host.width, o.host.height)) return "--size takes WxH, such as 640x480";
      o.sized = true;
    } else {
      return "unknown option " + a;
    }
  }
  return {};
}

// The command line as the shell has always seen it: the program path in the system's
// own backslash form, then the arguments separated by blanks.
std::string CommandLine(const char* program, const std::string& arguments) {
  std::string path = platform::Utf8ToCp1252(program);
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
  return d;
}

int RunShell(platform::Host& host, const Options& o, const char* program) {
  if (!o.dataDir.empty() && !platform::SetCurrentDirectoryName(platform::Utf8ToCp1252(o.dataDir))) {
    std::fprintf(stderr, "dubrel: cannot enter %s\n", o.dataDir.c_str());
    return 2;
  }
  platform::InstallHost(&host);
  std::string arguments;
  for (const std::string& r : o.rest) arguments += (arguments.empty() ? "" : " ") + platform::Utf8ToCp1252(r);
  int code = AppMain(arguments, CommandLine(program, arguments));
  platform::InstallHost(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (std::string error = ParseOptions(argc, argv, o); !error.empty()) {
    std::fprintf(stderr, "dubrel: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (!o.scriptPath.empty() && !platform::ReadSessionScriptFile(o.scriptPath, o.host.script)) {
    std::fprintf(stderr, "dubrel: cannot read the script %s\n", o.scriptPath.c_str());
    return 2;
  }
  // Output paths are taken relative to where the program was started, not to --data.
  for (std::string* p : {&o.host.transcriptPath, &o.host.screenshotDir, &o.host.audioOutPath}) {
    if (!p->empty()) *p = std::filesystem::absolute(*p).string();
  }
  if (!WantsHeadless(o)) {
    platform::SdlHost desktop(DesktopOptions(o));
    return RunShell(desktop, o, argv[0]);
  }
  platform::HeadlessHost host(o.host);
  for (const std::string& e : host.ScriptErrors()) std::fprintf(stderr, "dubrel: %s: %s\n", o.scriptPath.c_str(), e.c_str());
  if (!host.ScriptErrors().empty()) return 2;
  return RunShell(host, o, argv[0]);
}
