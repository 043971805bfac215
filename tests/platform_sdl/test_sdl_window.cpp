// The desktop host on a real X display (Xvfb): the program's window and message boxes,
// and the host's own window presenting paints and turning input into messages.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/sdl/SdlHost.h"
#include "tests/platform_sdl/XvfbDisplay.h"

namespace fs = std::filesystem;
using namespace platform;
using sdl_test::WaitUntil;

namespace {

constexpr const char* kCaption = "Dubrel95 Version 2.15 (Zeph)";

class XvfbTest : public ::testing::Test {
 protected:
  XvfbTest() : display_(sdl_test::SharedDisplay(started_)) {}
  void SetUp() override {
    if (!started_) GTEST_SKIP() << "Xvfb cannot be started here";
  }

  // Visible windows whose title is `name` exactly. (The desktop's message boxes keep
  // their title where xdotool's name search does not look, so every title is read.)
  std::vector<std::string> WindowsNamed(const std::string& name) const {
    std::vector<std::string> found;
    std::istringstream ids(display_.Run("xdotool search --onlyvisible --class ''"));
    for (std::string id; ids >> id;) {
      if (display_.Run("xdotool getwindowname " + id) == name + "\n") found.push_back(id);
    }
    return found;
  }

  std::string Geometry(const std::string& id) const { return display_.Run("xdotool getwindowgeometry " + id); }

  bool started_ = false;
  const sdl_test::XvfbDisplay& display_;
};

// --- The program --------------------------------------------------------------------

// The program started in an empty folder of its own, with SDL's dummy audio driver.
class ProgramRun {
 public:
  ProgramRun() : dir_(fs::temp_directory_path() / ("dubrel-sdl-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts it on `display`; with none, where no display can be reached. With a
  // `windowSize`, in a window of that size (--windowed --size); an empty one opens the
  // window at the size the program picks (--windowed). With a `data` folder, on the
  // title there (--data).
  void Start(const std::string& display, const char* windowSize = nullptr, const std::string& data = "") {
    const std::string program = std::string(DUBREL_BINARY_DIR) + "/app/dubrel";
    std::vector<std::string> args{program, "--transcript", Transcript().string()};
    if (windowSize != nullptr) args.push_back("--windowed");
    if (windowSize != nullptr && *windowSize != '\0') args.insert(args.end(), {"--size", windowSize});
    if (!data.empty()) args.insert(args.end(), {"--data", data});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(dir_.c_str()) != 0) _exit(126);
    unsetenv("WAYLAND_DISPLAY");
    if (display.empty()) {
      unsetenv("DISPLAY");
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);  // where no desktop's socket is
    } else {
      setenv("DISPLAY", display.c_str(), 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::freopen(Errors().c_str(), "w", stderr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  fs::path Transcript() const { return dir_ / "transcript.jsonl"; }
  // What the program wrote to its error stream, for a failure's message.
  fs::path Errors() const { return dir_ / "stderr.txt"; }
  std::string ErrorText() const {
    std::ifstream in(Errors());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Boxes() const { return sdl_test::FileLines(Transcript()); }

  // The exit code, or -1 when it did not end in time.
  int ExitCode() {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

TEST(DesktopProgram, WithoutADisplayItCannotCreateTheWindowAndEndsWithZero) {
  ProgramRun program;
  program.Start("");
  EXPECT_EQ(program.ExitCode(), 0);
  const std::vector<std::string> boxes = program.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\"caption\":\"DUBREL\",\"text\":\"CreateWindow failure\""), std::string::npos) << boxes[0];
}

class DesktopProgramTest : public XvfbTest {
 protected:
  // Answers each box the program shows with Return until `count` were answered: the
  // desktop's boxes before the window shows, then the ones drawn inside it.
  bool AnswerBoxesWithReturn(size_t count) {
    return WaitUntil(
        [&] {
          if (program_.Boxes().size() >= count) return true;
          std::vector<std::string> windows = WindowsNamed(kCaption);
          if (windows.empty()) windows = WindowsNamed("DUBREL");
          for (const std::string& id : windows) display_.Run("xdotool windowfocus " + id + " key Return");
          return false;
        },
        30);
  }

  ProgramRun program_;
};

TEST_F(DesktopProgramTest, WithoutATitleFileTheFullScreenWindowShowsTheMessageAndTheProgramEndsWithZero) {
  program_.Start(display_.Name());
  std::vector<std::string> window;
  ASSERT_TRUE(WaitUntil([&] { return !(window = WindowsNamed("DUBREL")).empty(); }, 30));
  EXPECT_NE(Geometry(window[0]).find("Geometry: 1024x768"), std::string::npos) << Geometry(window[0]);

  ASSERT_TRUE(AnswerBoxesWithReturn(2));
  EXPECT_EQ(program_.ExitCode(), 0);

  const std::vector<std::string> boxes = program_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  // The dummy audio driver has no sound card behind it: the emulated case asks first.
  EXPECT_NE(boxes[0].find("\"text\":\"No DirectSound Driver Support for this Sound Card.\\r\\n\\nThere is a problem"),
            std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("\"buttons\":\"YesNo\",\"answer\":\"Yes\""), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[1].find(std::string("\"caption\":\"") + kCaption + "\",\"text\":\"Can't Find Title File\","
                          "\"buttons\":\"OK\",\"answer\":\"OK\""),
            std::string::npos)
      << boxes[1];
}

// The program's picture is 640 x 480 whatever --size says: a window asked for at twice
// that shows it, and the box over it, at twice the scale. (A screen of its own: the
// shared one is too small for such a window.)
TEST(DesktopProgramSized, AWindowOfTwiceThePicturesSizeShowsItsBoxAtTwiceTheScale) {
  sdl_test::XvfbDisplay screen;
  if (!screen.Start(1600, 1200)) GTEST_SKIP() << "Xvfb cannot be started here";
  int widths[2] = {0, 0};
  const char* sizes[] = {"640x480", "1280x960"};
  for (int i = 0; i < 2; ++i) {
    ProgramRun program;
    program.Start(screen.Name(), sizes[i]);
    // The sound card's question, drawn in the middle of the window in the middle.
    ASSERT_TRUE(WaitUntil([&] { return screen.Pixel(800, 600) != "0 0 0\n"; }, 30))
        << sizes[i] << ", the program said: " << program.ErrorText();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // laid out
    widths[i] = screen.Grab().LitAroundMiddle().Width();
  }
  ASSERT_GT(widths[0], 100);
  EXPECT_NEAR(double(widths[1]) / widths[0], 2.0, 0.2) << widths[0] << " then " << widths[1];
}

// A window asked for larger than the screen, or one at the picture's size on a screen
// smaller than the picture, is made to fit the screen: none of it hangs over an edge,
// and the sound card's question shows in its middle.
struct ScreenCase {
  int screenWidth, screenHeight;
  const char* windowSize;
};

class DesktopProgramOnScreen : public ::testing::TestWithParam<ScreenCase> {};

// The window's place and size on the screen; all 0 when xdotool does not say.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool Within(int screenWidth, int screenHeight) const {
    return width > 0 && x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
  }
  std::string Text() const {
    return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) + "," + std::to_string(y);
  }
};

WindowGeometry GeometryOf(const sdl_test::XvfbDisplay& screen, const std::string& id) {
  WindowGeometry g;
  const std::string shell = screen.Run("xdotool getwindowgeometry --shell " + id);
  const size_t at = shell.find("X=");
  if (at == std::string::npos ||
      std::sscanf(shell.c_str() + at, "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.width, &g.height) != 4)
    return {};
  return g;
}

TEST_P(DesktopProgramOnScreen, TheWindowFitsTheScreen) {
  const ScreenCase c = GetParam();
  sdl_test::XvfbDisplay screen;
  if (!screen.Start(c.screenWidth, c.screenHeight)) GTEST_SKIP() << "Xvfb cannot be started here";
  ProgramRun program;
  program.Start(screen.Name(), c.windowSize);
  std::string id;
  ASSERT_TRUE(WaitUntil([&] { return !(id = screen.Window("DUBREL")).empty(); }, 30)) << program.ErrorText();
  ASSERT_TRUE(WaitUntil([&] { return screen.Pixel(c.screenWidth / 2, c.screenHeight / 2) != "0 0 0\n"; }, 30))
      << program.ErrorText();
  const WindowGeometry g = GeometryOf(screen, id);
  EXPECT_TRUE(g.Within(c.screenWidth, c.screenHeight)) << g.Text();
  EXPECT_GE(g.width, c.screenWidth / 2) << g.Text();
  EXPECT_GE(g.height, c.screenHeight / 2) << g.Text();
}

INSTANTIATE_TEST_SUITE_P(DesktopProgram, DesktopProgramOnScreen,
                         ::testing::Values(ScreenCase{1024, 768, "2000x1500"}, ScreenCase{640, 400, "640x480"},
                                           ScreenCase{640, 400, ""}),
                         [](const auto& test) {
                           const ScreenCase& c = test.param;
                           const std::string window = *c.windowSize != '\0' ? c.windowSize : "Picked";
                           return "Window" + window + "OnScreen" + std::to_string(c.screenWidth) + "x" +
                                  std::to_string(c.screenHeight);
                         });

// A window resized past the screen's edges comes back onto it, the longer side cut to
// the screen's: while a box is up (the sound card's question) and on the title screen.
TEST_F(DesktopProgramTest, AWindowResizedPastTheScreenComesBackOntoIt) {
  program_.Start(display_.Name(), "640x480", std::string(DUBREL_BINARY_DIR) + "/demo/out");
  std::vector<std::string> window;
  ASSERT_TRUE(WaitUntil([&] { return !(window = WindowsNamed("DUBREL")).empty(); }, 30)) << program_.ErrorText();
  ASSERT_TRUE(WaitUntil([&] { return display_.Pixel(512, 384) != "0 0 0\n"; }, 30)) << program_.ErrorText();
  const std::string& id = window[0];
  WindowGeometry g;
  auto resizeTo = [&](const char* size) {
    display_.Run("xdotool windowsize " + id + " " + size);
    return WaitUntil([&] { return (g = GeometryOf(display_, id)).Within(1024, 768); }, 10);
  };
  EXPECT_TRUE(resizeTo("1300 1000")) << "with the box up: " << g.Text();
  EXPECT_EQ(g.width, 1024);
  EXPECT_EQ(g.height, 768);
  ASSERT_TRUE(AnswerBoxesWithReturn(1));
  EXPECT_TRUE(resizeTo("2000 300")) << "on the title: " << g.Text();
  EXPECT_EQ(g.width, 1024);
  EXPECT_EQ(g.height, 300);
}

// --- The host in this process --------------------------------------------------------

constexpr uint32_t kRed = Rgb(255, 0, 0);
int paints = 0;

// Paints the framebuffer's top-left 100 x 100 pixels red.
intptr_t PaintRedCorner(const Message& m) {
  if (m.message != WM_PAINT) return 0;
  ++paints;
  Framebuffer& screen = host().Screen();
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) screen.At(x, y) = kRed;
  }
  return 0;
}

class DesktopHostTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped()) return;
    setenv("DISPLAY", display_.Name().c_str(), 1);
    paints = 0;
    host_ = std::make_unique<SdlHost>(Options());
    InstallHost(host_.get());
    ASSERT_TRUE(host_->RegisterWindowClass(&PaintRedCorner));
    ASSERT_TRUE(host_->CreateMainWindow());
    host_->ShowMaximized();
    ASSERT_TRUE(WaitUntil([&] { return !(window_ = WindowsNamed("DUBREL")).empty(); }, 10));
    display_.Run("xdotool windowfocus --sync " + window_[0]);
    TakeWhileNot([](const std::vector<Message>&) { return false; }, 0.3);  // the window's own events
  }
  void TearDown() override {
    InstallHost(nullptr);
    host_.reset();
  }
  virtual SdlOptions Options() const { return {}; }

  // Runs the program's loop (look, take) until `done` holds for what was taken, for
  // up to `seconds`.
  std::vector<Message> TakeWhileNot(const std::function<bool(const std::vector<Message>&)>& done,
                                    double seconds = 10) {
    std::vector<Message> taken;
    WaitUntil(
        [&] {
          Message m;
          while (!done(taken) && host_->PeekMessage(m)) {
            host_->GetMessage(m);
            taken.push_back(m);
          }
          return done(taken);
        },
        seconds);
    return taken;
  }
  std::vector<Message> Take(size_t count) {
    return TakeWhileNot([&](const std::vector<Message>& taken) { return taken.size() >= count; });
  }
  std::vector<Message> TakeUntil(uint32_t kind) {
    return TakeWhileNot([&](const std::vector<Message>& t) { return !t.empty() && t.back().message == kind; });
  }

  std::unique_ptr<SdlHost> host_;
  std::vector<std::string> window_;
};

// 640 x 480 at scale 1 in the middle of 1024 x 768: the picture starts at (192, 144).
constexpr int kLeft = 192;
constexpr int kTop = 144;

TEST_F(DesktopHostTest, APaintIsPresentedScaledIntoTheMiddleOfABlackScreen) {
  host_->Invalidate(true);
  host_->UpdateNow();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(display_.Pixel(kLeft + 50, kTop + 50), "255 0 0\n");
  EXPECT_EQ(display_.Pixel(kLeft + 150, kTop + 50), "0 0 0\n");
  EXPECT_EQ(display_.Pixel(kLeft - 1, kTop), "0 0 0\n");

  // A paint requested with Invalidate waits for an empty queue, then goes through it.
  host_->Invalidate(true);
  Message m;
  ASSERT_TRUE(host_->PeekMessage(m));
  EXPECT_EQ(m.message, WM_PAINT);
  ASSERT_TRUE(host_->GetMessage(m));
  host_->Screen().At(0, 0) = kRed;  // as the window procedure would
  EXPECT_FALSE(host_->PeekMessage(m));  // presents what the paint drew
  EXPECT_EQ(display_.Pixel(kLeft, kTop), "255 0 0\n");
  EXPECT_EQ(display_.Pixel(kLeft + 50, kTop + 50), "0 0 0\n");  // the erase cleared the rest
}

TEST_F(DesktopHostTest, KeysArriveAsUsLayoutCodesAndALookDoesNotTakeThem) {
  display_.Run("xdotool key i KP_Up keydown shift keydown Tab keyup Tab keyup shift");
  Message first, again;
  ASSERT_TRUE(WaitUntil([&] { return host_->PeekMessage(first); }, 10));
  ASSERT_TRUE(host_->PeekMessage(again));
  EXPECT_EQ(again.message, first.message);
  EXPECT_EQ(again.wParam, first.wParam);

  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (const Message& m : Take(8)) keys.emplace_back(m.message, m.wParam);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {WM_KEYDOWN, 'I'},     {WM_KEYUP, 'I'},          {WM_KEYDOWN, VK_UP},  {WM_KEYUP, VK_UP},
      {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, VK_TAB},    {WM_KEYUP, VK_TAB},   {WM_KEYUP, VK_SHIFT}};
  EXPECT_EQ(keys, expected);
}

TEST_F(DesktopHostTest, ClicksArriveAtFramebufferPixelsAndAltF4AsksToClose) {
  display_.Run("xdotool mousemove " + std::to_string(kLeft + 10) + " " + std::to_string(kTop + 20));
  display_.Run("xdotool click --repeat 2 --delay 80 1");
  std::vector<Message> clicks = Take(4);
  ASSERT_EQ(clicks.size(), 4u);
  const uint32_t kinds[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
  for (size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].message, kinds[i]) << i;
    EXPECT_EQ(clicks[i].lParam, PointParam(10, 20)) << i;
  }

  display_.Run("xdotool key alt+F4");
  std::vector<Message> close = TakeUntil(WM_CLOSE);
  ASSERT_FALSE(close.empty());
  EXPECT_EQ(close.back().message, WM_CLOSE);
  for (const Message& m : close) EXPECT_NE(m.message, WM_KEYDOWN) << "an Alt combination reached the program";
}

// A picture of 320 x 240 fills 1024 x 768 at scale 3 from (32, 24). Drawing done outside
// a paint (lights, the level meter) is presented by itself; without a GPU only the
// rectangle that changed goes out, which must land where the whole picture would.
class SmallPictureTest : public DesktopHostTest {
 protected:
  SdlOptions Options() const override {
    SdlOptions small;
    small.width = 320;
    small.height = 240;
    return small;
  }
  std::string ScreenPixel(int x, int y) const { return display_.Pixel(32 + x * 3 + 1, 24 + y * 3 + 1); }
};

TEST_F(SmallPictureTest, DrawingOutsideAPaintShowsWhereItChangedAndLeavesTheRest) {
  host_->Invalidate(true);
  host_->UpdateNow();
  ASSERT_EQ(ScreenPixel(50, 50), "255 0 0\n");
  struct Change {
    int left, top, right, bottom;
    uint32_t colour;
    const char* shown;
  };
  const Change changes[] = {
      {200, 150, 210, 160, Rgb(0, 0, 255), "0 0 255\n"},  // on black, away from the corner
      {90, 90, 120, 95, Rgb(0, 255, 0), "0 255 0\n"},     // across the corner's edge
      {200, 150, 210, 160, Rgb(0, 0, 0), "0 0 0\n"},      // the first one taken back
      {319, 239, 320, 240, Rgb(255, 255, 255), "255 255 255\n"},  // the last pixel
  };
  for (const Change& c : changes) {
    Framebuffer& screen = host_->Screen();
    for (int y = c.top; y < c.bottom; ++y) {
      for (int x = c.left; x < c.right; ++x) screen.At(x, y) = c.colour;
    }
    TakeWhileNot([](const std::vector<Message>&) { return false; }, 0.2);
    EXPECT_EQ(ScreenPixel(c.left, c.top), c.shown) << c.left << "," << c.top;
    EXPECT_EQ(ScreenPixel(c.right - 1, c.bottom - 1), c.shown) << c.left << "," << c.top;
  }
  // Around the changes the picture is as it was.
  EXPECT_EQ(ScreenPixel(0, 0), "255 0 0\n");
  EXPECT_EQ(ScreenPixel(89, 89), "255 0 0\n");
  EXPECT_EQ(ScreenPixel(100, 95), "0 0 0\n");
  EXPECT_EQ(ScreenPixel(199, 150), "0 0 0\n");
  EXPECT_EQ(ScreenPixel(120, 92), "0 0 0\n");
  EXPECT_EQ(display_.Pixel(31, 24), "0 0 0\n");  // left of the picture
  EXPECT_EQ(paints, 1);
}

// A window asked for at a size shows the picture as a window resized to that size does:
// at the largest whole scale that fits, in the middle. 320 x 240 in 700 x 500 is scale 2
// from (30, 10); resized to 1000 x 740 it is scale 3 from (20, 10).
class SizedWindowTest : public SmallPictureTest {
 protected:
  SdlOptions Options() const override {
    SdlOptions sized = SmallPictureTest::Options();
    sized.windowed = true;
    sized.windowWidth = 700;
    sized.windowHeight = 500;
    return sized;
  }
  // The window's place and size on the screen, from xdotool's geometry.
  Rect Placed() const {
    Rect r;
    const std::string g = Geometry(window_[0]);
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(g.c_str() + g.find("Position:"), "Position: %d,%d", &x, &y) != 2) return r;
    if (std::sscanf(g.c_str() + g.find("Geometry:"), "Geometry: %dx%d", &w, &h) != 2) return r;
    return {x, y, x + w, y + h};
  }
  // The red corner (100 x 100 framebuffer pixels) ends at `scale` x 100 from `from`.
  void ExpectCorner(int fromX, int fromY, int scale) {
    const Rect w = Placed();
    const int end = 100 * scale;
    EXPECT_EQ(display_.Pixel(w.left + fromX, w.top + fromY), "255 0 0\n") << scale;
    EXPECT_EQ(display_.Pixel(w.left + fromX + end - 1, w.top + fromY + end - 1), "255 0 0\n") << scale;
    EXPECT_EQ(display_.Pixel(w.left + fromX + end, w.top + fromY), "0 0 0\n") << scale;
    EXPECT_EQ(display_.Pixel(w.left + fromX - 1, w.top + fromY), "0 0 0\n") << scale;
  }
};

TEST_F(SizedWindowTest, AWindowAskedForAtASizeShowsThePictureAsOneResizedToIt) {
  ASSERT_EQ(Placed().Width(), 700);
  ASSERT_EQ(Placed().Height(), 500);
  host_->Invalidate(true);
  host_->UpdateNow();
  ExpectCorner(30, 10, 2);

  display_.Run("xdotool windowsize --sync " + window_[0] + " 1000 740");
  TakeWhileNot([](const std::vector<Message>&) { return false; }, 0.5);  // the size change is presented
  ASSERT_EQ(Placed().Width(), 1000);
  ExpectCorner(20, 10, 3);
}

// Every pixel of the screen against the picture: the framebuffer at scale 3 from (32, 24),
// black around it. Returns "" when they agree, else how many differ and the first.
std::string ScreenAgainst(const sdl_test::XvfbDisplay::Picture& shot, const Framebuffer& screen) {
  if (shot.width != 1024 || shot.height != 768) return "no screenshot";
  int differing = 0;
  std::string first;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const int fx = (x - 32) / 3, fy = (y - 24) / 3;
      const bool inside = x >= 32 && y >= 24 && fx < screen.width && fy < screen.height;
      const uint32_t want = inside ? screen.At(fx, fy) & 0xFFFFFFu : 0;
      const unsigned char* got = shot.At(x, y);
      if (uint32_t(got[0] << 16 | got[1] << 8 | got[2]) == want) continue;
      if (differing++ == 0) first = "first at (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ, " + first;
}

// The name of the renderer drawing the host's window.
std::string RendererOfWindow(const char* title) {
  for (Uint32 id = 1; id < 256; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr || std::string(SDL_GetWindowTitle(window)) != title) continue;
    SDL_RendererInfo info{};
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    return renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 ? info.name : "";
  }
  return "";
}

// Drawing outside a paint goes out as the rectangle that changed, drawn alone where the
// renderer keeps its last frame: on each renderer, the whole screen must show the whole
// framebuffer after each change, a paint or a second window.
class PresentedPictureTest : public SmallPictureTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    setenv("SDL_RENDER_DRIVER", GetParam(), 1);
    SmallPictureTest::SetUp();
  }
  void TearDown() override {
    SmallPictureTest::TearDown();
    unsetenv("SDL_RENDER_DRIVER");
  }
  void Fill(const Rect& r, uint32_t colour) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) host_->Screen().At(x, y) = colour;
    }
  }
  // Runs the program's loop for a few frame intervals, then compares the whole screen.
  std::string Shown() {
    TakeWhileNot([](const std::vector<Message>&) { return false; }, 0.05);
    return ScreenAgainst(display_.Grab(), host_->Screen());
  }
};

TEST_P(PresentedPictureTest, EachChangeShowsInFullAndNothingElseMoves) {
  ASSERT_EQ(RendererOfWindow("DUBREL"), GetParam());
  host_->Invalidate(true);
  host_->UpdateNow();
  ASSERT_EQ(Shown(), "");
  struct Change {
    std::vector<Rect> areas;  // changed together, between two looks
    uint32_t colour;
  };
  const Change changes[] = {
      {{{200, 150, 210, 160}}, Rgb(0, 0, 255)},                   // one light
      {{{200, 150, 210, 160}}, Rgb(0, 0, 0)},                     // and off again
      {{{0, 0, 1, 1}, {319, 239, 320, 240}}, Rgb(255, 255, 0)},   // opposite corners at once
      {{{0, 120, 320, 121}}, Rgb(0, 255, 0)},                     // a whole row
      {{{90, 90, 120, 95}, {10, 230, 12, 240}}, Rgb(255, 0, 255)},  // across the red corner, and low
      {{{0, 0, 320, 240}}, Rgb(10, 20, 30)},                      // everything
      {{{150, 0, 151, 240}}, Rgb(255, 255, 255)},                 // a whole column
  };
  for (const Change& c : changes) {
    for (const Rect& r : c.areas) Fill(r, c.colour);
    EXPECT_EQ(Shown(), "") << c.areas[0].left << "," << c.areas[0].top;
  }
  // A paint that erased the picture, then a change right after it in the same look.
  host_->Invalidate(true);
  host_->UpdateNow();
  Fill({300, 10, 310, 20}, Rgb(0, 128, 255));
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(paints, 2);
}

TEST_P(PresentedPictureTest, ASecondWindowShowsItsPictureInFull) {
  host_->Invalidate(true);
  host_->UpdateNow();
  Fill({40, 40, 60, 60}, Rgb(0, 0, 255));
  ASSERT_EQ(Shown(), "");
  host_->DestroyMainWindow();
  ASSERT_TRUE(host_->CreateMainWindow());
  host_->ShowMaximized();
  ASSERT_TRUE(WaitUntil([&] { return !WindowsNamed("DUBREL").empty(); }, 10));
  EXPECT_EQ(Shown(), "");
  Fill({41, 41, 43, 43}, Rgb(0, 255, 0));
  EXPECT_EQ(Shown(), "");
}

INSTANTIATE_TEST_SUITE_P(Renderers, PresentedPictureTest, ::testing::Values("software", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& renderer) { return std::string(renderer.param); });

}  // namespace
