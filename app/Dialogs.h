// The two settings dialogs' number parsing: a number read from the start of the edit
// text, leading blanks skipped; false when the text does not start with one. Both read
// decimal notation only; a float too large or too small for a float is no number.
#pragma once

#include <string>

bool ParseLeadingFloat(const std::string& text, float& value);
bool ParseLeadingInt(const std::string& text, long& value);
