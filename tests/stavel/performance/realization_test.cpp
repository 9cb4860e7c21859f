// Grace notes, arpeggios, tremolos and ornaments realized as timed notes, as a compile with the switches on
// plays them.
#include <gtest/gtest.h>

#include "plan_test_support.h"

namespace stavel_performance::plan {
namespace {

using stavel_model::ratio::Ratio;
using testing::Bar;
using testing::bar_of;
using testing::compiled;
using testing::score_of;

// Leaves the arpeggio spread unset, because rolled chords are governed by that option and not by
// these switches; spreading() is the counterpart for them.
options::PerformanceOptions realizing() {
    options::PerformanceOptions options;
    options.switches.realize_grace_notes = true;
    options.switches.realize_ornaments = true;
    options.switches.realize_tremolos = true;
    return options;
}

// Builds one note element. Whatever comes in as inner is placed ahead of the pitch, which is how
// grace, chord and tie elements get in, while notations are wrapped in their own element. Empty
// arguments leave their element out.
std::string pitched(std::string_view step, int octave, int duration, std::string_view type, std::string_view inner = "",
                    std::string_view notations = "", std::string_view alter = "") {
    std::string xml = "<note>" + std::string(inner) + "<pitch><step>" + std::string(step) + "</step>";
    if (!alter.empty()) {
        xml += "<alter>" + std::string(alter) + "</alter>";
    }
    xml += "<octave>" + std::to_string(octave) + "</octave></pitch>";
    // Grace notes take no time of their own, so callers pass 0 and get a note without a duration
    // element.
    if (duration > 0) {
        xml += "<duration>" + std::to_string(duration) + "</duration>";
    }
    xml += "<type>" + std::string(type) + "</type>";
    if (!notations.empty()) {
        xml += "<notations>" + std::string(notations) + "</notations>";
    }
    return xml + "</note>";
}

/// A quarter note with these notations, then three quarter rests.
std::string quarter_then_rests(std::string_view step, std::string_view notations, std::string_view alter = "") {
    // The rests fill a bar of four quarters. A duration of 1 is a quarter here, so this text does
    // not suit a bar that sets other divisions.
    std::string rests;
    for (int i = 0; i < 3; ++i) {
        rests += "<note><rest/><duration>1</duration><type>quarter</type></note>";
    }
    return pitched(step, 4, 1, "quarter", "", notations, alter) + rests;
}

// The part of a performed note that the tests compare. Times count in quarter notes from the start
// of the score, so a whole note in the first bar runs from 0 to 4, and keys are chromatic numbers
// with C4 at 60.
struct Sounding {
    Ratio start;
    Ratio end;
    Ratio key;
    PerformanceNoteOrigin origin = PerformanceNoteOrigin::Written;

    friend bool operator==(const Sounding&, const Sounding&) = default;
};

// GoogleTest prints a mismatch through this operator; without it a failed comparison would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Sounding& s) {
    return out << to_string(s.start) << ".." << to_string(s.end) << " key " << to_string(s.key) << " origin "
               << static_cast<int>(s.origin);
}

// Keeps the order of the plan's notes, so an expected list checks order as well as content. An
// unpitched note would make std::get throw, so this suits pitched scores.
std::vector<Sounding> sounding(const PerformancePlan& plan) {
    std::vector<Sounding> notes;
    for (const PerformedNote& note : plan.notes) {
        const auto& pitch = std::get<pitch::Pitched>(note.sounding_pitch.value);
        notes.push_back({note.start, note.end, pitch.chromatic, note.lineage.origin});
    }
    return notes;
}

// Joins family and code of each realization finding, as in "grace:unspecified-timing", in the
// order of the plan. Diagnostics of another kind are dropped, so an empty result does not mean the
// plan has no diagnostics at all.
std::vector<std::string> realization_codes(const PerformancePlan& plan) {
    std::vector<std::string> codes;
    for (const PerformanceDiagnostic& finding : plan.diagnostics) {
        if (const auto* realization = std::get_if<diagnostic::Realization>(&finding.kind)) {
            codes.push_back(realization->family + ":" + realization->code);
        }
    }
    return codes;
}

Ratio q(std::int64_t num, std::int64_t den = 1) {
    return Ratio(num, den);
}

constexpr auto kGrace = PerformanceNoteOrigin::Grace;
constexpr auto kWritten = PerformanceNoteOrigin::Written;
constexpr auto kOrnament = PerformanceNoteOrigin::Ornament;

// The principal lasts 4 quarters and an eighth of that is 1/2, so the grace sounds from 0 to 1/2.
// The principal starts later but still ends at 4: the time is taken from it, not added to the bar.
TEST(GraceNotes, SlashedGraceTakesAnEighthOfItsPrincipal) {
    const auto score = score_of(
        std::vector<Bar>{bar_of(pitched("D", 4, 0, "eighth", "<grace slash=\"yes\"/>") + pitched("C", 4, 4, "whole"))});
    const PerformancePlan plan = compiled(score, realizing());
    EXPECT_EQ(sounding(plan),
              (std::vector<Sounding>{{q(0), q(1, 2), q(62), kGrace}, {q(1, 2), q(4), q(60), kWritten}}));
    // With the switches off the grace leaves no note behind and the principal keeps its full
    // length.
    const PerformancePlan silent = compiled(score);
    EXPECT_EQ(sounding(silent), (std::vector<Sounding>{{q(0), q(4), q(60), kWritten}}));
}

// Both graces ask for 25 percent, yet the request counts once for the cluster. The half note lasts
// 2 quarters and gives up 1/2, ending at 3/2 instead of 2, and each grace gets 1/4. The note after
// them still starts on its written beat.
TEST(GraceNotes, StealTimePreviousShortensTheNoteBefore) {
    const auto score = score_of(std::vector<Bar>{
        bar_of(pitched("E", 4, 2, "half") + pitched("D", 4, 0, "eighth", "<grace steal-time-previous=\"25\"/>") +
               pitched("D", 4, 0, "eighth", "<grace steal-time-previous=\"25\"/>") + pitched("C", 4, 2, "half"))});
    const PerformancePlan plan = compiled(score, realizing());
    // A quarter of the half note before; the two grace chords split it in halves.
    EXPECT_EQ(sounding(plan), (std::vector<Sounding>{{q(0), q(3, 2), q(64), kWritten},
                                                     {q(3, 2), q(7, 4), q(62), kGrace},
                                                     {q(7, 4), q(2), q(62), kGrace},
                                                     {q(2), q(4), q(60), kWritten}}));
}

// The graces before one principal are timed as a group: one window is cut from the principal, then
// divided among the graces by their written values, with the members of a grace chord sharing one
// slot.
TEST(GraceNotes, TheClusterSharesOneWindowInWrittenOrder) {
    struct Case {
        std::string name;
        std::string graces;
        std::vector<Sounding> expected;
    };
    const std::string whole_c = pitched("C", 4, 4, "whole");
    // In the last case the window is 75 percent of 4 quarters, so 3. A quarter and an eighth weigh
    // 2 to 1, which gives the first grace 2 quarters and the second 1. The second carries no
    // timing request and takes part in the window set by the first.
    const std::vector<Case> cases = {
        {"an unslashed grace takes half of its principal",
         pitched("D", 4, 0, "eighth", "<grace slash=\"no\"/>"),
         {{q(0), q(2), q(62), kGrace}, {q(2), q(4), q(60), kWritten}}},
        {"a grace without timing sounds in the window the others ask for",
         pitched("D", 4, 0, "eighth", "<grace slash=\"yes\"/>") + pitched("E", 4, 0, "eighth", "<grace/>"),
         {{q(0), q(1, 4), q(62), kGrace}, {q(1, 4), q(1, 2), q(64), kGrace}, {q(1, 2), q(4), q(60), kWritten}}},
        {"a grace chord sounds together",
         pitched("D", 4, 0, "eighth", "<grace slash=\"yes\"/>") +
             pitched("F", 4, 0, "eighth", "<grace slash=\"yes\"/><chord/>"),
         {{q(0), q(1, 2), q(62), kGrace}, {q(0), q(1, 2), q(65), kGrace}, {q(1, 2), q(4), q(60), kWritten}}},
        {"a longer grace takes the larger share",
         pitched("D", 4, 0, "quarter", "<grace steal-time-following=\"75\"/>") +
             pitched("E", 4, 0, "eighth", "<grace/>"),
         {{q(0), q(2), q(62), kGrace}, {q(2), q(3), q(64), kGrace}, {q(3), q(4), q(60), kWritten}}},
    };
    for (const Case& c : cases) {
        const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(c.graces + whole_c)}), realizing());
        EXPECT_EQ(sounding(plan), c.expected) << c.name;
        EXPECT_TRUE(realization_codes(plan).empty()) << c.name;
    }
    // A single grace that asks for time from both sides is refused, even though the two amounts
    // are equal. The principal then keeps its whole span from 0 to 4.
    const PerformancePlan twice = compiled(
        score_of(std::vector<Bar>{
            bar_of(pitched("D", 4, 0, "eighth", "<grace steal-time-previous=\"10\" steal-time-following=\"10\"/>") +
                   whole_c)}),
        realizing());
    EXPECT_EQ(realization_codes(twice), std::vector<std::string>{"grace:conflicting-timing-requests"});
    EXPECT_EQ(sounding(twice), (std::vector<Sounding>{{q(0), q(4), q(60), kWritten}}));
}

// Each case yields exactly one finding, and the cluster is dropped as a whole: a conflict between
// two graces does not leave one of them sounding.
TEST(GraceNotes, ClustersThatCannotBeTimedStayUnplayedAndSayWhy) {
    struct Case {
        std::string notes;
        std::string code;
    };
    // A slash asks for an eighth and its absence by "no" for a half, so the first pair disagrees.
    // Taking 100 percent would leave the principal without length, and a rest before the grace has
    // no sound to give up. A grace at the end of the bar finds no anchor, although the next bar
    // opens with a note.
    const std::vector<Case> cases = {
        {pitched("D", 4, 0, "eighth", "<grace slash=\"yes\"/>") +
             pitched("E", 4, 0, "eighth", "<grace slash=\"no\"/>") + pitched("C", 4, 4, "whole"),
         "grace:cluster-timing-conflict"},
        {pitched("D", 4, 0, "eighth", "<grace/>") + pitched("C", 4, 4, "whole"), "grace:unspecified-timing"},
        {pitched("D", 4, 0, "eighth", "<grace steal-time-following=\"100\"/>") + pitched("C", 4, 4, "whole"),
         "grace:fraction-out-of-range"},
        {pitched("D", 4, 0, "eighth", "<grace make-time=\"1\"/>") + pitched("C", 4, 4, "whole"),
         "grace:make-time-requires-timeline-insertion"},
        {"<note><rest/><duration>2</duration><type>half</type></note>" +
             pitched("D", 4, 0, "eighth", "<grace steal-time-previous=\"50\"/>") + pitched("C", 4, 2, "half"),
         "grace:missing-contiguous-previous-donor"},
        {pitched("C", 4, 4, "whole") + pitched("D", 4, 0, "eighth", "<grace slash=\"yes\"/>"),
         "grace:missing-following-anchor"},
        // Half of a quarter tied into a whole note would move the quarter into the next bar.
        {pitched("C", 4, 3, "half") + pitched("D", 4, 0, "eighth", "<grace slash=\"no\"/>") +
             pitched("C", 4, 1, "quarter", "<tie type=\"start\"/>", "<tied type=\"start\"/>"),
         "grace:following-donor-too-short"},
    };
    // Completes the tie of the last case. Quarter and whole note together last 5 quarters, half of
    // which is 5/2; starting at 3, the principal would move to 11/2, past the barline at 4.
    const Bar held = bar_of(testing::note_xml(4, "<tie type=\"stop\"/>", "<tied type=\"stop\"/>"));
    for (const Case& c : cases) {
        const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(c.notes), held}), realizing());
        EXPECT_EQ(realization_codes(plan), std::vector<std::string>{c.code}) << c.notes;
        // A refused grace must leave no note of its own and must not change the origin of the
        // notes around it.
        for (const PerformedNote& note : plan.notes) {
            EXPECT_EQ(note.lineage.origin, kWritten) << c.code;
        }
    }
}

// Builds the chord C, E, G of whole notes. The lowest note takes its notations separately, so a
// test can let it disagree with the two above it or leave a bracket half written.
std::string chord_of(std::string_view notations_first, std::string_view notations_rest) {
    return pitched("C", 4, 4, "whole", "", notations_first) + pitched("E", 4, 4, "whole", "<chord/>", notations_rest) +
           pitched("G", 4, 4, "whole", "<chord/>", notations_rest);
}

// The realization switches stay off here, which shows that the spread alone is enough to make
// chords roll. The value is the delay between neighbouring members, counted in quarters.
options::PerformanceOptions spreading() {
    return *options::PerformanceOptions{}.with_arpeggio_adjacent_spread(Ratio(1, 40));
}

// Members start one step of 1/40 apart, at 0, 1/40 and 2/40, and all keep their written end at 4.
// A downward roll reverses who starts first, so G leads the expected list, which follows the order
// of sounding.
TEST(Arpeggios, RollUpFromTheLowestOrDownFromTheHighest) {
    constexpr auto kArpeggio = PerformanceNoteOrigin::Arpeggio;
    const PerformancePlan up =
        compiled(score_of(std::vector<Bar>{bar_of(chord_of("<arpeggiate/>", "<arpeggiate/>"))}), spreading());
    EXPECT_EQ(sounding(up), (std::vector<Sounding>{{q(0), q(4), q(60), kArpeggio},
                                                   {q(1, 40), q(4), q(64), kArpeggio},
                                                   {q(2, 40), q(4), q(67), kArpeggio}}));
    const PerformancePlan down = compiled(
        score_of(
            std::vector<Bar>{bar_of(chord_of("<arpeggiate direction=\"down\"/>", "<arpeggiate direction=\"down\"/>"))}),
        spreading());
    EXPECT_EQ(sounding(down), (std::vector<Sounding>{{q(0), q(4), q(67), kArpeggio},
                                                     {q(1, 40), q(4), q(64), kArpeggio},
                                                     {q(2, 40), q(4), q(60), kArpeggio}}));
    // The bottom of the bracket stands on C with no top on the other notes, so the group is
    // reported as incomplete.
    const PerformancePlan bracket = compiled(
        score_of(std::vector<Bar>{bar_of(chord_of("<non-arpeggiate type=\"bottom\"/>", "") + "")}), spreading());
    EXPECT_EQ(realization_codes(bracket), std::vector<std::string>{"arpeggio:incomplete-non-arpeggiate"});
    // C asks for an upward roll while E and G ask for a downward one. The contradiction is
    // reported and neither direction is preferred.
    const PerformancePlan conflict = compiled(
        score_of(
            std::vector<Bar>{bar_of(chord_of("<arpeggiate direction=\"up\"/>", "<arpeggiate direction=\"down\"/>"))}),
        spreading());
    EXPECT_EQ(realization_codes(conflict), std::vector<std::string>{"arpeggio:direction-conflict"});
}

TEST(Arpeggios, GroupsThatCannotRollLeaveTheChordAsWritten) {
    struct Case {
        std::string notes;
        std::vector<std::string> codes;
    };
    const std::string short_top = pitched("C", 4, 4, "whole", "", "<arpeggiate/>") +
                                  pitched("E", 4, 4, "whole", "<chord/>", "<arpeggiate/>") +
                                  pitched("G", 4, 4, "whole", "<chord/>", "<arpeggiate/>");
    // In the first case C belongs to groups 1 and 2 while the others belong to 1, and the overlap
    // is reported once for each of the two groups. A bracket with both of its ends is a valid
    // request not to roll, so it yields no code.
    const std::vector<Case> cases = {
        {chord_of("<arpeggiate number=\"1\"/><arpeggiate number=\"2\"/>", "<arpeggiate number=\"1\"/>"),
         {"arpeggio:overlapping-numbered-groups", "arpeggio:overlapping-numbered-groups"}},
        {chord_of("<non-arpeggiate type=\"bottom\"/>", "<non-arpeggiate type=\"top\"/>"), {}},
    };
    for (const Case& c : cases) {
        const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(c.notes)}), spreading());
        EXPECT_EQ(realization_codes(plan), c.codes) << c.notes;
        // The spread is switched on in these options, so equal starts show that the chord was left
        // together on purpose and not for want of a setting.
        for (const PerformedNote& note : plan.notes) {
            EXPECT_EQ(note.start, q(0)) << c.notes;
        }
    }
    // A chord tied over the barline from the last sixty-fourth of the bar: its upper notes would roll into the
    // next bar.
    std::string last_beat = pitched("C", 4, 48, "half") + pitched("C", 4, 8, "eighth") + pitched("C", 4, 4, "16th") +
                            pitched("C", 4, 2, "32nd") + pitched("C", 4, 1, "64th");
    std::string held;
    for (const char* step : {"C", "E", "G", "B"}) {
        // The text is still empty for the first step alone, which makes C the base note and the
        // others its chord members. It has to be read before held grows at the end of the pass.
        const std::string chord = held.empty() ? "" : "<chord/>";
        last_beat +=
            pitched(step, 4, 1, "64th", chord + "<tie type=\"start\"/>", "<tied type=\"start\"/><arpeggiate/>");
        held += pitched(step, 4, 64, "whole", chord + "<tie type=\"stop\"/>", "<tied type=\"stop\"/>");
    }
    // With 16 divisions a bar holds 64 units, and the notes before the chord use 48 + 8 + 4 + 2 +
    // 1 = 63. The chord has one unit left in its bar, 1/16 of a quarter, while its fourth member
    // would be delayed by 3/40, which is more, however long the tied sound goes on.
    const PerformancePlan over_the_barline =
        compiled(score_of(std::vector<Bar>{
                     bar_of(last_beat,
                            "<attributes><divisions>16</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                            "</attributes>"),
                     bar_of(held)}),
                 spreading());
    EXPECT_EQ(realization_codes(over_the_barline), std::vector<std::string>{"arpeggio:spread-exceeds-lifetime"});
    // Five notes lead up to the chord and its four members each join their tied continuation into
    // one note, so nine remain.
    EXPECT_EQ(over_the_barline.notes.size(), 9u);
    // A spread of a whole note a member: the top member would start at its own end.
    const PerformancePlan too_wide =
        compiled(score_of(std::vector<Bar>{bar_of(short_top)}),
                 *options::PerformanceOptions{}.with_arpeggio_adjacent_spread(Ratio(2, 1)));
    EXPECT_EQ(realization_codes(too_wide), std::vector<std::string>{"arpeggio:spread-exceeds-lifetime"});
    // One member that cannot start in time is enough to keep the whole chord from rolling; the
    // members that would have fitted stay as written too.
    for (const PerformedNote& note : too_wide.notes) {
        EXPECT_EQ(note.lineage.origin, kWritten);
    }
}

// Three marks make a stroke of 1/8 quarter. The pair covers 2 + 2 = 4 quarters, so 32 strokes
// result. The pair is treated as one span: E sounds from the second stroke on and does not wait
// for its written place at 2.
TEST(Tremolos, TwoHalfNotesWithThreeMarksAlternateInThirtySeconds) {
    const auto score = score_of(std::vector<Bar>{
        bar_of(pitched("C", 4, 2, "half", "", "<ornaments><tremolo type=\"start\">3</tremolo></ornaments>") +
               pitched("E", 4, 2, "half", "", "<ornaments><tremolo type=\"stop\">3</tremolo></ornaments>"))});
    const PerformancePlan plan = compiled(score, realizing());
    ASSERT_EQ(plan.notes.size(), 32u);
    for (std::size_t i = 0; i < plan.notes.size(); ++i) {
        const Sounding expected{q(static_cast<std::int64_t>(i), 8), q(static_cast<std::int64_t>(i + 1), 8),
                                q(i % 2 == 0 ? 60 : 64), PerformanceNoteOrigin::TwoNoteTremolo};
        EXPECT_EQ(sounding(plan)[i], expected);
    }
}

// Two marks on a quarter give sixteenths of 1/4 each, so four strokes fill the note exactly.
TEST(Tremolos, SingleTremoloRepeatsItsNoteAndUnpairedMarksAreReported) {
    const PerformancePlan single = compiled(score_of(std::vector<Bar>{bar_of(quarter_then_rests(
                                                "C", "<ornaments><tremolo type=\"single\">2</tremolo></ornaments>"))}),
                                            realizing());
    std::vector<Sounding> expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back({q(i, 4), q(i + 1, 4), q(60), PerformanceNoteOrigin::SingleTremolo});
    }
    EXPECT_EQ(sounding(single), expected);
    // The stop comes before the start, so neither mark finds a partner. Both are reported, in
    // written order, and both notes remain.
    const PerformancePlan unpaired = compiled(
        score_of(std::vector<Bar>{
            bar_of(pitched("C", 4, 2, "half", "", "<ornaments><tremolo type=\"stop\">3</tremolo></ornaments>") +
                   pitched("E", 4, 2, "half", "", "<ornaments><tremolo type=\"start\">3</tremolo></ornaments>"))}),
        realizing());
    EXPECT_EQ(realization_codes(unpaired),
              (std::vector<std::string>{"two-note-tremolo:stop-without-start", "two-note-tremolo:start-without-stop"}));
    EXPECT_EQ(unpaired.notes.size(), 2u);
}

// Repeating a note must not repeat what belongs to its beginning or its end. The accent goes to
// stroke 0 and the fermata to stroke 3, and the strokes between them carry neither.
TEST(Tremolos, TheAttackStaysOnTheFirstStrokeAndTheReleaseOnTheLast) {
    const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(quarter_then_rests(
                                              "C",
                                              "<articulations><accent/></articulations><fermata/>"
                                              "<ornaments><tremolo type=\"single\">2</tremolo></ornaments>"))}),
                                          realizing());
    ASSERT_EQ(plan.notes.size(), 4u);
    for (std::size_t i = 0; i < plan.notes.size(); ++i) {
        const PerformedNote& stroke = plan.notes[i];
        EXPECT_EQ(stroke.accented, i == 0) << i;
        EXPECT_EQ(stroke.accent_articulations.empty(), i != 0) << i;
        EXPECT_EQ(stroke.fermatas.empty(), i != 3) << i;
        // The ordinal numbers the strokes made from one written note from 0, in the order they
        // sound.
        EXPECT_EQ(stroke.lineage.ordinal, i);
    }
    // A tied note keeps its written form.
    const PerformancePlan tied =
        compiled(score_of(std::vector<Bar>{
                     bar_of(testing::note_xml(4, "<tie type=\"start\"/>",
                                              "<tied type=\"start\"/><ornaments><tremolo type=\"single\">2</tremolo>"
                                              "</ornaments>")),
                     bar_of(testing::tie_stop())}),
                 realizing());
    // Two whole notes joined by the tie sound as one note of 8 quarters, and the tremolo on its
    // first half adds no strokes.
    EXPECT_EQ(sounding(tied), (std::vector<Sounding>{{q(0), q(8), q(60), kWritten}}));
}

TEST(Tremolos, PairsThatDoNotMeetOrFillTooFewStrokesStayAsWritten) {
    const std::string rest = "<note><rest/><duration>1</duration><type>quarter</type></note>";
    // Makes a pair of quarters, C with the start and E with the stop, with any text between them.
    // Both carry the same number of marks, so the cases differ in the gap and the stroke length
    // alone.
    const auto pair_of = [](std::string_view gap, int marks) {
        const std::string count = std::to_string(marks);
        return pitched("C", 4, 1, "quarter", "",
                       "<ornaments><tremolo type=\"start\">" + count + "</tremolo></ornaments>") +
               std::string(gap) +
               pitched("E", 4, 1, "quarter", "",
                       "<ornaments><tremolo type=\"stop\">" + count + "</tremolo></ornaments>");
    };
    // C ends at 1 and E begins at 2 because of the rest, so the two do not form one unbroken span
    // to fill with strokes.
    const PerformancePlan apart = compiled(score_of(std::vector<Bar>{bar_of(pair_of(rest, 2) + rest)}), realizing());
    EXPECT_EQ(realization_codes(apart), std::vector<std::string>{"two-note-tremolo:invalid-pair-window"});
    EXPECT_EQ(apart.notes.size(), 2u);
    // Two quarters under one mark fill four eighths; with a stroke of a half note they would fill only one.
    const PerformancePlan eighths =
        compiled(score_of(std::vector<Bar>{bar_of(pair_of("", 1) + rest + rest)}), realizing());
    // One mark stands for an eighth, 1/2 quarter, and the two quarters hold 2 / (1/2) = 4 of them.
    EXPECT_EQ(eighths.notes.size(), 4u);
    EXPECT_TRUE(realization_codes(eighths).empty());
}

// Keeps the keys of ornament notes and leaves out written ones. An empty result therefore means
// that the ornament was not played, even if its note still sounds.
std::vector<Ratio> keys_of(const PerformancePlan& plan) {
    std::vector<Ratio> keys;
    for (const Sounding& note : sounding(plan)) {
        if (note.origin == kOrnament) {
            keys.push_back(note.key);
        }
    }
    return keys;
}

// Neighbours are steps of the scale in force, not fixed intervals, so the same sign can give a
// whole tone in one place and a semitone in another.
TEST(Ornaments, PatternsTakeTheirNeighboursFromTheKeyAndTheMeasure) {
    struct Case {
        std::string name;
        std::string notes;
        std::string before;
        std::vector<Ratio> keys;
    };
    // The turn on E runs upper neighbour, note, lower neighbour, note. In C the upper one is F at
    // 65; two sharps make it F sharp at 66, while D below stays 62. On A the mark placed above
    // lowers B from 71 to 70 and leaves the lower neighbour alone. A trill on a quarter fills it
    // with eight strokes.
    const std::vector<Case> cases = {
        {"mordent dips below", quarter_then_rests("C", "<ornaments><mordent/></ornaments>"), "", {q(60), q(59), q(60)}},
        {"inverted mordent touches above",
         quarter_then_rests("C", "<ornaments><inverted-mordent/></ornaments>"),
         "",
         {q(60), q(62), q(60)}},
        {"long mordent",
         quarter_then_rests("C", "<ornaments><mordent long=\"yes\"/></ornaments>"),
         "",
         {q(60), q(59), q(60), q(59), q(60)}},
        {"turn on E in C", quarter_then_rests("E", "<ornaments><turn/></ornaments>"), "", {q(65), q(64), q(62), q(64)}},
        {"turn on E in D major",
         quarter_then_rests("E", "<ornaments><turn/></ornaments>"),
         "<attributes><key><fifths>2</fifths></key></attributes>",
         {q(66), q(64), q(62), q(64)}},
        {"flat above a turn on A",
         quarter_then_rests(
             "A", "<ornaments><turn/><accidental-mark placement=\"above\">flat</accidental-mark></ornaments>"),
         "",
         {q(70), q(69), q(67), q(69)}},
        {"trill alternates with the note above",
         quarter_then_rests("C", "<ornaments><trill-mark/></ornaments>"),
         "",
         {q(60), q(62), q(60), q(62), q(60), q(62), q(60), q(62)}},
    };
    for (const Case& c : cases) {
        Bar bar = bar_of(c.notes, c.before);
        const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar}), realizing());
        EXPECT_EQ(keys_of(plan), c.keys) << c.name;
    }
}

// A trill's attributes set its first note, its other note and its number of notes. Without them it
// starts on the written note and takes the step above, with the count following from the length.
TEST(Ornaments, TrillSoundSettingsChooseTheStartTheAuxiliaryAndTheCount) {
    struct Case {
        std::string trill;
        std::string type = "quarter";
        std::vector<Ratio> keys;
    };
    // Lists count keys that switch between first and second, so alternating(62, 60, 3) gives 62,
    // 60, 62.
    const auto alternating = [](std::int64_t first, std::int64_t second, int count) {
        std::vector<Ratio> keys;
        for (int i = 0; i < count; ++i) {
            keys.push_back(q(i % 2 == 0 ? first : second));
        }
        return keys;
    };
    // A start from below swaps the upper note for B at 59 for the whole trill, not just for its
    // opening. An explicit trill step overrides the scale, so a half step gives 61 where the key
    // would give 62. An explicit beats value of 3 replaces the count of 8.
    const std::vector<Case> cases = {
        {"<trill-mark start-note=\"upper\"/>", "quarter", alternating(62, 60, 8)},
        {"<trill-mark start-note=\"below\"/>", "quarter", alternating(59, 60, 8)},
        {"<trill-mark trill-step=\"half\"/>", "quarter", alternating(60, 61, 8)},
        {"<trill-mark trill-step=\"whole\" start-note=\"upper\"/>", "quarter", alternating(62, 60, 8)},
        {"<trill-mark trill-step=\"unison\"/>", "quarter", alternating(60, 60, 8)},
        {"<trill-mark beats=\"3\"/>", "quarter", alternating(60, 62, 3)},
        {"<shake/>", "quarter", alternating(60, 62, 8)},
        {"<trill-mark/>", "eighth", alternating(60, 62, 4)},
        // An eighth of a quarter holds one stroke, but a trill has at least two notes.
        {"<trill-mark/>", "32nd", alternating(60, 62, 2)},
    };
    for (const Case& c : cases) {
        // These durations count in eighths of a quarter to match the 8 divisions set below: 8 for
        // a quarter, 4 for an eighth and 1 for a 32nd.
        const int duration = c.type == "quarter" ? 8 : c.type == "eighth" ? 4 : 1;
        const std::string notes = pitched("C", 4, duration, c.type, "", "<ornaments>" + c.trill + "</ornaments>");
        Bar bar = bar_of(notes, "<attributes><divisions>8</divisions></attributes>");
        const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar}), realizing());
        EXPECT_EQ(keys_of(plan), c.keys) << c.trill << " " << c.type;
        const auto notes_played = sounding(plan);
        // The check of the keys does not stop the test when it fails, so front() needs a guard
        // against a plan without notes.
        if (!notes_played.empty()) {
            EXPECT_EQ(notes_played.front().start, q(0)) << c.trill;
        }
    }
    // Guidance that cannot be followed rejects the whole ornament. Playing it while ignoring the
    // attribute would sound different from what the score asks, so a finding is given and no
    // ornament note is made.
    for (std::string_view unplayable :
         {"<trill-mark beats=\"2.5\"/>", "<trill-mark accelerate=\"yes\"/>", "<trill-mark second-beat=\"25\"/>",
          "<trill-mark two-note-turn=\"half\"/>", "<mordent approach=\"above\"/>"}) {
        const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(quarter_then_rests(
                                                  "C", "<ornaments>" + std::string(unplayable) + "</ornaments>"))}),
                                              realizing());
        EXPECT_EQ(realization_codes(plan), std::vector<std::string>{"ornament:unsupported-playback-guidance"})
            << unplayable;
        EXPECT_TRUE(keys_of(plan).empty()) << unplayable;
    }
}

// The bar has no key signature, but the F sharp on its first beat still holds when the mordent
// looks for the step above E. The neighbour is thus 66 and not 65.
TEST(Ornaments, AnAccidentalEarlierInTheMeasureRaisesTheNeighbour) {
    const std::string notes = pitched("F", 4, 1, "quarter", "", "", "1") +
                              pitched("E", 4, 1, "quarter", "", "<ornaments><inverted-mordent/></ornaments>") +
                              "<note><rest/><duration>2</duration><type>half</type></note>";
    const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(notes)}), realizing());
    EXPECT_EQ(keys_of(plan), (std::vector<Ratio>{q(64), q(66), q(64)}));
    // Index 0 is the written F, so index 1 is the first mordent note. Together with the check on
    // the last end, this shows that the three notes stay inside the quarter from 1 to 2.
    EXPECT_EQ(sounding(plan)[1].start, q(1));
    EXPECT_EQ(sounding(plan).back().end, q(2));
}

TEST(Ornaments, AChordOrnamentIsPlayedByTheHighestMemberAndTwoAccidentalsAboveAreRefused) {
    // Written on the lower note, the mordent of a chord is played on its top note.
    const std::string chord = pitched("C", 4, 1, "quarter", "", "<ornaments><mordent/></ornaments>") +
                              pitched("G", 4, 1, "quarter", "<chord/>") +
                              "<note><rest/><duration>3</duration><type>half</type><dot/></note>";
    const PerformancePlan own = compiled(score_of(std::vector<Bar>{bar_of(chord)}), realizing());
    // The pattern starts from G at 67 and dips to F at 65, although the sign is attached to C.
    EXPECT_EQ(keys_of(own), (std::vector<Ratio>{q(67), q(65), q(67)}));
    // Three mordent notes replace G, and C is still there as a fourth note.
    EXPECT_EQ(own.notes.size(), 4u);
    // Flat and sharp both claim the upper neighbour. The turn is refused as a whole instead of
    // letting the first or the last mark win.
    const PerformancePlan doubled_above = compiled(
        score_of(std::vector<Bar>{
            bar_of(quarter_then_rests("A",
                                      "<ornaments><turn/><accidental-mark placement=\"above\">flat</accidental-mark>"
                                      "<accidental-mark placement=\"above\">sharp</accidental-mark></ornaments>"))}),
        realizing());
    EXPECT_EQ(realization_codes(doubled_above), std::vector<std::string>{"ornament:unsupported-or-invalid-pattern"});
    EXPECT_TRUE(keys_of(doubled_above).empty());
}

// The second bar has no attributes of its own, so the flat on B comes from the key set a bar
// earlier and makes the step above A 70.
TEST(Ornaments, TheKeyOfAnEarlierMeasureHolds) {
    const Bar first = bar_of(testing::note_xml(4), "<attributes><key><fifths>-1</fifths></key></attributes>");
    const Bar second = bar_of(quarter_then_rests("A", "<ornaments><inverted-mordent/></ornaments>"));
    const PerformancePlan plan = compiled(score_of(std::vector<Bar>{first, second}), realizing());
    EXPECT_EQ(keys_of(plan), (std::vector<Ratio>{q(69), q(70), q(69)}));
}

// The half note is held from 0 to 1, and the turn shares out the remaining quarter as four notes
// of 1/4: D, C, B, C. The held part counts as an ornament note too, so none of the five has the
// written origin.
TEST(Ornaments, DelayedTurnHoldsTheNoteForHalfItsLength) {
    const std::string notes = pitched("C", 4, 2, "half", "", "<ornaments><delayed-turn/></ornaments>") +
                              "<note><rest/><duration>2</duration><type>half</type></note>";
    const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(notes)}), realizing());
    EXPECT_EQ(sounding(plan), (std::vector<Sounding>{{q(0), q(1), q(60), kOrnament},
                                                     {q(1), q(5, 4), q(62), kOrnament},
                                                     {q(5, 4), q(3, 2), q(60), kOrnament},
                                                     {q(3, 2), q(7, 4), q(59), kOrnament},
                                                     {q(7, 4), q(2), q(60), kOrnament}}));
}

// A refused ornament must not cost the note itself: C keeps its full quarter and its written
// origin.
TEST(Ornaments, UnplayableGuidanceKeepsTheWrittenNote) {
    const PerformancePlan slashed = compiled(
        score_of(std::vector<Bar>{bar_of(quarter_then_rests("C", "<ornaments><turn slash=\"yes\"/></ornaments>"))}),
        realizing());
    EXPECT_EQ(realization_codes(slashed), std::vector<std::string>{"ornament:unsupported-playback-guidance"});
    EXPECT_EQ(sounding(slashed), (std::vector<Sounding>{{q(0), q(1), q(60), kWritten}}));
}

// Guards the realization steps against a score with nothing to work on: no notes and no tie
// members may come out, and the compile has to succeed.
TEST(Realization, AnEmptyScoreCompilesWithEverythingOn) {
    options::PerformanceOptions options = realizing();
    options = *options.with_arpeggio_adjacent_spread(Ratio(1, 40));
    const PerformancePlan plan = compiled(stavel_model::score::Score{}, options);
    EXPECT_TRUE(plan.notes.empty());
    EXPECT_TRUE(plan.tie_members.empty());
}

// The release attribute lengthens the sound from 3..4 to 3..5. Patterns fill the sounding length,
// so some of their notes would start at 4 or later.
TEST(Realization, PatternsThatWouldBeginPastTheirBarStayAsWritten) {
    // The last beat's note sounds a quarter into the next bar; a stroke or an ornament note there would start
    // outside the bar the note belongs to.
    const auto last_beat = [](std::string_view notations, std::string_view step = "C") {
        return "<note release=\"1\"><pitch><step>" + std::string(step) +
               "</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type><notations>" +
               std::string(notations) + "</notations></note>";
    };
    const std::string dotted_half_rest = "<note><rest/><duration>3</duration><type>half</type><dot/></note>";
    const std::string half_rest = "<note><rest/><duration>2</duration><type>half</type></note>";
    struct Case {
        std::string notes;
        std::string code;
    };
    // At 1/4 per stroke the single tremolo reaches the barline with its fifth stroke, 3 + 4/4 = 4.
    // The trill's strokes of 1/8 get there with the ninth, as does the pair, which starts at 2 and
    // would run to 5 in twelve strokes.
    const std::vector<Case> cases = {
        {dotted_half_rest + last_beat("<ornaments><tremolo type=\"single\">2</tremolo></ornaments>"),
         "single-tremolo:pattern-too-large"},
        {dotted_half_rest + last_beat("<ornaments><trill-mark/></ornaments>"),
         "ornament:unsupported-or-invalid-pattern"},
        {half_rest + pitched("C", 4, 1, "quarter", "", "<ornaments><tremolo type=\"start\">2</tremolo></ornaments>") +
             last_beat("<ornaments><tremolo type=\"stop\">2</tremolo></ornaments>", "E"),
         "two-note-tremolo:pattern-too-large"},
    };
    // Gives the lengthened note a following bar to sound into.
    const Bar rest_bar = bar_of("<note><rest/><duration>4</duration><type>whole</type></note>");
    for (const Case& c : cases) {
        const PerformancePlan plan = compiled(score_of(std::vector<Bar>{bar_of(c.notes), rest_bar}), realizing());
        EXPECT_EQ(realization_codes(plan), std::vector<std::string>{c.code}) << c.code;
        for (const PerformedNote& note : plan.notes) {
            EXPECT_EQ(note.lineage.origin, kWritten) << c.code;
        }
    }
}

// Three marks turn the quarter into 8 strokes, which sets the limits tried here: 7 is one too few
// and 8 fits exactly, so the limit itself is still allowed.
TEST(RealizationLimits, APatternBeyondTheNoteLimitIsRefused) {
    const auto score = score_of(std::vector<Bar>{
        bar_of(quarter_then_rests("C", "<ornaments><tremolo type=\"single\">3</tremolo></ornaments>"))});
    options::PerformanceOptions options = realizing();
    // The limits need a value before a single one can be set through the arrow below.
    options.plan_resource_limits = options::PlanResourceLimits{};
    options.plan_resource_limits->max_notes = 7;
    const PerformancePlan lenient = compiled(score, options);
    // Without strict limits the compile succeeds and gives up the pattern. The written note stays
    // whole; the strokes are not cut off at seven.
    EXPECT_EQ(lenient.notes.size(), 1u);
    EXPECT_EQ(realization_codes(lenient), std::vector<std::string>{"notation:pattern-resource-limit"});
    options.plan_resource_limits->max_notes = 8;
    EXPECT_EQ(compiled(score, options).notes.size(), 8u);
    options.plan_resource_limits->max_notes = 7;
    // Strict limits turn the same overrun into a failed compile, whose error carries the limit of
    // 7 and the 8 notes that were needed.
    options.switches.strict_limits = true;
    EXPECT_EQ(testing::compile_failure(score, options),
              options::resource_limit_error(options::PlanResource::Notes, 7, 8));
    // Of several limits exceeded, the first in resource order is named.
    options.plan_resource_limits->max_tie_members = 7;
    EXPECT_EQ(testing::compile_failure(score, options),
              options::resource_limit_error(options::PlanResource::Notes, 7, 8));
    // With room for 8 notes the tie members are the next limit to fail. Each stroke needs one of
    // its own, so 8 are wanted where 7 are allowed.
    options.plan_resource_limits->max_notes = 8;
    EXPECT_EQ(testing::compile_failure(score, options),
              options::resource_limit_error(options::PlanResource::TieMembers, 7, 8));
}

}  // namespace
}  // namespace stavel_performance::plan
