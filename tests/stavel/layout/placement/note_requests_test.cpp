// What placement asks of note placement, read from a few bars of MusicXML.
#include "stavel/layout/placement/note_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/score_fixture.h"

namespace stavel_layout::placed {
namespace {

using chords::StemDirection;
using stavel_model::ratio::Ratio;
using testing::note;

// Goes by the variant's kind, so events holding neither a note nor a chord are skipped.
// ADD_FAILURE marks the test failed but does not return, hence the fallback below it. The
// reference points into the measure, so the score it came from must outlive it.
const stavel_model::score::Event& first_note_event(const stavel_model::score::Measure& measure) {
    for (const auto& event : measure.events) {
        if (std::holds_alternative<stavel_model::score::Note>(event.kind) ||
            std::holds_alternative<stavel_model::score::event::Chord>(event.kind)) {
            return event;
        }
    }
    ADD_FAILURE() << "no note";
    return measure.events.front();
}

TEST(WholeMeasureRest, ARestThatFillsItsMeasureAlone) {
    const std::string three_four = "<attributes><time><beats>3</beats><beat-type>4</beat-type></time></attributes>";
    // Four divisions make a quarter (a half note below lasts 8), so a duration of 12 fills the 3/4
    // bar and 8 leaves a quarter of it empty.
    const std::string untyped = "<note><rest/><duration>12</duration></note>";
    const std::string typed = "<note><rest/><duration>12</duration><type>half</type><dot/></note>";
    // The backup of 12 returns to the start of the bar, so voice 2 sounds beside the rest instead
    // of after it.
    const std::string other_voice =
        "<backup><duration>12</duration></backup>" + note("C4", "half", 8, "<voice>2</voice>");
    const struct {
        const char* what;
        std::string bar;
        bool whole;
    } cases[] = {
        {"without a type", untyped, true},
        {"with a type", typed, true},
        {"with a second voice on its staff", untyped + other_voice, false},
        {"shorter than the measure", "<note><rest/><duration>8</duration></note>", false},
        // A rest written as the measure's own is one beside another voice, and in a bar shorter than its meter.
        {"written as the measure's, with a second voice",
         "<note><rest measure=\"yes\"/><duration>12</duration></note>" + other_voice, true},
        {"written as the measure's, shorter than the meter",
         "<note><rest measure=\"yes\"/><duration>8</duration><type>half</type></note>", true},
    };
    for (const auto& c : cases) {
        const auto score = testing::score_of({three_four + c.bar});
        const auto& measure = score.parts[0].measures[0];
        const auto& event = first_note_event(measure);
        // A rest is stored under the Note kind; std::get would throw if the first event found were
        // a chord.
        const auto& rest = std::get<stavel_model::score::Note>(event.kind);
        EXPECT_EQ(is_whole_measure_rest(measure, event, rest, Ratio(3, 4)), c.whole) << c.what;
    }
}

// The chord's notes are numbered in source order: C4 is 0, E5 is 1, G5 is 2 and the hidden B5 is
// 3. Staff 1 keeps 1 and 2, and staff 2 gets the C4.
TEST(ChordNoteGroups, AChordAcrossStavesIsPlacedAsOneGroupPerStaff) {
    const std::string chord = note("C4", "whole", 16, "<staff>2</staff>") +
                              testing::chord_note("E5", "whole", 16, "<staff>1</staff>") +
                              testing::chord_note("G5", "whole", 16, "<staff>1</staff>") +
                              "<note print-object=\"no\"><chord/><pitch><step>B</step><octave>5</octave></pitch>"
                              "<duration>16</duration><type>whole</type><staff>1</staff></note>";
    const auto score = testing::score_of({chord}, 2);
    const auto& event = first_note_event(score.parts[0].measures[0]);
    const auto* stored = std::get_if<stavel_model::score::event::Chord>(&event.kind);
    // Stops here if the notes were not joined into one chord, because the pointer is dereferenced
    // next.
    ASSERT_TRUE(stored);
    const auto groups = printed_chord_groups(*stored);
    ASSERT_EQ(groups.size(), 2u);
    // Groups are ordered by staff number, so staff 1 comes first although the chord's first note
    // is on staff 2.
    const auto& upper = groups.begin()->second;
    ASSERT_EQ(upper.size(), 2u) << "the hidden note makes nothing";
    // The first of each pair is the note's index in the whole chord, not in its group, so a caller
    // can still find the note it came from.
    EXPECT_EQ(upper[0].first, 1u);
    EXPECT_EQ(upper[1].first, 2u);
    EXPECT_EQ(std::next(groups.begin())->first.first, 2);
}

TEST(StemRequest, PreparationFirstThenTheBeamedGroupThenNone) {
    // The 2 is the staff number, which the beam map uses; the preparation keys below leave it out
    // and go by the 1 before it. The last field tells a grace onset from an ordinary one.
    const StemRequestKey key{0, 3, 1, 2, 1, Ratio(1, 4), false};
    std::map<StemGroupKey, StemDirection> prepared;
    BeamStemDirections beams;
    EXPECT_FALSE(stem_request(prepared, beams, key));
    beams[BeamDirectionKey{2, 1, Ratio(1, 4)}] = StemDirection::Up;
    EXPECT_EQ(stem_request(prepared, beams, key), StemDirection::Up) << "the beam map keys the staff number";
    // Differs from the request in its grace flag alone, so the lookup misses it and falls back to
    // the beam's Up.
    prepared[StemGroupKey{0, 3, 1, 1, Ratio(1, 4), true}] = StemDirection::Down;
    EXPECT_EQ(stem_request(prepared, beams, key), StemDirection::Up) << "a grace onset is another group";
    // Now all fields match, and Down wins although the beam map still says Up.
    prepared[StemGroupKey{0, 3, 1, 1, Ratio(1, 4), false}] = StemDirection::Down;
    EXPECT_EQ(stem_request(prepared, beams, key), StemDirection::Down);
}

}  // namespace
}  // namespace stavel_layout::placed
