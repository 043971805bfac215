/*
 * Gives the programs' CLI11 parsers one error form, shared exit codes and shared option checks. A
 * parser goes through Prepare and gets its options before Parse, which runs the checks;
 * WithStandardOutputWritten comes last, once everything is printed.
 */
#include "app/main/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/Shell.h"
#include "mixer/Mixer.h"

namespace cli {

void Prepare(CLI::App& app) {
  app.set_version_flag("--version", kBaseCaption);
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    return failed->get_name() + ": " + e.what() + " (--help lists the options)\n";
  });
}

std::optional<int> Parse(CLI::App& app, std::vector<std::string> words) {
  std::reverse(words.begin(), words.end());  // the parser takes them last first
  try {
    app.parse(words);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // Help and version requests arrive as exceptions too; exit prints the text and returns 0 for
    // them. Every other code is folded into 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
}

std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  // The program name is skipped; with argc 0 the range is simply empty.
  return Parse(app, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

namespace {

// A validator that reads the text as a decimal number and asks `good` of it.
template <typename Good>
CLI::Validator NumberCheck(const char* what, Good good) {
  return CLI::Validator(
      [what, good](std::string& text) -> std::string {
        // strtod sets errno on a range error but does not clear it, so an old value would refuse a
        // good number.
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // strtod also takes hexadecimal such as "0x10", which the letters rule out. "12ab" fails
        // on the end pointer, "1e999" on errno and "inf" on isfinite.
        const bool decimal = !text.empty() && text.find_first_of("xXpP") == std::string::npos;
        if (!decimal || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value) || !good(value)) {
          return std::string("needs ") + what + ", not '" + text + "'";
        }
        return {};
      },
      what);
}

}  // namespace

CLI::Validator AboveZero() {
  return NumberCheck("a number above 0", [](double v) { return v > 0; });
}

CLI::Validator WholeAboveZero() {
  // The upper limit is the largest unsigned 32-bit value. "1e3" passes as 1000, while 2.5 differs
  // from its floor and fails.
  return NumberCheck("a whole number above 0", [](double v) { return v >= 1 && v == std::floor(v) && v <= 4294967295.0; });
}

void AddResamplerOption(CLI::App& app, int32_t& resampler) {
  // `resampler` is held by reference and must outlive the parse; without the option it keeps the
  // caller's value.
  app.add_option_function<std::string>(
         "--resampler", [&resampler](const std::string& name) { resampler = MixerResamplerNamed(name.c_str()); },
         "how voices are resampled: sinc (band-limited, the default) or linear (the classic sound)")
      ->check(CLI::IsMember({"sinc", "linear"}))
      ->option_text("sinc|linear");
}

int WithStandardOutputWritten(int code, const char* program) {
  std::cout.flush();
  // ferror also catches a write that failed before this last flush.
  const bool written = std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (written) return code;
  std::fprintf(stderr, "%s: cannot write the standard output: %s\n", program, std::strerror(errno));
  return code == 0 ? 1 : code;
}

}  // namespace cli
