// The verbs of dubrel-tool. Each verb's source file registers itself with a static
// VerbRegistration, so adding a verb needs no change to the dispatcher.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/main/CommandLine.h"

namespace tool {

// Runs the verb on its own arguments (the words after the verb); returns the exit code.
using VerbMain = int (*)(const std::vector<std::string>& args);

struct Verb {
  std::string name;
  std::string usage;  // the arguments, as the help text shows them
  std::string summary;
  VerbMain run = nullptr;
};

// Every registered verb, sorted by name.
const std::vector<Verb>& Verbs();
const Verb* FindVerb(const std::string& name);

struct VerbRegistration {
  explicit VerbRegistration(Verb verb);
};

// The parser of a registered verb's words: named "dubrel-tool NAME", its summary as the
// description, with --help and --version. The verb adds its options and runs cli::Parse.
std::unique_ptr<CLI::App> VerbParser(const std::string& name);

}  // namespace tool
