// dubrel-tool VERB ARGS...: dispatches to the verb that registered under that name.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/headless/HeadlessHost.h"
#include "tools/Verb.h"

namespace tool {
namespace {

std::vector<Verb>& Registry() {
  static std::vector<Verb> verbs;
  return verbs;
}

void PrintUsage(std::ostream& out) {
  out << "usage: dubrel-tool VERB ARGS...\n\nverbs:\n";
  for (const Verb& verb : Verbs()) {
    out << "  " << verb.name << " " << verb.usage << "\n      " << verb.summary << "\n";
  }
}

}  // namespace

VerbRegistration::VerbRegistration(Verb verb) {
  auto& verbs = Registry();
  auto at = std::lower_bound(verbs.begin(), verbs.end(), verb.name,
                             [](const Verb& v, const std::string& name) { return v.name < name; });
  verbs.insert(at, std::move(verb));
}

const std::vector<Verb>& Verbs() { return Registry(); }

const Verb* FindVerb(const std::string& name) {
  for (const Verb& verb : Verbs()) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

}  // namespace tool

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty() || words[0] == "-h" || words[0] == "--help" || words[0] == "help") {
    tool::PrintUsage(words.empty() ? std::cerr : std::cout);
    return words.empty() ? 2 : 0;
  }
  const tool::Verb* verb = tool::FindVerb(words[0]);
  if (!verb) {
    std::cerr << "dubrel-tool: unknown verb '" << words[0] << "'\n";
    tool::PrintUsage(std::cerr);
    return 2;
  }
  // Message boxes the core shows go to the deterministic host's transcript, not a screen.
  // Verbs that need a host of their own install it over this one.
  platform::HeadlessHost host;
  platform::InstallHost(&host);
  int code = verb->run(std::vector<std::string>(words.begin() + 1, words.end()));
  platform::InstallHost(nullptr);
  return code;
}
