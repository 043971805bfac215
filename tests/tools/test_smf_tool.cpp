// dubrel-tool smf against the peer MIDI library on every file of the MIDI test set: the
// tool either fails with the reader's result code or gives, for the tracks it reads,
// the same channel messages at the same absolute times as the peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The system interpreter, which owns the peer library; another may come first on PATH.
constexpr const char* SystemPython = "/usr/bin/python3";

struct CommandRun {
  int exitCode = -1;
  std::string out;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> chunk;
  size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), got);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::vector<std::string> TestFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(DUBREL_TESTDATA_DIR) / "midi")) {
    if (entry.path().extension() == ".mid") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What the peer reads as a stream of channel messages where the reader, as the system
// has always read these files, stops: a reason for each file where they part ways.
const std::vector<std::pair<std::string, std::string>> KnownPartings = {
    {"test-running-status-metaevent.mid",
     "a data byte right after a meta event: the reader's running status is the meta status"},
};

bool KnownParting(const std::string& name) {
  return std::any_of(KnownPartings.begin(), KnownPartings.end(),
                     [&](const auto& p) { return p.first == name; });
}

// The peer's tracks one after another, as the reader puts every track into one image;
// one-data-byte messages padded to three bytes as the image stores them.
json PeerEventsAsImage(const json& peer) {
  json events = json::array();
  for (const json& track : peer["tracks"]) {
    for (json event : track) {
      while (event["bytes"].size() < 3) event["bytes"].push_back(0);
      events.push_back(event);
    }
  }
  return events;
}

class SmfToolAgainstPeer : public ::testing::TestWithParam<std::string> {};

TEST_P(SmfToolAgainstPeer, SameChannelMessagesOrReaderFailure) {
  std::string path = (fs::path(DUBREL_TESTDATA_DIR) / "midi" / GetParam()).string();
  CommandRun tool = RunCommand(Quoted(DUBREL_TOOL_PATH) + " smf " + Quoted(path));
  CommandRun peerRun = RunCommand(std::string(SystemPython) + " " +
                           Quoted(std::string(DUBREL_SOURCE_DIR) + "/tests/tools/mido_tracks.py") +
                           " " + Quoted(path));

  // A clean result in every case: exit 0 (read) or 1 (parse failure) with the report.
  ASSERT_TRUE(tool.exitCode == 0 || tool.exitCode == 1) << "exit " << tool.exitCode;
  json report = json::parse(tool.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << tool.out;
  int headerResult = report.at("headerResult");
  int trackResult = report.at("trackResult");
  EXPECT_TRUE(headerResult == 0 || headerResult == -3);
  EXPECT_TRUE(trackResult == 0 || trackResult == -3);
  EXPECT_EQ(tool.exitCode == 0, headerResult == 0 && trackResult == 0);

  json peer = json::parse(peerRun.out, nullptr, false);
  ASSERT_FALSE(peer.is_discarded()) << "peer gave: " << peerRun.out;
  if (!peer.at("ok")) return;  // the peer refuses the file: a clean result is all we ask

  if (tool.exitCode == 1) {
    // The reader fails only where the file holds what it does not take.
    EXPECT_TRUE(peer.at("systemMessages") > 0 || KnownParting(GetParam()))
        << "reader failed where the peer read channel messages only";
    return;
  }
  EXPECT_EQ(report.at("ppq"), peer.at("ppq"));
  EXPECT_EQ(report.at("ntrks"), peer.at("ntrks"));
  EXPECT_EQ(report.at("events"), PeerEventsAsImage(peer));
  EXPECT_EQ(report.at("trackTicks"), peer.at("lastTrackTicks"));
}

std::string FileCaseName(const ::testing::TestParamInfo<std::string>& param) {
  std::string name = fs::path(param.param).stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(MidiTestSet, SmfToolAgainstPeer, ::testing::ValuesIn(TestFiles()),
                         FileCaseName);

TEST(SmfTool, UnreadableFileAndBadUsageExitTwo) {
  EXPECT_EQ(RunCommand(Quoted(DUBREL_TOOL_PATH) + " smf /no/such/file.mid").exitCode, 2);
  EXPECT_EQ(RunCommand(Quoted(DUBREL_TOOL_PATH) + " smf").exitCode, 2);
  EXPECT_EQ(RunCommand(Quoted(DUBREL_TOOL_PATH) + " no-such-verb").exitCode, 2);
}

}  // namespace
