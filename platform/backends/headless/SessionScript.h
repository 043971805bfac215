// The session script: timed input and the answers a person would give, one a line.
// Its format is documented in docs/headless.md.
#pragma once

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

// The text of a script file named on a command line (a host path); false when unreadable.
bool ReadSessionScriptFile(const std::string& path, std::string& text);

}  // namespace platform
