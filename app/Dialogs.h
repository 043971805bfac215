// The two settings dialogs' number parsing: a number read from the start of the edit
// text, leading blanks skipped; false when the text does not start with one.
#pragma once

#include <string>

bool ParseLeadingFloat(const std::string& text, float& value);
bool ParseLeadingInt(const std::string& text, long& value);
