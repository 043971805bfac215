/*
 * Turns the platform's verdict on a path into text a user can read, both for direct calls and for
 * options checked during parsing.
 */
#include "tools/InputFile.h"

#include <cstring>

#include "platform/Platform.h"

namespace tool {

std::string CheckInputFile(const std::string& path, uint64_t limit) {
  const platform::FileBound bound{limit, "a file of the program can have"};
  const platform::FileVerdict verdict = platform::CheckRegularFile(path, bound);
  const std::string failure = "cannot read " + path + ": ";
  switch (verdict.refusal) {
    case platform::FileRefusal::None:
      return {};
    case platform::FileRefusal::Missing:
    case platform::FileRefusal::CannotOpen:
    case platform::FileRefusal::CannotRead:
      return failure + std::strerror(verdict.error);
    case platform::FileRefusal::Folder:
      return failure + "it is a folder";
    case platform::FileRefusal::TooLarge:
      // `whose` finishes the sentence: "it is 70000000 bytes, more than the 67108864 a file of the
      // program can have".
      return failure + "it is " + std::to_string(verdict.size) + " bytes, more than the " + std::to_string(limit) + " " +
             bound.whose;
    default:
      return failure + "it is not a regular file";
  }
}

// CLI11 takes an empty string as a pass and any other as the error to show, which is what
// CheckInputFile returns.
CLI::Validator InputFile() {
  return CLI::Validator([](std::string& path) { return CheckInputFile(path); }, "FILE");
}

}  // namespace tool
