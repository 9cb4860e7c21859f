// Before the program ends, the cleanup threads that the applications made by the tests left behind have joined
// their workers, so that none still reads the program's static tables while they are destroyed.
#include <gtest/gtest.h>

#include <chrono>

#include "quova/app/support/background_cleanup.h"

namespace quova_app_frame {
namespace {

class CleanupSettles : public ::testing::Environment {
  public:
    void TearDown() override {
        EXPECT_TRUE(quova_app_support::background_cleanup::settle(std::chrono::seconds(60)))
            << "a cleanup thread was still running when the tests ended";
    }
};

[[maybe_unused]] ::testing::Environment* const kCleanupSettles =
    ::testing::AddGlobalTestEnvironment(new CleanupSettles);

}  // namespace
}  // namespace quova_app_frame
