#include "app/main/Settings.h"

#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mixer/Mixer.h"
#include "platform/Platform.h"

namespace settings {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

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
    if (name.str() != "resampler") Fail(source, value, std::string(name.str()), "unknown key");
    settings.resampler = Resampler(source, value);
  }
  return settings;
}

PlayerSettings ReadSettingsFile(const std::string& path) {
  std::error_code ec;
  // Nothing there, or nothing this user can see: a file under a folder they may not
  // search holds no settings of theirs (a file that is there but unreadable is refused).
  if (!fs::exists(path, ec) && (!ec || ec == std::errc::permission_denied)) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || fs::is_directory(path, ec)) throw SettingsError(path + ": cannot be read");
  return ParseSettings(text.str(), path);
}

}  // namespace settings
