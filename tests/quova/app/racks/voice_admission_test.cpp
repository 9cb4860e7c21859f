/*
 * Decides how much of a list of plug-ins may play, judging by timings measured earlier on the same
 * setup. The helpers build a current identity, a workload and stored rows that agree with each
 * other, and each test spoils one of them and checks the reason given. A row applies when its
 * entries match the start of the workload and its evidence passes the rules; the longest such row
 * wins. The last test works out the workload itself from racks and part instruments.
 */
#include "quova/app/racks/voice_admission.h"

#include <gtest/gtest.h>

#include <fstream>

#include "quova/app/racks/runtime_fingerprint.h"
#include "rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;
using B = AdmissionBasis;

// All four values are nonzero; a later test sets the first to 0 to make the identity incomplete.
const RuntimeFingerprint kRuntime{1, 2, 3, 4};

// Gives equal identities on each call, so a stored profile matches until a test alters a field.
ProfileIdentity current() {
    return current_profile_identity("device", 48000, 2, 256, kRuntime, 5);
}

// Most fields are derived from the part, so entries of different parts never compare equal.
PluginFingerprint entry(std::uint64_t part) {
    return {part, "uid", 100 + part, 200 + part, 4, 300 + part};
}

std::vector<PluginFingerprint> workload(std::size_t n) {
    std::vector<PluginFingerprint> w;
    for (std::size_t i = 0; i < n; ++i) {
        // Parts are numbered 0, 2, 4, 6, so an admitted part index cannot be mistaken for a
        // position in the list.
        w.push_back(entry(i * 2));
    }
    return w;
}

// Clean evidence at 48 kHz and 256 frames, whose limit is half of 5,333,333 ns.
CallbackEvidence clean() {
    // 2048 is the smallest count that passes, as the 2047 row below shows. The limit is 2,666,666
    // ns, so the maximum of 2,000,000 leaves some room.
    return {.callback_samples = 2048,
            .p95_ns = 1'000'000,
            .p99_ns = 1'800'000,
            .max_ns = 2'000'000,
            .observed_nonzero_output = true};
}

AdmissionProfileRow row(std::size_t n, CallbackEvidence evidence = clean()) {
    return {workload(n), evidence};
}

LoadedAudioProfiles loaded(std::vector<AdmissionProfileRow> rows, ProfileIdentity identity = current()) {
    LoadedAudioProfiles l;
    l.state = ProfileLoadState::Loaded;
    l.store.profiles.push_back({std::move(identity), std::move(rows)});
    return l;
}

B basis(const LoadedAudioProfiles& l, std::size_t n = 4) {
    return resolve_admission(l, current(), workload(n)).basis;
}

TEST(VoiceAdmission, TheLongestQualifyingPrefixIsAdmitted) {
    CallbackEvidence inverted = clean();
    // The longer row fails because its 95th percentile exceeds its 99th, so the row of two decides
    // and admits parts 0 and 2.
    inverted.p95_ns = 1'900'000;  // above p99
    const auto w = workload(4);
    const AdmissionResolution measured = resolve_admission(loaded({row(2), row(3, inverted)}), current(), w);
    EXPECT_EQ(measured, (AdmissionResolution{{0, 2}, 2, B::Measured}));
    // Playback widens the result to all four parts and changes the basis to show that measurement
    // did not back it.
    EXPECT_EQ(AdmissionResolution::for_realtime_playback(measured, w),
              (AdmissionResolution{{0, 2, 4, 6}, 4, B::RealtimePlayback}));

    const AdmissionResolution whole = resolve_admission(loaded({row(1), row(4)}), current(), w);
    EXPECT_EQ(whole.admitted_count, 4u);
    // Everything was admitted by measurement already, so the basis stays as it was.
    EXPECT_EQ(AdmissionResolution::for_realtime_playback(whole, w).basis, B::Measured);
}

TEST(VoiceAdmission, EveryEvidenceRuleCanDisqualify) {
    struct Case {
        const char* name;
        void (*change)(CallbackEvidence&);
        bool qualifies;
    };
    // A maximum of 2,600,000 is within the limit of 2,666,666 and 2,700,000 is past it. In the
    // tail row each figure is below the limit by itself, so a rule on the percentiles has to
    // reject it.
    const Case cases[] = {
        {"clean", [](CallbackEvidence&) {}, true},
        {"2047 callbacks", [](CallbackEvidence& e) { e.callback_samples = 2047; }, false},
        {"max within the limit", [](CallbackEvidence& e) { e.max_ns = 2'600'000; }, true},
        {"max past the limit", [](CallbackEvidence& e) { e.max_ns = 2'700'000; }, false},
        {"tail past the limit", [](CallbackEvidence& e) { e.p95_ns = 900'000, e.p99_ns = 1'900'000; }, false},
        {"silent", [](CallbackEvidence& e) { e.observed_nonzero_output = false; }, false},
        {"one xrun", [](CallbackEvidence& e) { e.device_xruns = 1; }, false},
        {"xruns counted as none", [](CallbackEvidence& e) { e.device_xruns = 0; }, true},
        {"late read", [](CallbackEvidence& e) { e.worker_late_reads = 1; }, false},
        {"refused swap", [](CallbackEvidence& e) { e.refused_swaps = 1; }, false},
        {"no p95", [](CallbackEvidence& e) { e.p95_ns = 0; }, false},
    };
    for (const Case& c : cases) {
        CallbackEvidence e = clean();
        c.change(e);
        // The stored row covers two of the four plug-ins, so it matches as a prefix and its
        // evidence alone decides.
        EXPECT_EQ(basis(loaded({row(2, e)})), c.qualifies ? B::Measured : B::EvidenceInsufficient) << c.name;
    }
}

TEST(VoiceAdmission, UnmatchedInputsAdmitNothingAndSayWhy) {
    EXPECT_EQ(basis(LoadedAudioProfiles{}), B::NoProfiles);
    EXPECT_EQ(basis(LoadedAudioProfiles{{}, ProfileLoadState::Unreadable}), B::ProfilesUnreadable);
    // Profiles in an unsupported revision are reported like those of another build, not as
    // unreadable.
    EXPECT_EQ(basis(LoadedAudioProfiles{{}, ProfileLoadState::UnsupportedRevision}), B::NoProfileForBuild);
    // A store that loaded well but holds no profile is the same as having none.
    EXPECT_EQ(basis(LoadedAudioProfiles{{}, ProfileLoadState::Loaded}), B::NoProfiles);

    ProfileIdentity power = current();
    // One differing field decides the reason: the power mode counts as runtime, the application
    // version below as build.
    power.power_mode_digest = 9;
    EXPECT_EQ(basis(loaded({row(2)}, power)), B::NoProfileForRuntime);
    ProfileIdentity build = current();
    build.app_version = "0.7.0";
    EXPECT_EQ(basis(loaded({row(2)}, build)), B::NoProfileForBuild);

    EXPECT_EQ(basis(loaded({row(5)})), B::NoMeasuredWorkload);  // longer than the workload
    AdmissionProfileRow unreadable = row(2);
    // One altered field in the second entry keeps the row from matching, although its length would
    // fit.
    unreadable.workload_prefix[1].plugin_binary_len = 0;
    EXPECT_EQ(basis(loaded({unreadable})), B::NoMeasuredWorkload);

    // An incomplete current identity never qualifies.
    const ProfileIdentity partial = current_profile_identity("device", 48000, 2, 256, {0, 2, 3, 4}, 5);
    EXPECT_EQ(resolve_admission(loaded({row(2)}, partial), partial, workload(4)).basis, B::EvidenceInsufficient);

    const AdmissionResolution empty = resolve_admission(loaded({row(2)}), current(), {});
    EXPECT_EQ(empty, (AdmissionResolution{{}, 0, B::NoMeasuredWorkload}));
    // With no plug-ins there is nothing to widen, so playback returns the result unchanged.
    EXPECT_EQ(AdmissionResolution::for_realtime_playback(empty, {}), empty);
}

TEST(VoiceAdmission, WorkloadCountsEachSharedRackOnceUnderItsLowestPart) {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quova-admission-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is fingerprinted.
    std::ofstream(dir / "Piano.so") << "piano";
    PartInstrument piano{"PIANO", dir / "Piano.so", SharedPluginState(std::vector<std::uint8_t>{7}), nullptr};
    InstrumentRack strings = bank(10, 1, {member(3, 0, 0), member(1, 1, 1)});
    InstrumentRack clash_a = shared(11, {member(5, 0, 0)});
    InstrumentRack clash_b = shared(12, {member(5, 1, 0)});
    // The bank counts once under part 1, the lower of 1 and 3. Part 5 is claimed by two racks and
    // drops out, part 2 has no instrument and part 4 is excluded by the last argument. That leaves
    // 0, 1 and 6.
    const std::vector<InstrumentRack> racks{strings, dedicated(13, 0), clash_a, clash_b};
    std::vector<std::optional<PartInstrument>> instruments(7, piano);
    instruments[2].reset();  // the built-in synthesiser
    const std::vector<PluginFingerprint> w = admission_workload(racks, instruments, {4});

    std::vector<std::uint64_t> parts;
    for (const PluginFingerprint& f : w) {
        parts.push_back(f.part_index);
    }
    EXPECT_EQ(parts, (std::vector<std::uint64_t>{0, 1, 6}));
    EXPECT_EQ(w[0].state_digest, dedicated_fingerprint(0, "PIANO", dir / "Piano.so", piano.state.bytes()).state_digest);
    EXPECT_EQ(w[1].state_len, 8u);
    // The uid comes from the bank's own class, not from the piano instrument listed for part 1.
    EXPECT_EQ(w[1].plugin_uid, kClass);

    // Part 1 belongs to bank 10. Part 5 is admitted too, but both racks claiming it are invalid,
    // so neither is returned.
    const std::uint64_t admitted[] = {1, 5};
    EXPECT_EQ(admitted_racks(racks, admitted), (std::vector<RackId>{10}));
    std::filesystem::remove_all(dir);
}

}  // namespace
