// The files a verb reads are regular files of a size a title, song or mix file can have:
// a folder, a device, a pipe or a huge file is refused before anything is read.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace tool {

// Far above any title, song or mix file (a song must fit the 4 MB song pool).
constexpr uint64_t MaxInputBytes = uint64_t{64} << 20;

// Empty when `path` is a regular file of at most `limit` bytes that can be opened for
// reading; otherwise "cannot read PATH: REASON".
std::string CheckInputFile(const std::string& path, uint64_t limit = MaxInputBytes);

// The same check on an option's value, made while the command line is parsed.
CLI::Validator InputFile();

}  // namespace tool
