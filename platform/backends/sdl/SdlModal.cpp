#include "platform/backends/sdl/SdlModal.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/backends/sdl/SdlModalLoop.h"
#include "platform/backends/sdl/SdlWindow.h"

namespace platform {

namespace {

constexpr float kFontPixels = 13.0f;  // the line height of the program's 8-point dialog font
// A proportional font, as the program's dialogs were laid out for one; ImGui's own
// fixed-width font when it is not installed.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t kFrameMs = 16;
// ImGui settles a change over a few frames (a window sizes itself on its second, a
// hover shows on the next); after that nothing moves until the next event.
constexpr int kSettleFrames = 3;
// A box with nothing happening sleeps on the desktop's events; the timeout only bounds
// one wait.
constexpr int kIdleWaitMs = 1000;

// One ImGui context for the length of one modal loop, bound to the main window. A box
// that a dialog's logic opens runs in a context of its own, and the dialog's comes back.
class ImGuiSession {
 public:
  ImGuiSession(SdlWindow& window, float scale) : outer_(ImGui::GetCurrentContext()) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no layout file is written beside the program
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = false;  // a blinking cursor would need frames of its own
    AddFont(io, std::round(kFontPixels * scale));
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.FramePadding = ImVec2(4, 2);
    style.WindowBorderSize = 1;
    style.FrameBorderSize = 1;
    style.ScaleAllSizes(scale);
    ImGui_ImplSDL2_InitForSDLRenderer(window.Handle());
    ImGui_ImplSDLRenderer_Init(window.Renderer());
    SDL_EventState(SDL_MOUSEMOTION, SDL_ENABLE);
    SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
    SDL_StartTextInput();
  }
  ~ImGuiSession() {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(outer_);
    if (outer_ != nullptr) return;
    SDL_StopTextInput();
    SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  }
  ImGuiSession(const ImGuiSession&) = delete;
  ImGuiSession& operator=(const ImGuiSession&) = delete;

 private:
  ImGuiContext* outer_;
  ImGuiContext* context_ = nullptr;

  static void AddFont(ImGuiIO& io, float pixels) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(kFontFile, ec) && io.Fonts->AddFontFromFileTTF(kFontFile, pixels) != nullptr)
      return;
    ImFontConfig font;
    font.SizePixels = pixels;
    io.Fonts->AddFontDefault(&font);
  }
};

void Classify(const SDL_Event& event, uint32_t windowId, ModalKeys& keys) {
  if (event.type == SDL_QUIT) keys.cancel = true;
  if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
      event.window.event == SDL_WINDOWEVENT_CLOSE)
    keys.cancel = true;
  if (event.type != SDL_KEYDOWN || event.key.repeat != 0) return;
  const SDL_Keycode key = event.key.keysym.sym;
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) keys.accept = true;
  if (key == SDLK_ESCAPE) keys.cancel = true;
  if (key == SDLK_TAB) keys.tab = (event.key.keysym.mod & KMOD_SHIFT) != 0 ? -1 : 1;
  if (key == SDLK_RIGHT || key == SDLK_DOWN) keys.arrow = 1;
  if (key == SDLK_LEFT || key == SDLK_UP) keys.arrow = -1;
  if (key == SDLK_SPACE) keys.space = true;
}

// Tab moves the focus among a dialog's controls by the dialog's own order; ImGui's
// tabbing (between its text fields only) would take the focus elsewhere.
bool ForImGui(const SDL_Event& event) {
  const bool key = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
  return !key || event.key.keysym.sym != SDLK_TAB;
}

// Waits up to `waitMs` for the desktop's first event, then takes all that wait.
// False when none came. A window resized meanwhile is kept on the screen, as outside.
bool TakeEvents(SdlWindow& window, int waitMs, ModalKeys& keys) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, waitMs) == 0) return false;
  const uint32_t windowId = window.Id();
  do {
    if (ForImGui(event)) ImGui_ImplSDL2_ProcessEvent(&event);
    Classify(event, windowId, keys);
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      window.KeepOnScreen();
  } while (SDL_PollEvent(&event));
  return true;
}

void DrawFrame(const ModalSurface& surface, const std::function<bool(const ModalKeys&)>& frame,
               const ModalKeys& keys, bool& open) {
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  open = frame(keys);
  ImGui::Render();
  if (surface.window.DrawPicture(surface.screen)) {
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(surface.window.Renderer());
  }
}

// The content width that shows the whole caption in the title bar, beside the close
// box when there is one: an automatically sized window follows its content only.
float CaptionWidth(const std::string& caption, bool closeBox) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float bar = ImGui::CalcTextSize(caption.c_str()).x + style.FramePadding.x * 2;
  if (closeBox) bar += ImGui::GetFontSize() + style.ItemInnerSpacing.x * 2;
  return bar - style.WindowPadding.x * 2;
}

ImVec2 ButtonSize(float scale) { return ImVec2(std::round(75 * scale), std::round(23 * scale)); }

}  // namespace

float ModalScale(const ModalSurface& surface) {
  const Rect picture = surface.window.PictureInWindow(surface.screen);
  if (surface.screen.width <= 0 || picture.Width() <= 0) return 1.0f;
  return std::max(1.0f, float(picture.Width()) / float(surface.screen.width));
}

void RunModalLoop(const ModalSurface& surface, const std::function<bool(const ModalKeys&)>& frame) {
  ImGuiSession session(surface.window, ModalScale(surface));
  int framesDue = kSettleFrames;  // the first frames lay the box out
  for (bool open = true; open;) {
    ModalKeys keys;
    // While frames are due they come about every kFrameMs, sooner when an event does.
    if (TakeEvents(surface.window, framesDue > 0 ? int(kFrameMs) : kIdleWaitMs, keys)) framesDue = kSettleFrames;
    if (framesDue == 0) continue;
    --framesDue;
    DrawFrame(surface, frame, keys, open);
  }
  surface.window.ReapplyCursor();
  surface.window.Present(surface.screen);  // where the box was, the picture shows again
}

void CentreNextWindow() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// A Yes/No box has no close box: its buttons are the only way out.
bool DrawMessageBox(const std::string& text, const std::string& caption, Buttons buttons, const ModalKeys& keys,
                    float scale, int& answer) {
  const bool yesNo = buttons == Buttons::YesNo;
  const int first = yesNo ? IDYES : IDOK;
  const int last = yesNo ? IDNO : IDOK;
  bool open = true;
  CentreNextWindow();
  ImGui::SetNextWindowFocus();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  ImGui::Begin((caption + "###box").c_str(), yesNo ? nullptr : &open, flags);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420 * scale);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 8 * scale));
  const ImVec2 size = ButtonSize(scale);
  const float row = yesNo ? size.x * 2 + ImGui::GetStyle().ItemSpacing.x : size.x;
  const float width = std::max({ImGui::GetContentRegionAvail().x, row, CaptionWidth(caption, !yesNo)});
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - row) / 2);
  int clicked = 0;
  if (ImGui::Button(yesNo ? "Yes" : "OK", size)) clicked = first;
  if (yesNo) {
    ImGui::SameLine();
    if (ImGui::Button("No", size)) clicked = IDNO;
  }
  ImGui::Dummy(ImVec2(std::max(row, CaptionWidth(caption, !yesNo)), 0));
  ImGui::End();
  if (keys.accept) clicked = first;
  if (keys.cancel || !open) clicked = last;
  if (clicked == 0) return false;
  answer = clicked;
  return true;
}

int RunImGuiMessageBox(const ModalSurface& surface, const std::string& text, const std::string& caption,
                       Buttons buttons) {
  const std::string body = BoxText(text);
  const std::string title = Cp1252ToUtf8(caption);
  const float scale = ModalScale(surface);
  int answer = buttons == Buttons::YesNo ? IDNO : IDOK;
  RunModalLoop(surface, [&](const ModalKeys& keys) { return !DrawMessageBox(body, title, buttons, keys, scale, answer); });
  return answer;
}

std::string BoxText(const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i] == '\r' ? '\n' : text[i];
  }
  return Cp1252ToUtf8(lines);
}

}  // namespace platform
