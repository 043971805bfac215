// The command lines of dubrel and dubrel-tool: every parser gets --help and --version,
// and a bad command line reads "PROGRAM: WHAT" on stderr. An option is one add_option
// line on the parser; Parse turns the outcome into the exit code the programs share.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Gives `app` the --version flag and the one-line error form.
void Prepare(CLI::App& app);

// Parses the words after the program name. Empty when the program is to go on;
// otherwise the exit code to end with: 0 after --help or --version (printed on stdout),
// 2 for a bad command line (said on stderr).
std::optional<int> Parse(CLI::App& app, std::vector<std::string> words);
std::optional<int> Parse(CLI::App& app, int argc, char** argv);

// `code`, unless what the program printed on stdout (help, JSON, a level line) did not
// reach it whole, as on a full disk under `> out.json`: then that is said as "PROGRAM:
// cannot write the standard output: WHY" and a code of 0 becomes 1.
int WithStandardOutputWritten(int code, const char* program);

// Checks for options whose value is a number: "above 0" and "a whole number above 0".
CLI::Validator AboveZero();
CLI::Validator WholeAboveZero();

// --resampler sinc|linear: how the mixer resamples the voices started from then on.
void AddResamplerOption(CLI::App& app, int32_t& resampler);

}  // namespace cli
