// The frame tests run with a home folder of their own, made before the first test starts a thread. It is set once:
// the audio system's own threads read HOME for as long as the program runs, so no test may change it later. They
// reach no desktop message bus either: with none named and an X display there, the bus library that the audio system
// asks launches a bus of its own, forking from a program whose other threads may hold the allocator's locks, and
// under the address sanitizer that child then waits forever on one; in any build the daemon it starts outlives the
// run. A bus address inside the home leads nowhere, so the library finds no bus at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quova_app_frame {
namespace {

class PrivateHome : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            return;  // a death test's child keeps its parent's home, and ends without tearing down
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "quova-frame-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_ / "no-bus").string()).c_str(), 1);
    }
    void TearDown() override {
        if (home_.empty()) {
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

  private:
    std::filesystem::path home_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
}  // namespace quova_app_frame
