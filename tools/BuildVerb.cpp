// dubrel-tool build MANIFEST.toml -o DIR: the title file and its song files from a
// manifest (docs/manifest.md). Nothing is written unless every value and every file the
// manifest names is good and every built file loads back whole.
// dubrel-tool check MANIFEST.toml: every check of build, and nothing written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/Builder.h"
#include "tools/Manifest.h"
#include "tools/Progress.h"
#include "tools/StagedFiles.h"
#include "tools/Verb.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

// The parser keeps a reference to `manifest` and fills it during cli::Parse, so the string must
// outlive the parser's use.
void AddManifestArgument(CLI::App& app, std::string& manifest) {
  app.add_option("MANIFEST.toml", manifest, "the manifest (docs/manifest.md)")->required()->option_text("MANIFEST.toml");
}

// Every file of a build staged beside its target (tools/StagedFiles.h) and renamed into
// place only once all are written.
class StagedWrite {
 public:
  // Writes `bytes` to a temporary file and leaves the target itself alone until Commit. After a
  // false return Commit must not follow, or the files staged earlier would be renamed into place
  // without this one.
  bool Stage(const fs::path& target, const std::vector<uint8_t>& bytes, std::string& error) {
    if (!files_.MakeFolders(target.parent_path(), error)) return false;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder passes while a real folder is
    // refused before any bytes are written. A target that does not exist yet passes too.
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      error = "cannot write " + target.string() + ": a folder stands there";
      return false;
    }
    std::string why;
    const std::optional<fs::path> temp = files_.Stage(target, why);
    if (!temp) return Failed(target, why, error);
    // Neither O_CREAT nor O_TRUNC is given, so this relies on files_.Stage having left an empty
    // file at that path.
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Failed(target, std::strerror(errno), error);
    // fsync comes before the rename in Commit, so that a crash does not leave the target's name on
    // data that never reached the disk.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close may change errno, so the cause of a failed write is kept first.
    const int writeErrno = errno;
    // close stands first in the test so that the descriptor is released after a failed write too.
    // Its own errno is reported only when the writing went well.
    if (::close(fd) != 0 || !written) return Failed(target, std::strerror(written ? errno : writeErrno), error);
    return true;
  }

  bool Commit(std::string& error) { return files_.Commit(error); }

 private:
  static bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    // write may take fewer bytes than offered: if it takes 4096 of 10000, `done` becomes 4096 and
    // the next call offers 5904. An empty vector skips the loop and counts as written.
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      // A signal came before any byte was taken, so the same bytes are offered again.
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += size_t(put);
    }
    return true;
  }

  static bool Failed(const fs::path& target, const std::string& why, std::string& error) {
    error = "cannot write " + target.string() + ": " + why;
    return false;
  }

  StagedFiles files_;
};

void Summarise(const BuiltFile& file) {
  std::cout << file.path << ": " << file.bytes.size() << " bytes";
  if (file.poolBytes > 0) std::cout << ", loading takes " << file.poolBytes << " bytes of the 4 MB song pool";
  std::cout << "\n";
}

// Reads and builds everything in memory; false after printing every problem.
bool BuildAll(const std::string& manifest, const char* verb, std::vector<BuiltFile>& files) {
  Diagnostics diagnostics;
  const DiskFiles disk;
  // The progress line lives only inside this block, so it is destroyed before the notes and
  // messages are printed.
  if (auto title = ReadManifest(manifest, disk, diagnostics)) {
    ProgressLine progress(stderr, "built", "songs");
    files = BuildTitle(*title, disk, diagnostics,
                       [&](size_t done, size_t total) { progress.Update(double(done), double(total)); });
  }
  for (const std::string& note : diagnostics.Notes()) std::cout << note << "\n";
  if (diagnostics.Ok()) return true;
  for (const std::string& message : diagnostics.Messages()) std::cerr << message << "\n";
  std::cerr << "dubrel-tool " << verb << ": nothing written\n";
  return false;
}

int RunBuild(const std::vector<std::string>& args) {
  std::string manifest;
  std::string output;
  auto app = VerbParser("build");
  AddManifestArgument(*app, manifest);
  app->add_option("-o", output, "the folder the title file and the song files are written under")->required()->option_text("DIR");
  if (std::optional<int> end = cli::Parse(*app, args)) return *end;
  std::vector<BuiltFile> files;
  if (!BuildAll(manifest, "build", files)) return 1;
  StagedWrite write;
  std::string error;
  // `error` doubles as the success flag: the first Stage that fails leaves it filled and ends the
  // loop, and Commit is then skipped.
  for (const BuiltFile& file : files) {
    if (!write.Stage(fs::path(output) / file.path, file.bytes, error)) break;
  }
  if (error.empty()) write.Commit(error);
  if (!error.empty()) {
    std::cerr << "dubrel-tool build: " << error << "\ndubrel-tool build: nothing written\n";
    return 1;
  }
  for (const BuiltFile& file : files) Summarise(file);
  return 0;
}

int RunCheck(const std::vector<std::string>& args) {
  std::string manifest;
  auto app = VerbParser("check");
  AddManifestArgument(*app, manifest);
  if (std::optional<int> end = cli::Parse(*app, args)) return *end;
  std::vector<BuiltFile> files;
  if (!BuildAll(manifest, "check", files)) return 1;
  for (const BuiltFile& file : files) Summarise(file);
  return 0;
}

// The constructor adds the verb to the sorted registry that RunTool searches, so this definition
// alone makes `build` known.
const VerbRegistration buildVerb({"build", "MANIFEST.toml -o DIR",
                                  "the title file and song files a manifest describes, written under DIR "
                                  "(exit 0 built, 1 bad manifest, 2 bad arguments)",
                                  RunBuild});
const VerbRegistration checkVerb({"check", "MANIFEST.toml",
                                  "every check of build, with nothing written "
                                  "(exit 0 good, 1 bad manifest, 2 bad arguments)",
                                  RunCheck});

}  // namespace
}  // namespace tool
