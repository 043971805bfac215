// Physical keys to the codes a US layout sends, without a display.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/backends/sdl/SdlKeys.h"

using namespace platform;

namespace {

struct KeyCase {
  SDL_Scancode scancode;
  bool numLock;
  bool shift;
  int code;
};

constexpr int kNoCode = 0;

// The keys of the program's key table, and the keypad in every Num Lock and Shift state.
const KeyCase kCases[] = {
    // the two rings of letter pads
    {SDL_SCANCODE_I, false, false, 'I'}, {SDL_SCANCODE_O, false, false, 'O'}, {SDL_SCANCODE_L, false, false, 'L'},
    {SDL_SCANCODE_PERIOD, false, false, VK_OEM_PERIOD}, {SDL_SCANCODE_COMMA, false, false, VK_OEM_COMMA},
    {SDL_SCANCODE_M, false, false, 'M'}, {SDL_SCANCODE_J, false, false, 'J'}, {SDL_SCANCODE_U, false, false, 'U'},
    {SDL_SCANCODE_E, true, true, 'E'}, {SDL_SCANCODE_W, true, true, 'W'}, {SDL_SCANCODE_Y, false, false, 'Y'},
    // main-row digits do not follow Num Lock or Shift
    {SDL_SCANCODE_1, false, false, '1'}, {SDL_SCANCODE_5, true, true, '5'}, {SDL_SCANCODE_9, false, true, '9'},
    {SDL_SCANCODE_0, false, false, '0'},
    // keypad digits: Num Lock on gives the digit ...
    {SDL_SCANCODE_KP_0, true, false, VK_NUMPAD0}, {SDL_SCANCODE_KP_1, true, false, VK_NUMPAD1},
    {SDL_SCANCODE_KP_2, true, false, VK_NUMPAD2}, {SDL_SCANCODE_KP_3, true, false, VK_NUMPAD3},
    {SDL_SCANCODE_KP_4, true, false, VK_NUMPAD4}, {SDL_SCANCODE_KP_5, true, false, VK_NUMPAD5},
    {SDL_SCANCODE_KP_6, true, false, VK_NUMPAD6}, {SDL_SCANCODE_KP_7, true, false, VK_NUMPAD7},
    {SDL_SCANCODE_KP_8, true, false, VK_NUMPAD8}, {SDL_SCANCODE_KP_9, true, false, VK_NUMPAD9},
    {SDL_SCANCODE_KP_PERIOD, true, false, VK_DECIMAL},
    // ... Num Lock off gives the cursor key beside it ...
    {SDL_SCANCODE_KP_0, false, false, VK_INSERT}, {SDL_SCANCODE_KP_1, false, false, VK_END},
    {SDL_SCANCODE_KP_2, false, false, VK_DOWN}, {SDL_SCANCODE_KP_3, false, false, VK_NEXT},
    {SDL_SCANCODE_KP_4, false, false, VK_LEFT}, {SDL_SCANCODE_KP_5, false, false, VK_CLEAR},
    {SDL_SCANCODE_KP_6, false, false, VK_RIGHT}, {SDL_SCANCODE_KP_7, false, false, VK_HOME},
    {SDL_SCANCODE_KP_8, false, false, VK_UP}, {SDL_SCANCODE_KP_9, false, false, VK_PRIOR},
    {SDL_SCANCODE_KP_PERIOD, false, false, VK_DELETE},
    // ... and Shift turns Num Lock's digits back into cursor keys.
    {SDL_SCANCODE_KP_8, true, true, VK_UP}, {SDL_SCANCODE_KP_5, true, true, VK_CLEAR},
    {SDL_SCANCODE_KP_9, true, true, VK_PRIOR}, {SDL_SCANCODE_KP_8, false, true, VK_UP},
    // keypad operators and Enter ignore Num Lock
    {SDL_SCANCODE_KP_PLUS, false, false, VK_ADD}, {SDL_SCANCODE_KP_MINUS, true, false, VK_SUBTRACT},
    {SDL_SCANCODE_KP_MULTIPLY, false, true, VK_MULTIPLY}, {SDL_SCANCODE_KP_DIVIDE, true, true, VK_DIVIDE},
    {SDL_SCANCODE_KP_ENTER, true, false, VK_RETURN},
    // the cursor block is the cursor block in every state
    {SDL_SCANCODE_UP, true, false, VK_UP}, {SDL_SCANCODE_UP, false, true, VK_UP},
    {SDL_SCANCODE_PAGEUP, true, false, VK_PRIOR}, {SDL_SCANCODE_PAGEDOWN, false, false, VK_NEXT},
    {SDL_SCANCODE_HOME, false, false, VK_HOME}, {SDL_SCANCODE_END, false, false, VK_END},
    {SDL_SCANCODE_LEFT, false, false, VK_LEFT}, {SDL_SCANCODE_RIGHT, false, false, VK_RIGHT},
    {SDL_SCANCODE_DOWN, false, false, VK_DOWN}, {SDL_SCANCODE_INSERT, false, false, VK_INSERT},
    {SDL_SCANCODE_DELETE, false, false, VK_DELETE},
    // control keys of the table
    {SDL_SCANCODE_SPACE, false, false, VK_SPACE}, {SDL_SCANCODE_EQUALS, false, true, VK_OEM_PLUS},
    {SDL_SCANCODE_MINUS, false, false, VK_OEM_MINUS}, {SDL_SCANCODE_SLASH, false, true, VK_OEM_2},
    {SDL_SCANCODE_GRAVE, false, false, VK_OEM_3}, {SDL_SCANCODE_TAB, false, false, VK_TAB},
    {SDL_SCANCODE_RETURN, false, false, VK_RETURN}, {SDL_SCANCODE_ESCAPE, false, false, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, false, false, VK_BACK},
    {SDL_SCANCODE_LSHIFT, false, true, VK_SHIFT}, {SDL_SCANCODE_RSHIFT, true, true, VK_SHIFT},
    {SDL_SCANCODE_LCTRL, false, false, VK_CONTROL}, {SDL_SCANCODE_RCTRL, false, false, VK_CONTROL},
    {SDL_SCANCODE_F1, false, false, VK_F1}, {SDL_SCANCODE_F12, false, false, VK_F1 + 11},
    // keys the program has no code for
    {SDL_SCANCODE_UNKNOWN, false, false, kNoCode}, {SDL_SCANCODE_F13, false, false, kNoCode},
    {SDL_SCANCODE_AUDIOPLAY, false, false, kNoCode},
};

TEST(ScancodeToVirtualKey, UsLayoutCodesWithAndWithoutNumLockAndShift) {
  for (const KeyCase& c : kCases) {
    EXPECT_EQ(VirtualKeyForScancode(c.scancode, c.numLock, c.shift), c.code)
        << SDL_GetScancodeName(c.scancode) << " numLock=" << c.numLock << " shift=" << c.shift;
  }
}

TEST(ScancodeToVirtualKey, LettersAreTheirCapitalsInEveryState) {
  for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_Z; ++s) {
    for (int state = 0; state < 4; ++state) {
      EXPECT_EQ(VirtualKeyForScancode(SDL_Scancode(s), state & 1, state & 2), 'A' + (s - SDL_SCANCODE_A))
          << SDL_GetScancodeName(SDL_Scancode(s));
    }
  }
}

}  // namespace
