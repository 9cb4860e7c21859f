// A bundle's binary is read once while it stays as it was, and again once it changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "quova/app/control/plugins/binary_fingerprints.h"

namespace quova_app_control_plugins {
namespace {

namespace fs = std::filesystem;

TEST(BinaryFingerprints, AnUnchangedBundleIsReadOnceAndAChangedOneAgain) {
    // mkdtemp replaces the XXXXXX in place, so the string must be writable and is turned into a
    // path only afterwards.
    std::string pattern = (fs::temp_directory_path() / "quova-binaries-XXXXXX").native();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "Synth.vst3" / "Contents");
    const fs::path binary = dir / "Synth.vst3" / "Contents" / "synth.so";
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the digest reads them.
    std::ofstream(binary) << "first build";

    BinaryFingerprints cache;
    const auto first = cache.digest(dir / "Synth.vst3");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(cache.digest(dir / "Synth.vst3"), first);
    EXPECT_EQ(cache.reads(), 1u);

    // The text grows from 11 to 20 bytes, so the file's size differs even if both writes get the
    // same timestamp.
    std::ofstream(binary) << "second, longer build";
    const auto second = cache.digest(dir / "Synth.vst3");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second, first);
    EXPECT_EQ(cache.reads(), 2u);

    fs::remove_all(dir);
    EXPECT_EQ(cache.digest(dir / "Synth.vst3"), std::nullopt) << "a bundle that is gone has no digest";
}

}  // namespace
}  // namespace quova_app_control_plugins
