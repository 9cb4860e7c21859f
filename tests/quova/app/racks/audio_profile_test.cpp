/*
 * Checks how stored audio measurements are read from JSON, and how plugin files, rack states, the
 * machine and its power mode become fingerprints. The JSON comes from helpers that wrap one
 * another, so a case can spoil one part while the rest stays valid. Tests that touch files work in
 * a temporary folder of their own, where shell scripts take the place of system programs. The last
 * two tests change environment variables of the whole process, so they clear them both before and
 * after use.
 */
#include "quova/app/racks/audio_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/fnv1a.h"
#include "quova/app/racks/runtime_fingerprint.h"

namespace {

using namespace quova_app_racks;
namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/quova-profiles-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a string literal.
        path = mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path write(const fs::path& name, std::string_view text) const {
        const fs::path file = path / name;
        // Names may hold subfolders, as "one.vst3/a/x" does, and opening a stream does not create
        // them.
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
};

// The worker digest is the largest 64-bit unsigned value, which a reader going through double
// would round. "future_key" is unknown to the reader and must be skipped without refusing the
// file.
constexpr std::string_view kIdentity =
    R"({"schema_revision":1,"policy_revision":1,"app_version":"a","kavlo_revision":"k","os":"linux",)"
    R"("architecture":"x86_64","worker_executable_len":1,"worker_executable_digest":18446744073709551615,)"
    R"("machine_digest":3,"power_mode_digest":4,"musical_workload_digest":5,"output_device_identity":"d",)"
    R"("sample_rate":48000,"channels":2,"callback_frames":256,"release_build":true,"future_key":[1,2]})";
constexpr std::string_view kFingerprint = R"([0,"uid",10,11,12,13])";

// Both arguments are whole JSON fragments that bring their own trailing comma, so an empty one
// leaves its key out and a doubled one gives the key twice.
std::string evidence(std::string_view xruns, std::string_view p95 = R"("p95_ns":1,)") {
    return std::string(R"({"callback_samples":4096,)") + std::string(p95) + R"("p99_ns":2,"max_ns":3,)" +
           R"("host_deadline_failures":0,)" + std::string(xruns) +
           R"("stream_errors":0,"worker_missed_reads":0,"worker_late_reads":0,"worker_faults":0,)" +
           R"("refused_swaps":0,"observed_nonzero_output":true})";
}

// The policy number goes only into the outer object; the identity inside keeps its own
// policy_revision of 1.
std::string store(std::string_view evidence_text, int policy = 1) {
    return R"({"schema_revision":1,"policy_revision":)" + std::to_string(policy) + R"(,"profiles":[{"identity":)" +
           std::string(kIdentity) + R"(,"rows":[{"workload_prefix":[)" + std::string(kFingerprint) +
           R"(],"evidence":)" + std::string(evidence_text) + "}]}]}";
}

// A store with an unknown key holding arrays this deep.
std::string nested(std::size_t depth) {
    // substr(1) drops the store's opening brace, so its keys follow "x" in the same object: depth
    // 2 begins with {"x":[[]],"schema_revision":1.
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "," + store(evidence("")).substr(1);
}

TEST(AudioProfiles, FileReadsStrictlyWithItsBackupWhenAbsent) {
    TempFolder dir;
    const fs::path file = dir.path / kAudioProfilesFileName;
    EXPECT_EQ(AudioProfileStore::load_from(file).state, ProfileLoadState::Missing);

    // Only the backup exists at this point, and it loads in full. Its null count of xruns must
    // come back as no value, not as 0.
    dir.write("audio-profiles.json.bak", store(evidence(R"("device_xruns":null,)")));
    LoadedAudioProfiles backup = AudioProfileStore::load_from(file);
    ASSERT_EQ(backup.state, ProfileLoadState::Loaded);
    ASSERT_EQ(backup.store.profiles.size(), 1u);
    const AdmissionProfile& profile = backup.store.profiles[0];
    EXPECT_EQ(profile.identity.worker_executable_digest, 18446744073709551615u);
    ASSERT_EQ(profile.rows.size(), 1u);
    EXPECT_EQ(profile.rows[0].workload_prefix[0],
              (PluginFingerprint{0, "uid", 10, 11, 12, 13}));  // written as an array in field order
    EXPECT_EQ(profile.rows[0].evidence.device_xruns, std::nullopt);

    // The good backup is still there, but a main file that exists and cannot be parsed is reported
    // as such and not replaced by it.
    dir.write("audio-profiles.json", "{not json");
    EXPECT_EQ(AudioProfileStore::load_from(file).state, ProfileLoadState::Unreadable);
}

TEST(AudioProfiles, AnyFaultMakesTheWholeFileUnreadable) {
    TempFolder dir;
    struct Case {
        std::string text;
        ProfileLoadState state;
    };
    // The first two cases show that device_xruns may be left out, while a missing p95_ns spoils
    // the file. Numbers must be plain unsigned integers, so 1e3 is refused although its value is
    // whole.
    const Case cases[] = {
        {store(evidence("")), ProfileLoadState::Loaded},
        {store(evidence(R"("device_xruns":2,)")), ProfileLoadState::Loaded},
        {store(evidence(""), 2), ProfileLoadState::UnsupportedRevision},
        {store(evidence("", "")), ProfileLoadState::Unreadable},                           // p95_ns missing
        {store(evidence("", R"("p95_ns":1e3,)")), ProfileLoadState::Unreadable},           // an exponent
        {store(evidence("", R"("p95_ns":-1,)")), ProfileLoadState::Unreadable},            // negative
        {store(evidence("", R"("p95_ns":1,"p95_ns":1,)")), ProfileLoadState::Unreadable},  // given twice
        {store(evidence("")) + " x", ProfileLoadState::Unreadable},                        // text after the value
        {nested(127), ProfileLoadState::Loaded},  // 128 levels with the store itself
        {nested(128), ProfileLoadState::Unreadable},
    };
    for (const Case& c : cases) {
        // The same file is rewritten for each case; opening it for output empties it, so nothing
        // of a longer earlier text remains.
        const fs::path file = dir.write("audio-profiles.json", c.text);
        LoadedAudioProfiles loaded = AudioProfileStore::load_from(file);
        EXPECT_EQ(loaded.state, c.state) << c.text;
        if (loaded.state != ProfileLoadState::Loaded) {
            // A refused file must not leave part of its content behind. With " x" at the end, a
            // complete profile has already gone by when the fault is met.
            EXPECT_TRUE(loaded.store.profiles.empty());
        }
    }
}

TEST(RuntimeFingerprints, BundlesAreDigestedByRelativePathIgnoringLinks) {
    TempFolder dir;
    fs::create_directories(dir.path / "empty.vst3");
    // An empty bundle still has a fingerprint, length 0 and the hash of no bytes, unlike the
    // missing path at the end of this test, which has none.
    EXPECT_EQ(fingerprint_plugin_binary(dir.path / "empty.vst3"), (FileFingerprint{0, base::Fnv1a64::offset_basis}));

    // The same files written in another order, one bundle with a link beside them.
    dir.write("one.vst3/a/x", "12");
    dir.write("one.vst3/a.b", "345");
    dir.write("two.vst3/a.b", "345");
    dir.write("two.vst3/a/x", "12");
    // Following this link would add a third entry and three more bytes to the second bundle, and
    // the two fingerprints would no longer match.
    fs::create_symlink(dir.path / "one.vst3/a.b", dir.path / "two.vst3/link");
    auto one = fingerprint_plugin_binary(dir.path / "one.vst3");
    auto two = fingerprint_plugin_binary(dir.path / "two.vst3");
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one, two);
    // The length is the sum of the file contents, 2 + 3 bytes; path names do not count towards it.
    EXPECT_EQ(one->length, 5u);

    // A folder "a" and its files come before the file "a.b".
    base::Fnv1a64 expected;
    // Each file adds its path length, path, content length and content hash, in that order.
    // Sorting whole path strings would put "a.b" first, since '.' comes before '/' in ASCII;
    // comparing folder by folder puts "a" first.
    expected.update_u64(3).update("a/x").update_u64(2).update_u64(base::fnv1a64("12"));
    expected.update_u64(3).update("a.b").update_u64(3).update_u64(base::fnv1a64("345"));
    EXPECT_EQ(one->digest, expected.value());

    // A plugin that is a single file gets the plain hash of its bytes, with no path mixed in.
    EXPECT_EQ(fingerprint_plugin_binary(dir.path / "one.vst3/a.b"), (FileFingerprint{3, base::fnv1a64("345")}));
    EXPECT_FALSE(fingerprint_plugin_binary(dir.path / "missing.vst3").has_value());
}

TEST(RuntimeFingerprints, SharedRackStateCoversItsRouting) {
    TempFolder dir;
    const fs::path plugin = dir.write("p.so", "x");
    const std::vector<std::uint8_t> state{1, 2, 3};
    PluginFingerprint a = shared_rack_fingerprint(2, "uid", plugin, state, 7);
    PluginFingerprint b = shared_rack_fingerprint(2, "uid", plugin, state, 8);
    // The 11 bytes are the 3 of the state and 8 for the routing value, so racks with equal state
    // but different routing get different digests. The dedicated fingerprint below covers the 3
    // state bytes alone.
    EXPECT_EQ(a.state_len, 11u);
    EXPECT_EQ(b.state_len, 11u);
    EXPECT_NE(a.state_digest, b.state_digest);
    EXPECT_EQ(a.plugin_binary_len, 1u);
    PluginFingerprint own = dedicated_fingerprint(2, "uid", plugin, state);
    EXPECT_EQ(own.state_len, 3u);
    EXPECT_EQ(own.state_digest, base::fnv1a64(std::span<const std::uint8_t>(state)));
    // A plugin file that is gone gives a length of 0 here, and the fingerprint is still made.
    EXPECT_EQ(shared_rack_fingerprint(0, "", dir.path / "gone.so", {}, 0).plugin_binary_len, 0u);
    EXPECT_EQ(workload_digest({}), base::Fnv1a64::offset_basis);
}

// A stand-in for a system program: a shell script that prints the report kept beside it, chosen by its last
// argument, and exits with `status`.
fs::path fake_program(const TempFolder& dir, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& reports, int status = 0) {
    std::string body = "#!/bin/sh\n";
    for (const auto& [argument, report] : reports) {
        const fs::path file = dir.write(name + "." + argument, report);
        // The loop runs through the script's arguments and leaves the last one in "last"; only the
        // matching report is printed. Arguments and paths stand in single quotes, so they must not
        // contain one.
        body += "for last; do :; done; [ \"$last\" = '" + argument + "' ] && cat '" + file.string() + "'\n";
    }
    // Without an explicit exit, the script would end with the status of its last comparison and
    // seem to fail whenever that one did not match.
    body += "exit " + std::to_string(status) + "\n";
    const fs::path program = dir.write(name, body);
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

TEST(RuntimeFingerprints, MachineMaterialFromTheRegistryOrTheVariable) {
    TempFolder dir;
    // The variable takes precedence over the program, so a value left in the environment would
    // hide the registry reports.
    unsetenv(kMachineIdVariable);
    int programs = 0;
    const auto registry = [&](const std::string& report, int status = 0) {
        // Each call writes a script under a new name, ioreg1, ioreg2 and so on, so an earlier one
        // keeps its own report and exit status.
        const std::string name = "ioreg" + std::to_string(++programs);
        return SystemCommands{fake_program(dir, name, {{"IOPlatformExpertDevice", report}}, status), ""};
    };
    // The mixed case must come through unchanged, while the indentation, quotes and carriage
    // return must not.
    const std::string valid = "  \"IOPlatformUUID\" = \"0a1b2c3d-4e5f-6789-ABCD-ef0123456789\"\r\n";
    EXPECT_EQ(ioplatform_uuid_material(registry("+-o Root\n" + valid)), "0a1b2c3d-4e5f-6789-ABCD-ef0123456789");
    // Only the first line with the key counts, even when a later one would be valid.
    for (const std::string bad : {"\"IOPlatformUUID\" = \"0a1b2c3d-4e5f-6789-ABCD-ef012345678\"\n",
                                  "\"IOPlatformUUID\" \"0a1b2c3d-4e5f-6789-ABCD-ef0123456789\"\n",
                                  "\"IOPlatformUUID\" = \"0a1b2c3d+4e5f-6789-ABCD-ef0123456789\"\n",
                                  "\"IOPlatformUUID\" = \"0a1b2c3d-4e5f-6789-ABCD-ef012345678g\"\n"}) {
        EXPECT_EQ(ioplatform_uuid_material(registry(bad + valid)), std::nullopt) << bad;
    }
    // A program that fails, or is not there at all, gives no material, and the machine digest stays 0.
    EXPECT_EQ(ioplatform_uuid_material(registry(valid, 3)), std::nullopt);
    const SystemCommands absent{dir.path / "no-ioreg", dir.path / "no-pmset"};
    EXPECT_EQ(ioplatform_uuid_material(absent), std::nullopt);
    EXPECT_EQ(RuntimeFingerprint::for_executable(std::nullopt, absent).machine_digest, 0u);

    // A variable that is set but empty gives no material and does not fall back to the valid
    // registry report. Other text is taken as it is, without having the form of a UUID.
    setenv(kMachineIdVariable, "", 1);
    EXPECT_EQ(ioplatform_uuid_material(registry(valid)), std::nullopt);
    setenv(kMachineIdVariable, "host", 1);
    EXPECT_EQ(ioplatform_uuid_material(registry(valid)), "host");
    unsetenv(kMachineIdVariable);
}

TEST(RuntimeFingerprints, PowerModeFromTheBatteryReportAndSettingsOrTheVariable) {
    TempFolder dir;
    unsetenv(kPowerModeVariable);
    const SystemCommands absent{dir.path / "no-ioreg", dir.path / "no-pmset"};
    EXPECT_EQ(power_mode_text(absent), "unknown-source");

    const fs::path pmset =
        fake_program(dir, "pmset",
                     {{"batt", "Now drawing from 'AC Power'\r\n -InternalBattery-0\n"},
                      {"-g", "System-wide power settings:\n lowpowermode         0\n sleep 1\n highpowermode 1\n"}});
    // The source is the first line of the battery report. The two power mode lines follow in
    // report order, trimmed at the ends but with their inner spaces kept, and the sleep line is
    // left out.
    EXPECT_EQ(power_mode_text({"", pmset}), "Now drawing from 'AC Power' lowpowermode         0 highpowermode 1");
    const fs::path quiet = fake_program(dir, "quiet", {{"batt", ""}, {"-g", " lowpowermode 1\n"}});
    EXPECT_EQ(power_mode_text({"", quiet}), "unknown-source lowpowermode 1");

    setenv(kPowerModeVariable, "", 1);
    // An empty variable counts as a value here: the digest is that of no bytes, and the program's
    // report does not enter into it.
    EXPECT_EQ(current_power_mode_digest({"", pmset}), base::Fnv1a64::offset_basis);
    unsetenv(kPowerModeVariable);
}

}  // namespace
