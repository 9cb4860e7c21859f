// What the worker tests share about worker processes: the third-party plug-ins they run, a plug-in selected
// through the worker's environment in this process, and an application that dies with its worker running.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kavlo/isolation/worker_plugin.h"

namespace kavlo_isolation_test {

/// Debian's zam-plugins, the VST 3 bundles we did not write, in name order; none when they are not installed.
[[nodiscard]] std::vector<std::filesystem::path> third_party_bundles();
/// A parameterised test's name for a bundle: its file name without the extension.
[[nodiscard]] std::string bundle_name(const ::testing::TestParamInfo<std::filesystem::path>& info);

/// A test of one of those bundles. Under the address sanitizer the bundle, once opened, stays mapped for the rest
/// of the run: the convolution reverbs among them plan their transforms through the FFT library they load, whose
/// planner lives on in blocks that only that library's globals point to, so each unload would leave it to the leak
/// checker as lost.
class ThirdPartyBundleTest : public ::testing::TestWithParam<std::filesystem::path> {
  protected:
    void SetUp() override;
};

/// Selects the named test plug-in (a bundle of the test plug-in folder) through the worker's environment
/// variables for the life of the object.
class SelectedPlugin {
  public:
    explicit SelectedPlugin(const std::string& name);
    SelectedPlugin(const SelectedPlugin&) = delete;
    SelectedPlugin& operator=(const SelectedPlugin&) = delete;
    ~SelectedPlugin();

  private:
    std::vector<kavlo_isolation::workerplugin::EnvironmentPair> variables_;
};

/// Forks an application that runs `start` (which gives its worker's process id, 0 when it could not start one)
/// and dies at once without a word to the worker; expects the worker to be gone within ten seconds.
void expect_worker_ends_with_application(const std::function<pid_t()>& start);

}  // namespace kavlo_isolation_test
