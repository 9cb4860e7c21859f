/*
 * Opens test bundles from disk and checks how entry, factory, exit and unloading follow one
 * another on success and on refusal. Two views of the same state are compared: executable_lease,
 * keyed by the canonical bundle path, gives the module code's own count, while dlopen tells
 * whether the library is really in the process. ModuleLog supplies the calls that the test modules
 * recorded.
 */
#include "kavlo/vst3/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kavlo/plugins.h"

namespace kavlo::module {
namespace {

using kavlo::testing::ModuleLog;
using kavlo::testing::test_bundle;

std::filesystem::path executable_of(const std::string& name) {
    return test_bundle(name) / "Contents/x86_64-linux" / (name + ".so");
}

bool loaded(const std::string& name) {
    // RTLD_NOLOAD yields a handle only if the library is already resident. That handle still
    // raises the loader's reference count, so without the dlclose this query would itself keep the
    // library loaded.
    void* handle = dlopen(executable_of(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

std::string open_error(const std::filesystem::path& path) {
    // A module that does open is destroyed on return, so no lease outlives this helper.
    auto opened = Module::open(path);
    return opened ? "" : message(opened.error());
}

TEST(Module, RefusalsSayWhatIsWrongWithTheBundle) {
    EXPECT_EQ(open_error("/nonexistent/Nothing.vst3"), "the path is not a loadable VST 3 bundle");
    EXPECT_EQ(open_error(executable_of("QuovaTestGain")), "the path is not a loadable VST 3 bundle");
    EXPECT_EQ(open_error(test_bundle("QuovaOtherSlice")),
              "the bundle has no `x86_64` image; available slices: [\"aarch64-linux\"]");
    EXPECT_EQ(open_error(test_bundle("QuovaBrokenEntryRejects")), "the module entry point rejected initialization");
}

TEST(Module, ABundleWithoutModuleExitIsRefusedBeforeItsEntryRuns) {
    ModuleLog log;
    EXPECT_EQ(open_error(test_bundle("QuovaBrokenNoExit")), "the module does not export `ModuleExit`");
    EXPECT_TRUE(log.lines().empty());
    // With no lease left the lookup is empty, which differs from an entry whose count is 0.
    EXPECT_FALSE(executable_lease(std::filesystem::canonical(test_bundle("QuovaBrokenNoExit"))));
    EXPECT_FALSE(loaded("QuovaBrokenNoExit"));
}

TEST(Module, ANullFactoryExitsTheModuleAndReturnsItsLeaseBeforeReporting) {
    ModuleLog log;
    EXPECT_EQ(open_error(test_bundle("QuovaBrokenNoFactory")), "the module returned no plugin factory");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"QuovaBrokenNoFactory entry", "QuovaBrokenNoFactory factory",
                                                     "QuovaBrokenNoFactory exit"}));
    EXPECT_FALSE(executable_lease(std::filesystem::canonical(test_bundle("QuovaBrokenNoFactory"))));
    EXPECT_FALSE(loaded("QuovaBrokenNoFactory"));
}

TEST(Module, TwoOpensThroughALinkShareOneLeaseAndTheLastDropUnloads) {
    auto target = test_bundle("QuovaTestClip");
    // The process id keeps parallel test runs apart; the removal clears a leftover link, on which
    // create_directory_symlink would throw.
    auto link = std::filesystem::temp_directory_path() / ("kavlo-link-" + std::to_string(::getpid()) + ".vst3");
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(target, link);
    auto canonical = std::filesystem::canonical(target);
    {
        ModuleLog log;
        auto first = Module::open(target);
        ASSERT_TRUE(first) << message(first.error());
        auto second = Module::open(link);
        ASSERT_TRUE(second) << message(second.error());
        EXPECT_EQ(executable_lease(canonical), (LoadState{2, false}));
        EXPECT_NE(first->factory(), nullptr);
        { auto drop = std::move(*first); }
        // The scope above moved the first module into a local that died at once. One lease is
        // gone, and the second still holds the library.
        EXPECT_EQ(executable_lease(canonical), (LoadState{1, false}));
        EXPECT_TRUE(loaded("QuovaTestClip"));
        { auto drop = std::move(*second); }
        EXPECT_FALSE(executable_lease(canonical));
        EXPECT_FALSE(loaded("QuovaTestClip"));
        EXPECT_EQ(log.lines().size(), 6u);  // entry and factory twice, exit twice
    }
    std::filesystem::remove(link);
}

TEST(Module, AFailedExitKeepsTheExecutableLoadedForGood) {
    auto bundle = test_bundle("QuovaBrokenExitFails");
    auto canonical = std::filesystem::canonical(bundle);
    // The second round shows that an executable kept after a failed exit can be opened again, and
    // that its count returns to 0 with the flag still set.
    for (int round = 0; round < 2; ++round) {
        auto module = Module::open(bundle);
        ASSERT_TRUE(module) << message(module.error());
        { auto drop = std::move(*module); }
        EXPECT_EQ(executable_lease(canonical), (LoadState{0, true}));
        EXPECT_TRUE(loaded("QuovaBrokenExitFails"));
    }
}

}  // namespace
}  // namespace kavlo::module
