// Reading a manifest's TOML with the checks every value gets: its type, its range, and
// keys nobody asked for. Nothing throws; every problem becomes one message that names
// the manifest file and line ("songs/groove.toml:42: pad[3].keys: ..."), and reading
// goes on with the default so that one run reports every problem at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "tools/InputFiles.h"

namespace tool {

// Where a value stands: the manifest file and its line.
struct Place {
  Place() = default;
  Place(std::string inFile, uint32_t atLine, std::string name = {})
      : file(std::move(inFile)), line(atLine), what(std::move(name)) {}

  std::string file;
  uint32_t line = 0;
  std::string what;  // the value's name for messages about the file it names, e.g. "sample[2].file"

  std::string Text() const { return file + ":" + std::to_string(line); }
};

// The messages of one build.
class Diagnostics {
 public:
  void Error(const Place& where, const std::string& text);
  // A problem that belongs to no line (the output folder, a file that cannot be written).
  void Error(const std::string& text);
  bool Ok() const { return messages_.empty(); }
  const std::vector<std::string>& Messages() const { return messages_; }
  // What the song maker should know of a build that succeeds (the tempo the song
  // really plays at, a gain that clips): reported, but no reason to stop.
  void Note(const std::string& text) { notes_.push_back(text); }
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  std::vector<std::string> messages_;
  std::vector<std::string> notes_;
};

// One parsed manifest file, kept alive while its tables are read.
struct ManifestFile {
  std::string path;       // as the messages name it
  std::string directory;  // paths in the manifest are relative to it
  toml::table root;
  const InputFiles* files = nullptr;  // where it and the manifests it names are read
};

// Reads and parses `path` from `files`; on a syntax error reports it at its line and
// returns null.
std::shared_ptr<ManifestFile> ParseManifestFile(const std::string& path, const InputFiles& files,
                                                Diagnostics& diagnostics);

// A table of the manifest with the name the messages give it ("song.pad[3]"). Each
// getter marks its key as known; Finish reports every key that no getter asked for.
class ManifestTable {
 public:
  ManifestTable(std::shared_ptr<ManifestFile> file, const toml::table& table, std::string name,
                Diagnostics& diagnostics);

  const std::string& Name() const { return name_; }
  Place Where() const;
  Place WhereKey(const std::string& key) const;  // the key's line, or the table's
  bool Has(const std::string& key) const;
  Diagnostics& Report() const { return *diagnostics_; }
  // A path written in the manifest, made relative to the working directory.
  std::string ResolvePath(const std::string& written) const;
  std::shared_ptr<ManifestFile> File() const { return file_; }

  // Integers must lie in [low, high]; a missing key gives `fallback`.
  int64_t Integer(const std::string& key, int64_t low, int64_t high, int64_t fallback);
  std::optional<int64_t> OptionalInteger(const std::string& key, int64_t low, int64_t high);
  // Floats (an integer is taken as one); must be finite and in [low, high].
  double Number(const std::string& key, double low, double high, double fallback);
  bool Flag(const std::string& key, bool fallback);
  std::optional<std::string> Text(const std::string& key);
  std::optional<ManifestTable> Table(const std::string& key);
  // An array of tables, from [[key]] or key = [ {..}, {..} ].
  std::vector<ManifestTable> Tables(const std::string& key);
  // An array of integers in [low, high], or nothing when the key is missing or wrong.
  std::optional<std::vector<int64_t>> Integers(const std::string& key, int64_t low, int64_t high);
  // The raw node, for values of several forms (a picture as a path or a table).
  const toml::node* Node(const std::string& key);

  void Error(const std::string& key, const std::string& text) const;
  void ErrorHere(const std::string& text) const;
  void Finish() const;

 private:
  const toml::node* Take(const std::string& key);
  std::string Qualified(const std::string& key) const;

  std::shared_ptr<ManifestFile> file_;
  const toml::table* table_;
  std::string name_;
  Diagnostics* diagnostics_;
  std::set<std::string> known_;
};

// The line of any node.
uint32_t LineOf(const toml::node& node);

}  // namespace tool
