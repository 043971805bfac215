#include "app/main/Settings.h"

#include <toml++/toml.h>

#include <filesystem>

#include "mixer/Mixer.h"
#include "platform/Platform.h"

namespace settings {

namespace {

namespace fs = std::filesystem;

// A settings file is a few lines of TOML, far below this: a larger file there is no
// settings file (a log written to the name, say) and is refused before it takes memory.
constexpr platform::FileBound kSettingsBound{1u << 20, "a settings file can have"};

[[noreturn]] void Fail(const std::string& source, int line, const std::string& key, const std::string& problem) {
  throw SettingsError(source + ":" + std::to_string(line) + ": " + key + ": " + problem);
}

[[noreturn]] void Fail(const std::string& source, const toml::node& at, const std::string& key, const std::string& problem) {
  Fail(source, static_cast<int>(at.source().begin.line), key, problem);
}

int32_t Resampler(const std::string& source, const toml::node& value) {
  const auto* name = value.as_string();
  const int32_t resampler = name == nullptr ? -1 : MixerResamplerNamed(name->get().c_str());
  if (resampler < 0) Fail(source, value, "resampler", "expected \"sinc\" or \"linear\"");
  return resampler;
}

uint32_t SoundBuffer(const std::string& source, const toml::node& value) {
  const auto* frames = value.as_integer();
  if (frames == nullptr || !IsSoundBuffer(frames->get())) {
    Fail(source, value, "sound_buffer", std::string("expected ") + SoundBufferChoices + " frames");
  }
  return static_cast<uint32_t>(frames->get());
}

}  // namespace

bool IsSoundBuffer(int64_t frames) { return frames >= 64 && frames <= 4096 && (frames & (frames - 1)) == 0; }

std::string SettingsPath() { return platform::UserConfigPath("dubrel/settings.toml"); }

PlayerSettings ParseSettings(const std::string& text, const std::string& source) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    Fail(source, static_cast<int>(e.source().begin.line), "(syntax)", std::string(e.description()));
  }
  PlayerSettings settings;
  for (auto&& [name, value] : root) {
    if (name.str() == "resampler") {
      settings.resampler = Resampler(source, value);
    } else if (name.str() == "sound_buffer") {
      settings.soundBuffer = SoundBuffer(source, value);
    } else {
      Fail(source, value, std::string(name.str()), "unknown key");
    }
  }
  return settings;
}

PlayerSettings ReadSettingsFile(const std::string& path) {
  std::error_code ec;
  // Nothing there, or nothing this user can see: a file under a folder they may not
  // search holds no settings of theirs (a file that is there but unreadable is refused).
  if (!fs::exists(path, ec) && (!ec || ec == std::errc::permission_denied)) return {};
  std::string text;
  const platform::FileVerdict verdict = platform::ReadRegularFile(path, kSettingsBound, text);
  if (verdict.Unreachable() || verdict.refusal == platform::FileRefusal::Folder) {
    throw SettingsError(path + ": cannot be read");
  }
  if (!verdict.Accepted()) throw SettingsError(path + ": " + verdict.reason);
  return ParseSettings(text, path);
}

}  // namespace settings
