// The main of every unit suite: GoogleTest's own, with one rule added. When a suite's SetUpTestSuite fails (an
// assertion, or an exception such as a tool that cannot be run), GoogleTest marks each of its tests "skipped", and
// ctest reads that marker as a skip whatever the exit code: the run would stay green. Here each of those tests
// fails instead, pointing at the set-up's failure printed above it.
#include <gtest/gtest.h>

namespace {

class SuiteSetUpFailuresFailTheirTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite && suite->ad_hoc_test_result().Failed()) {
      ADD_FAILURE() << "the set-up of " << suite->name() << " failed (see above): this test could not run";
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailuresFailTheirTests);
  return RUN_ALL_TESTS();
}
