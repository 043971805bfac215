// A private X display for tests of the real window: Xvfb on a display number it picks
// itself, ended with the test, plus the xdotool and screenshot commands run on it.
#pragma once

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace sdl_test {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  // False when Xvfb cannot be started at all.
  bool Start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) RunServer(fds, width, height);
    close(fds[1]);
    name_ = ReadDisplayNumber(fds[0]);
    close(fds[0]);
    return !name_.empty();
  }

  const std::string& Name() const { return name_; }

  // Runs a shell command with this display; returns its standard output.
  std::string Run(const std::string& command) const {
    std::string text;
    std::FILE* p = popen(("DISPLAY=" + name_ + " " + command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
    pclose(p);
    return text;
  }

  // The id of the visible window of that title; empty until it shows. (Every title is
  // read: the name search does not look where the window keeps it.)
  std::string Window(const std::string& title) const {
    std::istringstream ids(Run("xdotool search --onlyvisible --class ''"));
    for (std::string id; ids >> id;) {
      if (Run("xdotool getwindowname " + id) == title + "\n") return id;
    }
    return {};
  }

  // The whole screen, grabbed at once.
  struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows from the top, three bytes a pixel
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    bool Black(int x, int y) const { return At(x, y)[0] == 0 && At(x, y)[1] == 0 && At(x, y)[2] == 0; }
    // Where a box centred on a black screen lies, along the middle row and the middle
    // column: out to where the black of the screen begins (a run longer than any
    // stroke of the box's black text).
    platform::Rect LitAroundMiddle() const {
      const int x = width / 2, y = height / 2;
      return {Edge(x, y, -1, 0), Edge(x, y, 0, -1), Edge(x, y, 1, 0) + 1, Edge(x, y, 0, 1) + 1};
    }

   private:
    // The last pixel not black from (x, y) in the direction (dx, dy) before a black run.
    int Edge(int x, int y, int dx, int dy) const {
      constexpr int kRun = 16;
      int last = dx != 0 ? x : y;
      for (int step = 1, black = 0; black < kRun; ++step) {
        const int px = x + dx * step, py = y + dy * step;
        if (px < 0 || py < 0 || px >= width || py >= height) break;
        black = Black(px, py) ? black + 1 : 0;
        if (black == 0) last = dx != 0 ? px : py;
      }
      return last;
    }
  };
  Picture Grab() const {
    Picture picture;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("dubrel-grab-" + std::to_string(getpid()) + ".ppm")).string();
    Run("/usr/bin/python3 -c 'from PIL import ImageGrab; import sys; "
        "ImageGrab.grab(xdisplay=sys.argv[1]).convert(\"RGB\").save(sys.argv[2], format=\"PPM\")' " + name_ + " " + file);
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int depth = 0;
    in >> magic >> picture.width >> picture.height >> depth;
    in.get();  // the one blank after the header
    if (magic != "P6" || depth != 255 || picture.width <= 0 || picture.height <= 0) return {};
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
    std::filesystem::remove(file);
    return in ? picture : Picture{};
  }

  // The red, green and blue of the screen pixel at (x, y), as "R G B".
  std::string Pixel(int x, int y) const {
    return Run("/usr/bin/python3 -c 'from PIL import ImageGrab; import sys; "
               "print(*ImageGrab.grab(xdisplay=sys.argv[1]).getpixel((" +
               std::to_string(x) + "," + std::to_string(y) + "))[:3])' " + name_);
  }

 private:
  [[noreturn]] static void RunServer(const int fds[2], int width, int height) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a test program that died
    close(fds[0]);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }

  // Xvfb writes the number it chose once it accepts clients; nothing when it failed.
  static std::string ReadDisplayNumber(int fd) {
    std::string number;
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 15000) > 0 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    return number.empty() ? std::string() : ":" + number;
  }

  pid_t pid_ = -1;
  std::string name_;
};

// One display for the whole test program, 1024 x 768: the desktop host keeps its
// connection to the display it first used for the rest of the process.
inline const XvfbDisplay& SharedDisplay(bool& started) {
  static XvfbDisplay display;
  static const bool ok = display.Start(1024, 768);
  started = ok;
  return display;
}

// Polls `done` every 50 ms for up to `seconds`; returns whether it came true.
// The lines of a text file (a transcript); none when it is not there.
inline std::vector<std::string> FileLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace sdl_test
