// Message boxes, dialogs and file dialogs drawn inside the desktop host's window
// (Xvfb), answered through the keyboard with xdotool while the box's own loop runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/backends/sdl/SdlHost.h"
#include "platform/backends/sdl/SdlModal.h"
#include "tests/platform_sdl/XvfbDisplay.h"

namespace fs = std::filesystem;
using namespace platform;
using sdl_test::WaitUntil;

namespace {

intptr_t IgnoreMessages(const Message&) { return 0; }

class ModalTest : public ::testing::Test {
 protected:
  ModalTest() : display_(sdl_test::SharedDisplay(started_)) {}
  void SetUp() override {
    if (!started_) GTEST_SKIP() << "Xvfb cannot be started here";
    setenv("DISPLAY", display_.Name().c_str(), 1);
    host_ = std::make_unique<SdlHost>();
    InstallHost(host_.get());
    ASSERT_TRUE(host_->RegisterWindowClass(&IgnoreMessages));
    ASSERT_TRUE(host_->CreateMainWindow());
    host_->ShowMaximized();
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = display_.Run("xdotool search --onlyvisible --name '^DUBREL$'")).empty(); }, 10));
    display_.Run("xdotool windowfocus --sync " + id.substr(0, id.find('\n')));
    visibleWindows_ = VisibleWindows();
  }
  void TearDown() override {
    if (typist_.joinable()) typist_.join();
    InstallHost(nullptr);
    host_.reset();
  }

  std::string VisibleWindows() const { return display_.Run("xdotool search --onlyvisible --class ''"); }

  // Once the box shows in the middle of the (black) picture, runs the xdotool
  // `commands` (separated by '|', each given a moment to be drawn; `grab` takes the
  // screen into grabs_ instead); meanwhile the
  // test's thread is inside the box's loop. Notes whether the box came as a window
  // of its own.
  void TypeWhenShown(const std::string& commands) {
    typist_ = std::thread([this, commands] {
      shown_ = WaitUntil([&] { return display_.Pixel(512, 384) != "0 0 0\n"; }, 10);
      ownWindow_ = VisibleWindows() != visibleWindows_;
      std::istringstream each(commands);
      for (std::string command; std::getline(each, command, '|');) {
        if (command == "grab") {  // the screen as it is now
          grabs_.push_back(display_.Grab());
          continue;
        }
        display_.Run("xdotool " + command);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      // A box the keys left open is closed with Esc, so that the test fails, not hangs.
      auto closed = [&] { return display_.Pixel(512, 384) == "0 0 0\n"; };
      if (!WaitUntil(closed, 3)) WaitUntil([&] { return display_.Run("xdotool key Escape"), closed(); }, 10);
    });
  }

  bool started_ = false;
  const sdl_test::XvfbDisplay& display_;
  std::unique_ptr<SdlHost> host_;
  std::string visibleWindows_;
  std::thread typist_;
  bool shown_ = false;
  bool ownWindow_ = false;
  std::vector<sdl_test::XvfbDisplay::Picture> grabs_;
};

// Pixels darker than the widgets' own shades (black text, black frames) in `area`.
int DarkPixels(const sdl_test::XvfbDisplay::Picture& p, const Rect& area) {
  int dark = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) dark += std::max({p.At(x, y)[0], p.At(x, y)[1], p.At(x, y)[2]}) < 64;
  }
  return dark;
}

// --- Message boxes ---------------------------------------------------------------------

struct BoxCase {
  Buttons buttons;
  const char* keys;
  int answer;
};

TEST_F(ModalTest, AMessageBoxShowsInsideTheWindowAndReturnAnswersTheFirstButtonEscTheLast) {
  const BoxCase cases[] = {
      {Buttons::Ok, "key Return", IDOK},
      {Buttons::YesNo, "key Return", IDYES},
      {Buttons::YesNo, "key Escape", IDNO},
      {Buttons::Ok, "key Escape", IDOK},
  };
  for (const BoxCase& c : cases) {
    TypeWhenShown(c.keys);
    const int answer = host_->MessageBox("Can't Find Title File\r\nsecond line", "Caption", c.buttons);
    typist_.join();
    EXPECT_TRUE(shown_) << c.keys;
    EXPECT_FALSE(ownWindow_) << c.keys;
    EXPECT_EQ(answer, c.answer) << c.keys;
    // The box is gone: the picture shows again.
    EXPECT_TRUE(WaitUntil([&] { return display_.Pixel(512, 384) == "0 0 0\n"; }, 5)) << c.keys;
  }
}

// A box sizes itself to its text and buttons; the caption must fit as well. A box whose
// long caption stands over a short text is at least as wide as a box that shows that
// caption's words as its text.
TEST_F(ModalTest, AMessageBoxIsAsWideAsItsCaptionNeeds) {
  const std::string longCaption = "Trouble playing audio. The sound card did not answer";
  int widths[2] = {0, 0};
  const std::pair<std::string, std::string> boxes[] = {{"OK?", longCaption}, {longCaption, "Caption"}};
  for (int i = 0; i < 2; ++i) {
    grabs_.clear();
    TypeWhenShown("grab|key Return");
    host_->MessageBox(boxes[i].first, boxes[i].second, Buttons::Ok);
    typist_.join();
    ASSERT_EQ(grabs_.size(), 1u);
    ASSERT_FALSE(grabs_[0].rgb.empty());
    widths[i] = grabs_[0].LitAroundMiddle().Width();
  }
  EXPECT_GT(widths[1], 200) << "the text box is not where it was looked for";
  EXPECT_GE(widths[0], widths[1]) << "the caption is cut short";
}

// --- Dialogs ----------------------------------------------------------------------------

constexpr int kEditId = 1003;

// The Tempo dialog's template as the program builds it.
DialogTemplate TempoTemplate() {
  DialogTemplate t;
  t.id = 119;
  t.caption = "Tempo ";
  t.width = 230;
  t.height = 76;
  t.controls = {
      {DialogControl::DefaultButton, IDOK, "OK", 152, 57, 50, 14},
      {DialogControl::Button, IDCANCEL, "Cancel", 28, 57, 50, 14},
      {DialogControl::Static, -1, "Beats per minute (bpm):", 46, 15, 77, 11},
      {DialogControl::Edit, kEditId, "", 129, 11, 49, 16},
      {DialogControl::Radio, 1086, "Very Slow", 11, 36, 44, 10, true},
      {DialogControl::Radio, 1087, "Slow", 62, 36, 34, 10},
      {DialogControl::Radio, 1088, "Normal", 99, 36, 34, 10},
      {DialogControl::Radio, 1089, "Fast", 140, 36, 32, 10},
      {DialogControl::Radio, 1090, "Very Fast", 173, 36, 45, 10},
  };
  return t;
}

// Shows 120 with Normal marked; OK reads the edit field (and, when asked to, asks a
// question first), OK and Cancel end the dialog.
class RecordingLogic : public DialogLogic {
 public:
  explicit RecordingLogic(bool askOnOk = false) : askOnOk_(askOnOk) {}
  void OnInitDialog(DialogWindow& dialog) override {
    dialog.SetItemText(kEditId, "120");
    dialog.CheckRadioButton(1086, 1090, 1088);
    dialog.CentreOnScreen();
  }
  void OnCommand(DialogWindow& dialog, int id) override {
    commands.push_back(id);
    if (id == IDOK && askOnOk_) answer = host().MessageBox("Sure?", "Tempo ", Buttons::YesNo);
    if (id == IDOK) typed = dialog.GetItemText(kEditId, 29);
    if (id == IDOK || id == IDCANCEL) dialog.EndDialog(id);
  }
  std::vector<int> commands;
  std::string typed;
  int answer = 0;

 private:
  bool askOnOk_;
};

struct DialogCase {
  const char* keys;
  int result;
  const char* typed;
  std::vector<int> commands;
};

// Runs the Tempo dialog on the case's keys and checks what its logic saw.
class TempoDialogTest : public ModalTest {
 protected:
  void Expect(const DialogCase& c) {
    RecordingLogic logic;
    TypeWhenShown(c.keys);
    const int result = host_->RunDialog(TempoTemplate(), logic);
    typist_.join();
    EXPECT_TRUE(shown_) << c.keys;
    EXPECT_FALSE(ownWindow_) << c.keys;
    EXPECT_EQ(result, c.result) << c.keys;
    EXPECT_EQ(logic.commands, c.commands) << c.keys;
    EXPECT_EQ(logic.typed, c.typed) << c.keys;
  }
};

TEST_F(TempoDialogTest, TheTempoDialogTakesTypedTextReturnPressesOkAndARadioClickReachesItsLogic) {
  const DialogCase cases[] = {
      {"type --delay 30 150|key Return", IDOK, "150", {IDOK}},  // the shown text is selected: typing replaces it
      {"key Return", IDOK, "120", {IDOK}},
      {"type --delay 30 99|key Escape", IDCANCEL, "", {IDCANCEL}},
      // "Very Fast", where the dialog (in DejaVu Sans, centred on 1024 x 768) shows it.
      {"mousemove 621 398|click 1|key Return", IDOK, "120", {1090, IDOK}},
  };
  for (const DialogCase& c : cases) Expect(c);
}

// The dialog opens with the focus in the edit field. Tab walks OK, Cancel, the edit
// field and the radio group (entered at its marked button, Normal) in the template's
// order; the arrows walk the group and wrap; Space presses what has the focus; Return
// presses the focused push button, else OK.
TEST_F(TempoDialogTest, TheTempoDialogWorksFromTheKeyboard) {
  const DialogCase cases[] = {
      {"key Tab|key space|key Return", IDOK, "120", {1088, IDOK}},
      {"key Tab|key Right|key space|key Return", IDOK, "120", {1089, IDOK}},
      {"key Tab|key Up|key Left|key space|key Return", IDOK, "120", {1086, IDOK}},
      {"key Tab|key Down|key Down|key Down|key space|key Escape", IDCANCEL, "", {1086, IDCANCEL}},
      {"key Tab|key Tab|key space", IDOK, "120", {IDOK}},
      {"key shift+Tab|key space", IDCANCEL, "", {IDCANCEL}},
      {"key shift+Tab|key Return", IDCANCEL, "", {IDCANCEL}},
      // Round the whole order back to the edit field, whose text is selected again.
      {"key Tab|key Tab|key Tab|key Tab|type --delay 30 77|key Return", IDOK, "77", {IDOK}},
      {"key shift+Tab|key shift+Tab|key shift+Tab|key shift+Tab|type --delay 30 66|key Return", IDOK, "66", {IDOK}},
  };
  for (const DialogCase& c : cases) Expect(c);
}

// A template without controls still walks no focus and answers Return with OK.
TEST_F(ModalTest, ADialogWithoutControlsTakesTheKeysAndReturnIsOk) {
  DialogTemplate empty = TempoTemplate();
  empty.controls.clear();
  RecordingLogic logic;
  TypeWhenShown("key Tab|key shift+Tab|key Right|key space|key Return");
  EXPECT_EQ(host_->RunDialog(empty, logic), IDOK);
  typist_.join();
  EXPECT_EQ(logic.commands, std::vector<int>{IDOK});
}

// OK (on the right) is drawn as the default while the edit field has the focus;
// Shift+Tab gives the focus to Cancel (on the left), which Return would then press, and
// the default's heavier drawing goes with it.
TEST_F(ModalTest, TheDefaultButtonIsDrawnAsTheDefault) {
  RecordingLogic logic;
  TypeWhenShown("grab|key shift+Tab|grab|key Escape");
  host_->RunDialog(TempoTemplate(), logic);
  typist_.join();
  ASSERT_EQ(grabs_.size(), 2u);
  int left[2], right[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(grabs_[i].rgb.empty());
    const Rect box = grabs_[i].LitAroundMiddle();
    ASSERT_GT(box.Width(), 100);
    const int top = box.bottom - box.Height() / 4;  // the row of buttons
    const int middle = box.left + box.Width() / 2;
    left[i] = DarkPixels(grabs_[i], {box.left, top, middle, box.bottom});
    right[i] = DarkPixels(grabs_[i], {middle, top, box.right, box.bottom});
  }
  EXPECT_GT(right[0], right[1]) << "OK is not drawn as the default when the dialog opens";
  EXPECT_GT(left[1], left[0]) << "a focused Cancel is not drawn as the default";
}

TEST_F(ModalTest, ABoxTheDialogsLogicOpensIsAnsweredAndTheDialogGoesOn) {
  RecordingLogic logic(true);
  TypeWhenShown("type --delay 30 90|key Return|key Escape");
  const int result = host_->RunDialog(TempoTemplate(), logic);
  typist_.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(logic.answer, IDNO);
  EXPECT_EQ(logic.typed, "90");
}

// --- File dialogs ------------------------------------------------------------------------

class FileDialogTest : public ModalTest {
 protected:
  void SetUp() override {
    ModalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = fs::temp_directory_path() / ("dubrel-files-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "sub");
    std::ofstream(folder_ / "take.mid") << "MThd";
    was_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    ModalTest::TearDown();
    if (was_.empty()) return;
    fs::current_path(was_);
    fs::remove_all(folder_);
  }

  bool Ask(bool save, const std::string& keys, std::string& path, const std::string& folder = "") {
    FileDialogRequest request;
    request.save = save;
    request.folder = folder;
    request.caption = save ? "Save Current Mix File As..." : "Open Mix File";
    request.filters = {{"Mix Files (*.mid)", " *.mid "}, {"All Files (*.*)", "*.*"}};
    TypeWhenShown(keys);
    const bool chosen = host_->FileDialog(request, path);
    typist_.join();
    EXPECT_TRUE(shown_) << keys;
    EXPECT_FALSE(ownWindow_) << keys;
    return chosen;
  }

  fs::path folder_;
  fs::path was_;
};

struct FileCase {
  bool save;
  const char* keys;
  bool chosen;
  const char* name;  // in the folder
};

TEST_F(FileDialogTest, ATypedNameAndReturnGiveTheFoldersPathPlusTheName) {
  const FileCase cases[] = {
      {false, "type --delay 30 new.mid|key Return", true, "new.mid"},
      {true, "type --delay 30 new.mid|key Return", true, "new.mid"},
      // A folder's name opens it; the next name is taken there.
      {false, "type --delay 30 sub|key Return|type --delay 30 in.mid|key Return", true, "sub/in.mid"},
      // Saving over a file asks first: Yes takes it, No goes back to the dialog.
      {true, "type --delay 30 take.mid|key Return|key Return", true, "take.mid"},
      {true, "type --delay 30 take.mid|key Return|key Escape|key Escape", false, ""},
      {false, "key Escape", false, ""},
  };
  for (const FileCase& c : cases) {
    fs::current_path(folder_);
    std::string path = "untouched";
    const bool chosen = Ask(c.save, c.keys, path);
    EXPECT_EQ(chosen, c.chosen) << c.keys;
    EXPECT_EQ(path, c.chosen ? (folder_ / c.name).string() : "untouched") << c.keys;
  }
}

// Opening in a folder the code page cannot spell, made on first use; a typed name
// without an extension gets the Mix Files filter's.
TEST_F(FileDialogTest, TheDialogOpensInTheRequestedFolderAndAddsTheFiltersExtension) {
  const fs::path mixes = folder_ / "\xE6\xB7\xB7\xE9\x9F\xB3" / "mixes";
  std::string path;
  ASSERT_TRUE(Ask(true, "type --delay 30 take2|key Return", path, NameFromHostPath(mixes.string())));
  EXPECT_EQ(HostPath(path), (mixes / "take2.mid").string());
  EXPECT_EQ(path, NameFromHostPath((mixes / "take2.mid").string()));
  EXPECT_TRUE(fs::is_directory(mixes));
  EXPECT_EQ(fs::current_path(), mixes);  // where the user browsed to: the caller restores
}

TEST_F(FileDialogTest, APathLongerThanTheLimitIsRefused) {
  std::string path;
  const std::string name(260 - folder_.string().size(), 'n');
  EXPECT_FALSE(Ask(false, "type " + name + "|key Return", path));
  EXPECT_TRUE(path.empty());
}

TEST(FilterPattern, MatchesAsTheFileDialogsFilter) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"take.mid", "*.mid", true},   {"TAKE.MID", " *.mid ", true}, {"take.midi", "*.mid", false},
      {"take", "*.*", true},         {"a.wav", "*.mid;*.wav", true}, {"a.ogg", "*.mid; *.wav", false},
      {"t1.mid", "t?.mid", true},    {"t12.mid", "t?.mid", false},  {"x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFilterPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

}  // namespace
