// Each kept input of tests/fuzz-regressions/<target>/ through the entry of its fuzz
// target: the input once broke a promise or crashed, and now must do neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries/FuzzEntries.h"

namespace fs = std::filesystem;

namespace {

// Turns the files kept on disk into one test each, by walking the table of fuzz targets and
// listing the folder that bears each target's name. Each test feeds its file's bytes to the
// target's run function and expects an empty string back. A separate test walks the folders the
// other way, since one that matches no target would yield no tests and go unnoticed.
struct KeptInput {
  const fuzzentry::Target* target;
  fs::path file;
};
// GoogleTest finds this by its name and prints the file's name for a failing case instead of the
// struct's raw bytes.
void PrintTo(const KeptInput& c, std::ostream* out) { *out << c.file.filename().string(); }

std::vector<KeptInput> KeptInputs() {
  std::vector<KeptInput> inputs;
  for (const fuzzentry::Target& target : fuzzentry::Targets) {
    const fs::path dir = fs::path(DUBREL_FUZZ_REGRESSIONS_DIR) / target.name;
    // With the error code, a target that has no folder yields no entries instead of throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.is_regular_file()) inputs.push_back({&target, entry.path()});
    }
  }
  // Directory order is unspecified; sorting by path keeps the order of the tests the same between
  // runs.
  std::sort(inputs.begin(), inputs.end(), [](const KeptInput& a, const KeptInput& b) { return a.file < b.file; });
  return inputs;
}

std::string CaseName(const testing::TestParamInfo<KeptInput>& info) {
  std::string name = std::string(info.param.target->name) + "_" + info.param.file.stem().string();
  // isalnum is undefined for negative values, which a plain char can hold when a file name has
  // non-ASCII bytes.
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

class FuzzRegression : public testing::TestWithParam<KeptInput> {};

TEST_P(FuzzRegression, KeepsEveryPromise) {
  std::ifstream in(GetParam().file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(GetParam().target->run(bytes.data(), bytes.size()), "");
}

// With no kept files the suite has no cases, which GoogleTest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);
INSTANTIATE_TEST_SUITE_P(Kept, FuzzRegression, testing::ValuesIn(KeptInputs()), CaseName);

TEST(FuzzRegressionFolder, EveryFolderNamesATarget) {
  // No error code here: a missing root folder throws and fails the test. A plain file in the root
  // is checked like a folder, so it fails too unless it bears a target's name.
  for (const auto& entry : fs::directory_iterator(DUBREL_FUZZ_REGRESSIONS_DIR)) {
    const std::string name = entry.path().filename().string();
    const bool known = std::any_of(std::begin(fuzzentry::Targets), std::end(fuzzentry::Targets),
                                   [&](const fuzzentry::Target& t) { return name == t.name; });
    EXPECT_TRUE(known) << name << " is not the name of a fuzz target";
  }
}

}  // namespace
