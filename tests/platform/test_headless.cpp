/*
 * Runs the headless host on its virtual clock, together with the parser of the session scripts
 * that drive it. Script lines become items, from which the host delivers input messages, answers
 * message boxes and CD commands and takes screenshots. Cases that need input register a window
 * procedure, create the window and then pull messages with Drain, which returns them without
 * dispatching. The transcript and WAV cases destroy the host before they read its file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/backends/headless/HeadlessHost.h"
#include "platform/backends/headless/SessionScript.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Global because a window procedure is a plain function with no context of its own. It outlives a
// case, so a case that counts paints clears it first.
std::vector<Message> painted;
intptr_t RecordingProc(const Message& m) {
  painted.push_back(m);
  return 0;
}

// Runs a loop as the shell does until `limit` messages were taken; returns them with their times.
std::vector<std::pair<uint32_t, Message>> Drain(HeadlessHost& host, size_t limit) {
  std::vector<std::pair<uint32_t, Message>> got;
  Message m;
  while (got.size() < limit) {
    // Nothing in this loop moves the time, so it relies on the host to advance its clock while no
    // message is ready.
    if (!host.PeekMessage(m)) continue;
    bool more = host.GetMessage(m);
    // Stored before the check on `more`, so the message that ends the loop is returned too.
    got.emplace_back(host.TimeGetTime(), m);
    if (!more) break;
  }
  return got;
}

TEST(SessionScript, ParsesEveryLineKindAndReportsBadLines) {
  SessionScript s = ParseSessionScript(
      "# a session\n"
      "answer No\n"
      "at 10 keydown VK_RETURN\n"
      "at 20 repeat i\n"
      "at 30 keyup 190   # comment\n"
      "at 40 dblclick 100 200\n"
      "at 50 screenshot title\n"
      "mci 265 already open\n"
      "soundcard emulated\n"
      "memory 4000\n"
      "at 60 close\n"
      "at x keydown A\n"
      "at 70 keydown VK_WHAT\n"
      "at 80 mousedown 1\n"
      "answer Maybe\n"
      "at 90 screenshot ../up\n"
      "dance\n");
  ASSERT_EQ(s.items.size(), 10u);
  EXPECT_EQ(s.items[0].kind, ScriptItem::Answer);
  EXPECT_EQ(s.items[1].message.message, WM_KEYDOWN);
  EXPECT_EQ(s.items[1].message.wParam, 13u);
  // A first press and a repeat are told apart by this bit of lParam.
  EXPECT_EQ(s.items[1].message.lParam & KeyRepeatBit, 0u);
  EXPECT_NE(s.items[2].message.lParam & KeyRepeatBit, 0u);
  EXPECT_EQ(s.items[2].message.wParam, uint32_t('I'));
  EXPECT_EQ(s.items[3].message.message, WM_KEYUP);
  EXPECT_EQ(s.items[4].message.message, WM_LBUTTONDBLCLK);
  EXPECT_EQ(s.items[4].message.lParam, PointParam(100, 200));
  EXPECT_EQ(s.items[5].text, "title");
  EXPECT_EQ(s.items[6].code, 265u);
  EXPECT_EQ(s.items[6].text, "already open");
  EXPECT_EQ(s.items[7].probe, SoundProbe::Emulated);
  EXPECT_EQ(s.items[8].code, 4000u);
  EXPECT_EQ(s.items[9].kind, ScriptItem::Close);
  ASSERT_EQ(s.errors.size(), 6u);
  EXPECT_EQ(s.errors[0].rfind("line 12:", 0), 0u);
  EXPECT_EQ(s.errors[5].rfind("line 17:", 0), 0u);
}

struct TextToLineEnd {
  const char* name;
  const char* line;
  ScriptItem::Kind kind;
  const char* text;  // the item's text, or for dialog TYPE its argument
};

// Blanks or a tab before the "#" are dropped with the comment, but the blank inside "my take.mid"
// stays.
const TextToLineEnd TextsToLineEnd[] = {
    {"FileChoiceWithComment", "filedialog my take.mid   # the first take\n", ScriptItem::FileChoice, "my take.mid"},
    {"FileChoiceWithoutComment", "filedialog my take.mid\n", ScriptItem::FileChoice, "my take.mid"},
    {"CdReplyWithComment", "mci 263 no disc\t# the drive is empty\n", ScriptItem::Mci, "no disc"},
    {"TypedTextWithComment", "dialog TYPE 96  # slower\n", ScriptItem::DialogStep, "96"},
};

class SessionScriptText : public ::testing::TestWithParam<TextToLineEnd> {};

// A text that runs to the end of its line keeps its inner blanks and ends where a comment starts.
TEST_P(SessionScriptText, EndsBeforeTheComment) {
  const TextToLineEnd& c = GetParam();
  SessionScript s = ParseSessionScript(c.line);
  // The streamed text is evaluated only on failure, when there is a first error to show.
  ASSERT_TRUE(s.errors.empty()) << s.errors.front();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].kind, c.kind);
  EXPECT_EQ(c.kind == ScriptItem::DialogStep ? s.items[0].argument : s.items[0].text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Lines, SessionScriptText, ::testing::ValuesIn(TextsToLineEnd),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HeadlessHost, InputArrivesOnTheVirtualClockAndTheEndCloses) {
  HeadlessHost host(WithScript("at 5 keydown A\nat 5 keyup A\nat 12 mousedown 3 4\n"));
  ASSERT_TRUE(host.RegisterWindowClass(&RecordingProc));
  ASSERT_TRUE(host.CreateMainWindow());
  // Three inputs and the close that follows them. The two at 5 keep the order of their lines.
  auto got = Drain(host, 4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, 5u);
  EXPECT_EQ(got[0].second.message, WM_KEYDOWN);
  EXPECT_EQ(got[1].first, 5u);
  EXPECT_EQ(got[1].second.message, WM_KEYUP);
  EXPECT_EQ(got[2].first, 12u);
  EXPECT_EQ(PointY(got[2].second.lParam), 4u);
  EXPECT_EQ(got[3].second.message, WM_CLOSE);  // the script ran out while the program idles
}

TEST(HeadlessHost, PaintComesWhenTheQueueIsEmptyAndUpdateNowPaintsAtOnce) {
  // The close at 100 keeps the script from running out, which would itself send a close among the
  // messages checked here.
  HeadlessHost host(WithScript("at 100 close\n"));
  host.RegisterWindowClass(&RecordingProc);
  host.CreateMainWindow();
  painted.clear();
  host.Invalidate(true);
  host.UpdateNow();
  // No loop has run yet, so this paint reached the procedure directly from UpdateNow.
  ASSERT_EQ(painted.size(), 1u);
  // Invalidated before the key is posted, yet the paint is delivered after it: a paint waits for
  // an empty queue.
  host.Invalidate(false);
  host.PostMessage({WM_KEYDOWN, 'A', 0});
  auto got = Drain(host, 2);
  EXPECT_EQ(got[0].second.message, WM_KEYDOWN);
  EXPECT_EQ(got[1].second.message, WM_PAINT);
}

TEST(HeadlessHost, AnswersGoToTheBoxesInOrderAndUnansweredTakeTheFirstButton) {
  HeadlessHost host(WithScript("answer No\nanswer OK\n"));
  EXPECT_EQ(host.MessageBox("q1", "c", Buttons::YesNo), IDNO);
  EXPECT_EQ(host.MessageBox("q2", "c", Buttons::Ok), IDOK);
  // Both answers are used up, so the first button of YesNo is taken, and the transcript records it
  // like a scripted answer.
  EXPECT_EQ(host.MessageBox("q3", "c", Buttons::YesNo), IDYES);
  ASSERT_EQ(host.Transcript().size(), 3u);
  EXPECT_EQ(host.Transcript()[0].answer, "No");
  EXPECT_EQ(host.Transcript()[2].answer, "Yes");
  EXPECT_EQ(host.Transcript()[2].buttons, "YesNo");
}

TEST(HeadlessHost, TranscriptIsJsonLines) {
  fs::path file = fs::temp_directory_path() / "dubrel-transcript-test.jsonl";
  {
    HeadlessOptions o;
    o.transcriptPath = file.string();
    HeadlessHost host(o);
    host.SetTime(42);
    host.MessageBox("line \"one\"\nline two", "Caption\xE9", Buttons::Ok);
  }
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  // The quotes and the line break are escaped, which keeps a box on one line of the file, and the
  // Windows-1252 byte E9 comes out as UTF-8 C3 A9.
  EXPECT_EQ(line,
            "{\"t\":42,\"caption\":\"Caption\xC3\xA9\",\"text\":\"line \\\"one\\\"\\nline two\",\"buttons\":\"OK\","
            "\"answer\":\"OK\"}");
  fs::remove(file);
}

TEST(HeadlessHost, CdDeviceAnswersFromTheScriptThenHasNoDevice) {
  HeadlessHost host(WithScript("mci 0\nmci 265 busy\n"));
  // Starts non-empty to show that a reply without text clears what was there.
  std::string reply = "x";
  EXPECT_EQ(host.MciSendString("open cdaudio", reply), 0u);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(host.MciSendString("open cdaudio", reply), MciDeviceOpen);
  EXPECT_EQ(reply, "busy");
  // The script has no third reply, so the command fails, but it is still logged.
  EXPECT_EQ(host.MciSendString("play cdaudio", reply), MciNoDevice);
  EXPECT_EQ(host.MciLog().size(), 3u);
}

// Each WaitBriefly moves the clock by 1 ms, which is 44.1 frames at 44100 Hz. The first yields 44
// frames and ten yield 441, not 440, so the fraction is carried along. After the 44 already
// written, 397 are still wanted.
TEST(HeadlessHost, AudioOutputTakesWhatTheClockHasReachedAndWritesAWav) {
  fs::path file = fs::temp_directory_path() / "dubrel-audio-test.wav";
  {
    HeadlessOptions o;
    o.audioOutPath = file.string();
    HeadlessHost host(o);
    auto out = host.OpenAudioOutput(44100);
    EXPECT_EQ(out->FramesWanted(), 0u);  // nothing before the clock moves
    // Two samples to a frame, left and right.
    std::vector<int16_t> frames(2 * 441, 7);
    host.WaitBriefly();
    EXPECT_EQ(out->FramesWanted(), 44u);
    out->Write(frames.data(), 44);
    EXPECT_EQ(out->FramesWanted(), 0u);
    for (int i = 0; i < 9; ++i) host.WaitBriefly();
    EXPECT_EQ(out->FramesWanted(), 441u - 44u);
    out->Write(frames.data(), 397);
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A 44-byte header, then 441 frames of two 16-bit samples, 1764 bytes.
  ASSERT_EQ(bytes.size(), 44u + 441u * 4u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The data size is stored low byte first: 1764 is E4 06. The casts keep E4 from turning negative
  // where char is signed, and two bytes are enough below 65536.
  EXPECT_EQ(static_cast<uint8_t>(bytes[40]) | static_cast<uint8_t>(bytes[41]) << 8, 441 * 4);
  EXPECT_EQ(bytes[44], 7);
  fs::remove(file);
}

TEST(HeadlessHost, ScreenshotWritesThePng) {
  fs::path dir = fs::temp_directory_path() / "dubrel-shots-test";
  // Clears an earlier run's first.png, which could otherwise pass for this one. The folder is not
  // made again here, so the host has to create it.
  fs::remove_all(dir);
  HeadlessOptions o;
  o.script = "at 3 screenshot first\n";
  o.screenshotDir = dir.string();
  o.width = 8;
  o.height = 4;
  HeadlessHost host(o);
  host.RegisterWindowClass(&RecordingProc);
  host.CreateMainWindow();
  host.Screen().At(1, 1) = Rgb(255, 0, 0);
  // The script holds no input, so the first message comes once it has run out, and by then the
  // clock has passed 3 and the picture is written.
  Drain(host, 1);
  std::ifstream in(dir / "first.png", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 8u);
  // The PNG signature has one byte before these letters.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  fs::remove_all(dir);
}

}  // namespace
