// The player's lasting choices, read at start from a TOML file in the user's config
// folder; the command line's options win over them. The format is in README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace settings {

struct PlayerSettings {
  std::optional<int32_t> resampler;     // MixerResamplerSinc or MixerResamplerLinear
  std::optional<uint32_t> soundBuffer;  // frames the sound device takes at a time
};

// The sound buffers a player may choose: the powers of two from 64 to 4096 frames.
bool IsSoundBuffer(int64_t frames);
inline constexpr const char* SoundBufferChoices = "64, 128, 256, 512, 1024, 2048 or 4096";

// A file that cannot be used: what() reads "FILE:LINE: KEY: problem", "FILE: cannot be
// read", or what else stops it ("FILE: is a FIFO, not a file", "FILE: is 2.0 MB, more
// than the 1.0 MB a settings file can have").
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_CONFIG_HOME/dubrel/settings.toml, else ~/.config/dubrel/settings.toml; empty
// when neither names a folder (an XDG_CONFIG_HOME that is not absolute counts as unset).
std::string SettingsPath();

// `source` names the text in errors. Throws SettingsError.
PlayerSettings ParseSettings(const std::string& text, const std::string& source);
// No file there gives no choices. Throws SettingsError.
PlayerSettings ReadSettingsFile(const std::string& path);

}  // namespace settings
