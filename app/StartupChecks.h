// The machine checks of start-up: the sound card and the installed memory.
#pragma once

#include <string>

// Probes the sound output; `text` receives one line (ending in "\r\n") saying what was
// found. Returns 1 when the device is usable, else 0.
int CheckSoundCard(std::string& text);

// Warns when the machine has 15000 KB or less above the first megabyte.
void CheckMemorySize(const std::string& caption);
