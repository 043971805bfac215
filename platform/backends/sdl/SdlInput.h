// SDL's keyboard and mouse events as the window messages the program reads.
#pragma once

#include <array>
#include <deque>

#include <SDL_events.h>

#include "platform/Platform.h"

namespace platform {

class SdlInput {
 public:
  // Appends the messages `event` stands for to `out`. The picture's place in the
  // window maps mouse positions to framebuffer pixels. Returns true when the event
  // asks to close the window (Alt+F4).
  bool Translate(const SDL_Event& event, const Rect& picture, const Framebuffer& screen, std::deque<Message>& out);
  // Forgets keys and buttons held, as when the window goes away.
  void Reset();

 private:
  bool KeyDown(const SDL_KeyboardEvent& key, std::deque<Message>& out);
  void KeyUp(const SDL_KeyboardEvent& key, std::deque<Message>& out);
  void ButtonDown(const SDL_MouseButtonEvent& button, const Rect& picture, const Framebuffer& screen,
                  std::deque<Message>& out);
  void ButtonUp(const SDL_MouseButtonEvent& button, const Rect& picture, const Framebuffer& screen,
                std::deque<Message>& out);

  // The code each held key went down with, so its release and repeats name the same
  // key even when Shift or Num Lock changed meanwhile. 0: not held (as far as the
  // program knows).
  std::array<int, SDL_NUM_SCANCODES> held_{};
  bool leftHeld_ = false;
};

}  // namespace platform
