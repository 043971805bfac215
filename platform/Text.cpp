// Windows-1252 <-> UTF-8. The program's files and screen texts are single-byte
// Windows-1252; the host speaks UTF-8. A host name the code page cannot spell travels
// through the program with its bytes quoted (kHostByte before each), so it reaches the
// file system and the screen as it came.
#include <array>
#include <cstdint>

#include "platform/Platform.h"

namespace platform {

namespace {

// Code points of 0x80..0x9F; 0 where Windows-1252 has no character.
constexpr std::array<uint16_t, 32> kHigh{{
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
}};

// Quotes one host byte in a name; never part of a name on the old system, which
// refused control characters in file names.
constexpr char kHostByte = '\x01';

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed bytes decode as U+FFFD.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i++);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  uint32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (byte(i++) & 0x3F);
  }
  return cp;
}

// The code page's byte for a code point; 0 when it has none.
char Cp1252Byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (size_t k = 0; k < kHigh.size(); ++k) {
    if (kHigh[k] == cp) return static_cast<char>(0x80 + k);
  }
  return 0;
}

// Windows-1252 of UTF-8 text; `spell` gives the program's bytes for what the code page lacks.
template <typename Spell>
std::string FromUtf8(const std::string& text, Spell spell) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const uint32_t cp = NextCodePoint(text, i);
    const std::string bytes = text.substr(start, i - start);
    std::string shortest;
    AppendUtf8(shortest, cp);
    const char c = Cp1252Byte(cp);
    // An overlong or malformed form is the host's own spelling, not the character.
    if ((c != 0 || cp == 0) && c != kHostByte && shortest == bytes) {
      out += c;
    } else {
      out += spell(bytes);
    }
  }
  return out;
}

}  // namespace

namespace {

bool IsWellFormedUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    std::string shortest;
    AppendUtf8(shortest, NextCodePoint(s, i));
    if (shortest != s.substr(start, i - start)) return false;
  }
  return true;
}

// UTF-8 of the program's text, quoted host bytes given back as they came. Text for
// people and readers of JSON must stay valid UTF-8, so there a quoted run that is not
// (a host name that was never UTF-8, or file text that merely looks quoted) shows as U+FFFD.
std::string ToUtf8(const std::string& text, bool displayed) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == kHostByte && i + 1 < text.size()) {
      std::string run;
      for (; i + 1 < text.size() && text[i] == kHostByte; i += 2) run += text[i + 1];
      out += displayed && !IsWellFormedUtf8(run) ? std::string("\xEF\xBF\xBD") : run;
      continue;
    }
    const auto b = static_cast<uint8_t>(text[i++]);
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0) cp = kHigh[b - 0x80] ? kHigh[b - 0x80] : b;
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) { return ToUtf8(text, true); }

std::string HostSpelling(const std::string& name) { return ToUtf8(name, false); }

std::string Utf8ToCp1252(const std::string& text) {
  return FromUtf8(text, [](const std::string&) { return std::string("?"); });
}

std::string NameFromHostPath(const std::string& hostPath) {
  return FromUtf8(hostPath, [](const std::string& bytes) {
    std::string quoted;
    for (char b : bytes) quoted += {kHostByte, b};
    return quoted;
  });
}

size_t Utf8Length(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    NextCodePoint(text, i);
    ++count;
  }
  return count;
}

}  // namespace platform
