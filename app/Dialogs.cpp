// The Tempo and Effects Settings dialogs: an edit field, five presets, OK and Cancel.
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/Dialogs.h"
#include "app/Shell.h"
#include "song/Song.h"

using namespace platform;

namespace {

constexpr int kEditId = 1003;
// The five radio ids must stay consecutive and in preset order, because OnCommand turns an id into
// an index by subtracting kFirstRadio: 1089 picks presets_[3].
constexpr int kFirstRadio = 1086;
constexpr int kLastRadio = 1090;
constexpr size_t kEditChars = 29;

DialogTemplate PresetTemplate(int id, const std::string& caption, const std::string& label,
                              const std::array<const char*, 5>& radios) {
  DialogTemplate t;
  t.id = id;
  t.caption = caption;
  t.width = 230;
  t.height = 76;
  t.controls = {
      {DialogControl::DefaultButton, IDOK, "OK", 152, 57, 50, 14},
      {DialogControl::Button, IDCANCEL, "Cancel", 28, 57, 50, 14},
      {DialogControl::Static, -1, label, 46, 15, 77, 11},
      {DialogControl::Edit, kEditId, "", 129, 11, 49, 16},
      {DialogControl::Radio, 1086, radios[0], 11, 36, 44, 10, true},
      {DialogControl::Radio, 1087, radios[1], 62, 36, 34, 10},
      {DialogControl::Radio, 1088, radios[2], 99, 36, 34, 10},
      {DialogControl::Radio, 1089, radios[3], 140, 36, 32, 10},
      {DialogControl::Radio, 1090, radios[4], 173, 36, 45, 10},
  };
  return t;
}

// The logic both dialogs share; T is the working value's type.
template <class T>
class PresetDialog : public DialogLogic {
 public:
  PresetDialog(T value, std::array<T, 5> presets, std::function<std::string(T)> show,
               std::function<void(const std::string&)> apply)
      : value_(value), presets_(presets), show_(std::move(show)), apply_(std::move(apply)) {}

  void OnInitDialog(DialogWindow& dialog) override {
    // A preset is marked only on exact equality. With presets 90, 108, 120, 132 and 150, a value
    // of 120 marks index 2, radio 1088, while 130 matches none and marked stays -1. If several
    // presets are equal, the last one wins.
    int marked = -1;
    for (int i = 0; i < 5; ++i) {
      if (presets_[i] == value_) marked = i;
    }
    dialog.SetItemText(kEditId, show_(value_));
    dialog.CheckRadioButton(kFirstRadio, kLastRadio, marked < 0 ? -1 : kFirstRadio + marked);
    dialog.CentreOnScreen();
  }

  void OnCommand(DialogWindow& dialog, int id) override {
    if (id >= kFirstRadio && id <= kLastRadio) {
      // A preset click changes only the working value and the edit text; the song is untouched
      // until OK.
      dialog.CheckRadioButton(kFirstRadio, kLastRadio, id);
      value_ = presets_[id - kFirstRadio];
      dialog.SetItemText(kEditId, show_(value_));
    } else if (id == IDOK) {
      // OK applies the edit text and not value_, so typed text wins over the preset clicked before
      // it. Text that does not parse still closes the dialog, and the song keeps its setting.
      // Cancel never calls apply_, so it has nothing to undo.
      apply_(dialog.GetItemText(kEditId, kEditChars));
      dialog.EndDialog(IDOK);
    } else if (id == IDCANCEL) {
      dialog.EndDialog(IDCANCEL);
    }
  }

 private:
  T value_;
  std::array<T, 5> presets_;
  std::function<std::string(T)> show_;
  std::function<void(const std::string&)> apply_;
};

// The text from its first non-blank character, when a number starts there.
const char* NumberStart(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // q looks past one sign and one point for a digit, but the pointer returned is p, with both
  // still in place: "  -.5x" gives "-.5x", and a lone "-" gives null. The result points into the
  // caller's string and lives no longer than it.
  const char* q = (*p == '+' || *p == '-') ? p + 1 : p;
  if (*q == '.') ++q;
  // The cast is needed because isdigit is undefined for negative char values other than EOF.
  return std::isdigit(static_cast<unsigned char>(*q)) ? p : nullptr;
}

}  // namespace

// Decimal only: "0x10" reads as 0 and "1e999" as no number, where strtof would give 16
// and infinity.
bool ParseLeadingFloat(const std::string& text, float& value) {
  const char* start = NumberStart(text);
  if (start == nullptr) return false;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over here.
  if (*start == '+') ++start;
  const char* end = text.c_str() + text.size();
  // The result goes to a local first, so value is unchanged whenever this returns false. Text
  // after the number is ignored: "120 bpm" reads as 120.
  float read = 0;
  if (std::from_chars(start, end, read, std::chars_format::general).ec != std::errc()) return false;
  value = read;
  return true;
}

bool ParseLeadingInt(const std::string& text, long& value) {
  const char* start = NumberStart(text);
  // Text starting with a point is refused, so ".5" is no integer, while "12.7" reads as 12.
  if (start == nullptr || std::strchr(start, '.') == start) return false;
  char* end = nullptr;
  value = std::strtol(start, &end, 10);
  // "-.5" gets past the checks above, but strtol finds no digits and leaves end at start. The
  // result is false, with value already set to 0.
  return end != start;
}

void ShowTempoDialog() {
  CSong& song = *Shell().song;
  // The presets scale the file's tempo and not the current one, so repeated choices do not add up:
  // 120 gives 90, 108, 120, 132 and 150 whatever the song plays at now.
  const float base = song.fileTempo;
  PresetDialog<float> logic(
      song.tempo, {base * 0.75f, base * 0.9f, base, base * 1.1f, base * 1.25f},
      [](float v) {
        char text[64];
        // The tempo is shown without decimals, and OK reads this text back. A preset of 75.75
        // shows as "76", and 76 is what the song gets.
        std::snprintf(text, sizeof text, "%1.0f", static_cast<double>(v));
        return std::string(text);
      },
      [&song](const std::string& text) {
        float v = 0;
        // A tempo not above 0 would stop the song's clock: the song keeps its tempo.
        if (ParseLeadingFloat(text, v) && v > 0) song.tempo = v;
      });
  host().RunDialog(PresetTemplate(119, "Tempo ", "Beats per minute (bpm):",
                                  {"Very Slow", "Slow", "Normal", "Fast", "Very Fast"}),
                   logic);
}

void ShowEffectsDialog() {
  CSong& song = *Shell().song;
  PresetDialog<int> logic(
      song.midiDelay.pitch, {-24, -2, -12, 2, 12}, [](int v) { return std::to_string(v); },
      [&song](const std::string& text) {
        long v = 0;
        // The low 16 bits are kept and read as signed: -3 becomes 65533 and then -3 again, while
        // 70000 wraps to 4464.
        if (ParseLeadingInt(text, v)) song.midiDelay.pitch = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
      });
  host().RunDialog(PresetTemplate(1540, "Effects Settings", "Pitch Shift (half steps):",
                                  {"Very Low", "Low", "Default", "High", "Very High"}),
                   logic);
}
