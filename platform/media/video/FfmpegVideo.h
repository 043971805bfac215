// The intro video player both backends use: the FFmpeg decoder plugin (VideoPlugin.h)
// decodes the file, its pictures go into a child area of the framebuffer and its sound
// goes through the mixer as a stream.
//
// Time comes from the clock the host gives: the headless host's virtual milliseconds,
// so every run shows the same frames at the same moments, or the desktop's real ones.
// Nothing runs by itself: each Position() (which the shell asks on every idle turn)
// decodes up to the current moment, draws the picture now due when it changed, keeps
// the sound queued a little ahead and tops the sound output up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace platform {

using VideoClock = std::function<uint32_t()>;  // milliseconds, wrapping

// Opens the program's file `file` (resolved with HostPath) for playing in `area` of
// `screen`, which must outlive the player. Returns null, and draws nothing, when the
// file cannot be read, has no picture stream, or its first picture does not decode, or
// when the decoder plugin is not beside the program: each counts as no video at all.
//
// The player's units are milliseconds. EndPosition is the length the file's headers
// give, or INT32_MAX when they give none; Position is the time since Play (0 before),
// and jumps to the end once the file's data has run out and played, so a truncated
// file ends where its data does. Its sound starts at the first Position(), by when the
// program has opened the mixer; if the mixer is closed then, or the file has no sound
// that decodes, the video plays silently. While the sound plays the player holds the
// mixer's sound output open (nothing else in the program plays during the intro);
// Close stops the sound, closes the output and leaves the last picture in the area.
std::unique_ptr<VideoPlayer> OpenFfmpegVideo(const std::string& file, const Rect& area, VideoClock clock,
                                             Framebuffer& screen);

}  // namespace platform
