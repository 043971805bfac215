/*
 * Turns an SDL scancode into a virtual-key code, keeping no state and never asking for the
 * desktop's layout. Letters, digits and function keys are computed from runs of consecutive codes.
 * The rest come from two constant tables: first the keypad keys whose code depends on Num Lock and
 * Shift, then the keys with one code. SdlInput::KeyDown stores the result for the held key and
 * sends no message when it is 0, so no table entry may use 0 as a real code.
 */
#include "platform/backends/sdl/SdlKeys.h"

#include "platform/Platform.h"

namespace platform {

namespace {

// Codes the program has no name for, kept as the US layout sends them.
enum : int {
  VK_PAUSE = 19, VK_CAPITAL = 20, VK_SNAPSHOT = 44, VK_LWIN = 91, VK_RWIN = 92, VK_APPS = 93,
  VK_NUMLOCK = 144, VK_SCROLL = 145, VK_OEM_1 = 186, VK_OEM_4 = 219, VK_OEM_5 = 220, VK_OEM_6 = 221,
  VK_OEM_7 = 222, VK_OEM_102 = 226, VK_MENU = 18,
};

// withNumLock applies to Num Lock on with Shift up; withoutNumLock serves the other three
// combinations.
struct KeypadKey {
  SDL_Scancode scancode;
  int withNumLock;
  int withoutNumLock;
};

constexpr KeypadKey kKeypadDigits[] = {
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT}, {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_END},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_DOWN},   {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NEXT},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_LEFT},   {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_CLEAR},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_RIGHT},  {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_HOME},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_UP},     {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_PRIOR},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
};

struct FixedKey {
  SDL_Scancode scancode;
  int code;
};

// Left and right Ctrl, Shift and Alt share a code, as do the two Enter keys, so a message does not
// tell which one was used. List a scancode once: the lookup stops at its first match.
constexpr FixedKey kFixedKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN},     {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},     {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB},           {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},   {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},   {SDL_SCANCODE_NONUSHASH, VK_OEM_5},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},   {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},       {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD}, {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},       {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_HOME, VK_HOME},         {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_DELETE, VK_DELETE},     {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},     {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_LEFT, VK_LEFT},         {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_UP, VK_UP},             {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},  {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT}, {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_APPLICATION, VK_APPS},  {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},     {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT},      {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},         {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},
};

// Shift overrides Num Lock: with both on, keypad 7 gives VK_HOME. With Num Lock off, Shift changes
// nothing.
int KeypadCode(SDL_Scancode scancode, bool numLock, bool shift) {
  for (const KeypadKey& k : kKeypadDigits) {
    if (k.scancode == scancode) return numLock && !shift ? k.withNumLock : k.withoutNumLock;
  }
  return 0;
}

int FixedCode(SDL_Scancode scancode) {
  for (const FixedKey& k : kFixedKeys) {
    if (k.scancode == scancode) return k.code;
  }
  return 0;
}

}  // namespace

int VirtualKeyForScancode(SDL_Scancode scancode, bool numLock, bool shift) {
  // Both sides run alphabetically, so C, two past A, gives 'A' + 2 = 67.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
  // SDL numbers 0 after 9, so the run above cannot cover it: '1' + 9 would be ':'.
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return VK_F1 + (scancode - SDL_SCANCODE_F1);
  // A 0 here only means the key is not a keypad digit or point; the fixed table may still know it.
  if (int code = KeypadCode(scancode, numLock, shift); code != 0) return code;
  return FixedCode(scancode);
}

}  // namespace platform
