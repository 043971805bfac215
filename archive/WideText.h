// Wide strings found in archives, turned into the program's single-byte text.
#pragma once

#include <string>

namespace archive {

// UTF-16LE bytes (an odd last byte is dropped) -> Windows-1252; a character the code
// page lacks, a surrogate pair included, becomes '?'.
std::string Utf16LeToCp1252(const std::string& bytes);

}  // namespace archive
