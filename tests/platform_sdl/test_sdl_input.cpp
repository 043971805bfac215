// SDL's keyboard and mouse events as the window messages the program reads.
#include <gtest/gtest.h>

#include "platform/backends/sdl/SdlInput.h"
#include "platform/backends/sdl/SdlView.h"

using namespace platform;

namespace {

// Each test feeds its events to one SdlInput, so what that object remembers of earlier presses
// carries over from call to call, and the order of the calls matters.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_.Resize(640, 480);
    // The scale is a whole number: 1080 / 480 is 2.25, so 2, which makes the picture 1280 x 960
    // and leaves (1920 - 1280) / 2 = 320 at the sides and (1080 - 960) / 2 = 60 above.
    picture_ = FitFramebuffer(1920, 1080, 640, 480);  // scale 2 at (320, 60)
  }

  // Returns what Translate returns, which is true for a request to close; the messages themselves
  // gather in out_.
  bool Key(Uint32 type, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return input_.Translate(e, picture_, screen_, out_);
  }

  void Button(Uint32 type, int x, int y, Uint8 clicks = 1, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = clicks;
    input_.Translate(e, picture_, screen_, out_);
  }

  // Empties the queue as well, so a later check in the same test sees only what came after this
  // call.
  std::vector<Message> Taken() {
    std::vector<Message> all(out_.begin(), out_.end());
    out_.clear();
    return all;
  }

  SdlInput input_;
  Framebuffer screen_;
  Rect picture_;
  std::deque<Message> out_;
};

constexpr uint32_t kDownData = 1;
// A release has a count of 1, the repeat bit because the key was down before it, and bit 31, which
// marks the key as going up.
constexpr uint32_t kUpData = 1 | KeyRepeatBit | (1u << 31);

TEST_F(InputTest, APressRepeatsAndReleaseCarryTheRepeatBitOnlyOnRepeats) {
  Key(SDL_KEYDOWN, SDL_SCANCODE_I);
  Key(SDL_KEYDOWN, SDL_SCANCODE_I, KMOD_NONE, 1);
  Key(SDL_KEYDOWN, SDL_SCANCODE_I, KMOD_NONE, 1);
  Key(SDL_KEYUP, SDL_SCANCODE_I);
  std::vector<Message> m = Taken();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].message, WM_KEYDOWN);
  EXPECT_EQ(m[0].wParam, uint32_t('I'));
  EXPECT_EQ(m[0].lParam, kDownData);
  EXPECT_EQ(m[1].lParam, kDownData | KeyRepeatBit);
  EXPECT_EQ(m[2].lParam, kDownData | KeyRepeatBit);
  EXPECT_EQ(m[3].message, WM_KEYUP);
  EXPECT_EQ(m[3].wParam, uint32_t('I'));
  EXPECT_EQ(m[3].lParam, kUpData);
}

// Keypad 8 pressed as VK_UP (Num Lock off) is released as VK_UP even after Num Lock
// came on, so the program never sees a release of a key it did not see go down.
TEST_F(InputTest, AKeyIsReleasedWithTheCodeItWentDownWith) {
  Key(SDL_KEYDOWN, SDL_SCANCODE_KP_8);
  // Looked up afresh with Num Lock on, this key would be VK_NUMPAD8; the repeat and the release
  // must both keep the code of the first press.
  Key(SDL_KEYDOWN, SDL_SCANCODE_KP_8, KMOD_NUM, 1);
  Key(SDL_KEYUP, SDL_SCANCODE_KP_8, KMOD_NUM);
  std::vector<Message> m = Taken();
  ASSERT_EQ(m.size(), 3u);
  for (const Message& msg : m) EXPECT_EQ(msg.wParam, uint32_t(VK_UP));
}

// Left Shift and right Ctrl arrive as the codes that do not tell the sides apart.
TEST_F(InputTest, ShiftCtrlAndTabReachTheProgramAndUnpairedReleasesDoNot) {
  Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
  Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, KMOD_LSHIFT | KMOD_RCTRL);
  Key(SDL_KEYDOWN, SDL_SCANCODE_TAB, KMOD_LSHIFT | KMOD_RCTRL);
  Key(SDL_KEYUP, SDL_SCANCODE_RETURN);  // its press went to a message box
  std::vector<Message> m = Taken();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].wParam, uint32_t(VK_SHIFT));
  EXPECT_EQ(m[1].wParam, uint32_t(VK_CONTROL));
  EXPECT_EQ(m[2].wParam, uint32_t(VK_TAB));
}

TEST_F(InputTest, AltF4AsksToCloseAndAltCombinationsReachNobody) {
  EXPECT_FALSE(Key(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT));
  EXPECT_FALSE(Key(SDL_KEYDOWN, SDL_SCANCODE_I, KMOD_LALT));
  EXPECT_TRUE(Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT));
  EXPECT_FALSE(Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT, 1));  // one close per press
  EXPECT_FALSE(Key(SDL_KEYDOWN, SDL_SCANCODE_F4));                // F4 alone is a key
  Key(SDL_KEYUP, SDL_SCANCODE_I);
  std::vector<Message> m = Taken();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_KEYDOWN);
  EXPECT_EQ(m[0].wParam, uint32_t(VK_F1 + 3));
}

TEST_F(InputTest, ClicksMapToFramebufferPixelsAndEverySecondClickIsADoubleClick) {
  // Window (960, 540) is ((960 - 320) / 2, (540 - 60) / 2) = (320, 240) in the framebuffer, and
  // (962, 542) is (321, 241). SDL counts the clicks of a run 1, 2, 3, and the third is a plain
  // press again.
  Button(SDL_MOUSEBUTTONDOWN, 960, 540, 1);
  Button(SDL_MOUSEBUTTONUP, 962, 542, 1);
  Button(SDL_MOUSEBUTTONDOWN, 962, 542, 2);
  Button(SDL_MOUSEBUTTONUP, 962, 542, 2);
  Button(SDL_MOUSEBUTTONDOWN, 962, 542, 3);
  std::vector<Message> m = Taken();
  ASSERT_EQ(m.size(), 5u);
  const uint32_t kinds[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN};
  for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i].message, kinds[i]) << i;
  EXPECT_EQ(m[0].lParam, PointParam(320, 240));
  EXPECT_EQ(m[1].lParam, PointParam(321, 241));
}

TEST_F(InputTest, APressOnTheBorderIsIgnoredAndAReleaseOffThePictureIsClamped) {
  Button(SDL_MOUSEBUTTONDOWN, 100, 540);  // black border left of the picture
  Button(SDL_MOUSEBUTTONUP, 100, 540);
  Button(SDL_MOUSEBUTTONDOWN, 960, 540, 1, SDL_BUTTON_RIGHT);
  Button(SDL_MOUSEBUTTONUP, 960, 540, 1, SDL_BUTTON_RIGHT);
  EXPECT_TRUE(Taken().empty());
  // (1598 - 320) / 2 = 639 is the last column. The release at (1900, 1070) would be (790, 505) and
  // is held at (639, 479): it still arrives, because its press was on the picture.
  Button(SDL_MOUSEBUTTONDOWN, 1598, 540);
  Button(SDL_MOUSEBUTTONUP, 1900, 1070);
  std::vector<Message> m = Taken();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].lParam, PointParam(639, 240));
  EXPECT_EQ(m[1].message, WM_LBUTTONUP);
  EXPECT_EQ(m[1].lParam, PointParam(639, 479));
}

}  // namespace
