/*
 * Checks how a parsed score becomes a normalized performance: sounding notes, tie chains,
 * instruments with their MIDI addresses, score events and diagnostics. Most tests build MusicXML
 * with the fixture and pass the score to normalized, which runs normalize_impl with resolved
 * options or none. Note positions are a measure index and an offset in whole notes, so a quarter
 * lasts 1/4. The lookups return ids that index other lists of the same performance, and have
 * meaning only together with it. Pass lists are also compiled directly, with a pool that the calls
 * share.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "musicxml_fixture.h"
#include "stavel/performance/normalize/normalize.h"
#include "stavel/performance/normalize/pass_program.h"
#include "stavel/performance/normalize/score_event_timeline.h"

namespace stavel_performance::normalize {
namespace {

using stavel_model::ratio::Ratio;
using testing::Bar;

// Without options the run is unbounded, which the tests of limits use for comparison. A failure is
// recorded with its message and gives an empty performance, so a test should assert the size of a
// list before it indexes into it.
NormalizedPerformance normalized(const stavel_model::score::Score& score,
                                 const options::ResolvedPerformanceOptions* options = nullptr) {
    auto result = normalize_impl(score, {}, options);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result ? std::move(*result) : NormalizedPerformance{};
}

// The text replaces the fixture's whole note and may also hold attributes and directions, whose
// place between the notes decides when they take effect.
Bar notes(std::string xml) {
    Bar bar;
    bar.notes = std::move(xml);
    return bar;
}

// Writes a quarter at the fixture's one division. The extra text goes between duration and type,
// where MusicXML expects ties and instrument references. The alteration is passed as text so that
// fractions such as 0.5 can be written, and an empty one leaves the element out.
std::string note(std::string_view step, int octave, std::string_view extra = "", std::string_view alter = "") {
    std::string pitch = "<pitch><step>" + std::string(step) + "</step>";
    if (!alter.empty()) {
        pitch += "<alter>" + std::string(alter) + "</alter>";
    }
    pitch += "<octave>" + std::to_string(octave) + "</octave></pitch>";
    return "<note>" + pitch + "<duration>1</duration>" + std::string(extra) + "<type>quarter</type></note>";
}

template <class Kind>
std::size_t count_of(const NormalizedPerformance& performance) {
    return static_cast<std::size_t>(std::ranges::count_if(
        performance.diagnostics, [](const PerformanceDiagnostic& d) { return std::holds_alternative<Kind>(d.kind); }));
}

// The order of the notes is kept, so comparing with a list also checks how many notes sound and in
// what order.
std::vector<SoundingPitch> pitches(const NormalizedPerformance& performance) {
    std::vector<SoundingPitch> result;
    for (const NormalizedNote& n : performance.notes) {
        result.push_back(n.pitch);
    }
    return result;
}

TEST(Normalization, WrittenPitchesSoundExactlyAndTranspositionsMoveAndDoubleThem) {
    // The first value is the key: C4 is 60, and half a semitone more is 121/2. The second counts
    // letter names, seven an octave: C4 is 7 * 5 + 0 = 35, and an alteration leaves it as it is.
    EXPECT_EQ(pitches(normalized(testing::score_of({notes(note("C", 4) + note("C", 4, "", "0.5"))}))),
              (std::vector{SoundingPitch::pitched(Ratio(60, 1), 35), SoundingPitch::pitched(Ratio(121, 2), 35)}));

    const std::string clarinet =
        "<attributes><transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>";
    // The written D5 is key 74 and letter 7 * 6 + 1 = 43. Two semitones and one letter down make
    // 72 and 42, a C5.
    EXPECT_EQ(pitches(normalized(testing::score_of({notes(clarinet + note("D", 5))}))),
              (std::vector{SoundingPitch::pitched(Ratio(72, 1), 42)}));

    // The chromatic 0 leaves the written note in place, and the double, marked as not above, adds
    // a second one an octave below: 60 - 12 = 48.
    const std::string doubling =
        "<attributes><transpose><chromatic>0</chromatic><double above=\"no\"/></transpose>"
        "</attributes>";
    const NormalizedPerformance doubled = normalized(testing::score_of({notes(doubling + note("C", 4))}));
    ASSERT_EQ(doubled.notes.size(), 2U);
    // This transposition gives no diatonic step, and the expected pitches are likewise made from
    // the key alone.
    EXPECT_EQ(doubled.notes[0].pitch, SoundingPitch::pitched(Ratio(60, 1)));
    EXPECT_FALSE(doubled.notes[0].doubled);
    EXPECT_EQ(doubled.notes[1].pitch, SoundingPitch::pitched(Ratio(48, 1)));
    EXPECT_TRUE(doubled.notes[1].doubled);
}

TEST(Normalization, UnpitchedNotesPlayTheirInstrumentsKey) {
    // Only the first part declares an instrument, so the same unpitched note has a key to play in
    // one part and none in the other.
    const std::string part_list =
        "<score-part id=\"P1\"><part-name>Drums</part-name><score-instrument id=\"P1-I1\"><instrument-name>Snare"
        "</instrument-name></score-instrument><midi-instrument id=\"P1-I1\"><midi-unpitched>39</midi-unpitched>"
        "</midi-instrument></score-part><score-part id=\"P2\"><part-name>Other</part-name></score-part>";
    const std::string unpitched =
        "<note><unpitched><display-step>C</display-step><display-octave>5</display-octave>"
        "</unpitched><duration>1</duration><type>quarter</type></note>";
    const NormalizedPerformance performance =
        normalized(testing::score_of(std::vector<std::vector<Bar>>{{notes(unpitched)}, {notes(unpitched)}}, part_list));
    // MusicXML counts unpitched keys from 1, so 39 becomes 38. The second part's note does not
    // sound and is reported instead.
    EXPECT_EQ(pitches(performance), (std::vector{SoundingPitch::unpitched(38)}));
    EXPECT_EQ(count_of<diagnostic::UnplayablePitch>(performance), 1U);
    EXPECT_EQ(count_of<diagnostic::MissingInstrumentDeclaration>(performance), 1U);
}

TEST(Normalization, TiedNotesFormOneChainAndBrokenTiesAreReported) {
    const std::string start = "<tie type=\"start\"/>";
    const std::string stop = "<tie type=\"stop\"/>";
    const NormalizedPerformance chained =
        normalized(testing::score_of({notes(note("E", 4, start) + note("E", 4, stop + start) + note("E", 4, stop))}));
    ASSERT_EQ(chained.notes.size(), 1U);
    EXPECT_EQ(chained.notes[0].members.count, 3U);
    EXPECT_EQ(chained.notes[0].end.offset, Ratio(3, 4));
    // Each tie element is one edge, so the middle note brings two: 1 + 2 + 1 = 4.
    EXPECT_EQ(chained.tie_edges.size(), 4U);
    EXPECT_EQ(count_of<diagnostic::UnmatchedTie>(chained) + count_of<diagnostic::UnterminatedTie>(chained), 0U);

    const NormalizedPerformance broken =
        normalized(testing::score_of({notes(note("E", 4, stop) + note("G", 4, start))}));
    // A broken tie costs no note: the E with a stray stop and the G with an unanswered start both
    // still sound.
    EXPECT_EQ(broken.notes.size(), 2U);
    EXPECT_EQ(count_of<diagnostic::UnmatchedTie>(broken), 1U);
    EXPECT_EQ(count_of<diagnostic::UnterminatedTie>(broken), 1U);

    // Across a barline the chain's members lie in both measures, each found under its own.
    const NormalizedPerformance across = normalized(testing::score_of(
        {notes(note("E", 4) + note("E", 4) + note("E", 4) + note("E", 4, start)), notes(note("E", 4, stop))}));
    ASSERT_EQ(across.notes.size(), 4U);
    // The chain starts on the fourth quarter and is one note with two members, though its parts
    // lie in different measures.
    EXPECT_EQ(across.notes[3].members.count, 2U);
    // Asked by part and measure: the first bar has three single notes and the head of the chain,
    // the second only the chain's tail. The ids returned are positions in tie_members.
    EXPECT_EQ(across.member_ids_for(0, 0).size(), 4U);
    ASSERT_EQ(across.member_ids_for(0, 1).size(), 1U);
    EXPECT_EQ(across.tie_members[across.member_ids_for(0, 1)[0]].source.measure, 1U);
}

TEST(Normalization, AStrayTieStartIsDroppedAndALaterTieOnThePitchHolds) {
    const std::string start = "<tie type=\"start\"/>";
    const std::string stop = "<tie type=\"stop\"/>";
    // G4 starts a tie, but the next G4 stops none: the start is a slip and must not pair with the stop of bar 2.
    const NormalizedPerformance performance = normalized(testing::score_of(
        {notes(note("G", 4, start) + note("A", 4) + note("G", 4) + note("G", 4, start)), notes(note("G", 4, stop))}));
    ASSERT_EQ(performance.notes.size(), 4U);
    EXPECT_EQ(count_of<diagnostic::UnterminatedTie>(performance), 1U);
    EXPECT_EQ(count_of<diagnostic::UnmatchedTie>(performance), 0U);
    // The stray start leaves its note a plain quarter. Had it stayed open, the stop in the next
    // bar could have joined the first G to it across the notes between.
    EXPECT_EQ(performance.notes[0].members.count, 1U);
    EXPECT_EQ(performance.notes[0].end, (NotePosition{0, Ratio(1, 4)}));
    const NormalizedNote& held = performance.notes[3];
    EXPECT_EQ(held.onset, (NotePosition{0, Ratio(3, 4)}));
    EXPECT_EQ(held.members.count, 2U);
    // The held note starts on the last quarter of measure 0 and ends a quarter into measure 1, so
    // its end is given in the measure where it stops.
    EXPECT_EQ(held.end, (NotePosition{1, Ratio(1, 4)}));

    // Two starts that sound together (a unison of two voices' worth in one voice) still wait for their stops.
    const std::string unison = note("G", 4, start) +
                               "<note><chord/><pitch><step>G</step><octave>4</octave></pitch>"
                               "<duration>1</duration>" +
                               start + "<type>quarter</type></note>";
    const NormalizedPerformance together = normalized(testing::score_of({notes(unison + note("G", 4, stop))}));
    // Two starts and one stop on the same pitch leave exactly one start unanswered.
    EXPECT_EQ(count_of<diagnostic::UnterminatedTie>(together), 1U);
}

TEST(Normalization, InstrumentReferencesResolveOnceEach) {
    const std::string part_list =
        "<score-part id=\"P1\"><part-name>Piano</part-name><score-instrument id=\"P1-I1\"><instrument-name>Piano"
        "</instrument-name></score-instrument></score-part>";
    // One reference is good, one repeats it and one names an id that the part list does not
    // declare, so each kind of report is due once.
    const std::string refs = "<instrument id=\"P1-I1\"/><instrument id=\"P1-I1\"/><instrument id=\"P1-I9\"/>";
    const std::string cue =
        "<note><cue/><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration>"
        "<type>quarter</type></note>";
    const std::string grace = "<note><grace/><pitch><step>A</step><octave>4</octave></pitch><type>eighth</type></note>";
    const NormalizedPerformance performance = normalized(testing::score_of(
        std::vector<std::vector<Bar>>{{notes(note("C", 4, refs) + cue + grace + note("B", 4))}}, part_list));
    // Four notes are written but the cue does not sound. This puts the grace note at index 1.
    ASSERT_EQ(performance.notes.size(), 3U);
    EXPECT_EQ(count_of<diagnostic::DuplicateInstrumentReference>(performance), 1U);
    EXPECT_EQ(count_of<diagnostic::UnresolvedInstrumentReference>(performance), 1U);
    const NormalizedNote& grace_note = performance.notes[1];
    // A grace note has no duration of its own, so it takes up no time here.
    EXPECT_EQ(grace_note.onset, grace_note.end);
    ASSERT_NE(performance.find_instrument(0, "P1-I1"), nullptr);
    // Asking without an id finds nothing, although the grace note and the B name no instrument.
    EXPECT_EQ(performance.find_instrument(0, std::nullopt), nullptr);
}

TEST(Normalization, RoutingActionsSetTheMidiAddressFieldByField) {
    const std::string part_list =
        "<score-part id=\"P1\"><part-name>A</part-name><score-instrument id=\"P1-I1\"><instrument-name>A"
        "</instrument-name></score-instrument><midi-device port=\"3\"/><midi-instrument id=\"P1-I1\">"
        "<midi-channel>17</midi-channel><midi-bank>16384</midi-bank><midi-program>1</midi-program>"
        "</midi-instrument></score-part>";
    // This change is meant for the second pass only. It stands before the D, which must keep the
    // starting address.
    const std::string limited_change =
        "<direction><direction-type><words>x</words></direction-type>"
        "<sound time-only=\"2\"><midi-instrument id=\"P1-I1\"><midi-program>5"
        "</midi-program></midi-instrument></sound></direction>";
    const std::string change =
        "<direction><direction-type><words>y</words></direction-type><sound>"
        "<midi-instrument id=\"P1-I1\"><midi-program>9</midi-program></midi-instrument></sound>"
        "</direction>";
    const NormalizedPerformance performance = normalized(testing::score_of(
        std::vector<std::vector<Bar>>{{notes(note("C", 4) + limited_change + note("D", 4) + change + note("E", 4))}},
        part_list));
    ASSERT_EQ(performance.instruments.size(), 1U);
    // MusicXML counts these from 1 and the address from 0: port 3 becomes 2, bank 16384 becomes
    // 16383 and program 1 becomes 0. Channel 17 is beyond the 16 that MIDI has, so that field
    // alone stays empty and the others still hold.
    const MidiWireAddress start{2, std::nullopt, 16383, 0};
    EXPECT_EQ(performance.instruments[0].wire, start);
    ASSERT_EQ(performance.notes.size(), 3U);
    EXPECT_EQ(performance.notes[1].wire, start);
    // The change without a pass limit applies from the next note on, and its program 9 becomes 8.
    EXPECT_EQ(performance.notes[2].wire.program, 8);
}

TEST(Normalization, PassListsCompileToIncreasingRunsOrNothing) {
    // The calls below append to this one pool, so its size shows whether a refused list left
    // anything behind.
    std::vector<std::uint32_t> pool;
    bool overflowed = false;
    const NormalizedPassProgram listed = compile_pass_program("1, 3,4", pool, 100, overflowed);
    EXPECT_EQ(listed.kind, NormalizedPassProgram::Kind::Passes);
    EXPECT_EQ(pool, (std::vector<std::uint32_t>{1, 3, 4}));
    // An empty item, a falling order, a zero, a sign without digits and an empty text are each
    // refused. None may add numbers to the pool, which stays at 3, not even the valid 1 or 3 that
    // comes first.
    for (std::string_view bad : {"1,,2", "3,2", "0", "+", ""}) {
        EXPECT_EQ(compile_pass_program(bad, pool, 100, overflowed).kind, NormalizedPassProgram::Kind::Invalid) << bad;
    }
    EXPECT_EQ(pool.size(), 3U);
    // An absent list means every pass, unlike the empty text above, which is invalid.
    EXPECT_EQ(compile_pass_program(std::nullopt, pool, 100, overflowed).kind, NormalizedPassProgram::Kind::AllPasses);
    // The flag tells a full pool from a malformed list: the bad texts above leave it unset.
    EXPECT_FALSE(overflowed);
    // The pool already holds three numbers and these two would make five, over the limit of 4. The
    // list is refused whole: the flag is set and neither number is added.
    EXPECT_EQ(compile_pass_program("5,6", pool, 4, overflowed).kind, NormalizedPassProgram::Kind::Invalid);
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(pool.size(), 3U);

    NormalizedPerformance performance;
    performance.pass_numbers = SharedList<std::uint32_t>({2, 5});
    // A program holds a range into pass_numbers rather than the numbers themselves. This one
    // covers both entries, 2 and 5.
    const NormalizedPassProgram two_five{NormalizedPassProgram::Kind::Passes, {0, 2}};
    EXPECT_TRUE(performance.program_matches(two_five, 2));
    EXPECT_TRUE(performance.program_matches(two_five, 5));
    EXPECT_FALSE(performance.program_matches(two_five, 3));
    // A default program matches even pass 0, while an invalid one does not match pass 1.
    EXPECT_TRUE(performance.program_matches({}, 0));
    EXPECT_FALSE(performance.program_matches({NormalizedPassProgram::Kind::Invalid, {}}, 1));
}

TEST(Normalization, RouteLookupsTellSpellingsApart) {
    const NormalizedPerformance performance = normalized(testing::score_of({notes(note("A", 4, "", "-1"))}));
    ASSERT_EQ(performance.notes.size(), 1U);
    const NormalizedNote& a_flat = performance.notes[0];
    // A flat 4 and G sharp 4 share key 68, but their letters differ: A is 7 * 5 + 5 = 40 and G is
    // 39. The plain lookup compares the spelling and finds nothing, while the acoustic one goes by
    // the key and finds the note.
    const SoundingPitch g_sharp = SoundingPitch::pitched(Ratio(68, 1), 7 * 5 + 4);
    EXPECT_TRUE(performance.route_member_ids_for(a_flat.source, a_flat.instrument, g_sharp).empty());
    EXPECT_EQ(performance.acoustic_route_member_ids_for(a_flat.source, a_flat.instrument, g_sharp).size(), 1U);
    EXPECT_EQ(performance.route_member_ids_for(a_flat.source, a_flat.instrument, a_flat.pitch).size(), 1U);
}

TEST(Normalization, LimitsCutInstrumentsAndDiagnostics) {
    options::PerformanceOptions options;
    options::PlanResourceLimits limits;
    limits.max_instruments = 1;
    options.plan_resource_limits = limits;
    const auto three = testing::score_of(
        std::vector<std::vector<Bar>>{{notes(note("C", 4))}, {notes(note("D", 4))}, {notes(note("E", 4))}});
    const options::ResolvedPerformanceOptions lenient = options.resolve();
    const NormalizedPerformance cut = normalized(three, &lenient);
    EXPECT_EQ(cut.instruments.size(), 1U);
    // A note whose instrument was cut goes with it, so one of the three parts is left.
    EXPECT_EQ(cut.notes.size(), 1U);
    const auto& last = cut.diagnostics[cut.diagnostics.size() - 1];
    // The limit is reported last, with the 1 allowed and the 3 that the score needed.
    EXPECT_EQ(std::get<diagnostic::ResourceLimit>(last.kind),
              (diagnostic::ResourceLimit{options::PlanResource::Instruments, 1, 3}));

    // The same limit now makes the run fail instead of cutting the result. The options are
    // resolved again because the lenient set was made before this switch.
    options.switches.strict_limits = true;
    const options::ResolvedPerformanceOptions strict = options.resolve();
    const auto failed = normalize_impl(three, {}, &strict);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "plan Instruments limit 1 exceeded by 3");

    // Many diagnostics under a limit of five: the first four and the one that counts them all.
    options::PerformanceOptions few;
    options::PlanResourceLimits five;
    five.max_diagnostics = 5;
    few.plan_resource_limits = five;
    const options::ResolvedPerformanceOptions bounded = few.resolve();
    // Nine stops without a start give at least nine reports, well over the limit of five.
    std::string broken;
    for (int i = 0; i < 9; ++i) {
        broken += note("C", 4, "<tie type=\"stop\"/>");
    }
    const NormalizedPerformance capped = normalized(testing::score_of({notes(broken)}), &bounded);
    const NormalizedPerformance uncapped = normalized(testing::score_of({notes(broken)}));
    ASSERT_GT(uncapped.diagnostics.size(), 9U);
    ASSERT_EQ(capped.diagnostics.size(), 5U);
    for (std::size_t i = 0; i < 4; ++i) {
        // The kept reports are the first ones in their usual order. The last place is given up for
        // the limit's own report, so five allowed means four real ones.
        EXPECT_EQ(capped.diagnostics[i], uncapped.diagnostics[i]);
    }
    // The count covers what was reported, not what was kept, so it must equal the size of the run
    // without a limit.
    EXPECT_EQ(capped.diagnostics_observed, uncapped.diagnostics.size());
    EXPECT_EQ(std::get<diagnostic::ResourceLimit>(capped.diagnostics[4].kind),
              (diagnostic::ResourceLimit{options::PlanResource::Diagnostics, 5, uncapped.diagnostics.size()}));
}

TEST(Normalization, DirectionsWithPlaybackContentAreListedWhenBounded) {
    const std::string wedge = "<direction><direction-type><wedge type=\"crescendo\"/></direction-type></direction>";
    const std::string words = "<direction><direction-type><words>dolce</words></direction-type></direction>";
    const auto score = testing::score_of({notes(wedge + words + note("C", 4))});
    // Even default options make the run bounded. It is the null pointer, not the absence of
    // settings, that lists more events.
    const options::ResolvedPerformanceOptions bounded = options::PerformanceOptions{}.resolve();
    const NormalizedPerformance performance = normalized(score, &bounded);
    // The wedge alone is playback content; the words are not.
    ASSERT_EQ(performance.score_events.size(), 1U);
    // An event's number is its position among the events of its measure, so the score must be kept
    // to look it up.
    EXPECT_TRUE(std::holds_alternative<stavel_model::score::DirectionMark>(
        score.parts[0].measures[0].events[performance.score_events[0].event].kind));
    // Without options the same score gives a longer list.
    EXPECT_GT(normalized(score).score_events.size(), 1U);
}

TEST(Normalization, ScoreEventsOfAMeasureComePartByPart) {
    const auto score = testing::score_of(std::vector<std::vector<Bar>>{{notes(note("C", 4)), notes(note("D", 4))},
                                                                       {notes(note("E", 4)), notes(note("F", 4))}});
    const NormalizedPerformance performance = normalized(score);
    // The result holds positions in score_events, not events, and they are ordered by part within
    // the measure.
    const auto in_second = performance.score_events_in_measure(1);
    ASSERT_EQ(in_second.size(), 2U);
    EXPECT_EQ(performance.score_events[in_second[0]].part, 0U);
    EXPECT_EQ(performance.score_events[in_second[1]].part, 1U);
    EXPECT_EQ(performance.score_events[in_second[1]].measure, 1U);
    // The score has two measures. Asking for one past its end gives an empty range rather than an
    // error.
    EXPECT_TRUE(performance.score_events_for(0, 7).empty());
}

TEST(Normalization, TwoRunsAreEqual) {
    // The start is never answered, so the comparison also covers a score with a tie problem to
    // report.
    const auto score = testing::score_of({notes(note("C", 4, "<tie type=\"start\"/>") + note("C", 4))});
    const NormalizedPerformance a = normalized(score);
    const NormalizedPerformance b = normalized(score);
    EXPECT_TRUE(a.same_semantics(b));
    // The ids and the fingerprint are compared on their own, beside same_semantics, so that the
    // lookups and the source's digest are known to repeat exactly.
    EXPECT_EQ(a.member_ids, b.member_ids);
    EXPECT_EQ(a.source_fingerprint, b.source_fingerprint);
}

}  // namespace
}  // namespace stavel_performance::normalize
