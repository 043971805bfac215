// The session script: timed input and the answers a person would give, one a line.
// Its format is documented in docs/headless.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

struct ScriptItem {
  enum Kind {
    Input,       // `message` is posted at `time`
    Screenshot,  // `text` names the PNG, taken at `time`
    Close,       // the close message at `time`
    Answer,      // `text` answers the next message box
    Mci,         // `code` and `text` answer the next CD command
    SoundCard,   // `probe` answers the sound-card probe
    Memory,      // `code` kilobytes of installed memory
    DialogStep,  // `text` is CLICK, TYPE, OK or Cancel; `code` the id clicked; `argument` the text typed
    FileChoice,  // `text` is the path chosen; empty for cancel
    Midi,        // `bytes` arrive from a MIDI controller at `time`
  };
  Kind kind = Input;
  uint32_t time = 0;
  int line = 0;
  Message message;
  std::string text;
  uint32_t code = 0;
  SoundProbe probe = SoundProbe::Usable;
  std::string argument;
  std::vector<uint8_t> bytes;
};

struct SessionScript {
  std::vector<ScriptItem> items;
  std::vector<std::string> errors;  // "line N: ..." for every line that was not understood
};

SessionScript ParseSessionScript(const std::string& text);

// Session scripts are a few kilobytes of text: a longer file is no script.
constexpr size_t kMaxSessionScriptBytes = 16u * 1024 * 1024;

// The text of a script file named on a command line (a host path). Only a regular file
// of at most kMaxSessionScriptBytes is read; anything else (a folder, a device, a FIFO,
// a longer file) is refused at once, without waiting on it. False when refused or
// unreadable, with the reason in `reason` when one is asked for.
bool ReadSessionScriptFile(const std::string& path, std::string& text, std::string* reason = nullptr);

}  // namespace platform
