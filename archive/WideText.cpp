/*
 * Converts wide text in two steps: 16-bit units become UTF-8, then the platform maps the whole
 * string to the code page. Surrogates are replaced beforehand, so the platform call never receives
 * them.
 */
#include "archive/WideText.h"

#include <cstdint>

#include "platform/Platform.h"

namespace archive {

namespace {

constexpr uint32_t SurrogateFirst = 0xD800;
constexpr uint32_t LowSurrogateFirst = 0xDC00;
constexpr uint32_t SurrogateLast = 0xDFFF;

bool IsHighSurrogate(uint32_t unit) { return unit >= SurrogateFirst && unit < LowSurrogateFirst; }
bool IsLowSurrogate(uint32_t unit) { return unit >= LowSurrogateFirst && unit <= SurrogateLast; }

// A code point of the basic plane as UTF-8, which the platform's table maps to the code
// page.
void AppendBasicPlaneUtf8(std::string& out, uint32_t unit) {
  // For example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

}  // namespace

std::string Utf16LeToCp1252(const std::string& bytes) {
  const auto unitAt = [&](size_t i) {
    // The uint8_t casts stop bytes from 0x80 up being sign-extended. Bytes AC 20 give 0x20AC.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) |
                                 (static_cast<uint8_t>(bytes[i + 1]) << 8));
  };
  std::string utf8;
  utf8.reserve(bytes.size());
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t unit = unitAt(i);
    if (IsHighSurrogate(unit) && i + 3 < bytes.size() && IsLowSurrogate(unitAt(i + 2))) {
      // Together with the loop's own step this skips all four bytes, so D83D DE00 yields one '?'.
      i += 2;  // one character outside the code page
      utf8 += '?';
    } else if (unit >= SurrogateFirst && unit <= SurrogateLast) {
      // An unpaired surrogate uses up only its own unit, so the next one is still decoded.
      utf8 += '?';
    } else {
      AppendBasicPlaneUtf8(utf8, unit);
    }
  }
  return platform::Utf8ToCp1252(utf8);
}

}  // namespace archive
