// The player's settings file: what it may say, how a bad one is refused, where it lives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/main/Settings.h"
#include "mixer/Mixer.h"

namespace fs = std::filesystem;

namespace {

// Checks the settings parser on strings, the lookup of the settings path and the reading of real
// files. Each table row is parsed under the file name my.toml and either yields the two optional
// values or throws an error whose text starts with the row's message. The path test changes
// environment variables through a guard that restores them, and the file test works in a temporary
// folder of its own.
struct SettingsCase {
  const char* name;
  const char* text;
  std::optional<int32_t> resampler;
  const char* error;  // what() when refused; nullptr when read
  std::optional<uint32_t> soundBuffer = std::nullopt;
};

// The line number is part of the text, so a row can use this only if its bad sound_buffer stands
// on the first line.
constexpr const char* kBufferChoices = "my.toml:1: sound_buffer: expected 64, 128, 256, 512, 1024, 2048 or 4096 frames";

// Expected line numbers count blank lines: BadName has two before its key, hence my.toml:3.
// BufferPastEveryWord is 2^32 + 256, which cut to 32 bits would become the permitted 256, so the
// range has to be checked on the wider value.
const SettingsCase Cases[] = {
    {"Empty", "", std::nullopt, nullptr},
    {"OnlyComments", "# nothing chosen yet\n\n", std::nullopt, nullptr},
    {"Linear", "resampler = \"linear\"\n", MixerResamplerLinear, nullptr},
    {"SincAfterAComment", "# band-limited\nresampler = \"sinc\"\n", MixerResamplerSinc, nullptr},
    {"BadName", "\n\nresampler = \"cubic\"\n", std::nullopt, "my.toml:3: resampler: expected \"sinc\" or \"linear\""},
    {"NameInOtherCase", "resampler = \"Linear\"\n", std::nullopt, "my.toml:1: resampler: expected \"sinc\" or \"linear\""},
    {"NotAString", "resampler = 1\n", std::nullopt, "my.toml:1: resampler: expected \"sinc\" or \"linear\""},
    {"UnknownKey", "resampler = \"linear\"\nvolume = 3\n", std::nullopt, "my.toml:2: volume: unknown key"},
    {"ATable", "[resampler]\nkind = \"linear\"\n", std::nullopt, "my.toml:1: resampler: expected \"sinc\" or \"linear\""},
    {"BadToml", "resampler = \"linear\"\nresampler =\n", std::nullopt, "my.toml:2: (syntax): "},
    {"SmallestBuffer", "sound_buffer = 64\n", std::nullopt, nullptr, 64},
    {"LargestBufferAndLinear", "sound_buffer = 4096\nresampler = \"linear\"\n", MixerResamplerLinear, nullptr, 4096},
    {"BufferBelowTheSmallest", "sound_buffer = 32\n", std::nullopt, kBufferChoices},
    {"BufferAboveTheLargest", "sound_buffer = 8192\n", std::nullopt, kBufferChoices},
    {"BufferNotAPowerOfTwo", "sound_buffer = 384\n", std::nullopt, kBufferChoices},
    {"BufferNegative", "sound_buffer = -256\n", std::nullopt, kBufferChoices},
    {"BufferPastEveryWord", "sound_buffer = 4294967552\n", std::nullopt, kBufferChoices},
    {"BufferAsText", "sound_buffer = \"256\"\n", std::nullopt, kBufferChoices},
    {"BufferAsFraction", "sound_buffer = 256.0\n", std::nullopt, kBufferChoices},
};

class SettingsText : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsText, IsReadOrRefusedWithItsLine) {
  const SettingsCase& c = GetParam();
  if (c.error == nullptr) {
    const settings::PlayerSettings read = settings::ParseSettings(c.text, "my.toml");
    EXPECT_EQ(read.resampler, c.resampler);
    EXPECT_EQ(read.soundBuffer, c.soundBuffer);
    return;
  }
  try {
    settings::ParseSettings(c.text, "my.toml");
    // FAIL records the failure and returns from the test body, so the handler below sees only what
    // ParseSettings throws.
    FAIL() << "accepted";
  } catch (const settings::SettingsError& e) {
    // rfind with position 0 can match only at the start, making this a prefix test. BadToml relies
    // on it: its row ends after "(syntax): " and leaves the rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SettingsText, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Copied before the variable is changed, because setenv or unsetenv may invalidate the pointer
    // from getenv. An empty old_ means the variable was unset, which differs from set to "".
    if (old != nullptr) old_ = old;
    value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsPath, FollowsTheConfigFolderElseHome) {
  const struct {
    const char* config;
    const char* home;
    const char* path;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/dubrel/settings.toml"},
      {nullptr, "/home/u", "/home/u/.config/dubrel/settings.toml"},
      {"relative/cfg", "/home/u", "/home/u/.config/dubrel/settings.toml"},
      {"", "/home/u", "/home/u/.config/dubrel/settings.toml"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Both guards end with each pass, so every row starts from the original environment.
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(settings::SettingsPath(), c.path) << (c.config ? c.config : "(unset)");
  }
}

TEST(SettingsFile, NoFileChoosesNothingAndAnUnreadableOneIsRefused) {
  const fs::path dir = fs::temp_directory_path() / ("dubrel-settings-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // A folder bearing a settings file's name exists but cannot be read as a file, unlike
  // missing.toml, which counts as no choices.
  fs::create_directories(dir / "folder.toml");
  EXPECT_FALSE(settings::ReadSettingsFile((dir / "missing.toml").string()).resampler.has_value());
  EXPECT_THROW(settings::ReadSettingsFile((dir / "folder.toml").string()), settings::SettingsError);
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(dir / "linear.toml") << "resampler = \"linear\"\n";
  EXPECT_EQ(settings::ReadSettingsFile((dir / "linear.toml").string()).resampler, MixerResamplerLinear);
  std::ofstream(dir / "bad.toml") << "resampler = \"cubic\"\n";
  try {
    settings::ReadSettingsFile((dir / "bad.toml").string());
    // Unlike FAIL, ADD_FAILURE does not return, so the folder is still removed below.
    ADD_FAILURE() << "accepted";
  } catch (const settings::SettingsError& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "bad.toml").string() + ":1: resampler: expected \"sinc\" or \"linear\"");
  }
  fs::remove_all(dir);
}

}  // namespace
