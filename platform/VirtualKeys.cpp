/*
 * Translates between key names and key codes through one shared table, with two fallbacks: a
 * single letter stands for its upper-case code, and other text is a decimal number. Both
 * directions try these in the same order, so a name made from a code in 0..0xFFFF reads back as
 * that code.
 */
#include <array>
#include <cctype>
#include <charconv>

#include "platform/Platform.h"

namespace platform {

namespace {

struct KeyName {
  const char* name;
  int code;
};

constexpr std::array<KeyName, 43> kKeyNames{{
    {"VK_BACK", VK_BACK},         {"VK_TAB", VK_TAB},           {"VK_CLEAR", VK_CLEAR},
    {"VK_RETURN", VK_RETURN},     {"VK_SHIFT", VK_SHIFT},       {"VK_CONTROL", VK_CONTROL},
    {"VK_ESCAPE", VK_ESCAPE},     {"VK_SPACE", VK_SPACE},       {"VK_PRIOR", VK_PRIOR},
    {"VK_NEXT", VK_NEXT},         {"VK_END", VK_END},           {"VK_HOME", VK_HOME},
    {"VK_LEFT", VK_LEFT},         {"VK_UP", VK_UP},             {"VK_RIGHT", VK_RIGHT},
    {"VK_DOWN", VK_DOWN},         {"VK_INSERT", VK_INSERT},     {"VK_DELETE", VK_DELETE},
    {"VK_NUMPAD0", VK_NUMPAD0},   {"VK_NUMPAD1", VK_NUMPAD1},   {"VK_NUMPAD2", VK_NUMPAD2},
    {"VK_NUMPAD3", VK_NUMPAD3},   {"VK_NUMPAD4", VK_NUMPAD4},   {"VK_NUMPAD5", VK_NUMPAD5},
    {"VK_NUMPAD6", VK_NUMPAD6},   {"VK_NUMPAD7", VK_NUMPAD7},   {"VK_NUMPAD8", VK_NUMPAD8},
    {"VK_NUMPAD9", VK_NUMPAD9},   {"VK_MULTIPLY", VK_MULTIPLY}, {"VK_ADD", VK_ADD},
    {"VK_SUBTRACT", VK_SUBTRACT}, {"VK_DECIMAL", VK_DECIMAL},   {"VK_DIVIDE", VK_DIVIDE},
    {"VK_F1", VK_F1},             {"VK_OEM_PLUS", VK_OEM_PLUS}, {"VK_OEM_COMMA", VK_OEM_COMMA},
    {"VK_OEM_MINUS", VK_OEM_MINUS}, {"VK_OEM_PERIOD", VK_OEM_PERIOD}, {"VK_OEM_2", VK_OEM_2},
    {"VK_OEM_3", VK_OEM_3},       {"VK_LBUTTON", 1},            {"VK_MENU", 18},
    {"VK_CAPITAL", 20},
}};

}  // namespace

int VirtualKeyFromName(const std::string& name) {
  for (const auto& k : kKeyNames) {
    if (name == k.name) return k.code;
  }
  // Either case gives the upper-case code, so "a" and "A" both yield 65. The cast keeps bytes
  // above 0x7F from reaching isalpha as negative values.
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return std::toupper(static_cast<unsigned char>(name[0]));
  }
  int code = -1;
  auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), code);
  // The whole text must be a number in range: "12x", "-1", "70000" and an empty name yield -1. A
  // digit is a code, not the key it labels, so "5" yields 5.
  if (err != std::errc() || end != name.data() + name.size() || code < 0 || code > 0xFFFF) return -1;
  return code;
}

std::string VirtualKeyName(int code) {
  for (const auto& k : kKeyNames) {
    if (code == k.code) return k.name;
  }
  if (code >= 'A' && code <= 'Z') return std::string(1, static_cast<char>(code));
  return std::to_string(code);
}

}  // namespace platform
