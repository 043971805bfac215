// dubrel-tool VERB ARGS...: dispatches to the verb that registered under that name.
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/CommandLine.h"
#include "platform/Platform.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "tools/Verb.h"

namespace tool {
namespace {

std::vector<Verb>& Registry() {
  static std::vector<Verb> verbs;
  return verbs;
}

// The verbs and what each does, under the top-level help.
std::string VerbList() {
  std::string text = "Verbs (dubrel-tool VERB --help for each one's options):\n";
  for (const Verb& verb : Verbs()) text += "  " + verb.name + " " + verb.usage + "\n      " + verb.summary + "\n";
  return text;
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

std::unique_ptr<CLI::App> VerbParser(const std::string& name) {
  const Verb* verb = FindVerb(name);
  auto app = std::make_unique<CLI::App>(verb ? verb->summary : std::string(), "dubrel-tool " + name);
  cli::Prepare(*app);
  return app;
}

}  // namespace tool

namespace {

int RunTool(int argc, char** argv) {
  CLI::App app("Tools for people who make and study songs.", "dubrel-tool");
  cli::Prepare(app);
  app.prefix_command();  // the words from the verb on are the verb's
  app.footer(tool::VerbList());
  if (std::optional<int> end = cli::Parse(app, argc, argv)) return *end;
  const std::vector<std::string> words = app.remaining();
  if (words.empty()) {
    std::cerr << app.help();
    return 2;
  }
  const tool::Verb* verb = tool::FindVerb(words[0]);
  if (!verb) {
    const bool option = words[0].size() > 1 && words[0][0] == '-';
    std::cerr << "dubrel-tool: unknown " << (option ? "option " : "verb ") << words[0] << " (--help lists the verbs)\n";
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

}  // namespace

int main(int argc, char** argv) {
  platform::FailWritesPastFileSizeLimit();
  return cli::WithStandardOutputWritten(RunTool(argc, argv), "dubrel-tool");
}
