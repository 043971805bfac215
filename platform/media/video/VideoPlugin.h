// Finds the FFmpeg decoder plugin beside the program and opens videos with it. The
// plugin (and with it FFmpeg and its libraries) is loaded at the first video opened and
// kept for the rest of the process; a program that never opens one never loads it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/video/VideoDecoder.h"

namespace platform::video {

inline constexpr const char* VideoPluginFile = "dubrel-video-ffmpeg.so";

// Where the plugin is looked for, in order: the running program's own folder, then
// lib/dubrel beside the folder it is installed in (bin/../lib/dubrel).
std::vector<std::filesystem::path> VideoPluginFolders();

// The entry of the first plugin in `folders` that loads and has it; null when none does.
OpenDecoderEntry LoadVideoPlugin(const std::vector<std::filesystem::path>& folders);

// The decoder for a host file through the plugin of VideoPluginFolders (looked for once
// per process); null when the file is no video or there is no plugin, which counts as
// no video too.
std::unique_ptr<VideoDecoder> OpenVideoDecoder(const std::string& hostPath, Framebuffer& screen, const Rect& area);

}  // namespace platform::video
