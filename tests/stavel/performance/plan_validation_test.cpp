// Every compile checks its plan against what the score says it must hold; a plan with one field damaged fails at
// the invariant that guards that field.
#include <gtest/gtest.h>

#include <functional>

#include "plan_test_support.h"
#include "stavel/performance/normalize/normalize.h"
#include "stavel/performance/validation/validate_plan.h"

namespace stavel_performance::plan {
namespace {

using options::PlanInvariant;
using stavel_model::ratio::Ratio;
using testing::Bar;
using testing::bar_of;

// Copies the items out, lets `edit` change the copy and builds a new list from it, so the list
// passed in stays as it was. `T` cannot be deduced from a lambda, so such calls name it, as in
// `edited<TempoPoint>(...)`; a ready `std::function` lets it be deduced.
template <class T>
SharedList<T> edited(const SharedList<T>& list, const std::function<void(std::vector<T>&)>& edit) {
    std::vector<T> items(list.begin(), list.end());
    edit(items);
    return SharedList<T>(std::move(items));
}

// The three inputs of `validate_plan_with_normalized`, kept together because they must describe
// the same score.
struct Compiled {
    stavel_model::score::Score score;
    NormalizedPerformance normalized;
    PerformancePlan plan;
};

/// Two bars: a first note with a tremolo, a tempo, a time signature, mf, a pedal held over a tie into the second bar, a
/// rehearsal mark, and a key change with a second time signature.
Compiled compiled_fixture() {
    Compiled result;
    // The first note and the tie each last 2 quarters, which fills the 4/4 bar. `tie_start` writes
    // a 4, so its 11 characters `<duration>4` are replaced; the position found in one temporary
    // string fits the other because both calls return the same text.
    Bar first =
        bar_of(testing::note_xml(2, "", "<ornaments><tremolo type=\"single\">3</tremolo></ornaments>") +
                   testing::tie_start().replace(testing::tie_start().find("<duration>4"), 11, "<duration>2"),
               testing::metronome(96) + testing::direction("<dynamics><mf/></dynamics>") +
                   testing::direction("<rehearsal>A</rehearsal>") + testing::direction("<pedal type=\"start\"/>"));
    first.before = "<attributes><time><beats>4</beats><beat-type>4</beat-type></time></attributes>" + first.before;
    Bar second = bar_of(testing::note_xml(2, "<tie type=\"stop\"/>", "<tied type=\"stop\"/>") + testing::note_xml(2),
                        "<attributes><key><fifths>1</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>"
                        "</attributes>");
    second.after = testing::direction("<pedal type=\"stop\"/>");
    result.score = testing::score_of(std::vector<Bar>{first, second});
    const options::PerformanceOptions options;
    result.plan = testing::compiled(result.score, options);
    // The normalized score must come from the same options as the plan, as validation is given
    // both; here they are the defaults.
    const options::ResolvedPerformanceOptions resolved = options.resolve();
    result.normalized = *normalize::normalize_impl(result.score, {}, &resolved);
    return result;
}

TEST(PlanValidation, ACompiledPlanPassesAndEveryDamagedFieldFailsItsInvariant) {
    const Compiled fixture = compiled_fixture();
    const PerformancePlan& plan = fixture.plan;
    // The cases below index notes up to 2, swap meter points 0 and 1, and touch the first tempo
    // point and marker and the first and last control, so a fixture that came out smaller has to
    // stop the test here.
    ASSERT_GE(plan.notes.size(), 3u);
    ASSERT_FALSE(plan.controls.empty());
    ASSERT_EQ(plan.meter_points.size(), 2u);
    ASSERT_FALSE(plan.tempo_points.empty());
    ASSERT_FALSE(plan.markers.empty());
    // The untouched plan has to pass first; otherwise a violation found later could not be put
    // down to the damage.
    EXPECT_EQ(validation::validate_plan_with_normalized(plan, fixture.score, fixture.normalized), std::nullopt);

    struct Case {
        std::string name;
        std::function<void(PerformancePlan&)> damage;
        PlanInvariant invariant;
        std::uint32_t index;
    };
    // Turns an edit of the note list into damage to a whole plan. `edit` is captured by value
    // because the returned lambda outlives this call and its parameter.
    const auto notes = [](std::function<void(std::vector<PerformedNote>&)> edit) {
        return [edit](PerformancePlan& p) { p.notes = edited(p.notes, edit); };
    };
    const std::vector<Case> cases = {
        {"occurrence removed",
         [](PerformancePlan& p) {
             // Two bars give two occurrences, and the second is dropped. The violation is expected
             // at 0, not at the missing entry.
             p.occurrences = edited<navigation::MeasureOccurrence>(p.occurrences, [](auto& o) { o.pop_back(); });
         },
         PlanInvariant::PlayOrderAuthority, 0},
        {"title", [](PerformancePlan& p) { p.title = SharedText("Another"); }, PlanInvariant::ScoreMetadataAuthority,
         0},
        {"key point", [](PerformancePlan& p) { p.key_points = {}; }, PlanInvariant::ScoreMetadataAuthority, 0},
        {"instrument",
         [](PerformancePlan& p) {
             p.instruments = edited<NormalizedInstrument>(p.instruments, [](auto& i) { i[0].wire.channel = 9; });
         },
         PlanInvariant::InstrumentReference, 0},
        {"control order class",
         [](PerformancePlan& p) {
             // Only the last control changes and the count stays the same, so the expected index
             // can be taken from the untouched plan.
             p.controls =
                 edited<PerformedControl>(p.controls, [](auto& c) { c.back().order_class = EventOrderClass::Marker; });
         },
         PlanInvariant::ControlOrderClass, static_cast<std::uint32_t>(plan.controls.size() - 1)},
        {"control outside its occurrence",
         [](PerformancePlan& p) {
             // Occurrence 1 exists, so the number is a valid reference and the ownership check has
             // to object. The note cases split the same way: 9 fails as a reference, 1 as
             // ownership.
             p.controls = edited<PerformedControl>(p.controls, [](auto& c) { c[0].occurrence = 1; });
         },
         PlanInvariant::ControlOccurrenceOwnership, 0},
        {"note id", notes([](auto& n) { n[1].id = 7; }), PlanInvariant::DenseNoteId, 1},
        {"note order", notes([](auto& n) { n[1].start = Ratio(-1, 1); }), PlanInvariant::DeterministicNoteOrder, 1},
        {"note lifetime", notes([](auto& n) { n[0].end = n[0].start; }), PlanInvariant::PositiveNoteLifetime, 0},
        {"nanosecond lifetime", notes([](auto& n) { n[0].end_ns = n[0].start_ns; }),
         PlanInvariant::PositivePerformedLifetime, 0},
        {"note occurrence", notes([](auto& n) { n[0].occurrence = 9; }), PlanInvariant::NoteOccurrenceReference, 0},
        {"note outside its occurrence", notes([](auto& n) { n[0].occurrence = 1; }),
         PlanInvariant::NoteOccurrenceOwnership, 0},
        {"note instrument", notes([](auto& n) { n[0].instrument.index = 5; }), PlanInvariant::InstrumentReference, 0},
        {"tie range", notes([](auto& n) { n[0].tie_member_start = 1; }), PlanInvariant::TieArenaRange, 0},
        {"attack flag before the tie range", notes([](auto& n) {
             // Two faults in one note. The tie range alone gives `TieArenaRange` in the case
             // above, so expecting `SourceReference` here pins that the attack flag is checked
             // first.
             n[0].detached = !n[0].detached;
             n[0].tie_member_start = 1;
         }),
         PlanInvariant::SourceReference, 0},
        {"tie member source",
         [](PerformancePlan& p) {
             p.tie_members = edited<PerformedTieMember>(p.tie_members, [](auto& t) { t[0].source.event += 1; });
         },
         PlanInvariant::TieSourceOrigin, 0},
        {"note written start", notes([](auto& n) { n[0].nominal_start = Ratio(1, 2); }), PlanInvariant::SourceReference,
         0},
        {"note end in nanoseconds", notes([](auto& n) { n[0].end_ns += 1; }), PlanInvariant::TempoMapAuthority, 0},
        {"note velocity", notes([](auto& n) { n[2].velocity = Ratio(1, 3); }), PlanInvariant::SourceReference, 2},
        {"tempo",
         [](PerformancePlan& p) {
             // The score writes 96, so 97 is a well-formed tempo that disagrees with its source.
             p.tempo_points = edited<TempoPoint>(p.tempo_points, [](auto& t) { t[0].tempo = Ratio(97, 1); });
         },
         PlanInvariant::SourceReference, 0},
        {"meter order",
         [](PerformancePlan& p) {
             // Swapping two entries shows up at the later one, so the index is 1, as in the note
             // order case.
             p.meter_points = edited<MeterPoint>(p.meter_points, [](auto& m) { std::swap(m[0], m[1]); });
         },
         PlanInvariant::DeterministicMeterOrder, 1},
        {"marker text",
         [](PerformancePlan& p) {
             p.markers = edited<PerformanceMarker>(
                 p.markers, [](auto& m) { m[0].kind = marker_kind::Rehearsal{SharedText("B")}; });
         },
         PlanInvariant::SourceReference, 0},
        {"finding naming nothing",
         [](PerformancePlan& p) {
             // The finding is appended, so its index equals the number of findings before the
             // damage. Its source names measure 40 of part 0, and the score has two measures.
             p.diagnostics = edited<PerformanceDiagnostic>(p.diagnostics, [](auto& d) {
                 d.push_back({diagnostic::ZeroTempo{}, DiagnosticCode::plain(diagnostic_code::kZeroTempo),
                              SourceId{0, 40}, 1, diagnostic_stage::kPlan});
             });
         },
         PlanInvariant::SourceReference, static_cast<std::uint32_t>(plan.diagnostics.size())},
        {"finding naming a hairpin of the direction that holds only a rehearsal mark",
         [](PerformancePlan& p) {
             // The lambda reads `p.markers` while `edited` works on a separate copy of the
             // findings, so the capture by reference is enough. The event is real; the component
             // is one it does not hold.
             p.diagnostics = edited<PerformanceDiagnostic>(p.diagnostics, [&](auto& d) {
                 SourceId source = p.markers[0].source;
                 source.component = stavel_model::identity::ComponentKind::Hairpin;
                 d.push_back({diagnostic::ZeroTempo{}, DiagnosticCode::plain(diagnostic_code::kZeroTempo), source, 1,
                              diagnostic_stage::kPlan});
             });
         },
         PlanInvariant::SourceReference, static_cast<std::uint32_t>(plan.diagnostics.size())},
        {"finding naming a tremolo as an ornament",
         [](PerformancePlan& p) {
             p.diagnostics = edited<PerformanceDiagnostic>(p.diagnostics, [&](auto& d) {
                 // The first note does carry a tremolo, so this shows that the component kind has
                 // to match exactly and that a tremolo does not count as an ornament.
                 SourceId source = p.notes[0].source;
                 source.component = stavel_model::identity::ComponentKind::Ornament;
                 d.push_back({diagnostic::Realization{"ornament", "unsupported-or-invalid-pattern"},
                              DiagnosticCode::plain(diagnostic_code::kRealization), source, 1,
                              diagnostic_stage::kPlan});
             });
         },
         PlanInvariant::SourceReference, static_cast<std::uint32_t>(plan.diagnostics.size())},
        {"finding naming the tremolo, which the draft does not have",
         [](PerformancePlan& p) {
             // Here the score does hold the named component, unlike in the three cases before. The
             // violation is expected at 0 instead of at the appended position.
             p.diagnostics = edited<PerformanceDiagnostic>(p.diagnostics, [&](auto& d) {
                 SourceId source = p.notes[0].source;
                 source.component = stavel_model::identity::ComponentKind::Tremolo;
                 d.push_back({diagnostic::Realization{"single-tremolo", "pattern-too-large"},
                              DiagnosticCode::plain(diagnostic_code::kRealization), source, 1,
                              diagnostic_stage::kPlan});
             });
         },
         PlanInvariant::SourceReference, 0},
        {"tempo map end", [](PerformancePlan& p) { p.tempo_map.occurrence_end = Ratio(5, 1); },
         PlanInvariant::TempoMapEndpoint, static_cast<std::uint32_t>(plan.tempo_map.segments.size())},
        {"fingerprint", [](PerformancePlan& p) { p.id.bytes[0] ^= 1; }, PlanInvariant::FingerprintAuthority, 0},
    };
    // Each case starts from a fresh copy, so damage never adds up. The assertion on `found` must
    // stop the test because the next lines dereference it.
    for (const Case& c : cases) {
        PerformancePlan damaged = plan;
        c.damage(damaged);
        const auto found = validation::validate_plan_with_normalized(damaged, fixture.score, fixture.normalized);
        ASSERT_TRUE(found.has_value()) << c.name;
        // One damage can break several rules: a note whose end is moved to its start no longer
        // agrees with its nanoseconds either. The expected invariant therefore also fixes the
        // order of the checks, and moving a check can make a case fail.
        EXPECT_EQ(found->invariant, c.invariant) << c.name << ": " << options::invariant_name(found->invariant);
        EXPECT_EQ(found->index, c.index) << c.name;
    }
}

TEST(PlanValidation, TheViolationNamesItsInvariantAndIndex) {
    const options::PerformanceCompileError error{options::invariant_error(PlanInvariant::DenseNoteId, 3)};
    EXPECT_EQ(error.message(), "performance plan invariant DenseNoteId at 3");
}

// Compiling validates the plan itself, so a value here means that findings cut to the budget were
// accepted. The budgets run from none, through the two score warnings, to one more.
TEST(PlanValidation, AFullDiagnosticsBudgetStillValidates) {
    // Two measures that stop short of their time signature: two score warnings, and more findings besides.
    Bar first =
        bar_of(testing::note_xml(2), "<attributes><time><beats>4</beats><beat-type>4</beat-type></time></attributes>");
    Bar second = bar_of(testing::note_xml(1, "", "<slur type=\"start\"/>"));
    const auto score = testing::score_of(std::vector<Bar>{first, second});
    for (std::uint32_t budget : {0u, 1u, 2u, 3u}) {
        options::PerformanceOptions options;
        // The limits are optional and have to be set before one of them can be written through
        // `->`.
        options.plan_resource_limits = options::PlanResourceLimits{};
        options.plan_resource_limits->max_diagnostics = budget;
        const auto plan = compile_performance(score, {}, options);
        ASSERT_TRUE(plan.has_value()) << budget << ": " << plan.error().message();
        EXPECT_LE(plan->diagnostics.size(), budget);
    }
}

}  // namespace
}  // namespace stavel_performance::plan
