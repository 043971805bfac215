/*
 * Turns session script text into a list of items and a list of error texts, one line at a time. A
 * line loses its comment, is split into words and goes by its first word to the timed or the
 * untimed parser, which fills the item it is handed and returns an error text. An empty return
 * means success, and then alone is the item kept, so a bad line costs just itself and parsing goes
 * on. Items stay in script order; nothing here sorts them by time.
 */
#include "platform/backends/headless/SessionScript.h"

#include <charconv>
#include <sstream>

namespace platform {

namespace {

// The whole word must be decimal digits that fit 32 bits: "12ms", "-1" and "4294967296" all fail.
// `out` may already be changed on failure ("12ms" leaves 12), so use it only after a true return.
bool ParseNumber(const std::string& word, uint32_t& out) {
  auto [end, err] = std::from_chars(word.data(), word.data() + word.size(), out);
  return err == std::errc() && end == word.data() + word.size() && !word.empty();
}

struct ProbeName {
  const char* name;
  SoundProbe probe;
};

constexpr ProbeName kProbes[] = {
    {"usable", SoundProbe::Usable},           {"emulated", SoundProbe::Emulated},
    {"capsfailed", SoundProbe::CapsFailed},   {"nodriver", SoundProbe::NoDriver},
    {"allocated", SoundProbe::Allocated},     {"outofmemory", SoundProbe::OutOfMemory},
    {"invalidparam", SoundProbe::InvalidParam}, {"noaggregation", SoundProbe::NoAggregation},
    {"other", SoundProbe::OtherError},
};

// The rest of the line after `count` words, spaces kept.
std::string RestAfterWords(const std::string& line, int count) {
  // For "mci 0 a  b" and a count of 2, `pos` goes to 3, then to 5, and the text from 6 on, "a  b",
  // is returned. A line that ends too early gives an empty string.
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return {};
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return {};
  }
  pos = line.find_first_not_of(" \t", pos);
  return pos == std::string::npos ? std::string() : line.substr(pos);
}

// "at MS VERB ARGS..." -> item; returns an error text, empty when good.
std::string ParseTimed(const std::vector<std::string>& w, ScriptItem& item) {
  if (w.size() < 3 || !ParseNumber(w[1], item.time)) return "expected 'at MS EVENT ...'";
  const std::string& verb = w[2];
  if (verb == "keydown" || verb == "keyup" || verb == "repeat") {
    if (w.size() != 4) return "expected a key after '" + verb + "'";
    int key = VirtualKeyFromName(w[3]);
    if (key < 0) return "unknown key '" + w[3] + "'";
    item.message.wParam = static_cast<uint32_t>(key);
    if (verb == "keyup") {
      // The braces read wParam before the assignment replaces the message, so the key stored above
      // survives. The kind stays at its default, Input.
      item.message = {WM_KEYUP, item.message.wParam, 0xC0000001u};
    } else {
      item.message = {WM_KEYDOWN, item.message.wParam, verb == "repeat" ? (KeyRepeatBit | 1u) : 1u};
    }
    return {};
  }
  if (verb == "mousedown" || verb == "mouseup" || verb == "dblclick") {
    uint32_t x = 0, y = 0;
    // The word count is tested first, so w[3] and w[4] exist when they are read. Each coordinate
    // must fit 16 bits: 65535 passes, 65536 is refused.
    if (w.size() != 5 || !ParseNumber(w[3], x) || !ParseNumber(w[4], y) || x > 0xFFFF || y > 0xFFFF) {
      return "expected 'X Y' after '" + verb + "'";
    }
    uint32_t id = verb == "mousedown" ? WM_LBUTTONDOWN : verb == "mouseup" ? WM_LBUTTONUP : WM_LBUTTONDBLCLK;
    item.message = {id, 0, PointParam(x, y)};
    return {};
  }
  if (verb == "screenshot") {
    // The name becomes a file name in the screenshot folder, so a separator that would lead
    // elsewhere is refused.
    if (w.size() != 4 || w[3].find_first_of("/\\") != std::string::npos) {
      return "expected a plain NAME after 'screenshot'";
    }
    item.kind = ScriptItem::Screenshot;
    item.text = w[3];
    return {};
  }
  if (verb == "close" && w.size() == 3) {
    item.kind = ScriptItem::Close;
    return {};
  }
  return "unknown event '" + verb + "'";
}

// "midi MS BYTES...": the bytes in hexadecimal, one to two digits each.
std::string ParseMidi(const std::vector<std::string>& w, ScriptItem& item) {
  const char* usage = "expected 'midi MS BYTES...' with the bytes in hexadecimal, such as 'midi 100 90 24 7F'";
  if (w.size() < 3 || !ParseNumber(w[1], item.time)) return usage;
  for (size_t i = 2; i < w.size(); ++i) {
    unsigned value = 0;
    auto [end, err] = std::from_chars(w[i].data(), w[i].data() + w[i].size(), value, 16);
    // Two digits at most keep the value within 0xFF, so the cast below loses nothing; "090" is
    // refused although its value would fit. Bytes already added go with the rejected item.
    if (err != std::errc() || end != w[i].data() + w[i].size() || w[i].size() > 2) return usage;
    item.bytes.push_back(static_cast<uint8_t>(value));
  }
  item.kind = ScriptItem::Midi;
  return {};
}

// `w` must not be empty. `line` is the same text unsplit, needed where the blanks inside a reply,
// typed text or path count.
std::string ParseUntimed(const std::string& line, const std::vector<std::string>& w, ScriptItem& item) {
  const std::string& verb = w[0];
  if (verb == "midi") return ParseMidi(w, item);
  if (verb == "answer") {
    if (w.size() != 2 || (w[1] != "OK" && w[1] != "Yes" && w[1] != "No")) return "expected 'answer OK|Yes|No'";
    item.kind = ScriptItem::Answer;
    item.text = w[1];
    return {};
  }
  if (verb == "mci") {
    if (w.size() < 2 || !ParseNumber(w[1], item.code)) return "expected 'mci CODE [REPLY]'";
    item.kind = ScriptItem::Mci;
    item.text = RestAfterWords(line, 2);
    return {};
  }
  if (verb == "soundcard") {
    for (const auto& p : kProbes) {
      if (w.size() == 2 && w[1] == p.name) {
        item.kind = ScriptItem::SoundCard;
        item.probe = p.probe;
        return {};
      }
    }
    return "expected 'soundcard usable|emulated|capsfailed|nodriver|allocated|outofmemory|invalidparam|noaggregation|other'";
  }
  if (verb == "dialog") {
    item.kind = ScriptItem::DialogStep;
    if (w.size() == 2 && (w[1] == "OK" || w[1] == "Cancel")) {
      item.text = w[1];
      return {};
    }
    if (w.size() == 3 && w[1] == "CLICK" && ParseNumber(w[2], item.code)) {
      item.text = w[1];
      return {};
    }
    // TYPE with nothing after it is accepted and gives an empty argument.
    if (w.size() >= 2 && w[1] == "TYPE") {
      item.text = w[1];
      item.argument = RestAfterWords(line, 2);
      return {};
    }
    return "expected 'dialog CLICK ID', 'dialog TYPE TEXT', 'dialog OK' or 'dialog Cancel'";
  }
  if (verb == "filedialog") {
    if (w.size() < 2) return "expected 'filedialog PATH' or 'filedialog cancel'";
    item.kind = ScriptItem::FileChoice;
    // An empty text means cancel, and no path can produce it because a second word is required.
    // "filedialog cancel me" chooses the path "cancel me".
    item.text = w.size() == 2 && w[1] == "cancel" ? std::string() : RestAfterWords(line, 1);
    return {};
  }
  if (verb == "memory") {
    // The host holds installed memory in 16 bits, hence the upper limit.
    if (w.size() != 2 || !ParseNumber(w[1], item.code) || item.code > 0xFFFF) return "expected 'memory KB' (0 to 65535)";
    item.kind = ScriptItem::Memory;
    return {};
  }
  return "unknown line '" + verb + "'";
}

}  // namespace

SessionScript ParseSessionScript(const std::string& text) {
  SessionScript script;
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so the number in an error matches the line in the
  // script.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t hash = line.find('#');
    std::string code = hash == std::string::npos ? line : line.substr(0, hash);
    // The blanks before a comment belong to neither side: a path or a reply ends before them.
    if (hash != std::string::npos) code.erase(code.find_last_not_of(" \t") + 1);
    std::istringstream words(code);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // A blank or comment-only line gives neither an item nor an error; this also guarantees the
    // w[0] read below.
    if (w.empty()) continue;
    ScriptItem item;
    item.line = number;
    std::string error = w[0] == "at" ? ParseTimed(w, item) : ParseUntimed(code, w, item);
    if (error.empty()) {
      script.items.push_back(item);
    } else {
      script.errors.push_back("line " + std::to_string(number) + ": " + error);
    }
  }
  return script;
}

// `reason` is written only on refusal and otherwise keeps what it held. True means the text was
// read, not that its lines parse.
bool ReadSessionScriptFile(const std::string& path, std::string& text, std::string* reason) {
  const FileVerdict verdict = ReadRegularFile(path, {kMaxSessionScriptBytes, "a session script can have"}, text);
  if (!verdict.Accepted() && reason != nullptr) *reason = verdict.reason;
  return verdict.Accepted();
}

}  // namespace platform
