#include "platform/backends/sdl/SdlInput.h"

#include "platform/backends/sdl/SdlKeys.h"
#include "platform/backends/sdl/SdlView.h"

namespace platform {

namespace {

// Key data as the program's keyboard messages carry it: a repeat count of 1, bit 30
// for a key that was already down, bit 31 for a release.
constexpr uint32_t kRepeatCountOne = 1;
constexpr uint32_t kReleaseBit = 1u << 31;

// Alt without Ctrl makes a system key: the window procedure never sees those.
bool IsSystemKey(Uint16 mod) { return (mod & KMOD_ALT) != 0 && (mod & KMOD_CTRL) == 0; }

}  // namespace

bool SdlInput::Translate(const SDL_Event& event, const Rect& picture, const Framebuffer& screen,
                         std::deque<Message>& out) {
  switch (event.type) {
    case SDL_KEYDOWN: return KeyDown(event.key, out);
    case SDL_KEYUP: KeyUp(event.key, out); break;
    case SDL_MOUSEBUTTONDOWN: ButtonDown(event.button, picture, screen, out); break;
    case SDL_MOUSEBUTTONUP: ButtonUp(event.button, picture, screen, out); break;
    default: break;
  }
  return false;
}

void SdlInput::Reset() {
  held_.fill(0);
  leftHeld_ = false;
}

bool SdlInput::KeyDown(const SDL_KeyboardEvent& key, std::deque<Message>& out) {
  const SDL_Scancode scancode = key.keysym.scancode;
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return false;
  if (IsSystemKey(key.keysym.mod)) return scancode == SDL_SCANCODE_F4 && key.repeat == 0;
  int& held = held_[scancode];
  const bool repeat = key.repeat != 0 && held != 0;
  if (!repeat) {
    held = VirtualKeyForScancode(scancode, (key.keysym.mod & KMOD_NUM) != 0, (key.keysym.mod & KMOD_SHIFT) != 0);
  }
  if (held == 0) return false;
  out.push_back({WM_KEYDOWN, static_cast<uint32_t>(held), kRepeatCountOne | (repeat ? KeyRepeatBit : 0)});
  return false;
}

void SdlInput::KeyUp(const SDL_KeyboardEvent& key, std::deque<Message>& out) {
  const SDL_Scancode scancode = key.keysym.scancode;
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || held_[scancode] == 0) return;
  out.push_back({WM_KEYUP, static_cast<uint32_t>(held_[scancode]), kRepeatCountOne | KeyRepeatBit | kReleaseBit});
  held_[scancode] = 0;
}

// A press outside the picture (on the black border) reaches nobody. Every second
// click of a quick pair is the double-click, as the desktop counts them.
void SdlInput::ButtonDown(const SDL_MouseButtonEvent& button, const Rect& picture, const Framebuffer& screen,
                          std::deque<Message>& out) {
  if (button.button != SDL_BUTTON_LEFT) return;
  int x = 0, y = 0;
  if (!WindowToFramebuffer(picture, screen.width, screen.height, button.x, button.y, x, y)) return;
  leftHeld_ = true;
  const uint32_t message = button.clicks % 2 == 0 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
  out.push_back({message, 0, PointParam(uint32_t(x), uint32_t(y))});
}

// The release of a press that was delivered always arrives, at the nearest picture
// pixel when the pointer has left the picture, so no pad stays held.
void SdlInput::ButtonUp(const SDL_MouseButtonEvent& button, const Rect& picture, const Framebuffer& screen,
                        std::deque<Message>& out) {
  if (button.button != SDL_BUTTON_LEFT || !leftHeld_) return;
  int x = 0, y = 0;
  WindowToFramebuffer(picture, screen.width, screen.height, button.x, button.y, x, y);
  leftHeld_ = false;
  out.push_back({WM_LBUTTONUP, 0, PointParam(uint32_t(x), uint32_t(y))});
}

}  // namespace platform
