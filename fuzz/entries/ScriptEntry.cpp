// A session script, as the headless program reads it before start-up.
#include <algorithm>
#include <string>

#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "platform/backends/headless/SessionScript.h"

namespace fuzzentry {

namespace {

size_t LineCount(const std::string& text) {
  // back() needs a non-empty text, so the empty one is answered first.
  if (text.empty()) return 0;
  // A last line without a newline still counts: "a\nb" and "a\nb\n" both have two lines.
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

// Each item and each error stands for one line of the text, in order.
std::string CheckLines(const platform::SessionScript& script, size_t lines) {
  int previous = 0;
  for (const platform::ScriptItem& item : script.items) {
    if (item.line <= previous || static_cast<size_t>(item.line) > lines) {
      return "an item stands for line " + std::to_string(item.line) + " of " + std::to_string(lines);
    }
    previous = item.line;
  }
  // Lines may yield neither an item nor an error, so a smaller sum passes.
  if (script.items.size() + script.errors.size() > lines) return "more items and errors than lines";
  for (const std::string& error : script.errors) {
    // rfind from position 0 matches at the very start only, so "line " further on does not count.
    if (error.rfind("line ", 0) != 0) return "an error that names no line: " + error;
  }
  return {};
}

bool SameItems(const platform::SessionScript& a, const platform::SessionScript& b) {
  // Errors are compared as whole texts, so their order and any line numbers in them must agree
  // too.
  if (a.items.size() != b.items.size() || a.errors != b.errors) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    const platform::ScriptItem& x = a.items[i];
    const platform::ScriptItem& y = b.items[i];
    if (x.kind != y.kind || x.time != y.time || x.line != y.line || x.text != y.text || x.code != y.code ||
        x.argument != y.argument || x.message.message != y.message.message || x.message.wParam != y.message.wParam ||
        x.message.lParam != y.message.lParam) {
      return false;
    }
  }
  return true;
}

// A script saved with CR LF line ends means what it means with LF ends.
std::string CheckLineEnds(const std::string& text, const platform::SessionScript& script) {
  // A text that already holds a CR is left out, since its "\r\n" would turn into "\r\r\n", which
  // is a different text.
  if (text.find('\r') != std::string::npos) return {};
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (!SameItems(script, platform::ParseSessionScript(crlf))) return "CR LF line ends change the script";
  return {};
}

}  // namespace

std::string RunSessionScript(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  HeapMeter meter;
  const platform::SessionScript script = platform::ParseSessionScript(text);
  // Allows 128 bytes per script byte plus FixedHeap. The meter starts after the text is copied, so
  // that copy is not counted.
  std::string broken = CheckHeap(meter, size, PlainBytesPerFileByte * 8, "a session script");
  if (broken.empty()) broken = CheckLines(script, LineCount(text));
  if (broken.empty()) broken = CheckLineEnds(text, script);
  if (broken.empty()) {
    // The host gets the same text through its options, and its error list must equal the one from
    // parsing directly. This runs last because a broken promise found earlier is the one to
    // report.
    InstalledHost installed(text);
    if (installed.host().ScriptErrors() != script.errors) broken = "the host reads the script otherwise";
  }
  return broken;
}

}  // namespace fuzzentry
