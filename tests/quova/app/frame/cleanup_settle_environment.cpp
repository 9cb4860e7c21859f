// The applications that the tests make hand their workers to cleanup threads when they are released. Each test
// waits for those threads before the next one changes the process environment (which they may still read), and
// the program waits for the last of them before its static tables are destroyed.
#include <gtest/gtest.h>

#include <chrono>

#include "quova/app/support/background_cleanup.h"

namespace quova_app_frame {
namespace {

constexpr std::chrono::seconds kSettleLimit{60};

class SettleAfterEachTest : public ::testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
        (void)quova_app_support::background_cleanup::settle(kSettleLimit);
    }
};

class CleanupSettles : public ::testing::Environment {
  public:
    void TearDown() override {
        EXPECT_TRUE(quova_app_support::background_cleanup::settle(kSettleLimit))
            << "a cleanup thread was still running when the tests ended";
    }
};

[[maybe_unused]] ::testing::Environment* const kCleanupSettles = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettleAfterEachTest);
    return ::testing::AddGlobalTestEnvironment(new CleanupSettles);
}();

}  // namespace
}  // namespace quova_app_frame
