/*
 * Checks how the units, program lists and parameters that a fake plug-in answers with become a
 * conclusion about the selected program and its name. The tests up to the last one prepare a Fake,
 * bend some of its answers, call observe() and compare the snapshot it returns. The name comes
 * from the program list if the evidence agrees, then from the value text, and at last from a
 * numbered fallback. Because observe() asks the fake afresh, a test can change an answer and
 * observe again. The last test leaves the fake out and feeds hand-built metadata straight to
 * selection_of_program_change.
 */
#include "kavlo/vst3/program_identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kavlo/fakes.h"
#include "kavlo/program_identity_fake.h"
#include "kavlo/vst3/program_selection.h"

namespace kavlo::program_identity {
namespace {

using kavlo::testing::abc;
using kavlo::testing::Fake;
using kavlo::testing::FakeController;
using kavlo::testing::FakeList;
using kavlo::testing::FakeParameter;
using kavlo::testing::FakeUnit;
using kavlo::testing::kProgramChange;
namespace vst = sys::vst;
using IssueKind = ProgramIdentityIssue::Kind;

// Compares kinds alone. A test that cares about the counts, ids or order of an issue has to look
// the entry up in s.issues itself.
bool has_issue(const ProgramIdentitySnapshot& s, IssueKind kind) {
    return std::any_of(s.issues.begin(), s.issues.end(), [&](const auto& i) { return i.kind == kind; });
}

TEST(ProgramIdentity, ConsistentEvidenceVerifiesTheListName) {
    // Step count 2 means three programs, indices 0 to 2, which matches the three names in the
    // list. The value 0.5 then gives 0.5 * 2 = 1, so the name is "B".
    Fake f = abc(2, 0.5);
    auto s = f.observe();
    EXPECT_EQ(s.identity, (ProgramIdentity{ProgramIdentity::Kind::Verified, 0, 5, 10u, 1, "B",
                                           ProgramNameProvenance::ProgramList}));
    EXPECT_EQ(s.completeness, ProgramCompleteness::Complete);
    EXPECT_EQ(s.selection.validity, ProgramSelectionValidity::Valid);
    EXPECT_EQ(s.selection.program_index, 1);
    // With a name confirmed by the list, the snapshot holds no value text at all; the field stays
    // empty instead of repeating the name.
    EXPECT_FALSE(s.value_to_text);
    EXPECT_EQ(s.revision, 4u);
    EXPECT_EQ(s.host_session_epoch, 9u);
    EXPECT_EQ(s.unit_walk, (ProgramWalkCount{1, 1, 1}));
    EXPECT_TRUE(s.issues.empty());
    ASSERT_EQ(s.program_lists.at(0).value->names.size(), 3u);
    EXPECT_TRUE(s.program_lists[0].value->names[2].written);
}

TEST(ProgramIdentity, AListThatDisagreesWithTheStepCountFallsBackToTheValueText) {
    // Step count 3 implies four programs while the list still holds three. The selection itself
    // stays usable: 1/3 * 3 = 1.
    Fake f = abc(3, 1.0 / 3.0);
    auto s = f.observe();
    ASSERT_TRUE(has_issue(s, IssueKind::ProgramCountMismatch));
    auto mismatch = *std::find_if(s.issues.begin(), s.issues.end(),
                                  [](const auto& i) { return i.kind == IssueKind::ProgramCountMismatch; });
    // Both numbers are 3 and still disagree, because a parameter with n steps has n + 1 positions.
    EXPECT_EQ(mismatch.program_count, 3);
    EXPECT_EQ(mismatch.step_count, 3);
    EXPECT_EQ(s.identity.kind, ProgramIdentity::Kind::Reported);
    // The fake's text is the value in thousandths, so 1/3 reads "value 333" here and 1.0 reads
    // "value 1000" further down.
    EXPECT_EQ(s.identity.name, "value 333");
    EXPECT_EQ(s.identity.provenance, ProgramNameProvenance::ValueText);
    // The list's id is still reported, although its names were not used.
    EXPECT_EQ(s.identity.program_list_id, 5);
    ASSERT_TRUE(s.value_to_text);
    EXPECT_EQ(s.value_to_text->program_index, 1);
}

TEST(ProgramIdentity, BlankNamesGiveWayToTheValueTextAndThenToTheFallback) {
    Fake f = abc(2, 0.5);
    // A name of spaces counts as blank although it is not empty, so the list is passed over
    // without any count mismatch.
    f->lists[0].program_name = [](vst::int32) { return std::u16string(u"   "); };
    auto s = f.observe();
    EXPECT_TRUE(has_issue(s, IssueKind::BlankProgramName));
    EXPECT_EQ(s.identity.provenance, ProgramNameProvenance::ValueText);

    // The call succeeds but its text is blank too, which leaves the fallback name. That name is
    // built from the zero-based index: 0.5 * 2 = 1 gives "Program 1".
    f->value_text = [](vst::ParamID, double, vst::TChar* text) {
        kavlo::testing::fill_string128(u" ", text);
        return vst::kResultOk;
    };
    s = f.observe();
    EXPECT_EQ(s.identity.name, "Program 1");
    EXPECT_EQ(s.identity.provenance, ProgramNameProvenance::Fallback);

    // A refused call ends in the same name as a blank text, but it also makes the snapshot
    // incomplete and leaves a failed slot behind, so the two cases can be told apart.
    f->value_text = [](vst::ParamID, double, vst::TChar*) { return vst::kResultFalse; };
    s = f.observe();
    EXPECT_EQ(s.identity.name, "Program 1");
    EXPECT_EQ(s.completeness, ProgramCompleteness::Incomplete);
    EXPECT_EQ(s.failed_slots.back().kind, ProgramSlotKind::ValueToText);
    EXPECT_EQ(s.failed_slots.back().owner_id, 0);
    EXPECT_EQ(s.issues.back().kind, IssueKind::FailedSlot);
}

TEST(ProgramIdentity, WithoutUnitInformationTheValueTextIsReported) {
    Fake f(false);
    // Value 1.0 with step count 3 selects index 3. The parameter alone is enough for that, so the
    // identity is Reported, though without a list id.
    f->parameters = {{10, 0, 3, kProgramChange, 1.0}};
    auto s = f.observe();
    EXPECT_TRUE(has_issue(s, IssueKind::UnitInfoUnavailable));
    EXPECT_TRUE(has_issue(s, IssueKind::UnitMissing));
    // Walks that could not take place are empty optionals, not counts of zero, which would read as
    // a plug-in with no units.
    EXPECT_FALSE(s.unit_walk);
    EXPECT_FALSE(s.program_list_walk);
    EXPECT_EQ(s.identity.kind, ProgramIdentity::Kind::Reported);
    EXPECT_FALSE(s.identity.program_list_id);
    EXPECT_EQ(s.identity.program_index, 3);
    EXPECT_EQ(s.identity.name, "value 1000");
}

TEST(ProgramIdentity, TwoProgramChangeParametersLeaveNoConclusion) {
    Fake f = abc(2, 0.5);
    // The second parameter belongs to the same unit 0 as parameter 10. Neither is preferred, so
    // the selection names no parameter and the identity stays Unknown.
    f->parameters.push_back({11, 0, 2, kProgramChange, 0.0});
    auto s = f.observe();
    EXPECT_TRUE(has_issue(s, IssueKind::DuplicateProgramChangeParameters));
    EXPECT_EQ(s.selection.validity, ProgramSelectionValidity::MultipleProgramChangeParameters);
    EXPECT_TRUE(has_issue(s, IssueKind::SelectionInvalid));
    EXPECT_FALSE(s.selection.parameter_id);
    EXPECT_EQ(s.identity.kind, ProgramIdentity::Kind::Unknown);
}

TEST(ProgramIdentity, WalksAreBoundedAndWhatIsLeftOutIsRecorded) {
    Fake f;
    f->parameters = {{0, 0, 0, 0, 0.0}};
    // The fake claims 5000 parameters but describes a single one. The walk stops after 4096 slots,
    // and its record keeps the claimed number beside the visited one.
    f->parameter_count = 5000;
    f->units = {{0, -1, u"Root", -1}};
    // Ten lists of 4096 names ask for 40960 in total. The limit of 16384 is shared between the
    // lists, so lists 0 to 3 are read in full (4 * 4096) and the other six keep no names.
    for (int l = 0; l < 10; ++l) {
        f->lists.push_back({100 + l, u"L", 4096});
    }
    auto s = f.observe();
    EXPECT_EQ(s.parameters.size(), 4096u);
    EXPECT_EQ(s.parameter_walk, (ProgramWalkCount{5000, 4096, 1}));
    EXPECT_EQ(s.completeness, ProgramCompleteness::Incomplete);
    // The verdict is Incomplete, not a missing parameter, since a program change might sit among
    // the 904 slots that were not visited.
    EXPECT_EQ(s.selection.validity, ProgramSelectionValidity::Incomplete);
    ProgramObservationTruncation walk{
        ProgramObservationTruncation::Kind::Walk, ProgramWalkKind::Parameters, 0, 5000, 4096, 4096};
    EXPECT_EQ(s.truncations.at(0), walk);
    for (int l = 0; l < 10; ++l) {
        EXPECT_EQ(s.program_lists[static_cast<std::size_t>(l)].value->names.size(), l < 4 ? 4096u : 0u) << l;
    }
    ProgramObservationTruncation names{ProgramObservationTruncation::Kind::ProgramNames};
    names.kept = 16384;
    names.limit = 16384;
    names.requested = 40960;
    EXPECT_EQ(s.truncations.back(), names);
    // Counting the calls shows that the limit also holds for the questions put to the plug-in, not
    // just for the names that are kept.
    EXPECT_EQ(f->program_name_calls, 16384);
}

TEST(ProgramIdentity, AnAnswerWithoutWritingKeepsTheSentinels) {
    Fake f;
    // The last two fields make the unit answer with kResultOk while leaving the output struct
    // untouched.
    f->units = {{0, -1, u"Root", -1, vst::kResultOk, false}};
    auto s = f.observe();
    ASSERT_TRUE(s.units.at(0).value);
    // The call succeeded, so a value is present, and the written flag is what tells real data from
    // the pattern the struct was filled with beforehand.
    EXPECT_FALSE(s.units[0].written);
    EXPECT_EQ(s.units[0].value->id, 0x5A5A5A5A);
    EXPECT_TRUE(has_issue(s, IssueKind::UnitMissing));  // the unit answered with another id
}

TEST(ProgramIdentity, NegativeCountsAndFailedCallsAreEvidenceInOrder) {
    Fake f = abc(2, 0.5);
    f->lists[0].count = -3;
    f->units.push_back({7, 0, u"Bad", -1, vst::kResultFalse});
    auto s = f.observe();
    EXPECT_EQ(s.completeness, ProgramCompleteness::Incomplete);
    auto negative = *std::find_if(s.issues.begin(), s.issues.end(),
                                  [](const auto& i) { return i.kind == IssueKind::NegativeCount; });
    EXPECT_EQ(negative.walk, ProgramWalkKind::ProgramLists);
    EXPECT_EQ(negative.count, -3);
    EXPECT_EQ(negative.program_list_id, 5);
    // The negative count is recorded as an issue and adds no failed slot; the one slot here is the
    // unit that returned kResultFalse.
    ASSERT_EQ(s.failed_slots.size(), 1u);
    EXPECT_EQ(s.failed_slots[0].kind, ProgramSlotKind::Unit);
    EXPECT_EQ(s.failed_slots[0].result_class, ProgramResultClass::False);
    EXPECT_EQ(s.identity.kind, ProgramIdentity::Kind::Reported);  // no list name to verify against
}

TEST(ProgramIdentity, AnsweredUnitsAreFoundByTheirOwnIdOnly) {
    Fake f;
    // Id 3 is given three times. The last of them returns result 1, a failure, so its id must not
    // be taken as an answer, and the lookup below finds two units in the order they were walked.
    f->units = {{3, -1, u"One", -1}, {4, 3, u"Child", -1}, {3, -1, u"Two", -1}, {3, -1, u"Silent", -1, 1}};
    auto s = f.observe(3);
    EXPECT_TRUE(has_issue(s, IssueKind::DuplicateUnitId));
    auto found = s.answered_units_with_id(3);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->name, "One");
    EXPECT_EQ(found[1]->name, "Two");
    // Neither a missing id nor an unknown one matches anything; both give an empty result.
    EXPECT_TRUE(s.answered_units_with_id(std::nullopt).empty());
    EXPECT_TRUE(s.answered_units_with_id(9).empty());
}

// The evidence is judged in a fixed order, and a valid value selects the nearest program, halves away from zero,
// up to the largest step count a parameter can state.
TEST(ProgramIdentity, AProgramChangeValueSelectsTheNearestProgram) {
    constexpr std::int32_t kMostSteps = std::numeric_limits<std::int32_t>::max();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int32_t step_count;
        double value;
        ProgramSelectionValidity validity;
        std::optional<std::int32_t> program_index;
    };
    using V = ProgramSelectionValidity;
    // Some rows sit where a simpler formula would go wrong. For the double just below 0.5, adding
    // 0.5 and rounding down would give 1 instead of 0, since the sum rounds to 1.0. Negative zero
    // counts as zero, while the smallest normal double below zero is refused. The rows with two
    // faults fix the order: a negative step count is named before NaN, and minus infinity is
    // non-finite before it is below zero.
    const Case cases[] = {
        {2, 0.5, V::Valid, 1},
        {8, 0.5625, V::Valid, 5},  // 4.5
        {3, 0.5, V::Valid, 2},     // 1.5
        {1, std::nextafter(0.5, 0.0), V::Valid, 0},
        {8, -0.0, V::Valid, 0},
        {0, 1.0, V::Valid, 0},
        {kMostSteps, 1.0, V::Valid, kMostSteps},
        {kMostSteps, std::nextafter(1.0, 0.0), V::Valid, kMostSteps},
        {kMostSteps, 0.5, V::Valid, 1073741824},  // 1073741823.5
        {-1, kNaN, V::NegativeStepCount, std::nullopt},
        {2, kNaN, V::NonFiniteValue, std::nullopt},
        {2, -std::numeric_limits<double>::infinity(), V::NonFiniteValue, std::nullopt},
        {2, -std::numeric_limits<double>::min(), V::ValueBelowZero, std::nullopt},
        {2, std::nextafter(1.0, 2.0), V::ValueAboveOne, std::nullopt},
    };
    for (const Case& c : cases) {
        const ProgramParameterMetadata p{10, 0, c.step_count, kProgramChange, c.value, true};
        const ProgramSelection selection = selection_of_program_change(4, p);
        EXPECT_EQ(selection.validity, c.validity) << c.step_count << " " << c.value;
        EXPECT_EQ(selection.program_index, c.program_index) << c.step_count << " " << c.value;
        // Unit, parameter id and step count are carried over even when the value is refused, so
        // these checks hold for the invalid rows too.
        EXPECT_EQ(selection.unit_id, 4);
        EXPECT_EQ(selection.parameter_id, 10u);
        EXPECT_EQ(selection.step_count, c.step_count);
    }
}

}  // namespace
}  // namespace kavlo::program_identity
