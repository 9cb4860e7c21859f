/*
 * Exercises the wire encoding of program identity snapshots from both ends: an observed snapshot
 * must survive encoding and decoding, and a blob whose parts disagree must be refused with one
 * exact message. Snapshots come from fakes through observe(), become a byte blob, and are decoded
 * together with a host session epoch that the reader supplies. The encoder refuses oversized
 * content but still writes contradictory snapshots, so the damage tests edit a snapshot, encode it
 * and leave the refusal to the decoder. Other tests patch bytes at fixed offsets, which ties them
 * to a 20-byte header followed directly by the body.
 */
#include "kavlo/isolation/program_identity_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kavlo/fakes.h"
#include "kavlo/program_identity_fake.h"

namespace kavlo_isolation::program_identity_wire {
namespace {

using namespace kavlo::program_identity;
using kavlo::testing::abc;
using kavlo::testing::Fake;
using kavlo::testing::FakeController;
using kavlo::testing::kProgramChange;
namespace vst = kavlo::sys::vst;

// The epoch is the reader's own: the decoder is handed 77 and must stamp exactly that on its
// result. Encoding the decoded snapshot again must give identical bytes, which also covers encoded
// parts that are not compared one by one here, such as the revision, the freshness and the walk
// counts.
void expect_round_trip(const ProgramIdentitySnapshot& observed, const char* what) {
    auto blob = encode_program_identity_snapshot(observed);
    ASSERT_TRUE(blob) << what << ": " << blob.error();
    auto decoded = decode_program_identity_snapshot(*blob, 77);
    ASSERT_TRUE(decoded) << what << ": " << decoded.error();
    ProgramIdentitySnapshot expected = observed;
    expected.host_session_epoch = 77;
    EXPECT_EQ(decoded->identity, expected.identity) << what;
    EXPECT_EQ(decoded->issues, expected.issues) << what;
    EXPECT_EQ(decoded->failed_slots, expected.failed_slots) << what;
    EXPECT_EQ(decoded->units, expected.units) << what;
    EXPECT_EQ(decoded->program_lists, expected.program_lists) << what;
    EXPECT_EQ(decoded->parameters, expected.parameters) << what;
    EXPECT_EQ(decoded->selection, expected.selection) << what;
    EXPECT_EQ(decoded->value_to_text, expected.value_to_text) << what;
    EXPECT_EQ(decoded->host_session_epoch, 77u);
    EXPECT_EQ(*encode_program_identity_snapshot(*decoded), *blob) << what;
}

// The observer's conclusions, on every kind of evidence it meets, are what the reader derives again.
TEST(ProgramIdentityWire, EveryObservedSnapshotCrossesAndIsFoundCoherent) {
    expect_round_trip(abc(2, 0.5).observe(), "verified");
    expect_round_trip(abc(3, 1.0 / 3.0).observe(), "count mismatch");
    {
        Fake f = abc(2, 0.5);
        f->lists[0].program_name = [](vst::int32) { return std::u16string(u"   "); };
        expect_round_trip(f.observe(), "blank name");
        // The blank list name from the step before stays in place, so this snapshot has a blank
        // name and a failed value text at once.
        f->value_text = [](vst::ParamID, double, vst::TChar*) { return vst::kResultFalse; };
        expect_round_trip(f.observe(), "value text failed");
    }
    {
        Fake f(false);
        f->parameters = {{10, 0, 3, kProgramChange, 1.0}};
        expect_round_trip(f.observe(), "no unit information");
    }
    {
        Fake f = abc(2, 0.5);
        f->parameters.push_back({11, 0, 2, kProgramChange, 0.0});
        expect_round_trip(f.observe(), "two program changes");
    }
    {
        Fake f;
        f->parameters = {{0, 0, 0, 0, 0.0}};
        // The fake claims 5000 parameters but holds one, and each of the five lists claims 10000
        // programs, so the walks stop short of the reported counts and the blob must carry that
        // difference.
        f->parameter_count = 5000;
        f->units = {{0, -1, u"Root", -1}};
        for (int l = 0; l < 5; ++l) {
            f->lists.push_back({100 + l, u"L", 10000});
        }
        expect_round_trip(f.observe(), "truncated walks");
    }
    {
        Fake f = abc(2, 0.5);
        f->lists[0].count = -3;
        f->units.push_back({7, 0, u"Bad", -1, vst::kResultFalse});
        expect_round_trip(f.observe(), "negative count and failed unit");
    }
    {
        Fake f;
        // Unit 3 appears twice and is also the unit passed to observe(), so the ambiguity touches
        // the very unit being observed.
        f->units = {{3, -1, u"One", -1}, {4, 3, u"Child", -1}, {3, -1, u"Two", -1}};
        expect_round_trip(f.observe(3), "duplicate units");
    }
    // Floating-point comparison treats -0.0 and 0.0 as equal, so the byte comparison in the helper
    // is the check that can tell them apart.
    expect_round_trip(abc(8, -0.0).observe(), "negative zero");
    // 8 steps times 0.5625 is exactly 4.5. Rounding half away from zero gives 5 where rounding to
    // even would give 4, so the observer and the reader must use the same rule.
    expect_round_trip(abc(8, 0.5625).observe(), "half rounds away");
}

// The reader derives the selected program from the same evidence the observer read it from, so the two agree on
// every step count and value, up to the largest step count and both ends of the normalized range.
TEST(ProgramIdentityWire, TheReaderDerivesTheObservedProgramIndexAcrossTheValidRange) {
    // Zero steps leave only index 0. At the other end a value of 1.0 selects index 2147483647,
    // which a double holds exactly, while adding one to it in 32 bits to get a program count would
    // overflow.
    const vst::int32 step_counts[] = {0, 1, 2, 3, 8, 127, 1000, std::numeric_limits<vst::int32>::max()};
    // The neighbours of 0.5 and 1.0 probe the rounding. With one step, the double just below 0.5
    // is under the halfway point, yet adding 0.5 to it gives exactly 1.0, so adding and truncating
    // would pick a program too high.
    const double values[] = {-0.0,
                             0.0,
                             std::numeric_limits<double>::denorm_min(),
                             1.0 / 3.0,
                             std::nextafter(0.5, 0.0),
                             0.5,
                             0.5625,
                             std::nextafter(1.0, 0.0),
                             1.0};
    for (const vst::int32 steps : step_counts) {
        for (const double value : values) {
            const ProgramIdentitySnapshot observed = abc(steps, value).observe();
            // Without this check an unusable selection could round-trip just as well, and the case
            // would prove nothing about the derived index.
            ASSERT_EQ(observed.selection.validity, ProgramSelectionValidity::Valid) << steps << " " << value;
            expect_round_trip(observed, "valid selection");
        }
    }
}

// Overwrites bytes in the machine's own byte order and does not grow the buffer, so at + sizeof(T)
// must lie within it. Copying the bytes also works at offset 12, which is not aligned for a 64-bit
// value.
template <class T>
void put(std::vector<std::uint8_t>& b, std::size_t at, T value) {
    std::memcpy(b.data() + at, &value, sizeof(T));
}

TEST(ProgramIdentityWire, HeaderAndBoundsAreCheckedFirst) {
    auto blob = *encode_program_identity_snapshot(abc(2, 0.5).observe());
    EXPECT_STREQ(decode_program_identity_snapshot(blob, 0).error(), "program identity host session epoch is zero");
    EXPECT_STREQ(decode_program_identity_snapshot(std::span(blob).first(19), 1).error(),
                 "program identity blob is too short for its header");
    std::vector<std::uint8_t> header(blob.begin(), blob.begin() + 20);
    // A bare header that declares an empty body is consistent with itself, so it passes the length
    // check and fails only when the first field is read.
    put<std::uint64_t>(header, 12, 0);
    EXPECT_STREQ(decode_program_identity_snapshot(header, 1).error(), "program identity blob is truncated");
    auto longer = blob;
    // The true body length is size - 20, so size - 19 promises one byte more than there is.
    put<std::uint64_t>(longer, 12, blob.size() - 19);
    EXPECT_STREQ(decode_program_identity_snapshot(longer, 1).error(),
                 "program identity blob length does not match its header");
    auto version = blob;
    version[8] = 2;
    EXPECT_STREQ(decode_program_identity_snapshot(version, 1).error(), "program identity blob version is unknown");
    auto trailing = blob;
    trailing.push_back(0);
    // The declared length is raised along with the extra byte. Otherwise the length check would
    // answer first and the check for bytes left over after parsing would not be reached.
    put<std::uint64_t>(trailing, 12, trailing.size() - 20);
    EXPECT_STREQ(decode_program_identity_snapshot(trailing, 1).error(), "program identity blob has trailing bytes");
}

// One edit of a coherent snapshot and the exact message it must provoke. The edit is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct Tamper {
    const char* name;
    void (*change)(ProgramIdentitySnapshot&);
    const char* expected;
};

TEST(ProgramIdentityWire, ConclusionsTheEvidenceDoesNotImplyAreRefused) {
    const Tamper cases[] = {
        {"changed with equal revisions",
         [](ProgramIdentitySnapshot& s) {
             s.revision.reset();
             s.freshness = {ProgramFreshness::Kind::Changed, 3, 3};
         },
         "program identity revision and freshness disagree"},
        {"stable without a revision", [](ProgramIdentitySnapshot& s) { s.revision.reset(); },
         "program identity revision and freshness disagree"},
        {"untracked but current",
         [](ProgramIdentitySnapshot& s) {
             // Clearing the revision together with the Untracked kind keeps those two in
             // agreement, so the decoder gets past that check and objects to the current identity
             // instead.
             s.revision.reset();
             s.freshness.kind = ProgramFreshness::Kind::Untracked;
         },
         "unstable program freshness carries a current identity"},
        {"flag bit 15 against the classification",
         [](ProgramIdentitySnapshot& s) { s.parameters[0].value->is_program_change = false; },
         "program identity parameter flags contradict their classification"},
        {"a verified name with a failed slot",
         [](ProgramIdentitySnapshot& s) {
             // The failed unit is entered everywhere it belongs: slot, walk counts, failed list,
             // issue and completeness. Only the fallback evidence for the name is still lacking,
             // so that is the complaint that must surface. Leaving out one of these edits could
             // trigger a different message.
             s.units.push_back({std::nullopt, 1, ProgramResultClass::False, 1, false});
             s.unit_walk = ProgramWalkCount{2, 2, 1};
             ProgramFailedSlot failed{std::nullopt, 1, ProgramResultClass::False, 1, false, ProgramSlotKind::Unit};
             s.failed_slots = {failed};
             ProgramIdentityIssue issue;
             issue.kind = ProgramIdentityIssue::Kind::FailedSlot;
             issue.failed = failed;
             s.issues = {issue};
             s.completeness = ProgramCompleteness::Incomplete;
         },
         "reported program identity is missing fallback evidence"},
        {"walk kept beyond what was reported", [](ProgramIdentitySnapshot& s) { s.unit_walk->reported = 5000; },
         "program identity walk counts do not match retained slots"},
        {"one walk of the pair",
         [](ProgramIdentitySnapshot& s) {
             // Only the program-list half of the unit information is removed. The unit walk stays,
             // and one without the other is refused.
             s.program_lists.clear();
             s.program_list_walk.reset();
         },
         "program identity has a partial unit-info walk"},
        {"another selected index", [](ProgramIdentitySnapshot& s) { s.selection.program_index = 2; },
         "program identity selection evidence is inconsistent"},
        {"a dropped issue", [](ProgramIdentitySnapshot& s) { s.completeness = ProgramCompleteness::Incomplete; },
         "program identity completeness is inconsistent"},
        {"another name", [](ProgramIdentitySnapshot& s) { s.identity.name = "C"; },
         "program identity conclusion is inconsistent with its evidence"},
        {"a name walk out of order",
         [](ProgramIdentitySnapshot& s) { s.program_lists[0].value->names[1].program_index = 2; },
         "program identity program-name walk is inconsistent"},
    };
    for (const Tamper& c : cases) {
        // Each case starts from a fresh snapshot, so edits do not add up and every message belongs
        // to a single change.
        ProgramIdentitySnapshot s = abc(2, 0.5).observe();
        c.change(s);
        auto blob = encode_program_identity_snapshot(s);
        ASSERT_TRUE(blob) << c.name;
        auto decoded = decode_program_identity_snapshot(*blob, 1);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_STREQ(decoded.error(), c.expected) << c.name;
    }
}

TEST(ProgramIdentityWire, MalformedFieldsAreRefusedWhileParsing) {
    ProgramIdentitySnapshot s = abc(2, 0.5).observe();
    auto blob = *encode_program_identity_snapshot(s);
    // The revision option tag is the first body byte.
    auto tag = blob;
    tag[20] = 2;
    EXPECT_STREQ(decode_program_identity_snapshot(tag, 1).error(), "program identity option tag is unknown");
    auto freshness = blob;
    // The body starts at byte 20 with the one-byte revision tag, then the eight-byte revision, so
    // the freshness tag sits at 20 + 1 + 8 = 29. This holds only while the snapshot has a
    // revision.
    freshness[29] = 3;
    EXPECT_STREQ(decode_program_identity_snapshot(freshness, 1).error(), "program identity freshness tag is unknown");

    s.units[0].value->name = std::string(1025, 'n');
    EXPECT_STREQ(encode_program_identity_snapshot(s).error(), "program identity name exceeds the string bound");
    s = abc(2, 0.5).observe();
    // The byte 0xff cannot occur in UTF-8. The encoder lets it through, so the decoder has to find
    // it.
    s.units[0].value->name = "\xff";
    EXPECT_STREQ(decode_program_identity_snapshot(*encode_program_identity_snapshot(s), 1).error(),
                 "program identity name is not valid UTF-8");
    s = abc(2, 0.5).observe();
    // Only the category changes here while the result code still reports success, so the two
    // contradict each other.
    s.units[0].result_class = ProgramResultClass::False;
    EXPECT_STREQ(decode_program_identity_snapshot(*encode_program_identity_snapshot(s), 1).error(),
                 "program identity result code and category disagree");
    s = abc(2, 0.5).observe();
    // Now code and category agree on a failure, but the slot still holds a decoded unit, which a
    // failed call must not have.
    s.units[0].result = 1;
    s.units[0].result_class = ProgramResultClass::False;
    EXPECT_STREQ(decode_program_identity_snapshot(*encode_program_identity_snapshot(s), 1).error(),
                 "program identity result and decoded output disagree");
    s = abc(2, 0.5).observe();
    s.units.resize(4097);
    EXPECT_STREQ(encode_program_identity_snapshot(s).error(), "program identity has too many unit slots");
}

}  // namespace
}  // namespace kavlo_isolation::program_identity_wire
