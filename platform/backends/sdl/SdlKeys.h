// Physical keys to the virtual-key codes a US layout sends.
#pragma once

#include <SDL_scancode.h>

namespace platform {

// The virtual-key code of the key at `scancode`, as a US layout reports it whatever
// layout the desktop has, so the pad rings stay in place. The keypad's digit and
// point keys give their digits only with Num Lock on and Shift up; otherwise they
// are the cursor keys printed beside the digits (keypad 5 is VK_CLEAR). 0 for a key
// the program has no code for.
int VirtualKeyForScancode(SDL_Scancode scancode, bool numLock, bool shift);

}  // namespace platform
