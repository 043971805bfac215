/*
 * Keeps the single host pointer that host() hands out, default answers for hosts without dialogs,
 * and two path helpers for file dialogs. InstallHost must come before the first host() call, which
 * otherwise aborts the process. The path helpers work without an installed host.
 */
#include "platform/Platform.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform {

namespace fs = std::filesystem;

namespace {

Host* installed = nullptr;

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "mid" for "*.mid"; empty for "*.*", a list of patterns or anything else.
std::string ExtensionOf(const FileFilter& filter) {
  const std::string pattern = Trimmed(filter.pattern);
  // "*.mid;*.rmi" gets past this test, but its ';' fails the letter-or-digit check below, as the
  // second '*' of "*.*" does.
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return {};
  const std::string extension = pattern.substr(2);
  for (char c : extension) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  }
  return extension;
}

}  // namespace

std::string DialogStartFolder(const FileDialogRequest& request) {
  std::error_code ec;
  if (!request.folder.empty()) {
    const std::string folder = HostPath(request.folder);
    // An error here is not examined; the directory test below decides.
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder, ec)) return folder;
  }
  const fs::path here = fs::current_path(ec);
  return ec ? std::string("/") : here.string();
}

std::string WithFilterExtension(const std::string& hostPath, const FileFilter& selected, bool save) {
  const std::string extension = ExtensionOf(selected);
  const std::string name = fs::path(hostPath).filename().string();
  std::error_code ec;
  // Searching from index 1 ignores a leading dot: ".tune" becomes ".tune.mid", while "tune.v2"
  // stays.
  if (extension.empty() || name.find('.', 1) != std::string::npos) return hostPath;
  // When saving, "tune" becomes "tune.mid" even if "tune" exists.
  if (!save && fs::exists(hostPath, ec)) return hostPath;
  return hostPath + "." + extension;
}

Host& host() {
  if (installed == nullptr) {
    std::fputs("no platform host installed\n", stderr);
    std::abort();
  }
  return *installed;
}

// Only the pointer is kept, so the caller keeps the host alive while installed.
void InstallHost(Host* h) { installed = h; }

int Host::RunDialog(const DialogTemplate&, DialogLogic&) { return IDCANCEL; }

bool Host::FileDialog(const FileDialogRequest&, std::string&) { return false; }

void Host::SongClockChanged(const SongClock&) {}

}  // namespace platform
