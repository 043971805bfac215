// Mix files: the filter lists of their dialogs.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

// A filter text's last character separates its parts; they pair up as (description,
// pattern) until an empty part ends the list. Blanks around the separators are kept.
std::vector<platform::FileFilter> FilterPairs(const std::string& text);
