// The libFuzzer program of one target; DUBREL_FUZZ_TARGET names its entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/entries/FuzzEntries.h"

namespace {

const fuzzentry::Target& ThisTarget() {
  static const fuzzentry::Target* found = [] {
    for (const fuzzentry::Target& t : fuzzentry::Targets) {
      if (std::strcmp(t.name, DUBREL_FUZZ_TARGET) == 0) return &t;
    }
    std::fprintf(stderr, "no fuzz entry named %s\n", DUBREL_FUZZ_TARGET);
    std::abort();
  }();
  return *found;
}

}  // namespace

// A broken promise is a finding like a crash: it stops the run and keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = ThisTarget().run(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "\n==dubrel-fuzz== broken promise in %s: %s\n", DUBREL_FUZZ_TARGET, broken.c_str());
    std::abort();
  }
  return 0;
}
