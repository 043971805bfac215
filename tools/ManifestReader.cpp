/*
 * Turns a manifest's text into a parsed tree and hands out its values after checking type and
 * range. ParseManifestFile builds the shared tree; each ManifestTable holds a plain pointer to one
 * node in it, plus a share of the file that keeps the node alive. Getters look keys up through
 * Take, which records them in that table's own set, so Finish gives a true answer only after the
 * last getter has run. Messages collect in one Diagnostics object, which must outlive the tables
 * pointing to it.
 */
#include "tools/ManifestReader.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <utility>

namespace tool {

namespace fs = std::filesystem;

void Diagnostics::Error(const Place& where, const std::string& text) {
  // With `what` set this gives "a.toml:42: sample[2].file: text"; without it, "a.toml:42: text".
  messages_.push_back(where.Text() + ": " + (where.what.empty() ? "" : where.what + ": ") + text);
}

void Diagnostics::Error(const std::string& text) { messages_.push_back(text); }

namespace {

// A number as a person writes it: 30, -60, 0.0625, not 30.000000.
std::string Shortest(double value) {
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room. to_chars writes no terminating zero, hence the end pointer below.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

uint32_t LineOf(const toml::node& node) { return node.source().begin.line; }

std::shared_ptr<ManifestFile> ParseManifestFile(const std::string& path, const InputFiles& files,
                                                Diagnostics& diagnostics) {
  auto file = std::make_shared<ManifestFile>();
  file->path = path;
  // Empty for a bare file name such as "groove.toml"; ResolvePath tests for that.
  file->directory = fs::path(path).parent_path().string();
  // Only the address is kept, so `files` must outlive the returned object.
  file->files = &files;
  std::string why;
  const auto bytes = files.Read(path, MaxManifestBytes, why);
  if (!bytes) {
    diagnostics.Error(path + ": cannot open the manifest: " + why);
    return nullptr;
  }
  try {
    // A view into `bytes`, needed only during the parse: the tree owns copies of its strings.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    file->root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    diagnostics.Error(Place{path, e.source().begin.line}, std::string(e.description()));
    return nullptr;
  }
  return file;
}

ManifestTable::ManifestTable(std::shared_ptr<ManifestFile> file, const toml::table& table, std::string name,
                             Diagnostics& diagnostics)
    : file_(std::move(file)), table_(&table), name_(std::move(name)), diagnostics_(&diagnostics) {}

Place ManifestTable::Where() const { return Place{file_->path, LineOf(*table_)}; }

Place ManifestTable::WhereKey(const std::string& key) const {
  const toml::node* node = table_->get(key);
  return node != nullptr ? Place{file_->path, LineOf(*node)} : Where();
}

// Does not mark the key as known: one tested only here is still reported by Finish.
bool ManifestTable::Has(const std::string& key) const { return table_->get(key) != nullptr; }

// From a manifest in "songs", "kick.wav" resolves to that file inside "songs"; an absolute path
// keeps its own root. Nothing checks here that the file exists.
std::string ManifestTable::ResolvePath(const std::string& written) const {
  const fs::path p(written);
  if (p.is_absolute() || file_->directory.empty()) return p.string();
  return (fs::path(file_->directory) / p).string();
}

std::string ManifestTable::Qualified(const std::string& key) const {
  return name_.empty() ? key : name_ + "." + key;
}

void ManifestTable::Error(const std::string& key, const std::string& text) const {
  diagnostics_->Error(WhereKey(key), Qualified(key) + ": " + text);
}

void ManifestTable::ErrorHere(const std::string& text) const {
  diagnostics_->Error(Where(), (name_.empty() ? std::string("manifest") : name_) + ": " + text);
}

const toml::node* ManifestTable::Take(const std::string& key) {
  // Recorded before the lookup and any type check, so a value of the wrong type gets one message
  // and not a second one as an unknown key.
  known_.insert(key);
  return table_->get(key);
}

const toml::node* ManifestTable::Node(const std::string& key) { return Take(key); }

// Both bounds are allowed values. A missing key and a rejected value both give nothing, but only
// the latter leaves a message. A float such as 4.0 is rejected, not converted.
std::optional<int64_t> ManifestTable::OptionalInteger(const std::string& key, int64_t low, int64_t high) {
  const toml::node* node = Take(key);
  if (node == nullptr) return std::nullopt;
  const auto* value = node->as_integer();
  if (value == nullptr) {
    Error(key, "must be a whole number");
    return std::nullopt;
  }
  const int64_t v = value->get();
  if (v < low || v > high) {
    Error(key, std::to_string(v) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return std::nullopt;
  }
  return v;
}

int64_t ManifestTable::Integer(const std::string& key, int64_t low, int64_t high, int64_t fallback) {
  // The fallback is not checked against the range, so it may lie outside low..high.
  return OptionalInteger(key, low, high).value_or(fallback);
}

double ManifestTable::Number(const std::string& key, double low, double high, double fallback) {
  const toml::node* node = Take(key);
  if (node == nullptr) return fallback;
  std::optional<double> v;
  if (const auto* f = node->as_floating_point()) v = f->get();
  if (const auto* i = node->as_integer()) v = static_cast<double>(i->get());
  if (!v) {
    Error(key, "must be a number");
    return fallback;
  }
  // TOML can spell nan and inf. NaN compares false with both bounds, so without the isfinite test
  // it would pass.
  if (!std::isfinite(*v) || *v < low || *v > high) {
    Error(key, Shortest(*v) + " is outside " + Shortest(low) + ".." + Shortest(high));
    return fallback;
  }
  return *v;
}

bool ManifestTable::Flag(const std::string& key, bool fallback) {
  const toml::node* node = Take(key);
  if (node == nullptr) return fallback;
  const auto* value = node->as_boolean();
  if (value == nullptr) {
    Error(key, "must be true or false");
    return fallback;
  }
  return value->get();
}

std::optional<std::string> ManifestTable::Text(const std::string& key) {
  const toml::node* node = Take(key);
  if (node == nullptr) return std::nullopt;
  const auto* value = node->as_string();
  if (value == nullptr) {
    Error(key, "must be a string");
    return std::nullopt;
  }
  return value->get();
}

std::optional<ManifestTable> ManifestTable::Table(const std::string& key) {
  const toml::node* node = Take(key);
  if (node == nullptr) return std::nullopt;
  const auto* table = node->as_table();
  if (table == nullptr) {
    Error(key, "must be a table");
    return std::nullopt;
  }
  // The new table starts with an empty set of known keys and needs its own Finish call.
  return ManifestTable(file_, *table, Qualified(key), *diagnostics_);
}

std::vector<ManifestTable> ManifestTable::Tables(const std::string& key) {
  std::vector<ManifestTable> tables;
  const toml::node* node = Take(key);
  if (node == nullptr) return tables;
  const auto* array = node->as_array();
  if (array == nullptr) {
    Error(key, "must be an array of tables ([[" + key + "]])");
    return tables;
  }
  for (size_t i = 0; i < array->size(); ++i) {
    const auto* table = (*array)[i].as_table();
    // The index is the position in the manifest, not in the result: if the second of three entries
    // is no table, the two returned are named [0] and [2].
    const std::string name = Qualified(key) + "[" + std::to_string(i) + "]";
    if (table == nullptr) {
      diagnostics_->Error(Place{file_->path, LineOf((*array)[i])}, name + ": must be a table");
      continue;
    }
    tables.emplace_back(file_, *table, name, *diagnostics_);
  }
  return tables;
}

std::optional<std::vector<int64_t>> ManifestTable::Integers(const std::string& key, int64_t low, int64_t high) {
  const toml::node* node = Take(key);
  if (node == nullptr) return std::nullopt;
  const auto* array = node->as_array();
  if (array == nullptr) {
    Error(key, "must be an array of whole numbers");
    return std::nullopt;
  }
  std::vector<int64_t> values;
  // One bad entry discards the whole list, since leaving it out would shift later values to wrong
  // positions. The loop still runs on to report the other bad ones. An empty array gives an empty
  // list, not nothing.
  bool good = true;
  for (const toml::node& element : *array) {
    const auto* value = element.as_integer();
    const Place at{file_->path, LineOf(element)};
    if (value == nullptr) {
      diagnostics_->Error(at, Qualified(key) + ": every entry must be a whole number");
      good = false;
    } else if (value->get() < low || value->get() > high) {
      diagnostics_->Error(at, Qualified(key) + ": " + std::to_string(value->get()) + " is outside " +
                                  std::to_string(low) + ".." + std::to_string(high));
      good = false;
    } else {
      values.push_back(value->get());
    }
  }
  if (!good) return std::nullopt;
  return values;
}

void ManifestTable::Finish() const {
  // Looks at this table's direct keys only, without descending into nested tables.
  for (const auto& [key, node] : *table_) {
    const std::string name(key.str());
    if (known_.count(name) == 0) {
      diagnostics_->Error(Place{file_->path, LineOf(node)}, Qualified(name) + ": unknown key");
    }
  }
}

}  // namespace tool
