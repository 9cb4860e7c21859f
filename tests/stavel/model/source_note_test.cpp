/*
 * Checks how a source id, made of part, measure, event and member indices, leads to a note of a
 * score. One measure holds a single note, a two-member chord and a forward, and the lookups
 * compare addresses, so a match must be the very note stored in the score and not an equal copy.
 */
#include "stavel/model/source_note.h"

#include <gtest/gtest.h>

#include "score_fixture.h"

namespace stavel_model::testing {
namespace {

TEST(SourceNote, ASourceNamesItsNoteOrItsChordMemberAndNothingElse) {
    score::event::Chord chord;
    chord.members.push_back({note(Ratio(1, 4), music::Step::C)});
    chord.members.push_back({note(Ratio(1, 4), music::Step::E)});
    const score::Score score =
        score_of({part("P1", {measure("1", {at(note(Ratio(1, 4), music::Step::G), Ratio()), at(chord, Ratio(1, 4)),
                                            at(score::event::Forward{Ratio(1, 2)}, Ratio(1, 2))})})});
    const auto source = [](std::uint32_t part, std::uint32_t measure, std::uint32_t event, std::uint32_t member) {
        return identity::SourceId{part, measure, event, member, identity::ComponentKind::Notehead, 0};
    };
    // The expected addresses are read from the finished score, as the local chord is a separate
    // object from the one stored there.
    const Note& first = std::get<Note>(score.parts[0].measures[0].events[0].kind);
    const auto& members = std::get<score::event::Chord>(score.parts[0].measures[0].events[1].kind).members;
    EXPECT_EQ(score::note_at(score, source(0, 0, 0, 0)), &first);
    EXPECT_EQ(score::note_at(score, source(0, 0, 1, 0)), &members[0].note);
    EXPECT_EQ(score::note_at(score, source(0, 0, 1, 1)), &members[1].note);
    // A member a single note or a chord does not have, an event that is no note, and places outside the score.
    for (const identity::SourceId& none : {source(0, 0, 0, 1), source(0, 0, 1, 2), source(0, 0, 2, 0),
                                           source(0, 0, 3, 0), source(0, 1, 0, 0), source(1, 0, 0, 0)}) {
        EXPECT_EQ(score::note_at(score, none), nullptr) << none.event << " " << none.member;
    }
}

}  // namespace
}  // namespace stavel_model::testing
