/*
 * Checks the fingerprint of a performance plan against a byte stream written out by hand. The
 * helpers build a plan without notes and the stream that matches it; a test appends the bytes for
 * what it adds, then compares the stream's digest with the one from `fingerprint_plan`. Field
 * order and width both matter, since one byte out of place changes the digest. The last test works
 * without a stream: it alters copies of a one-note plan and sees whether the id moves.
 */
#include <gtest/gtest.h>

#include "base/hex.h"
#include "fingerprint_test_support.h"
#include "stavel/performance/fingerprint/diagnostic_record.h"
#include "stavel/performance/fingerprint/plan_fingerprint.h"

namespace stavel_performance::fingerprint {
namespace {

using stavel_model::ratio::Ratio;
using testing::Bytes;

plan::PerformancePlan empty_plan() {
    plan::PerformancePlan plan;
    plan.options = options::PerformanceOptions{}.resolve();
    // Swing is switched off by name, so the stream below does not depend on what the options
    // resolve to by default.
    plan.options.transforms.swing = options::swing_policy::Off{};
    return plan;
}

std::string id_hex(const plan::PerformancePlan& plan) {
    return to_string(fingerprint_plan(plan));
}

/// The stream of `empty_plan` up to its diagnostics, 314 bytes in all with them.
Bytes empty_plan_stream_before_diagnostics() {
    Bytes bytes = testing::stream_start("stavel/performance-plan", 5);
    bytes.raw({0x01}).le64(32);
    for (int i = 0; i < 32; ++i) {
        bytes.raw({0});
    }
    // A tag byte and four bytes, lowest first: 1'000'000 is 0x000F4240 and goes out as 40 42 0F
    // 00. The thirteen limits take 65 bytes.
    const auto u32 = [&](std::uint32_t v) {
        bytes.raw({0x07});
        for (int i = 0; i < 4; ++i) {
            bytes.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    u32(1'000'000), u32(1'000'000), u32(1'000'000);
    for (std::uint32_t limit : {65'536, 4'000'000, 8'000'000, 8'000'000, 1'000'000, 1'000'000, 2'000'000, 2'000'000,
                                32'000'000, 32'000'000}) {
        u32(limit);
    }
    bytes.raw({0x05, 0, 0x05, 0, 0x05, 1, 0x05, 0});  // written marks set levels unless switched off
    bytes.raw({0x05, 0});
    bytes.raw({0x05, 0, 0x05, 0, 0x05, 0});
    bytes.raw({0x05, 0, 0x05, 0, 0x05, 0, 0x05, 0, 0x05, 0});
    // An empty list still writes its count of zero.
    bytes.count(0).count(0).count(0).count(0).count(0).count(0).count(0);
    bytes.raw({0x0B}).le64(0).le64(1).raw({0x08}).le64(0);
    // The count of diagnostics is left to the caller, which appends 0 or 1 as its plan needs.
    bytes.count(0).count(0);
    return bytes;
}

TEST(PlanFingerprint, EmptyPlanIsItsOptionsAndEmptyLists) {
    Bytes expected = empty_plan_stream_before_diagnostics().count(0);
    EXPECT_EQ(expected.data.size(), 314U);
    EXPECT_EQ(id_hex(empty_plan()), expected.digest_hex());
    // The written-out digest catches a change made to the writer and the expected stream alike,
    // which the comparison above would let through.
    EXPECT_EQ(id_hex(empty_plan()), "39ebc2b951c708860a1a7fb4576339d70bfd0b1d19e1b6c09b0717b9a6d31257");
}

TEST(PlanFingerprint, DiagnosticsAndSwingUseCanonicalCodes) {
    plan::PerformancePlan plan = empty_plan();
    plan.diagnostics = SharedList<PerformanceDiagnostic>(
        {{diagnostic::ResourceLimit{options::PlanResource::Notes, 4'000'000, 4'000'001},
          DiagnosticCode::with_byte(diagnostic_code::kResourceLimit, 1), std::nullopt, 1, 4}});
    Bytes expected = empty_plan_stream_before_diagnostics().count(1);
    // The finding's last field, 4, goes first, then the 1 before it. The limit 4'000'000 is
    // 0x003D0900, hence 00 09 3D 00, while the count offered takes eight bytes.
    expected.raw({0x05, 4, 0x05, 1, 0x05, 0, 0x05, 56, 0x05, 1, 0x07, 0x00, 0x09, 0x3D, 0x00, 0x08});
    expected.le64(4'000'001).raw({0x05, 38, 0x05, 1});
    EXPECT_EQ(id_hex(plan), expected.digest_hex());

    // The code written is not the number passed in: 37 gives 60, and 38 gives 37. These pairs hold
    // the mapping in place.
    EXPECT_EQ(diagnostic_kind_code(37), 60);
    EXPECT_EQ(diagnostic_kind_code(38), 37);
    EXPECT_EQ(diagnostic_kind_code(49), 57);
    EXPECT_EQ(diagnostic_kind_code(58), 56);
    EXPECT_EQ(diagnostic_kind_code(60), 59);

    plan::PerformancePlan fixed = empty_plan();
    fixed.options.transforms.swing = options::swing_policy::Fixed{{2, 1, true}};
    EXPECT_NE(id_hex(fixed), id_hex(empty_plan()));
}

plan::PerformancePlan one_note_plan() {
    plan::PerformancePlan plan = empty_plan();
    plan::PerformedNote note;
    note.velocity = Ratio(90, 127);
    note.start = Ratio(0, 1);
    note.end = Ratio(1, 1);
    plan.notes = SharedList<plan::PerformedNote>({note});
    plan.tie_members = SharedList<plan::PerformedTieMember>({{Ratio(), Ratio(1, 1), note.source, 0}});
    return plan;
}

TEST(PlanFingerprint, CoversContentButNotStatisticsIndexesOrMetadata) {
    const plan::PerformancePlan base = one_note_plan();
    const std::string id = id_hex(base);

    plan::PerformancePlan unchanged = base;
    unchanged.title = SharedText("Title");
    unchanged.part_names = SharedList<SharedText>({SharedText("Piano")});
    unchanged.usage.note_index_entries = 7;
    unchanged.indexes.index_entries = 3;
    // The id cannot be part of its own input, so a changed one must leave the result alone.
    unchanged.id.bytes[0] = 1;
    unchanged.tempo_map.horizon = Ratio(9, 1);
    // Only the member's times differ; its source is the default one, as in the base plan.
    unchanged.tie_members = SharedList<plan::PerformedTieMember>({{Ratio(1, 2), Ratio(3, 1), {}, 0}});
    EXPECT_EQ(id_hex(unchanged), id);

    plan::PerformancePlan louder = base;
    plan::PerformedNote note = base.notes[0];
    note.velocity = Ratio(100, 127);
    louder.notes = SharedList<plan::PerformedNote>({note});
    EXPECT_NE(id_hex(louder), id);

    plan::PerformancePlan unreduced = base;
    note = base.notes[0];
    // Setting the fields directly leaves 4/4 as it stands. The fingerprint must treat it as 1/1,
    // or equal plans would get different ids.
    note.end.num = 4;
    note.end.den = 4;
    unreduced.notes = SharedList<plan::PerformedNote>({note});
    EXPECT_EQ(id_hex(unreduced), id);

    // A note that is not the plan's note at its id writes no tie members.
    plan::PerformancePlan stranger = base;
    note = base.notes[0];
    note.id = 3;
    stranger.notes = SharedList<plan::PerformedNote>({note});
    EXPECT_TRUE(stranger.tie_members_of(stranger.notes[0]).empty());
    plan::PerformancePlan without_members = stranger;
    without_members.tie_members = {};
    EXPECT_EQ(id_hex(stranger), id_hex(without_members));
}

}  // namespace
}  // namespace stavel_performance::fingerprint
