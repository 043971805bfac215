// The frame loop the ImGui boxes share, and the message box drawing that the file
// dialog's overwrite question reuses. Used only inside this backend.
#pragma once

#include <functional>
#include <string>

#include "platform/backends/sdl/SdlModal.h"

namespace platform {

// What the keyboard and the window said during one frame.
struct ModalKeys {
  bool accept = false;  // Return or keypad Enter went down
  bool cancel = false;  // Esc went down, or the window was asked to close
  int tab = 0;          // +1 for Tab, -1 for Shift+Tab (ImGui never sees Tab)
  int arrow = 0;        // +1 for Right or Down, -1 for Left or Up
  bool space = false;
};

// Runs ImGui frames over the frozen picture until `frame` (which draws one) returns
// false: a few after each batch of the desktop's events, none while nothing
// happens. Text input is on meanwhile; the cursor is the arrow.
void RunModalLoop(const ModalSurface& surface, const std::function<bool(const ModalKeys&)>& frame);

// Framebuffer pixels to window pixels: the picture's scale in the window.
float ModalScale(const ModalSurface& surface);

// Places the next ImGui window in the middle of the window.
void CentreNextWindow();

// Draws one frame of a message box (UTF-8 texts); true with `answer` once answered.
bool DrawMessageBox(const std::string& text, const std::string& caption, Buttons buttons, const ModalKeys& keys,
                    float scale, int& answer);

}  // namespace platform
