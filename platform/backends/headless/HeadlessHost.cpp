#include "platform/backends/headless/HeadlessHost.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/backends/headless/Capture.h"
#include "platform/backends/headless/SessionScript.h"
#include "platform/controllers/Controllers.h"
#include "platform/media/cdaudio/CdAudio.h"
#include "platform/media/video/FfmpegVideo.h"
#include "platform/media/video/VideoCover.h"

namespace platform {

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : Cp1252ToUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

struct HeadlessHost::Impl {
  HeadlessOptions options;
  SessionScript script;
  size_t next = 0;  // first script item not yet reached
  uint32_t now = 0;

  WindowProc proc = nullptr;
  bool windowExists = false;
  Framebuffer screen;
  bool paintPending = false;
  std::deque<Message> queue;
  bool closeSent = false;  // the end of the script has asked the program to close

  std::deque<std::string> answers;
  std::deque<ScriptItem> mciAnswers;
  std::deque<ScriptItem> dialogSteps;
  std::deque<std::string> fileChoices;
  std::vector<DialogRecord> dialogs;
  std::vector<TranscriptEntry> transcript;
  std::vector<std::string> mciLog;
  std::FILE* transcriptFile = nullptr;

  uint16_t memoryKB = 0xFFFF;
  SoundProbe probe = SoundProbe::Usable;

  std::shared_ptr<WavWriter> wav;  // one WAV for the whole session, opened with the first output
  std::string outputError;         // the first write to a named output that failed
  VideoCover videoCover;  // a click inside a playing video goes to the video

  // A session whose output cannot be written ends at once: nothing after would be kept.
  void OutputFailed(const std::string& error) {
    if (!outputError.empty()) return;
    outputError = error;
    queue.push_back({WM_QUIT, 1, 0});
  }

  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  void PostKey(const Message& m) { queue.push_back(m); }

  // An idle moment: the clock moves on, and the controllers are served. Outside MIDI
  // ports play in real time, so with them the clock keeps to the machine's.
  void Advance() {
    if (!options.controllers->Live()) {
      now += options.clockStep;
    } else {
      std::this_thread::sleep_until(epoch + std::chrono::milliseconds(now + 1));
      const auto elapsed = std::chrono::steady_clock::now() - epoch;
      now = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    options.controllers->Service(now, [this](const Message& m) { PostKey(m); });
  }

  // Items added while the session runs stand where the script has got to, so they
  // apply from now on.
  void Insert(const std::vector<ScriptItem>& more) {
    script.items.insert(script.items.begin() + static_cast<long>(next), more.begin(), more.end());
    TakeUntimed();
  }

  // Takes the untimed items up to the next timed one: they apply from here on.
  void TakeUntimed() {
    while (next < script.items.size()) {
      const ScriptItem& item = script.items[next];
      switch (item.kind) {
        case ScriptItem::Answer: answers.push_back(item.text); break;
        case ScriptItem::Mci: mciAnswers.push_back(item); break;
        case ScriptItem::SoundCard: probe = item.probe; break;
        case ScriptItem::Memory: memoryKB = static_cast<uint16_t>(item.code); break;
        case ScriptItem::DialogStep: dialogSteps.push_back(item); break;
        case ScriptItem::FileChoice: fileChoices.push_back(item.text); break;
        default: return;
      }
      ++next;
    }
  }

  // Delivers the timed items that are due. Called only when the queue is empty, so
  // input arrives as a person's would: after the program has dealt with the last.
  void DeliverDue() {
    TakeUntimed();
    while (queue.empty() && next < script.items.size() && script.items[next].time <= now) {
      const ScriptItem& item = script.items[next++];
      if (item.kind == ScriptItem::Input && !videoCover.Takes(item.message)) queue.push_back(item.message);
      if (item.kind == ScriptItem::Close) queue.push_back({WM_CLOSE, 0, 0});
      if (item.kind == ScriptItem::Screenshot) TakeScreenshot(item.text);
      if (item.kind == ScriptItem::Midi) {
        options.controllers->Feed(item.bytes.data(), item.bytes.size(), [this](const Message& m) { PostKey(m); });
      }
      TakeUntimed();
    }
  }

  void TakeScreenshot(const std::string& name) {
    std::string dir = options.screenshotDir.empty() ? std::string(".") : options.screenshotDir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = dir + "/" + name + ".png";
    if (!WritePng(path, screen)) OutputFailed(errno == EINVAL ? "cannot write " + path + ": it is no plain file" : WriteError(path));
  }

  bool ScriptDone() const { return next >= script.items.size(); }

  // Fills the queue if anything is due; false when there is nothing to look at.
  bool Pump() {
    if (!queue.empty()) return true;
    if (paintPending && windowExists) return true;
    DeliverDue();
    if (!queue.empty() || (paintPending && windowExists)) return true;
    if (ScriptDone() && !closeSent && windowExists) {
      closeSent = true;
      queue.push_back({WM_CLOSE, 0, 0});
      return true;
    }
    return false;
  }

  Message Front() const {
    if (!queue.empty()) return queue.front();
    return {WM_PAINT, 0, 0};
  }

  void Record(const TranscriptEntry& e) {
    transcript.push_back(e);
    if (transcriptFile == nullptr) return;
    std::fprintf(transcriptFile, "{\"t\":%u,\"caption\":%s,\"text\":%s,\"buttons\":\"%s\",\"answer\":\"%s\"}\n", e.t,
                 JsonString(e.caption).c_str(), JsonString(e.text).c_str(), e.buttons.c_str(), e.answer.c_str());
    if (std::fflush(transcriptFile) != 0 || std::ferror(transcriptFile) != 0) OutputFailed(WriteError(options.transcriptPath));
  }
};

namespace {

// A dialog without a window: it keeps its items' texts and its marked radio button.
class ScriptedDialog : public DialogWindow {
 public:
  explicit ScriptedDialog(const DialogTemplate& t) : template_(t) {
    for (const DialogControl& c : t.controls) {
      if (c.id >= 0) texts_.emplace_back(c.id, c.kind == DialogControl::Edit ? std::string() : c.text);
    }
  }
  void SetItemText(int id, const std::string& text) override {
    for (auto& [itemId, itemText] : texts_) {
      if (itemId == id) itemText = text;
    }
  }
  std::string GetItemText(int id, size_t maxChars) override {
    for (const auto& [itemId, itemText] : texts_) {
      if (itemId == id) return itemText.substr(0, maxChars);
    }
    return {};
  }
  void CheckRadioButton(int first, int last, int checked) override {
    checked_ = checked >= first && checked <= last ? checked : -1;
  }
  void CentreOnScreen() override {}
  void EndDialog(int result) override {
    ended_ = true;
    result_ = result;
  }
  // The first edit field: where typed text goes.
  int EditId() const {
    for (const DialogControl& c : template_.controls) {
      if (c.kind == DialogControl::Edit) return c.id;
    }
    return -1;
  }
  bool ended_ = false;
  int result_ = IDCANCEL;
  int checked_ = -1;
  std::vector<std::pair<int, std::string>> texts_;

 private:
  const DialogTemplate& template_;
};

// The sound output paced by the virtual clock: it takes exactly the frames that the
// clock has reached since it was opened, so a voice started in the tick at millisecond m
// is heard from frame m x rate / 1000 on.
class ClockedAudio : public AudioOutput {
 public:
  // `failed` is called only while the host lives: the WAV is the host's alone.
  ClockedAudio(HeadlessHost& host, std::weak_ptr<WavWriter> wav, int rate, std::function<void(const std::string&)> failed)
      : host_(host), wav_(std::move(wav)), failed_(std::move(failed)), rate_(static_cast<uint64_t>(rate)), opened_(host.TimeGetTime()) {}
  // What the output played is on disk when it closes, so a full disk shows by then.
  ~ClockedAudio() override {
    if (auto wav = wav_.lock(); wav && !wav->Flush()) failed_(wav->Error());
  }

  uint32_t FramesWanted() override {
    uint64_t elapsed = static_cast<uint32_t>(host_.TimeGetTime() - opened_);
    uint64_t due = elapsed * rate_ / 1000;
    return due > written_ ? static_cast<uint32_t>(due - written_) : 0;
  }

  void Write(const int16_t* frames, uint32_t count) override {
    if (auto wav = wav_.lock(); wav && !wav->Write(frames, count)) failed_(wav->Error());
    written_ += count;
  }

 private:
  HeadlessHost& host_;
  std::weak_ptr<WavWriter> wav_;
  std::function<void(const std::string&)> failed_;
  uint64_t rate_;
  uint32_t opened_;
  uint64_t written_ = 0;
};

}  // namespace

HeadlessHost::HeadlessHost(HeadlessOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.controllers) impl_->options.controllers = std::make_shared<controllers::Controllers>();
  impl_->script = ParseSessionScript(impl_->options.script);
  impl_->screen.Resize(impl_->options.width, impl_->options.height);
  if (!impl_->options.transcriptPath.empty()) {
    impl_->transcriptFile = std::fopen(impl_->options.transcriptPath.c_str(), "w");
    if (impl_->transcriptFile == nullptr) impl_->OutputFailed(WriteError(impl_->options.transcriptPath));
  }
  impl_->TakeUntimed();
}

HeadlessHost::~HeadlessHost() {
  if (impl_->transcriptFile != nullptr) std::fclose(impl_->transcriptFile);
}

const std::vector<std::string>& HeadlessHost::ScriptErrors() const { return impl_->script.errors; }

bool HeadlessHost::AddScript(const std::string& text) {
  SessionScript more = ParseSessionScript(text);
  if (!more.errors.empty()) return false;
  impl_->Insert(more.items);
  return true;
}
void HeadlessHost::ChooseFile(const std::string& path) {
  ScriptItem choice;
  choice.kind = ScriptItem::FileChoice;
  choice.text = path;
  impl_->Insert({choice});
}
const std::vector<TranscriptEntry>& HeadlessHost::Transcript() const { return impl_->transcript; }
const std::string& HeadlessHost::OutputError() const { return impl_->outputError; }
const std::vector<std::string>& HeadlessHost::MciLog() const { return impl_->mciLog; }
void HeadlessHost::SetTime(uint32_t ms) { impl_->now = ms; }
void HeadlessHost::SetInstalledMemoryKB(uint16_t kb) { impl_->memoryKB = kb; }
void HeadlessHost::SetSoundProbe(SoundProbe probe) { impl_->probe = probe; }
WindowProc HeadlessHost::Procedure() const { return impl_->proc; }

bool HeadlessHost::RegisterWindowClass(WindowProc proc) {
  impl_->proc = proc;
  return proc != nullptr;
}

bool HeadlessHost::CreateMainWindow() {
  if (impl_->proc == nullptr) return false;
  impl_->windowExists = true;
  return true;
}

void HeadlessHost::ShowMaximized() {}

void HeadlessHost::DestroyMainWindow() {
  impl_->windowExists = false;
  impl_->paintPending = false;
}

Framebuffer& HeadlessHost::Screen() { return impl_->screen; }

void HeadlessHost::Invalidate(bool erase) {
  if (erase) impl_->screen.Resize(impl_->screen.width, impl_->screen.height);
  impl_->paintPending = true;
}

void HeadlessHost::UpdateNow() {
  if (!impl_->paintPending || !impl_->windowExists) return;
  impl_->paintPending = false;
  impl_->proc({WM_PAINT, 0, 0});
}

void HeadlessHost::SetCursor(Cursor) {}

bool HeadlessHost::PeekMessage(Message& out) {
  if (impl_->Pump()) {
    out = impl_->Front();
    return true;
  }
  impl_->Advance();
  ServiceCdAudio();  // a playing CD track is fed on the idle turns, as the desktop feeds it
  return false;
}

bool HeadlessHost::GetMessage(Message& out) {
  while (!impl_->Pump()) {
    if (!impl_->windowExists && impl_->ScriptDone()) {  // nothing can ever arrive
      out = {WM_QUIT, 0, 0};
      return false;
    }
    impl_->Advance();
  }
  if (impl_->queue.empty()) {
    impl_->paintPending = false;  // taking the paint message validates the window
    out = {WM_PAINT, 0, 0};
    return true;
  }
  out = impl_->queue.front();
  impl_->queue.pop_front();
  return out.message != WM_QUIT;
}

void HeadlessHost::PostMessage(const Message& message) { impl_->queue.push_back(message); }

void HeadlessHost::PostQuitMessage(int code) {
  impl_->queue.push_back({WM_QUIT, static_cast<uint32_t>(code), 0});
}

void HeadlessHost::WaitBriefly() { impl_->Advance(); }

int HeadlessHost::MessageBox(const std::string& text, const std::string& caption, Buttons buttons) {
  const bool yesNo = buttons == Buttons::YesNo;
  std::string answer = yesNo ? "Yes" : "OK";
  if (!impl_->answers.empty()) {
    const std::string& given = impl_->answers.front();
    if (yesNo ? (given == "Yes" || given == "No") : given == "OK") answer = given;
    impl_->answers.pop_front();
  }
  impl_->Record({impl_->now, caption, text, yesNo ? "YesNo" : "OK", answer});
  return answer == "No" ? IDNO : answer == "Yes" ? IDYES : IDOK;
}

int HeadlessHost::RunDialog(const DialogTemplate& dialog, DialogLogic& logic) {
  ScriptedDialog window(dialog);
  logic.OnInitDialog(window);
  while (!window.ended_) {
    if (impl_->dialogSteps.empty()) {  // nobody answers: the close box
      logic.OnCommand(window, IDCANCEL);
      if (!window.ended_) window.EndDialog(IDCANCEL);
      break;
    }
    ScriptItem step = impl_->dialogSteps.front();
    impl_->dialogSteps.pop_front();
    if (step.text == "TYPE") {
      window.SetItemText(window.EditId(), step.argument);
    } else {
      logic.OnCommand(window, step.text == "OK" ? IDOK : step.text == "Cancel" ? IDCANCEL : static_cast<int>(step.code));
    }
  }
  impl_->dialogs.push_back({impl_->now, dialog.caption, window.texts_, window.checked_, window.result_});
  impl_->Record({impl_->now, dialog.caption, window.GetItemText(window.EditId(), 256), "Dialog",
                 window.result_ == IDOK ? "OK" : "Cancel"});
  return window.result_;
}

bool HeadlessHost::FileDialog(const FileDialogRequest& request, std::string& path) {
  std::string chosen;
  if (!impl_->fileChoices.empty()) {
    chosen = impl_->fileChoices.front();
    impl_->fileChoices.pop_front();
  }
  if (!chosen.empty()) {
    // Taken as a person types it: in the folder the dialog opens in, with the first filter.
    std::error_code ec;
    std::filesystem::path full(chosen);
    if (full.is_relative()) full = std::filesystem::path(DialogStartFolder(request)) / full;
    full = full.lexically_normal();
    if (!request.filters.empty()) full = WithFilterExtension(full.string(), request.filters.front(), request.save);
    chosen = Utf8Length(full.string()) < request.maxPath ? NameFromHostPath(full.string()) : std::string();
    // A real dialog leaves the current folder where the user browsed to.
    std::filesystem::current_path(full.parent_path(), ec);
  }
  impl_->Record({impl_->now, request.caption, chosen, request.save ? "SaveFile" : "OpenFile", chosen.empty() ? "Cancel" : "OK"});
  if (chosen.empty()) return false;
  path = chosen;
  return true;
}

const std::vector<DialogRecord>& HeadlessHost::Dialogs() const { return impl_->dialogs; }

uint32_t HeadlessHost::TimeGetTime() { return impl_->now; }
uint16_t HeadlessHost::InstalledMemoryKB() { return impl_->memoryKB; }
SoundProbe HeadlessHost::ProbeSoundCard() { return impl_->probe; }

// Its position counts virtual milliseconds, so every run shows the same frames at the same times.
std::unique_ptr<VideoPlayer> HeadlessHost::OpenVideo(const std::string& file, const Rect& area) {
  auto player = OpenFfmpegVideo(file, area, [this] { return TimeGetTime(); }, impl_->screen);
  return impl_->videoCover.Cover(std::move(player), area);
}

std::unique_ptr<AudioOutput> HeadlessHost::OpenAudioOutput(int rate) {
  if (!impl_->wav && !impl_->options.audioOutPath.empty()) {
    impl_->wav = std::make_shared<WavWriter>(impl_->options.audioOutPath, rate);
    if (!impl_->wav->Error().empty()) impl_->OutputFailed(impl_->wav->Error());
  }
  Impl* impl = impl_.get();
  return std::make_unique<ClockedAudio>(*this, impl_->wav, rate, [impl](const std::string& e) { impl->OutputFailed(e); });
}

// A script with `mci` answers decides every result; without, the ripped tracks beside
// the program answer, and the WAV holds what they play.
uint32_t HeadlessHost::MciSendString(const std::string& command, std::string& reply) {
  impl_->mciLog.push_back(command);
  const auto& items = impl_->script.items;
  const bool scripted = std::any_of(items.begin(), items.end(), [](const ScriptItem& i) { return i.kind == ScriptItem::Mci; });
  if (!scripted) return SharedCdAudio().Send(command, reply);
  if (impl_->mciAnswers.empty()) {
    reply.clear();
    return MciNoDevice;
  }
  ScriptItem answer = impl_->mciAnswers.front();
  impl_->mciAnswers.pop_front();
  reply = answer.text;
  return answer.code;
}

void HeadlessHost::SongClockChanged(const SongClock& clock) { impl_->options.controllers->SongClockChanged(clock); }

}  // namespace platform
