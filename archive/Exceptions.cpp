/*
 * Turns a loading error's cause into a short English text. The kinds that carry a cause use its
 * numeric value as an index into a text table, then append the file name if there is one.
 */
#include "archive/Exceptions.h"

#include <array>

// These records have no creator and are not registered, so CRuntimeClass::FromName never finds
// them.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CException)

namespace {

std::string WithFile(std::string text, const std::string& fileName) {
  return fileName.empty() ? text : text + " (" + fileName + ")";
}

}  // namespace

std::string CException::GetErrorMessage() const { return "unknown error"; }

std::string CArchiveException::GetErrorMessage() const {
  static constexpr std::array<const char*, 8> kTexts{
      "no error", "archive error", "store into a loading archive", "unexpected end of file",
      "load from a storing archive", "bad object or class index", "bad class",
      "bad schema"};
  // Table order must follow the Cause enum. A value outside it, such as 8 or -1, falls back to 1,
  // "archive error".
  int index = cause >= 0 && cause < static_cast<int>(kTexts.size()) ? cause : 1;
  return WithFile(kTexts[static_cast<size_t>(index)], fileName);
}

std::string CFileException::GetErrorMessage() const {
  static constexpr std::array<const char*, 15> kTexts{
      "no error", "file error", "file not found", "bad path", "too many open files",
      "access denied", "invalid file", "cannot remove the current directory",
      "directory full", "bad seek", "read or write error", "sharing violation",
      "lock violation", "disk full", "unexpected end of file"};
  // The last valid cause is endOfFile, 14.
  int index = cause >= 0 && cause < static_cast<int>(kTexts.size()) ? cause : 1;
  return WithFile(kTexts[static_cast<size_t>(index)], fileName);
}

std::string CMemoryException::GetErrorMessage() const { return "out of memory"; }
