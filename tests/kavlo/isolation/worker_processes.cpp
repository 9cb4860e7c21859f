#include "kavlo/isolation/worker_processes.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kavlo/vst3/module.h"
#if defined(QUOVA_TEST_PLUGIN_DIR)
#include "kavlo/plugins.h"
#endif

namespace kavlo_isolation_test {
namespace {

/// Whether the process has gone, or is only a zombie that its new parent has yet to reap.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

std::vector<std::filesystem::path> third_party_bundles() {
    std::vector<std::filesystem::path> bundles;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/vst3", ec)) {
        if (entry.path().filename().string().starts_with("Za") && entry.path().extension() == ".vst3") {
            bundles.push_back(entry.path());
        }
    }
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

std::string bundle_name(const ::testing::TestParamInfo<std::filesystem::path>& info) {
    return info.param.stem().string();
}

void ThirdPartyBundleTest::SetUp() {
#if defined(__SANITIZE_ADDRESS__) && defined(QUOVA_TEST_PLUGIN_DIR)
    auto module = kavlo::module::Module::open(GetParam());
    ASSERT_TRUE(module) << kavlo::module::message(module.error());
    kavlo::testing::keep_installed_bundle_mapped(GetParam());
#endif
}

SelectedPlugin::SelectedPlugin([[maybe_unused]] const std::string& name) {
    kavlo_isolation::workerplugin::Vst3Selection selection;
#if defined(QUOVA_TEST_PLUGIN_DIR)
    selection.bundle_path = (std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3")).string();
#endif
    variables_ = kavlo_isolation::workerplugin::encode_environment(selection, std::chrono::seconds(30));
    for (const auto& [key, value] : variables_) {
        ::setenv(key.c_str(), value.c_str(), 1);
    }
}

SelectedPlugin::~SelectedPlugin() {
    for (const auto& [key, value] : variables_) {
        ::unsetenv(key.c_str());
    }
}

void expect_worker_ends_with_application(const std::function<pid_t()>& start) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    if (application == 0) {
        const pid_t worker = start();
        [[maybe_unused]] ssize_t written = ::write(report[1], &worker, sizeof worker);
        ::kill(::getpid(), SIGKILL);
    }
    ::close(report[1]);
    pid_t worker = 0;
    ASSERT_EQ(::read(report[0], &worker, sizeof worker), static_cast<ssize_t>(sizeof worker));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(application, &status, 0), application);
    ASSERT_GT(worker, 0) << "the application could not start its worker";
    bool gone = false;
    for (int wait = 0; wait < 200 && !gone; ++wait) {  // the watchdog looks four times a second
        gone = process_gone(worker);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "worker " << worker << " outlived its application";
}

}  // namespace kavlo_isolation_test
