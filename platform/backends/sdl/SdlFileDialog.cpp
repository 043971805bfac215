// The open and save dialogs: a folder view filtered by the request's patterns, a
// name field, and on save the question before a file is replaced.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/sdl/SdlModal.h"
#include "platform/backends/sdl/SdlModalLoop.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool Glob(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') return Glob(pattern + 1, name) || (*name != '\0' && Glob(pattern, name + 1));
  if (*name == '\0') return false;
  return (*pattern == '?' || *pattern == *name) && Glob(pattern + 1, name + 1);
}

struct Entry {
  std::string name;  // UTF-8, as the disk names it
  bool folder = false;
};

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Folders first, then the files the pattern lets through, each by name without case.
std::vector<Entry> ListFolder(const fs::path& folder, const std::string& pattern) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool isFolder = it->is_directory(ec);
    if (Hidden(name) || (!isFolder && !MatchesFilterPattern(name, pattern))) continue;
    entries.push_back({name, isFolder});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return Lower(a.name) < Lower(b.name);
  });
  return entries;
}

class FileBrowser {
 public:
  FileBrowser(const FileDialogRequest& request, float scale)
      : request_(request), scale_(scale), folder_(DialogStartFolder(request)) {
    Refresh();
  }

  // Draws one frame; false once the dialog is done (Chosen() says how).
  bool Frame(const ModalKeys& keys) {
    if (!question_.empty()) return AskOverwrite(keys);
    bool open = true;
    CentreNextWindow();
    ImGui::SetNextWindowSize(ImVec2(440 * scale_, 330 * scale_));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    ImGui::Begin((Cp1252ToUtf8(request_.caption) + "###file").c_str(), &open, flags);
    DrawFolderLine();
    DrawEntries();
    const bool accepted = DrawNameAndButtons() || keys.accept;
    ImGui::End();
    if (keys.cancel || !open) return false;
    if (accepted) return Accept();
    return !done_;
  }

  const std::optional<fs::path>& Chosen() const { return chosen_; }

 private:
  void Refresh() {
    const std::string pattern = request_.filters.empty() ? "*.*" : request_.filters[filter_].pattern;
    entries_ = ListFolder(folder_, Cp1252ToUtf8(pattern));
    selected_ = -1;
  }

  void Enter(const fs::path& folder) {
    folder_ = folder.lexically_normal();
    name_.clear();
    // A field being edited keeps its own copy of the text: a fresh field shows the
    // cleared name, and takes the keyboard.
    ++nameField_;
    focusName_ = true;
    Refresh();
  }

  void DrawFolderLine() {
    if (ImGui::Button("Up") && folder_.has_parent_path()) Enter(folder_.parent_path());
    ImGui::SameLine();
    ImGui::TextUnformatted(folder_.string().c_str());
  }

  // A click on a file takes its name; a double click opens a folder or chooses a file.
  void DrawEntries() {
    const float below = ImGui::GetFrameHeightWithSpacing() * 3;
    if (!ImGui::BeginListBox("##entries", ImVec2(-1, ImGui::GetContentRegionAvail().y - below))) return;
    std::optional<Entry> opened;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      const std::string label = (e.folder ? "[" + e.name + "]" : e.name) + "##" + std::to_string(i);
      if (ImGui::Selectable(label.c_str(), selected_ == int(i), ImGuiSelectableFlags_AllowDoubleClick)) {
        selected_ = int(i);
        if (!e.folder) name_ = e.name;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) opened = e;
      }
    }
    ImGui::EndListBox();
    if (opened && opened->folder) Enter(folder_ / opened->name);
    else if (opened) {
      name_ = opened->name;
      Accept();
    }
  }

  // The name field has the keyboard when the dialog opens. True when the dialog's
  // button was pressed.
  bool DrawNameAndButtons() {
    if (focusName_) ImGui::SetKeyboardFocusHere();
    focusName_ = false;
    ImGui::SetNextItemWidth(-90 * scale_);
    ImGui::InputText(("File name##" + std::to_string(nameField_)).c_str(), &name_);
    DrawFilterChoice();
    const ImVec2 button(75 * scale_, 0);
    const bool pressed = ImGui::Button(request_.save ? "Save" : "Open", button);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", button)) done_ = true;
    return pressed;
  }

  void DrawFilterChoice() {
    if (request_.filters.empty()) return;
    ImGui::SetNextItemWidth(-90 * scale_);
    const std::string current = Cp1252ToUtf8(request_.filters[filter_].description);
    if (!ImGui::BeginCombo("Files of type", current.c_str())) return;
    for (size_t i = 0; i < request_.filters.size(); ++i) {
      if (ImGui::Selectable(Cp1252ToUtf8(request_.filters[i].description).c_str(), i == filter_)) {
        filter_ = i;
        Refresh();
      }
    }
    ImGui::EndCombo();
  }

  // A folder's name opens it; a file's name ends the dialog, after the question when
  // saving over a file that exists.
  bool Accept() {
    const std::string name = Trimmed(name_);
    if (name.empty()) return true;
    const fs::path typed = (folder_ / name).lexically_normal();
    std::error_code ec;
    if (fs::is_directory(typed, ec)) {
      Enter(typed);
      return true;
    }
    const fs::path target = request_.filters.empty()
                                ? typed
                                : fs::path(WithFilterExtension(typed.string(), request_.filters[filter_], request_.save));
    if (request_.save && request_.overwritePrompt && fs::exists(target, ec)) {
      question_ = NameFromHostPath(target.string()) + " already exists.\nDo you want to replace it?";
      pending_ = target;
      return true;
    }
    chosen_ = target;
    done_ = true;
    return false;
  }

  bool AskOverwrite(const ModalKeys& keys) {
    int answer = IDNO;
    if (!DrawMessageBox(question_, Cp1252ToUtf8(request_.caption), Buttons::YesNo, keys, scale_, answer)) return true;
    question_.clear();
    if (answer != IDYES) return true;
    chosen_ = pending_;
    done_ = true;
    return false;
  }

  const FileDialogRequest& request_;
  float scale_;
  fs::path folder_;
  std::vector<Entry> entries_;
  size_t filter_ = 0;
  int selected_ = -1;
  std::string name_;
  bool focusName_ = true;
  int nameField_ = 0;
  bool done_ = false;
  std::string question_;  // the overwrite question while it is asked
  fs::path pending_;
  std::optional<fs::path> chosen_;
};

}  // namespace

bool MatchesFilterPattern(const std::string& name, const std::string& pattern) {
  const std::string lowerName = Lower(name);
  size_t start = 0;
  for (;;) {
    const size_t end = pattern.find(';', start);
    const std::string one = Lower(Trimmed(pattern.substr(start, end == std::string::npos ? end : end - start)));
    if (one == "*.*" || one == "*" || (!one.empty() && Glob(one.c_str(), lowerName.c_str()))) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// A path longer than the caller's buffer is refused, as the system's dialog refuses
// it, instead of being cut short.
bool RunImGuiFileDialog(const ModalSurface& surface, const FileDialogRequest& request, std::string& path) {
  FileBrowser browser(request, ModalScale(surface));
  RunModalLoop(surface, [&](const ModalKeys& keys) { return browser.Frame(keys); });
  if (!browser.Chosen()) return false;
  const std::string host = browser.Chosen()->string();
  if (Utf8Length(host) >= request.maxPath) return false;
  std::error_code ec;
  fs::current_path(browser.Chosen()->parent_path(), ec);
  path = NameFromHostPath(host);
  return true;
}

}  // namespace platform
