#include "platform/backends/sdl/SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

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

// The part of a display's desktop windows may take; false when the display does not say.
bool UsableArea(int display, SDL_Rect& usable) {
  return display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0;
}

// A window larger than the screen would hang over its edges, its buttons out of reach:
// it is made no larger than the usable area, and the picture is shrunk into it as into
// a window resized to that.
void FitDesktop(int& width, int& height) {
  SDL_Rect usable{};
  if (!UsableArea(0, usable)) return;  // where a centred window opens
  width = std::min(width, usable.w);
  height = std::min(height, usable.h);
}

// Whether the current OpenGL context is one of Mesa's software rasterisers.
bool IsSoftwareRasteriser() {
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString != nullptr ? getString(kGlRenderer) : nullptr;
  if (name == nullptr) return false;
  const std::string gl = reinterpret_cast<const char*>(name);
  for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (gl.find(rasteriser) != std::string::npos) return true;
  }
  return false;
}

// Whether the renderer draws with the processor: SDL's own software renderer, or an
// OpenGL that rasterises in software (as on a display without a GPU).
bool DrawsInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  return IsSoftwareRasteriser();
}

// Whether the back buffer still holds the last frame after a present, so that a frame may
// redraw only what changed. Mesa's software rasterisers present by copying their back
// buffer to the window and keep it; a GPU's swap leaves it undefined.
bool KeepsBackBuffer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0) return false;
  return IsSoftwareRasteriser();
}

// The render driver named in SDL_RENDER_DRIVER; empty when SDL is to choose.
std::string AskedDriver() {
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return driver != nullptr ? driver : "";
}

// The rows and columns where two pictures of one size differ; empty when none.
Rect ChangedArea(const std::vector<uint32_t>& now, const std::vector<uint32_t>& before, int width, int height) {
  Rect area{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    const uint32_t* a = &now[size_t(y) * width];
    const uint32_t* b = &before[size_t(y) * width];
    if (std::memcmp(a, b, size_t(width) * sizeof(uint32_t)) == 0) continue;
    int left = 0, right = width;
    while (a[left] == b[left]) ++left;
    while (a[right - 1] == b[right - 1]) --right;
    area = {std::min(area.left, left), std::min(area.top, y), std::max(area.right, right), y + 1};
  }
  return area.right > area.left ? area : Rect{};
}

// Where `area` of the framebuffer lands in a picture placed at `target` at a whole
// scale; false when the picture is shrunk or not at a whole scale (a part scaled alone
// might not meet its neighbours then).
bool ScaledArea(const Rect& area, const Rect& target, int fbWidth, SDL_Rect& to) {
  if (target.Width() < fbWidth || target.Width() % fbWidth != 0) return false;
  const int scale = target.Width() / fbWidth;
  to = {target.left + area.left * scale, target.top + area.top * scale, area.Width() * scale, area.Height() * scale};
  return true;
}

// Copies `area` of one picture into another of the same size.
void CopyArea(const std::vector<uint32_t>& from, std::vector<uint32_t>& to, const Rect& area, int width) {
  for (int y = area.top; y < area.bottom; ++y) {
    const size_t row = size_t(y) * width;
    std::copy(from.begin() + row + area.left, from.begin() + row + area.right, to.begin() + row + area.left);
  }
}

}  // namespace

SdlWindow::~SdlWindow() { Destroy(); }

bool SdlWindow::Create(int width, int height, bool windowed, int windowWidth, int windowHeight) {
  if (windowed && windowWidth > 0 && windowHeight > 0) {
    width = windowWidth;
    height = windowHeight;
  } else {
    WindowSize(windowed, width, height);
  }
  if (windowed) FitDesktop(width, height);
  windowed_ = windowed;
  window_ = SDL_CreateWindow("DUBREL", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             WindowFlags(windowed));
  if (window_ != nullptr) CreateRenderer();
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

// Without a GPU, drawing a scaled picture costs the processor the whole window every
// frame. SDL's software renderer works on the window's own surface instead, where a
// change is copied and sent to the display as the rectangle it covers. The surface must
// not be a texture of a GPU renderer in disguise, hence the framebuffer hint. A driver
// named in SDL_RENDER_DRIVER is kept as it is.
void SdlWindow::CreateRenderer() {
  const std::string asked = AskedDriver();
  if (SDL_strcasecmp(asked.c_str(), "software") != 0) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    keepsBackBuffer_ = renderer_ != nullptr && KeepsBackBuffer(renderer_);
    if (renderer_ != nullptr && (!asked.empty() || !DrawsInSoftware(renderer_))) return;
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    keepsBackBuffer_ = false;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  onSurface_ = renderer_ != nullptr;
}

void SdlWindow::Show() {
  if (window_ == nullptr) return;
  SDL_ShowWindow(window_);
  shown_ = true;
}

// The window's frame counts: its borders stay on the screen too. The screen is the one
// the window is on, so that a window moved to another one stays there.
void SdlWindow::KeepOnScreen() {
  SDL_Rect usable{};
  if (window_ == nullptr || !windowed_ || !UsableArea(SDL_GetWindowDisplayIndex(window_), usable)) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &width, &height);
  const int fitWidth = std::max(1, std::min(width, usable.w - left - right));
  const int fitHeight = std::max(1, std::min(height, usable.h - top - bottom));
  const int fitX = std::clamp(x, usable.x + left, std::max(usable.x + left, usable.x + usable.w - right - fitWidth));
  const int fitY = std::clamp(y, usable.y + top, std::max(usable.y + top, usable.y + usable.h - bottom - fitHeight));
  if (fitWidth != width || fitHeight != height) SDL_SetWindowSize(window_, fitWidth, fitHeight);
  if (fitX != x || fitY != y) SDL_SetWindowPosition(window_, fitX, fitY);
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
  windowed_ = false;
  onSurface_ = false;
  keepsBackBuffer_ = false;
  keptOutput_ = {};
  presented_.clear();
}

uint32_t SdlWindow::Id() const { return window_ != nullptr ? SDL_GetWindowID(window_) : 0; }

// A new texture holds nothing yet: the next upload sends the whole picture. The picture
// is opaque, so the texture is copied without blending, which spares the renderer reading
// what lies under it.
bool SdlWindow::MatchTexture(const Framebuffer& screen) {
  if (texture_ != nullptr && textureWidth_ == screen.width && textureHeight_ == screen.height) return true;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen.width,
                               screen.height);
  textureWidth_ = screen.width;
  textureHeight_ = screen.height;
  presented_.clear();
  if (texture_ != nullptr) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  return texture_ != nullptr;
}

bool SdlWindow::CanDraw(const Framebuffer& screen) {
  return renderer_ != nullptr && shown_ && !screen.pixels.empty() && MatchTexture(screen);
}

// Sends the texture what changed since the last upload and returns that area; empty
// when nothing did. On the window's surface, changes go past the texture, so it takes
// the whole picture each time.
Rect SdlWindow::UploadPicture(const Framebuffer& screen) {
  const bool partial = !onSurface_ && presented_.size() == screen.pixels.size();
  const Rect area = partial ? ChangedArea(screen.pixels, presented_, screen.width, screen.height)
                            : Rect{0, 0, screen.width, screen.height};
  if (area.Width() <= 0) return {};
  const SDL_Rect rect = ToSdl(area);
  const uint32_t* first = &screen.pixels[size_t(area.top) * screen.width + area.left];
  SDL_UpdateTexture(texture_, &rect, first, screen.width * int(sizeof(uint32_t)));
  if (!partial) presented_ = screen.pixels;
  else CopyArea(screen.pixels, presented_, area, screen.width);
  return area;
}

Rect SdlWindow::Output() const {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  return {0, 0, width, height};
}

// The texture scaled into the picture's place, on black where it leaves borders.
void SdlWindow::DrawUploaded(const Framebuffer& screen) {
  const Rect output = Output();
  const Rect picture = FitFramebuffer(output.right, output.bottom, screen.width, screen.height);
  if (picture.Width() < output.right || picture.Height() < output.bottom) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  const SDL_Rect target = ToSdl(picture);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
}

// Over a back buffer that still holds the picture at this output size, redraws only
// `changed`; false when the whole picture must be drawn.
bool SdlWindow::DrawChangedArea(const Framebuffer& screen, const Rect& changed) {
  const Rect output = Output();
  if (!keepsBackBuffer_ || output.right != keptOutput_.right || output.bottom != keptOutput_.bottom) return false;
  SDL_Rect to;
  const Rect picture = FitFramebuffer(output.right, output.bottom, screen.width, screen.height);
  if (!ScaledArea(changed, picture, screen.width, to)) return false;
  const SDL_Rect from = ToSdl(changed);
  return SDL_RenderCopy(renderer_, texture_, &from, &to) == 0;
}

// The ImGui boxes draw over this picture before they present it.
bool SdlWindow::DrawPicture(const Framebuffer& screen) {
  if (!CanDraw(screen)) return false;
  UploadPicture(screen);
  DrawUploaded(screen);
  keptOutput_ = {};
  return true;
}

void SdlWindow::Present(const Framebuffer& screen) {
  if (!DrawPicture(screen)) return;
  SDL_RenderPresent(renderer_);
  keptOutput_ = Output();
}

// A renderer that draws the texture presents a frame only when an upload found a change;
// the window's surface takes the changed rectangle directly.
void SdlWindow::PresentIfChanged(const Framebuffer& screen) {
  if (onSurface_) {
    if (screen.pixels == presented_) return;
    if (presented_.size() != screen.pixels.size() || !PresentChangedArea(screen)) Present(screen);
    return;
  }
  if (!CanDraw(screen)) return;
  const Rect changed = UploadPicture(screen);
  if (changed.Width() <= 0) return;
  if (!DrawChangedArea(screen, changed)) {
    DrawUploaded(screen);
    keptOutput_ = Output();
  }
  SDL_RenderPresent(renderer_);
}

// Copies what changed since the last present onto the window's surface, scaled, and
// sends that rectangle alone; false when the whole picture must be presented.
bool SdlWindow::PresentChangedArea(const Framebuffer& screen) {
  SDL_Surface* surface = shown_ ? SDL_GetWindowSurface(window_) : nullptr;
  if (surface == nullptr) return false;
  const Rect target = FitFramebuffer(surface->w, surface->h, screen.width, screen.height);
  const Rect changed = ChangedArea(screen.pixels, presented_, screen.width, screen.height);
  SDL_Rect to;
  if (!ScaledArea(changed, target, screen.width, to)) return false;
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(screen.pixels.data()), screen.width,
                                                            screen.height, 32, screen.width * int(sizeof(uint32_t)),
                                                            SDL_PIXELFORMAT_RGB888);
  if (picture == nullptr) return false;
  SDL_Rect from = ToSdl(changed);
  const bool drawn = SDL_BlitScaled(picture, &from, surface, &to) == 0;
  SDL_FreeSurface(picture);
  if (!drawn || SDL_UpdateWindowSurfaceRects(window_, &to, 1) != 0) return false;
  CopyArea(screen.pixels, presented_, changed, screen.width);
  return true;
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
