// A dialog template drawn as an ImGui window, its logic called as the system calls it.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <map>
#include <set>

#include "platform/backends/sdl/SdlModal.h"
#include "platform/backends/sdl/SdlModalLoop.h"

namespace platform {

namespace {

// Dialog units as the system reckons them from the dialog's font: a quarter of the
// average width of its letters across, an eighth of its height down.
constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

float AverageLetterWidth() { return ImGui::CalcTextSize(kLetters).x / 52.0f; }

class ImGuiDialog : public DialogWindow {
 public:
  explicit ImGuiDialog(const DialogTemplate& t) : template_(t) {
    for (const DialogControl& c : t.controls) {
      if (c.id >= 0) texts_[c.id] = c.kind == DialogControl::Edit ? std::string() : Cp1252ToUtf8(c.text);
    }
  }

  void SetItemText(int id, const std::string& text) override {
    if (texts_.count(id) != 0) texts_[id] = Cp1252ToUtf8(text);
  }
  std::string GetItemText(int id, size_t maxChars) override {
    auto found = texts_.find(id);
    return found == texts_.end() ? std::string() : Utf8ToCp1252(found->second).substr(0, maxChars);
  }
  void CheckRadioButton(int first, int last, int checked) override {
    for (int id = first; id <= last; ++id) checked_.erase(id);
    if (checked >= first && checked <= last) checked_.insert(checked);
  }
  void CentreOnScreen() override {}  // the dialog always opens in the middle
  void EndDialog(int result) override {
    ended_ = true;
    result_ = result;
  }

  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // Draws one frame; returns the id of the control clicked (or the key's), -1 for none.
  int Draw(const ModalKeys& keys) {
    bool open = true;
    CentreNextWindow();
    ImGui::SetNextWindowSize(ImVec2(Across(template_.width) + 2, Down(template_.height) + ImGui::GetFrameHeight() + 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar;
    ImGui::Begin((Cp1252ToUtf8(template_.caption) + "###dialog").c_str(), &open, flags);
    ImGui::PopStyleVar();
    const ImVec2 origin = ImGui::GetCursorPos();
    int clicked = -1;
    for (const DialogControl& c : template_.controls) {
      if (DrawControl(c, origin)) clicked = c.id;
    }
    ImGui::End();
    firstFrame_ = false;
    if (keys.accept) clicked = DefaultButtonId();
    if (keys.cancel || !open) clicked = IDCANCEL;
    return clicked;
  }

 private:
  static float Across(int units) { return std::round(units * AverageLetterWidth() / 4); }
  static float Down(int units) { return std::round(units * ImGui::GetFontSize() / 8); }

  bool DrawControl(const DialogControl& c, const ImVec2& origin) {
    const ImVec2 size(Across(c.width), Down(c.height));
    const float rowHeight = c.kind == DialogControl::Static ? ImGui::GetTextLineHeight() : ImGui::GetFrameHeight();
    const bool button = c.kind == DialogControl::Button || c.kind == DialogControl::DefaultButton;
    const float top = button ? 0 : std::max(0.0f, (size.y - rowHeight) / 2);
    ImGui::SetCursorPos(ImVec2(origin.x + Across(c.x), origin.y + Down(c.y) + top));
    const std::string label = (c.id >= 0 ? texts_[c.id] : Cp1252ToUtf8(c.text)) + "##" + std::to_string(c.id);
    switch (c.kind) {
      case DialogControl::DefaultButton: return DrawDefaultButton(label, size);
      case DialogControl::Button: return ImGui::Button(label.c_str(), size);
      case DialogControl::Radio: return ImGui::RadioButton(label.c_str(), checked_.count(c.id) != 0);
      case DialogControl::Edit: return DrawEdit(c.id, size.x);
      case DialogControl::Static: ImGui::TextUnformatted(Cp1252ToUtf8(c.text).c_str()); return false;
    }
    return false;
  }

  // The default button wears a heavier frame.
  static bool DrawDefaultButton(const std::string& label, const ImVec2& size) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, ImGui::GetStyle().FrameBorderSize * 2);
    const bool pressed = ImGui::Button(label.c_str(), size);
    ImGui::PopStyleVar();
    return pressed;
  }

  // The first edit field has the keyboard when the dialog opens, its text selected,
  // so typing replaces it. Edits are no commands: the logic reads the text.
  bool DrawEdit(int id, float width) {
    if (firstFrame_ && id == FirstEditId()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(("##" + std::to_string(id)).c_str(), &texts_[id], ImGuiInputTextFlags_AutoSelectAll);
    return false;
  }

  int FirstEditId() const {
    for (const DialogControl& c : template_.controls) {
      if (c.kind == DialogControl::Edit) return c.id;
    }
    return -1;
  }

  int DefaultButtonId() const {
    for (const DialogControl& c : template_.controls) {
      if (c.kind == DialogControl::DefaultButton) return c.id;
    }
    return IDOK;
  }

  const DialogTemplate& template_;
  std::map<int, std::string> texts_;  // UTF-8, as the widgets edit them
  std::set<int> checked_;
  bool firstFrame_ = true;
  bool ended_ = false;
  int result_ = IDCANCEL;
};

}  // namespace

int RunImGuiDialog(const ModalSurface& surface, const DialogTemplate& dialog, DialogLogic& logic) {
  ImGuiDialog window(dialog);
  logic.OnInitDialog(window);
  RunModalLoop(surface, [&](const ModalKeys& keys) {
    if (window.Ended()) return false;
    const int clicked = window.Draw(keys);
    if (clicked >= 0) logic.OnCommand(window, clicked);
    return !window.Ended();
  });
  return window.Result();
}

}  // namespace platform
