// The main window: a borderless full-screen (or resizable) window that presents the
// framebuffer as a streaming texture, scaled to fit with its aspect kept.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Cursor;

namespace platform {

class SdlWindow {
 public:
  SdlWindow() = default;
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Creates the window hidden for a picture of width x height: the whole desktop, or
  // when windowed windowWidth x windowHeight, or without those the picture at a whole
  // scale that fits the desktop well.
  // False (after writing SDL's reason to stderr) on failure.
  bool Create(int width, int height, bool windowed, int windowWidth, int windowHeight);
  void Show();
  // A resizable window made larger than the screen, or pushed past its edges by a
  // resize, is brought back within the part of the desktop windows may take.
  void KeepOnScreen();
  void Destroy();
  bool Exists() const { return window_ != nullptr; }
  bool IsShown() const { return shown_; }
  SDL_Window* Handle() const { return window_; }
  uint32_t Id() const;

  void Present(const Framebuffer& screen);
  // Draws the picture into the renderer's back buffer without presenting it, so that
  // something can be drawn over it first. False when there is nothing to draw on.
  bool DrawPicture(const Framebuffer& screen);
  SDL_Renderer* Renderer() const { return renderer_; }
  // Presents only when the pixels differ from the frame shown last, sending the texture
  // only the rectangle that changed, and where the back buffer keeps the last frame
  // (OpenGL drawn in software) redrawing only that; on the window's surface (SDL's
  // software renderer), copying and sending only that rectangle.
  void PresentIfChanged(const Framebuffer& screen);
  // Where the picture lies in window coordinates (the ones mouse events carry).
  Rect PictureInWindow(const Framebuffer& screen) const;
  void SetCursor(Cursor cursor);
  // Shows the program's cursor again after something else changed it.
  void ReapplyCursor() { SetCursor(cursor_); }

 private:
  void CreateRenderer();
  bool MatchTexture(const Framebuffer& screen);
  bool CanDraw(const Framebuffer& screen);
  Rect UploadPicture(const Framebuffer& screen);
  Rect Output() const;
  void DrawUploaded(const Framebuffer& screen);
  bool DrawChangedArea(const Framebuffer& screen, const Rect& changed);
  bool PresentChangedArea(const Framebuffer& screen);
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  bool shown_ = false;
  bool windowed_ = false;
  bool onSurface_ = false;  // SDL's software renderer, drawing on the window's surface
  bool keepsBackBuffer_ = false;  // a present leaves the frame in the back buffer
  Rect keptOutput_;  // the output size of the whole picture the back buffer holds; empty: none
  // The pixels on screen now; on a renderer that draws the texture, also what it holds.
  std::vector<uint32_t> presented_;
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* wait_ = nullptr;
  Cursor cursor_ = Cursor::Arrow;
};

}  // namespace platform
