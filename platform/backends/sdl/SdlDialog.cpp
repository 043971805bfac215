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
    focus_ = FirstFocus();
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
    const int keyed = TakeKeys(keys);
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
    int clicked = keyed;
    for (size_t i = 0; i < template_.controls.size(); ++i) {
      if (DrawControl(i, origin)) {
        clicked = template_.controls[i].id;
        MoveFocus(i);  // a click takes the focus, as on the system
      }
    }
    ImGui::End();
    focusEdit_ = false;
    if (keys.cancel || !open) clicked = IDCANCEL;
    return clicked;
  }

 private:
  static float Across(int units) { return std::round(units * AverageLetterWidth() / 4); }
  static float Down(int units) { return std::round(units * ImGui::GetFontSize() / 8); }

  const DialogControl& At(size_t i) const { return template_.controls[i]; }
  bool IsButton(size_t i) const {
    return At(i).kind == DialogControl::Button || At(i).kind == DialogControl::DefaultButton;
  }
  bool IsRadio(size_t i) const { return At(i).kind == DialogControl::Radio; }
  // A radio button starts a group when marked so or when the control before it is none.
  bool StartsGroup(size_t i) const { return At(i).groupStart || i == 0 || !IsRadio(i - 1); }
  bool IsTabStop(size_t i) const {
    return IsButton(i) || At(i).kind == DialogControl::Edit || (IsRadio(i) && StartsGroup(i));
  }

  // The keys of the frame: Tab and Shift+Tab walk the tab stops in the template's
  // order (a radio group is one stop, entered at its marked button), the arrows walk a
  // group, Space presses the focused button or radio button and Return the button
  // drawn as the default. Returns the id pressed, -1 for none.
  int TakeKeys(const ModalKeys& keys) {
    if (template_.controls.empty()) return keys.accept ? IDOK : -1;
    if (keys.tab != 0) MoveFocus(NextTabStop(keys.tab));
    if (keys.arrow != 0 && IsRadio(focus_)) MoveFocus(NextInGroup(keys.arrow));
    if (keys.space && (IsButton(focus_) || IsRadio(focus_))) return At(focus_).id;
    if (keys.accept) return DefaultButtonId();
    return -1;
  }

  size_t NextTabStop(int step) const {
    const size_t n = template_.controls.size();
    size_t from = focus_;
    while (IsRadio(from) && !StartsGroup(from)) --from;  // the group's stop
    for (size_t i = (from + n + step) % n; i != from; i = (i + n + step) % n) {
      if (IsTabStop(i)) return IsRadio(i) ? MarkedInGroup(i) : i;
    }
    return focus_;
  }

  size_t GroupEnd(size_t first) const {
    size_t end = first + 1;
    while (end < template_.controls.size() && IsRadio(end) && !StartsGroup(end)) ++end;
    return end;
  }

  size_t MarkedInGroup(size_t first) const {
    for (size_t i = first; i < GroupEnd(first); ++i) {
      if (checked_.count(At(i).id) != 0) return i;
    }
    return first;
  }

  size_t NextInGroup(int step) const {
    size_t first = focus_;
    while (!StartsGroup(first)) --first;
    const size_t size = GroupEnd(first) - first;
    return first + (focus_ - first + size + step) % size;
  }

  void MoveFocus(size_t to) {
    if (to == focus_) return;
    focus_ = to;
    if (At(to).kind == DialogControl::Edit) focusEdit_ = true;
    ++editField_;  // the field being edited, if any, lets the keyboard go
  }

  bool DrawControl(size_t i, const ImVec2& origin) {
    const DialogControl& c = At(i);
    const ImVec2 size(Across(c.width), Down(c.height));
    const float rowHeight = c.kind == DialogControl::Static ? ImGui::GetTextLineHeight() : ImGui::GetFrameHeight();
    const bool button = IsButton(i);
    const float top = button ? 0 : std::max(0.0f, (size.y - rowHeight) / 2);
    ImGui::SetCursorPos(ImVec2(origin.x + Across(c.x), origin.y + Down(c.y) + top));
    const std::string label = (c.id >= 0 ? texts_[c.id] : Cp1252ToUtf8(c.text)) + "##" + std::to_string(c.id);
    bool pressed = false;
    switch (c.kind) {
      case DialogControl::DefaultButton:
      case DialogControl::Button: pressed = ImGui::Button(label.c_str(), size); break;
      case DialogControl::Radio: pressed = ImGui::RadioButton(label.c_str(), checked_.count(c.id) != 0); break;
      case DialogControl::Edit: DrawEdit(i, size.x); break;
      case DialogControl::Static: ImGui::TextUnformatted(Cp1252ToUtf8(c.text).c_str()); break;
    }
    if (button && c.id == DefaultButtonId()) DrawDefaultFrame();
    if (i == focus_ && c.kind != DialogControl::Edit) DrawFocusFrame(button ? ImGui::GetStyle().FramePadding.y : -1);
    return pressed;
  }

  // The button Return presses wears a black frame around its own.
  static void DrawDefaultFrame() {
    const float width = std::max(1.0f, ImGui::GetStyle().FrameBorderSize);
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), IM_COL32_BLACK, 0, 0,
                                        width);
  }

  // The focused control's dotted frame, `inset` pixels inside its item's edges.
  static void DrawFocusFrame(float inset) {
    const ImVec2 lo(ImGui::GetItemRectMin().x + inset, ImGui::GetItemRectMin().y + inset);
    const ImVec2 hi(ImGui::GetItemRectMax().x - inset, ImGui::GetItemRectMax().y - inset);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float dot = std::max(1.0f, std::round(ImGui::GetStyle().FramePadding.y / 2));
    for (float x = lo.x; x < hi.x; x += 2 * dot) {
      draw.AddRectFilled(ImVec2(x, lo.y), ImVec2(x + dot, lo.y + dot), IM_COL32_BLACK);
      draw.AddRectFilled(ImVec2(x, hi.y - dot), ImVec2(x + dot, hi.y), IM_COL32_BLACK);
    }
    for (float y = lo.y; y < hi.y; y += 2 * dot) {
      draw.AddRectFilled(ImVec2(lo.x, y), ImVec2(lo.x + dot, y + dot), IM_COL32_BLACK);
      draw.AddRectFilled(ImVec2(hi.x - dot, y), ImVec2(hi.x, y + dot), IM_COL32_BLACK);
    }
  }

  // The edit field takes the keyboard when the focus comes to it, its text selected so
  // that typing replaces it; a click on it takes the focus. Edits are no commands: the
  // logic reads the text.
  void DrawEdit(size_t i, float width) {
    const int id = At(i).id;
    if (focusEdit_ && i == focus_) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    const std::string field = "##" + std::to_string(id) + "." + std::to_string(editField_);
    ImGui::InputText(field.c_str(), &texts_[id], ImGuiInputTextFlags_AutoSelectAll);
    if (ImGui::IsItemActivated()) focus_ = i;
  }

  // The first edit field has the focus when the dialog opens, else the first tab stop.
  size_t FirstFocus() const {
    for (size_t i = 0; i < template_.controls.size(); ++i) {
      if (At(i).kind == DialogControl::Edit) return i;
    }
    for (size_t i = 0; i < template_.controls.size(); ++i) {
      if (IsTabStop(i)) return i;
    }
    return 0;
  }

  // A focused push button is the default while it has the focus, as on the system.
  int DefaultButtonId() const {
    if (!template_.controls.empty() && IsButton(focus_)) return At(focus_).id;
    for (const DialogControl& c : template_.controls) {
      if (c.kind == DialogControl::DefaultButton) return c.id;
    }
    return IDOK;
  }

  const DialogTemplate& template_;
  std::map<int, std::string> texts_;  // UTF-8, as the widgets edit them
  std::set<int> checked_;
  size_t focus_ = 0;        // the control with the focus
  bool focusEdit_ = true;   // the focused edit field is to take the keyboard this frame
  int editField_ = 0;       // renames the edit field so that ImGui lets it go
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
