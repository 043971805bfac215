// dubrel-tool build MANIFEST.toml -o DIR: the title file and its song files from a
// manifest (docs/manifest.md). Nothing is written unless every value and every file the
// manifest names is good and every built file loads back whole.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/Builder.h"
#include "tools/Manifest.h"
#include "tools/Progress.h"
#include "tools/Verb.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* Usage = "usage: dubrel-tool build MANIFEST.toml -o DIR\n";

bool ParseArguments(const std::vector<std::string>& args, std::string& manifest, std::string& output) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (manifest.empty() && !args[i].empty() && args[i][0] != '-') {
      manifest = args[i];
    } else {
      return false;
    }
  }
  return !manifest.empty() && !output.empty();
}

// Each file goes to a temporary name first and is renamed over the old one.
bool WriteFile(const fs::path& target, const std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::path temp = target;
  temp += ".building";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      error = "cannot write " + target.string();
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) error = "cannot write " + target.string() + ": " + ec.message();
  return !ec;
}

void Summarise(const BuiltFile& file) {
  std::cout << file.path << ": " << file.bytes.size() << " bytes";
  if (file.poolBytes > 0) std::cout << ", loading takes " << file.poolBytes << " bytes of the 4 MB song pool";
  std::cout << "\n";
}

int RunBuild(const std::vector<std::string>& args) {
  std::string manifest;
  std::string output;
  if (!ParseArguments(args, manifest, output)) {
    std::cerr << Usage;
    return 2;
  }
  Diagnostics diagnostics;
  std::vector<BuiltFile> files;
  if (auto title = ReadManifest(manifest, diagnostics)) {
    ProgressLine progress(stderr, "built", "songs");
    files = BuildTitle(*title, diagnostics, [&](size_t done, size_t total) { progress.Update(double(done), double(total)); });
  }
  if (!diagnostics.Ok()) {
    for (const std::string& message : diagnostics.Messages()) std::cerr << message << "\n";
    std::cerr << "dubrel-tool build: nothing written\n";
    return 1;
  }
  for (const BuiltFile& file : files) {
    std::string error;
    if (!WriteFile(fs::path(output) / file.path, file.bytes, error)) {
      std::cerr << "dubrel-tool build: " << error << "\n";
      return 1;
    }
    Summarise(file);
  }
  return 0;
}

const VerbRegistration buildVerb({"build", "MANIFEST.toml -o DIR",
                                  "the title file and song files a manifest describes, written under DIR "
                                  "(exit 0 built, 1 bad manifest, 2 bad arguments)",
                                  RunBuild});

}  // namespace
}  // namespace tool
