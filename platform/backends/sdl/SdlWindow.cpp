#include "platform/backends/sdl/SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/backends/sdl/SdlView.h"

namespace platform {

namespace {

SDL_Rect ToSdl(const Rect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

Uint32 WindowFlags(bool windowed) {
  if (windowed) return SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  return SDL_WINDOW_HIDDEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
}

// A full-screen window is made as large as the desktop, so that it covers the screen
// even where no window manager is there to honour the full-screen request. A window
// starts at the largest whole scale of the picture that takes up to 3/4 of the desktop.
void WindowSize(bool windowed, int& width, int& height) {
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return;
  if (!windowed) {
    width = desktop.w;
    height = desktop.h;
    return;
  }
  const int scale = std::max(1, std::min(desktop.w * 3 / 4 / width, desktop.h * 3 / 4 / height));
  width *= scale;
  height *= scale;
}

}  // namespace

SdlWindow::~SdlWindow() { Destroy(); }

bool SdlWindow::Create(int width, int height, bool windowed) {
  WindowSize(windowed, width, height);
  window_ = SDL_CreateWindow("DUBREL", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             WindowFlags(windowed));
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    std::fprintf(stderr, "dubrel: cannot create the window: %s\n", SDL_GetError());
    Destroy();
    return false;
  }
  arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  wait_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  SetCursor(cursor_);
  return true;
}

void SdlWindow::Show() {
  if (window_ == nullptr) return;
  SDL_ShowWindow(window_);
  shown_ = true;
}

void SdlWindow::Destroy() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (arrow_ != nullptr) SDL_FreeCursor(arrow_);
  if (wait_ != nullptr) SDL_FreeCursor(wait_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  arrow_ = wait_ = nullptr;
  shown_ = false;
  presented_.clear();
}

uint32_t SdlWindow::Id() const { return window_ != nullptr ? SDL_GetWindowID(window_) : 0; }

bool SdlWindow::MatchTexture(const Framebuffer& screen) {
  if (texture_ != nullptr && textureWidth_ == screen.width && textureHeight_ == screen.height) return true;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen.width,
                               screen.height);
  textureWidth_ = screen.width;
  textureHeight_ = screen.height;
  return texture_ != nullptr;
}

bool SdlWindow::DrawPicture(const Framebuffer& screen) {
  if (renderer_ == nullptr || !shown_ || screen.pixels.empty() || !MatchTexture(screen)) return false;
  SDL_UpdateTexture(texture_, nullptr, screen.pixels.data(), screen.width * int(sizeof(uint32_t)));
  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  const SDL_Rect target = ToSdl(FitFramebuffer(outWidth, outHeight, screen.width, screen.height));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  return true;
}

void SdlWindow::Present(const Framebuffer& screen) {
  if (!DrawPicture(screen)) return;
  SDL_RenderPresent(renderer_);
  presented_ = screen.pixels;
}

void SdlWindow::PresentIfChanged(const Framebuffer& screen) {
  if (screen.pixels != presented_) Present(screen);
}

Rect SdlWindow::PictureInWindow(const Framebuffer& screen) const {
  int width = 0, height = 0;
  if (window_ != nullptr) SDL_GetWindowSize(window_, &width, &height);
  return FitFramebuffer(width, height, screen.width, screen.height);
}

void SdlWindow::SetCursor(Cursor cursor) {
  cursor_ = cursor;
  SDL_Cursor* c = cursor == Cursor::Wait ? wait_ : arrow_;
  if (c != nullptr) SDL_SetCursor(c);
}

}  // namespace platform
