#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Host* installed = nullptr;
}

Host& host() {
  if (installed == nullptr) {
    std::fputs("no platform host installed\n", stderr);
    std::abort();
  }
  return *installed;
}

void InstallHost(Host* h) { installed = h; }

int Host::RunDialog(const DialogTemplate&, DialogLogic&) { return IDCANCEL; }

bool Host::FileDialog(const FileDialogRequest&, std::string&) { return false; }

void Host::SongClockChanged(const SongClock&) {}

}  // namespace platform
