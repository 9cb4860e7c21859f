// The plan stages one at a time: diagnostics under their budget, pass filters, levels, the Controls budget and
// pedal units, hairpin staircases, the dynamics index, score metadata, collapsed notes and the input checks.
#include <gtest/gtest.h>

#include "plan_test_support.h"
#include "stavel/performance/navigation/expand_play_order.h"
#include "stavel/performance/normalize/normalize.h"
#include "stavel/performance/plan/control_collector.h"
#include "stavel/performance/plan/derived_levels.h"
#include "stavel/performance/plan/dynamic_levels.h"
#include "stavel/performance/plan/dynamics_index.h"
#include "stavel/performance/plan/input_checks.h"
#include "stavel/performance/plan/note_times.h"
#include "stavel/performance/plan/pass_filter.h"
#include "stavel/performance/plan/score_metadata.h"
#include "stavel/performance/tempo/build_tempo_map.h"

namespace stavel_performance::plan {
namespace {

using options::PlanResource;
using stavel_model::identity::ComponentKind;
using stavel_model::ratio::Ratio;

// Findings differ only in their source, which takes its first field from `n`.
PerformanceDiagnostic finding(std::uint32_t n) {
    return {diagnostic::ZeroTempo{}, DiagnosticCode::plain(diagnostic_code::kZeroTempo), SourceId{n}, 1,
            diagnostic_stage::kPlan};
}

TEST(PlanDiagnostics, TheBudgetKeepsTheFirstAndTheLastSaysHowManyWereOffered) {
    struct Case {
        std::uint32_t budget;
        bool strict;
        std::uint32_t offered;
        std::size_t kept;
        bool limit_finding_last;
    };
    // With a budget of 3 and four offered, two findings stay and the third place goes to the limit
    // finding, which names 4 as the count offered. A budget of 0 has no room even for that one. In
    // strict mode the three kept are all ordinary findings.
    for (const Case& c : std::vector<Case>{
             {3, false, 3, 3, false}, {3, false, 4, 3, true}, {0, false, 5, 0, false}, {3, true, 5, 3, false}}) {
        DiagnosticCollector diagnostics(c.budget, c.strict);
        for (std::uint32_t n = 0; n < c.offered; ++n) {
            diagnostics.offer(finding(n));
        }
        ResourceOverflowLedger ledger;
        // `finish` consumes the collector and passes any overflow to the ledger, so the collector
        // is not used again after it.
        const auto kept = std::move(diagnostics).finish(ledger);
        ASSERT_EQ(kept.size(), c.kept) << c.budget << " " << c.offered;
        EXPECT_EQ(!kept.empty() && std::holds_alternative<diagnostic::ResourceLimit>(kept.back().kind),
                  c.limit_finding_last);
        if (c.limit_finding_last) {
            EXPECT_EQ(kept.back().kind,
                      DiagnosticKind(diagnostic::ResourceLimit{PlanResource::Diagnostics, c.budget, c.offered}));
            EXPECT_EQ(kept.back().stage, diagnostic_stage::kResourceLimit);
        }
        // The ledger learns of the overflow in both modes, even where the kept list carries no
        // limit finding.
        const bool over = c.offered > c.budget;
        EXPECT_EQ(ledger.strict_error().has_value(), over);
        if (over) {
            EXPECT_EQ(*ledger.strict_error(),
                      options::resource_limit_error(PlanResource::Diagnostics, c.budget, c.offered));
        }
    }
    DiagnosticCollector full(0, false);
    bool built = false;
    // With the budget spent, the builder is not called but the finding is still counted, so a
    // caller can leave costly work inside it.
    full.push_with([&] {
        built = true;
        return finding(0);
    });
    EXPECT_FALSE(built);
    EXPECT_EQ(full.offered(), 1U);
}

TEST(PlanDiagnostics, TheLedgerKeepsTheLargestCountAndReportsTheFirstResource) {
    ResourceOverflowLedger ledger;
    ledger.record(PlanResource::Markers, 5, 10);
    ledger.record(PlanResource::Markers, 6, 7);
    // The fact holds the count first and the limit second. The later record of 7 under 6 is
    // smaller than 10, so the earlier pair stays whole, limit included.
    EXPECT_EQ(ledger.facts().at(PlanResource::Markers), (ResourceOverflowFact{10, 5}));
    ledger.record(PlanResource::Notes, 1, 2);
    EXPECT_EQ(*ledger.strict_error(), options::resource_limit_error(PlanResource::Notes, 1, 2));
    // The order of the resources decides and not the order of recording: Instruments comes in last
    // here, yet it is the one reported.
    ledger.record(PlanResource::Instruments, 3, 4);
    EXPECT_EQ(*ledger.strict_error(), options::resource_limit_error(PlanResource::Instruments, 3, 4));
}

TEST(PassFilters, ReadStrictly) {
    struct Case {
        std::string_view text;
        std::uint32_t pass;
        std::optional<bool> answer;
    };
    // No answer means the text is not a valid list, which is different from a valid list without
    // the pass. Numbers start at 1 and must rise; blanks and a plus sign are allowed. The whole
    // text is read before answering, so "1,x" gives nothing even for pass 1. The last case is one
    // more than 32 bits can hold.
    for (const Case& c : std::vector<Case>{{"1,3", 3, true},
                                           {"1,3", 2, false},
                                           {" 1 , +2 ", 2, true},
                                           {"+7", 7, true},
                                           {" 4 ", 4, true},
                                           {"3,1", 1, std::nullopt},
                                           {"1,1", 1, std::nullopt},
                                           {"0", 1, std::nullopt},
                                           {"1,,2", 1, std::nullopt},
                                           {"", 1, std::nullopt},
                                           {"-1", 1, std::nullopt},
                                           {"1,x", 1, std::nullopt},
                                           {"4.0", 4, std::nullopt},
                                           {"1-3", 1, std::nullopt},
                                           {"1,", 1, std::nullopt},
                                           {"4294967296", 1, std::nullopt}}) {
        EXPECT_EQ(strict_pass_match(c.text, c.pass), c.answer) << c.text;
    }
}

TEST(DynamicLevels, PercentagesAndStandardMarks) {
    DiagnosticCollector diagnostics(10, false);
    const SourceId at{};
    // 100 percent stands for 90/127, and other values scale from it: 141 gives 12690/12700, or
    // 1269/1270, still just below full. A negative percentage becomes zero without a finding.
    EXPECT_EQ(dynamic_velocity(Ratio(100, 1), at, diagnostics), Ratio(90, 127));
    EXPECT_EQ(dynamic_velocity(Ratio(141, 1), at, diagnostics), Ratio(1269, 1270));
    EXPECT_EQ(dynamic_velocity(Ratio(-5, 1), at, diagnostics), Ratio());
    EXPECT_EQ(diagnostics.offered(), 0U);
    // 142 percent would be 12780/12700, so the level is held at 1 and the finding keeps the
    // percentage as written.
    EXPECT_EQ(dynamic_velocity(Ratio(142, 1), at, diagnostics), Ratio(1, 1));
    ASSERT_EQ(diagnostics.kept().size(), 1U);
    EXPECT_EQ(diagnostics.kept()[0].kind, DiagnosticKind(diagnostic::VelocityAboveFull{Ratio(142, 1)}));

    // Blanks around a mark are dropped but its case counts, so "MF" is not a standard mark.
    EXPECT_EQ(standard_written_dynamic("  mf "), Ratio(68, 127));
    EXPECT_EQ(standard_written_dynamic("ppp"), Ratio(24, 127));
    for (std::string_view none : {"MF", "sfz", "mfp", ""}) {
        EXPECT_FALSE(standard_written_dynamic(none).has_value()) << none;
    }
}

PerformedControl dynamics_at(std::int64_t qstamp, std::uint32_t ordinal = 0) {
    return {Ratio(qstamp, 1),
            EventOrderClass::Control,
            0,
            0,
            std::nullopt,
            SourceId{0, 0, 0, 0, ComponentKind::Dynamic, ordinal},
            control_kind::Dynamics{Ratio(1, 2)}};
}

// A value below one half makes the event a release: 2/5 is a `PedalRelease`, while 1/2 and 3/5
// stay with the controls. The qstamp also goes into the source, so events at different times have
// different sources.
PerformedControl pedal_at(std::int64_t qstamp, Ratio value) {
    return {Ratio(qstamp, 1),
            value < Ratio(1, 2) ? EventOrderClass::PedalRelease : EventOrderClass::Control,
            0,
            0,
            std::nullopt,
            SourceId{0, 0, static_cast<std::uint32_t>(qstamp), 0, ComponentKind::Pedal, 0},
            control_kind::Pedal{value, PedalKind::Damper}};
}

std::vector<Ratio> qstamps(const std::vector<PerformedControl>& controls) {
    std::vector<Ratio> result;
    for (const PerformedControl& control : controls) {
        result.push_back(control.qstamp);
    }
    return result;
}

TEST(ControlBudget, EarlierUnitsDisplaceLaterOnesAndUnitsStayWhole) {
    PlanUsage usage;
    DiagnosticCollector diagnostics(100, false);
    ResourceOverflowLedger ledger;
    ControlCollector three(3, false, usage, diagnostics);
    // Units arrive latest first under a limit of 3. 5, 4 and 3 fill it, then 2 displaces 5 and 1
    // displaces 4, which leaves 1, 2 and 3.
    for (std::int64_t q : {5, 4, 3, 2, 1}) {
        three.add_unit({dynamics_at(q)});
    }
    const auto kept = std::move(three).finish(ledger);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(qstamps(*kept), (std::vector{Ratio(1, 1), Ratio(2, 1), Ratio(3, 1)}));
    // The ledger shows 4 and not 5: three units held and one arriving, at both overflows.
    EXPECT_EQ(ledger.facts().at(PlanResource::Controls), (ResourceOverflowFact{4, 3}));

    ControlCollector one(1, false, usage, diagnostics);
    one.add_unit({dynamics_at(1, 0)});
    one.add_unit({dynamics_at(1, 0)});
    EXPECT_EQ(std::move(one).finish(ledger)->size(), 1U);

    // A press, three changes and a release travel as one unit of five, refused whole under a limit of four.
    ControlCollector four(4, false, usage, diagnostics);
    four.transition(pedal_at(0, Ratio(1, 1)), false);
    for (std::int64_t q : {1, 2, 3}) {
        // The depths are 5/10, 6/10 and 7/10. None is below one half, so the pedal stays down and
        // the unit stays open until the release at 4.
        four.transition(pedal_at(q, Ratio(q + 4, 10)), false);
    }
    four.transition(pedal_at(4, Ratio()), false);
    EXPECT_TRUE(std::move(four).finish(ledger)->empty());
}

TEST(ControlBudget, SoundPedalAttributesChangeDepthSilently) {
    PlanUsage usage;
    DiagnosticCollector diagnostics(100, false);
    ResourceOverflowLedger ledger;
    ControlCollector collector(100, false, usage, diagnostics);
    // The press at 0 is kept and its repeat at 1 dropped, since the depth is the same. 3/5 at 2 is
    // a change of depth, and 2/5 at 3 falls below one half and releases the pedal. By 4 it is
    // already up, so the zero adds nothing.
    for (const auto& [q, value] : std::vector<std::pair<std::int64_t, Ratio>>{
             {0, Ratio(1, 1)}, {1, Ratio(1, 1)}, {2, Ratio(3, 5)}, {3, Ratio(2, 5)}, {4, Ratio()}}) {
        collector.transition(pedal_at(q, value), true);
    }
    const auto kept = std::move(collector).finish(ledger);
    EXPECT_EQ(qstamps(*kept), (std::vector{Ratio(), Ratio(2, 1), Ratio(3, 1)}));
    EXPECT_EQ(diagnostics.offered(), 0U);
}

TEST(HairpinStaircase, ADiminuendoCrossesEveryStepOnItsWay) {
    // One half is 63.5 steps of 127 and rounds up to 64.
    EXPECT_EQ(velocity_step(Ratio(1, 2)), 64U);
    EXPECT_EQ(velocity_step(Ratio(90, 127)), 90U);
    const navigation::MeasureOccurrence occurrence{Ratio(), Ratio(12, 1), 0, 0, 0, 1};
    PerformedControl start = dynamics_at(8);
    std::vector<Ratio> levels;
    // The levels lie halfway between steps, where the rounded step changes: from 199/254, which is
    // 99.5/127, down to 81/254, which is 40.5/127. That makes sixty.
    for (std::int64_t k = 100; k > 40; --k) {
        levels.emplace_back(2 * k - 1, 254);
    }
    const auto crossings = expression_crossings(Ratio(100, 127), Ratio(40, 127), Ratio(8, 1), Ratio(10, 1), start,
                                                levels, std::span(&occurrence, 1));
    ASSERT_EQ(crossings.size(), 60U);
    // The fall is linear, 60 steps over 2 quarters. The first half step is reached after 1/60 of a
    // quarter, at 8 + 1/60 = 481/60; the last after 59.5 steps, at 8 + 119/60 = 599/60.
    EXPECT_EQ(crossings.front().qstamp, Ratio(481, 60));
    EXPECT_EQ(std::get<control_kind::DynamicLevel>(crossings.front().kind).value, Ratio(199, 254));
    EXPECT_EQ(crossings.back().qstamp, Ratio(599, 60));
    EXPECT_EQ(std::get<control_kind::DynamicLevel>(crossings.back().kind).value, Ratio(81, 254));
}

PerformedControl hairpin_at(std::int64_t qstamp, stavel_model::score::WedgeType wedge) {
    return {Ratio(qstamp, 1),
            EventOrderClass::Control,
            0,
            0,
            std::nullopt,
            SourceId{0, 0, 0, 0, ComponentKind::Hairpin, 0},
            control_kind::Hairpin{false, wedge, 1}};
}

PerformedControl level_at(std::int64_t qstamp, Ratio level) {
    PerformedControl control = dynamics_at(qstamp);
    control.kind = control_kind::Dynamics{level};
    return control;
}

TEST(DynamicsIndex, RampsBetweenLevelsAndHoldsTheLastLevelElsewhere) {
    using stavel_model::score::WedgeType;
    // The controls are in time order, and at each shared qstamp the level comes before the
    // hairpin. The `Continue` at 4 divides the crescendo, so each half runs between its own pair
    // of levels.
    const std::vector<PerformedControl> controls{level_at(0, Ratio(40, 127)), hairpin_at(0, WedgeType::Crescendo),
                                                 level_at(4, Ratio(80, 127)), hairpin_at(4, WedgeType::Continue),
                                                 level_at(8, Ratio(1, 1)),    hairpin_at(8, WedgeType::Stop),
                                                 level_at(12, Ratio(1, 2)),   level_at(12, Ratio(1, 4))};
    const DynamicsIndex index = DynamicsIndex::build(controls, false);
    // Halfway from 40/127 to 80/127.
    EXPECT_EQ(index.value_at(0, Ratio(2, 1)), Ratio(60, 127));
    EXPECT_EQ(index.value_at(0, Ratio(4, 1)), Ratio(80, 127));
    // Halfway through the second part, from 80/127 to full, which comes to 207/254.
    EXPECT_EQ(index.value_at(0, Ratio(6, 1)), Ratio(80, 127) + (Ratio(1, 1) - Ratio(80, 127)) * Ratio(1, 2));
    // No hairpin is open after the stop at 8, so the level reached there holds until 12.
    EXPECT_EQ(index.value_at(0, Ratio(10, 1)), Ratio(1, 1));
    EXPECT_EQ(index.value_at(0, Ratio(12, 1)), Ratio(1, 4));  // the later of two levels at one qstamp
    // Part 1 has no levels of its own and gets 90/127, the same level as 100 percent.
    EXPECT_EQ(index.value_at(1, Ratio(2, 1)), Ratio(90, 127));
}

TEST(ScoreMetadata, TheLimitIsSpentOnTitlePartNamesThenTheEarliestKeys) {
    const auto key = "<attributes><key><fifths>2</fifths></key></attributes>";
    testing::Bar repeated = testing::bar_of(testing::note_xml(4), key);
    // The repeat plays the single bar twice, so each part's key counts once for each occurrence.
    repeated.right = testing::backward_repeat();
    auto score = testing::score_of(std::vector<std::vector<testing::Bar>>{{repeated}, {repeated}, {repeated}});
    score.title = "Quartet";
    const options::ResolvedPerformanceOptions resolved = options::PerformanceOptions{}.resolve();
    const auto order = *navigation::expand_play_order_impl(score, resolved.expansion_limits, &resolved);
    ASSERT_EQ(order.occurrences.size(), 2U);

    // One title, three part names and three keys in each of two occurrences make 10, which just
    // fits.
    const BoundedScoreMetadata roomy = bounded_score_metadata(score, order, 10);
    ASSERT_TRUE(roomy.title.has_value());
    EXPECT_EQ(roomy.part_names.size(), 3U);
    EXPECT_EQ(roomy.key_points.size(), 6U);
    EXPECT_EQ(roomy.requested, 10U);
    EXPECT_FALSE(roomy.overflowed);
    // Key points run through all parts of one occurrence before the next, so 0 and 3 are the same
    // part on its two passes. They share one key signature object.
    EXPECT_EQ(roomy.key_points[0].key_signature.get(), roomy.key_points[3].key_signature.get());

    // Title and names spend 4 of the 7. The 3 left cover the keys of all three parts in the first
    // occurrence and none in the second.
    const BoundedScoreMetadata tight = bounded_score_metadata(score, order, 7);
    ASSERT_EQ(tight.key_points.size(), 3U);
    EXPECT_EQ(tight.key_points[2].part, 2U);
    EXPECT_EQ(tight.key_points[2].occurrence, 0U);
    EXPECT_TRUE(tight.overflowed);

    const BoundedScoreMetadata none = bounded_score_metadata(score, order, 0);
    EXPECT_FALSE(none.title.has_value());
    EXPECT_TRUE(none.part_names.empty());
    // The request is counted in full even when nothing may be kept.
    EXPECT_EQ(none.requested, 10U);
}

TEST(QuantizedNotes, ANoteWithinOneNanosecondLeavesThePlan) {
    // At a trillion quarters a minute a quarter lasts 0.06 ns.
    navigation::MeasureOccurrence occurrence{Ratio(), Ratio(200, 1), 0, 0, 0, 1};
    const std::vector<TempoPoint> fast{{0, std::nullopt, Ratio(), Ratio(1'000'000'000'000, 1)}};
    tempo::DiscardingSink discard;
    const auto map = tempo::build_tempo_map(std::span(&occurrence, 1), fast, Ratio(200, 1), false, discard);
    ASSERT_TRUE(map.has_value());
    MaterializedNotes notes;
    for (const auto& [start, end] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 100}}) {
        PerformedNote note;
        note.start = Ratio(start, 1);
        note.end = Ratio(end, 1);
        note.id = static_cast<std::uint32_t>(notes.notes.size());
        // Each note has exactly one tie member, so one number serves as id and as member start.
        // The source event is set to it as well, to show later which note survived.
        note.tie_member_start = note.id;
        note.source.event = note.id;
        notes.notes.push_back(note);
        notes.tie_members.push_back({note.start, note.end, note.source, 0});
    }
    DiagnosticCollector diagnostics(10, false);
    // The first note runs from 0 to 0.06 ns, and both ends become 0, so it is dropped. The second
    // runs from 0.06 to 6 ns and becomes 0 to 6.
    const auto kept = filter_quantized_notes(notes, *map, diagnostics);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->notes.size(), 1U);
    // The survivor is renumbered and its member start moves down with it, because ids and member
    // starts must match positions in the shortened lists. The member's source still says event 1.
    EXPECT_EQ(kept->notes[0].id, 0U);
    EXPECT_EQ(kept->notes[0].tie_member_start, 0U);
    EXPECT_EQ(kept->notes[0].start_ns, 0U);
    EXPECT_EQ(kept->notes[0].end_ns, 6U);
    ASSERT_EQ(kept->tie_members.size(), 1U);
    EXPECT_EQ(kept->tie_members[0].source.event, 1U);
    ASSERT_EQ(diagnostics.kept().size(), 1U);
    EXPECT_EQ(diagnostics.kept()[0].kind, DiagnosticKind(diagnostic::QuantizedNoteCollapsed{0, 0}));
    EXPECT_EQ(diagnostics.kept()[0].stage, diagnostic_stage::kTempoMap);
    EXPECT_EQ(diagnostics.kept()[0].severity, 2U);
}

TEST(NormalizedInputChecks, ABrokenListIsRefusedWithItsPosition) {
    const auto score = testing::score_of(
        {testing::bar_of(testing::tie_start()), testing::bar_of(testing::tie_stop()), testing::Bar{}});
    const NormalizedPerformance intact = *normalize::normalize_impl(score, {}, nullptr);
    // The untouched input and an empty one must pass first, or the refusals below would prove
    // nothing about the tampering.
    ASSERT_TRUE(validate_normalized_input_structure(intact).has_value());
    ASSERT_TRUE(validate_normalized_diagnostic_authority(score, intact).has_value());
    ASSERT_TRUE(validate_normalized_input_structure(NormalizedPerformance{}).has_value());
    const std::uint32_t note_count = static_cast<std::uint32_t>(intact.notes.size());

    // Every call tampers with a fresh copy, so one fault is tested at a time. The index names the
    // note at fault, or equals the number of notes when the fault lies in one of the other lists.
    const auto refused = [&](auto tamper, std::uint32_t index) {
        NormalizedPerformance broken = intact;
        tamper(broken);
        const auto result = validate_normalized_input_structure(broken);
        ASSERT_FALSE(result.has_value());
        const auto& violation = std::get<options::compile_error::PlanInvariantViolation>(result.error().value);
        EXPECT_EQ(violation.invariant, options::PlanInvariant::NormalizedInputAuthority);
        EXPECT_EQ(violation.index, index);
    };
    refused(
        [](NormalizedPerformance& p) {
            std::vector notes(p.notes.begin(), p.notes.end());
            // Note 1's members no longer start where they should, so the refusal points at note 1.
            notes[1].members.start += 1;
            p.notes = SharedList(notes);
        },
        1);
    refused(
        [](NormalizedPerformance& p) {
            std::vector ids(p.route_member_ids.begin(), p.route_member_ids.end());
            // One id now appears twice and another is missing.
            ids[1] = ids[0];
            p.route_member_ids = SharedList(ids);
        },
        note_count);
    refused(
        [](NormalizedPerformance& p) {
            std::vector locations(p.member_locations.begin(), p.member_locations.end());
            // Positions in a chain count from 0, so a position equal to the member count is one
            // past the end.
            locations[0].chain_position = p.notes[locations[0].note].members.count;
            p.member_locations = SharedList(locations);
        },
        note_count);
    refused(
        [](NormalizedPerformance& p) {
            std::vector programs(p.member_programs.begin(), p.member_programs.end());
            programs[0].program = {NormalizedPassProgram::Kind::Invalid, {1, 0}};
            p.member_programs = SharedList(programs);
        },
        note_count);

    NormalizedPerformance uncounted = intact;
    // The count is checked against the score itself, so one warning too many is refused.
    uncounted.model_warning_count += 1;
    EXPECT_FALSE(validate_normalized_diagnostic_authority(score, uncounted).has_value());
}

TEST(NormalizedInputChecks, ABudgetedInputCarriesTheScoresFirstWarningsLessTheOneThatCountsTheRest) {
    // Forty half-filled bars warn forty times; a budget of 10 keeps nine and the note that more were found.
    const auto score = testing::score_of(std::vector<testing::Bar>(40, testing::bar_of(testing::note_xml(2))));
    options::PerformanceOptions options;
    options.plan_resource_limits = options::PlanResourceLimits{};
    options.plan_resource_limits->max_diagnostics = 10;
    const options::ResolvedPerformanceOptions resolved = options.resolve();
    const NormalizedPerformance budgeted = *normalize::normalize_impl(score, {}, &resolved);
    ASSERT_EQ(budgeted.model_warning_count, 40U);
    ASSERT_TRUE(validate_normalized_diagnostic_authority(score, budgeted).has_value());
    const auto leading = std::ranges::count_if(budgeted.diagnostics, [](const PerformanceDiagnostic& d) {
        return std::holds_alternative<diagnostic::ModelWarning>(d.kind);
    });
    // The tenth place goes to the finding that more were found, which is not a model warning.
    EXPECT_EQ(leading, 9);

    // This lambda returns a value, so it can use EXPECT but not ASSERT. The largest 32-bit number
    // stands in when there is no error to read an index from.
    const auto refused_at = [&](const NormalizedPerformance& input) {
        const auto result = validate_normalized_diagnostic_authority(score, input);
        EXPECT_FALSE(result.has_value());
        return result ? UINT32_MAX
                      : std::get<options::compile_error::PlanInvariantViolation>(result.error().value).index;
    };
    NormalizedPerformance short_one = budgeted;
    std::vector carried(budgeted.diagnostics.begin(), budgeted.diagnostics.end());
    // Without the ninth warning only eight lead the list, so the first mismatch is at position 8.
    carried.erase(carried.begin() + 8);
    short_one.diagnostics = SharedList(carried);
    EXPECT_EQ(refused_at(short_one), 8U);
    NormalizedPerformance swapped = budgeted;
    carried.assign(budgeted.diagnostics.begin(), budgeted.diagnostics.end());
    // The same warnings in another order are refused too, at the first position that differs.
    std::swap(carried[2], carried[3]);
    swapped.diagnostics = SharedList(carried);
    EXPECT_EQ(refused_at(swapped), 2U);
}

TEST(SilencePolicy, CueAndGraceNotesAreReportedAsSilent) {
    const std::string cue =
        "<note><cue/><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration>"
        "<type>whole</type></note>";
    const std::string grace = "<note><grace/><pitch><step>D</step><octave>4</octave></pitch><type>eighth</type></note>";
    const auto score = testing::score_of({testing::bar_of(grace + cue)});
    for (const bool realized : {false, true}) {
        DiagnosticCollector diagnostics(10, false);
        collect_silence_policy_diagnostics(score, realized, diagnostics);
        // When grace notes are realized only the cue is silent; otherwise both notes are reported.
        // The cue comes last either way, being event 1 after the grace note's event 0.
        const std::size_t expected = realized ? 1 : 2;
        ASSERT_EQ(diagnostics.kept().size(), expected);
        EXPECT_EQ(diagnostics.kept().back().kind, DiagnosticKind(diagnostic::CueNote{}));
        EXPECT_EQ(diagnostics.kept().back().severity, 0U);
        EXPECT_EQ(diagnostics.kept().back().source, (SourceId{0, 0, 1, 0, ComponentKind::Notehead, 0}));
    }
}

}  // namespace
}  // namespace stavel_performance::plan
