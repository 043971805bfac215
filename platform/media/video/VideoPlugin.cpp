/*
 * Searches a short list of folders for the decoder library, takes the first one that loads and has
 * the entry, and keeps that entry for creating decoders.
 */
#include "platform/media/video/VideoPlugin.h"

#include <dlfcn.h>

#include <system_error>

namespace platform::video {

namespace fs = std::filesystem;

std::vector<fs::path> VideoPluginFolders() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path folder = program.parent_path();
  // A program at /opt/game/bin/app gives /opt/game/bin, then /opt/game/lib/dubrel.
  return {folder, folder.parent_path() / "lib" / "dubrel"};
}

OpenDecoderEntry LoadVideoPlugin(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    const fs::path file = folder / VideoPluginFile;
    // Never closed: its decoders and pictures may live until the process ends.
    void* plugin = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) continue;
    if (void* entry = dlsym(plugin, OpenDecoderSymbol)) return reinterpret_cast<OpenDecoderEntry>(entry);
    dlclose(plugin);
  }
  return nullptr;
}

std::unique_ptr<VideoDecoder> OpenVideoDecoder(const std::string& hostPath, Framebuffer& screen, const Rect& area) {
  // The search runs once and its failure is remembered too: a plugin added later is not found
  // until the program restarts.
  static const OpenDecoderEntry open = LoadVideoPlugin(VideoPluginFolders());
  if (open == nullptr) return nullptr;
  return std::unique_ptr<VideoDecoder>(open(hostPath.c_str(), screen, area));
}

}  // namespace platform::video
