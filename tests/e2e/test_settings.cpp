// The player's settings file heard through the program: its resampler reaches the mixer,
// the command line wins over it, and a bad file ends the start naming its line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Command.h"
#include "tests/support/DataFolder.h"

namespace fs = std::filesystem;

namespace {

// Picks the first song and plays two seconds of it.
constexpr const char* PlayingSession =
    "at 10 keyup VK_RETURN\n"
    "at 20 keydown VK_RETURN\n"
    "at 2000 keyup VK_ESCAPE\n"
    "at 2500 close\n";

// Each test gets a settings folder of its own inside the data folder. Play points XDG_CONFIG_HOME
// at it, so the program looks there and not in the developer's own configuration.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(data_.Path() / "session.script") << PlayingSession;
    // Opening an output stream creates no folders, so without this WriteSettings would fail
    // silently and leave no file.
    fs::create_directories(config_ / "dubrel");
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // following Play starts the program.
  void WriteSettings(const std::string& text) const { std::ofstream(config_ / "dubrel" / "settings.toml") << text; }
  apptest::CommandRun Play(const std::string& options, const std::string& wav, int seconds = 120) const {
    // The cd makes the script and WAV names relative to the data folder. The options stay unquoted
    // so that the shell splits "--resampler linear" into two arguments.
    return apptest::RunCommand("cd '" + data_.Path().string() + "' && XDG_CONFIG_HOME='" + config_.string() + "' '" +
                                   DUBREL_BINARY_DIR + "/app/dubrel' --headless --script session.script --audio-out " +
                                   wav + " " + options,
                               seconds);
  }
  // The WAV a run with `settings` (none when empty) and `options` writes.
  std::string Heard(const std::string& settings, const std::string& options) const {
    // Settings left by an earlier call must not reach a run meant to have none; removing a file
    // that is not there is no error.
    fs::remove(config_ / "dubrel" / "settings.toml");
    if (!settings.empty()) WriteSettings(settings);
    const apptest::CommandRun run = Play(options, "heard.wav");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::ifstream in(data_.Path() / "heard.wav", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Without this, a later run that wrote no WAV would return the bytes of this one.
    fs::remove(data_.Path() / "heard.wav");
    return bytes.str();
  }
  apptest::DataFolder data_{1};
  // Built from data_, so it must stay declared after it.
  fs::path config_ = data_.Path() / "config";
};

TEST_F(SettingsFileTest, ItsResamplerIsHeardUnlessTheCommandLineChoosesAnother) {
  const std::string sinc = Heard("", "--resampler sinc");
  const std::string linear = Heard("", "--resampler linear");
  // More than 176444 bytes: a 44-byte WAV header and one second of 16-bit stereo at 44100 Hz.
  ASSERT_GT(sinc.size(), 44u + 4u * 44100u) << "the song played";
  ASSERT_NE(sinc, linear) << "the two resamplers sound otherwise";
  const struct {
    const char* settings;
    const char* options;
    const std::string& expected;
  } cases[] = {
      {"", "", sinc},  // no file: band-limited
      {"resampler = \"linear\"\n", "", linear},
      {"resampler = \"sinc\"\n", "", sinc},
      {"# the classic sound\nresampler = \"linear\"\n", "--resampler sinc", sinc},
      {"resampler = \"sinc\"\n", "--resampler linear", linear},
  };
  for (const auto& c : cases) {
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole WAVs on a failure.
    EXPECT_TRUE(Heard(c.settings, c.options) == c.expected) << c.settings << " with '" << c.options << "'";
  }
}

TEST_F(SettingsFileTest, ABadFileEndsTheStartNamingItsLine) {
  const std::string path = (config_ / "dubrel" / "settings.toml").string();
  // The line numbers count from 1 and include blank lines: in the second case the empty line is 1,
  // resampler is 2 and tempo is 3. The syntax case pins only the start of its message.
  const struct {
    const char* settings;
    std::string says;
  } cases[] = {
      {"resampler = \"cubic\"\n", path + ":1: resampler: expected \"sinc\" or \"linear\""},
      {"\nresampler = \"linear\"\ntempo = 120\n", path + ":3: tempo: unknown key"},
      {"resampler = linear\n", path + ":1: (syntax): "},
      {"sound_buffer = 300\n", path + ":1: sound_buffer: expected 64, 128, 256, 512, 1024, 2048 or 4096 frames"},
  };
  for (const auto& c : cases) {
    WriteSettings(c.settings);
    // Also with the command line's own choice: the file is wrong either way.
    for (const char* options : {"", "--resampler linear"}) {
      const apptest::CommandRun run = Play(options, "refused.wav");
      EXPECT_EQ(run.exitCode, 2) << c.settings << run.out;
      EXPECT_NE(run.out.find("dubrel: bad settings: " + c.says), std::string::npos) << run.out;
      EXPECT_FALSE(fs::exists(data_.Path() / "refused.wav")) << "refused before start-up";
    }
  }
}

// Once read whole: a FIFO held the start for ever, a device took the memory.
TEST_F(SettingsFileTest, AFifoADeviceOrAHugeFileEndsTheStartAtOnce) {
  const fs::path path = config_ / "dubrel" / "settings.toml";
  const struct {
    void (*make)(const fs::path& file);
    const char* says;
  } cases[] = {
      {[](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is a FIFO, not a file"},
      {[](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, "is a device, not a file"},
      {[](const fs::path& file) {
         std::ofstream(file) << "resampler = \"linear\"\n";
         // Grows the file to 2097152 bytes, the 2.0 MB of the message, behind a first line that is
         // valid by itself.
         fs::resize_file(file, 2u << 20);
       },
       "is 2.0 MB, more than the 1.0 MB a settings file can have"},
  };
  for (const auto& c : cases) {
    // mkfifo and create_symlink both fail on an existing name. For the symlink this removes the
    // link, not the device it points to.
    fs::remove(path);
    c.make(path);
    const apptest::CommandRun run = Play("", "refused.wav", 30);
    EXPECT_EQ(run.exitCode, 2) << c.says << ": " << run.out;
    // No line number follows the path here, since the file as a whole is refused.
    EXPECT_NE(run.out.find("dubrel: bad settings: " + path.string() + ": " + c.says), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(data_.Path() / "refused.wav")) << "refused before start-up";
  }
}

}  // namespace
