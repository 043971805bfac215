// The test programs' main. CTest counts a case as skipped when its output holds
// GoogleTest's "SKIPPED" mark, and GoogleTest marks so every case of a suite whose
// set-up failed: here such a case fails instead, so a broken set-up cannot pass for
// a missing tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

class FailCasesOfABrokenSuite : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
      ADD_FAILURE() << "the suite's set-up failed, so this case did not run";
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FailCasesOfABrokenSuite);
  return RUN_ALL_TESTS();
}
