/*
 * Checks how dynamics, hairpins and tempo words are sorted into kinds and attached to the notes
 * they govern. Fixture builds a small document by hand, and apply() sorts its directions and then
 * applies them. That gives one result per note and also rewrites the document: ends are filled in,
 * contents replaced, and a direction may be appended. Tests therefore keep indices and look at
 * both the results and the changed document.
 */
#include "quova/virtuoso/score/directions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace quova_virtuoso::score::directions {
namespace {

using musicxml::Direction;
using musicxml::Document;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A one-part, one-measure document to which directions and notes are added in reading order.
struct Fixture {
    Document document;
    // Indices into document.notes in the order added. Results come back in the same order, so
    // at[i] belongs to the i-th note() call.
    std::vector<std::size_t> notes;

    Fixture() { document.parts.emplace_back().measures.emplace_back(); }

    // Stores the direction in the document and its index in the measure, then returns that index.
    // An index stays right when the vector grows, where a reference could dangle.
    std::size_t direction(std::string kind, std::optional<std::string> content, double position,
                          musicxml::WedgeNumber wedge = musicxml::NotAWedge{}) {
        Direction direction;
        direction.kind = std::move(kind);
        direction.content = std::move(content);
        direction.position = position;
        direction.wedge_number = std::move(wedge);
        document.directions.push_back(direction);
        document.parts[0].measures[0].directions.push_back(document.directions.size() - 1);
        return document.directions.size() - 1;
    }
    std::size_t words(std::string text, double position) { return direction("words", std::move(text), position); }

    void note(std::int64_t start, std::int64_t staff = 1) {
        musicxml::XmlNote note;
        note.start = start;
        note.staff = staff;
        document.notes.push_back(note);
        document.parts[0].measures[0].notes.push_back(document.notes.size() - 1);
        notes.push_back(document.notes.size() - 1);
    }

    // Sorting comes first because the second call works on the sorted indices. The marks are
    // changed in place, so a second apply() would start from changed marks.
    std::vector<NoteDirections> apply(std::vector<musicxml::TimeSignature> signatures = {}) {
        const auto sorted = sorted_directions(document);
        return apply_directions_to_notes(document, notes, sorted, signatures);
    }
};

TEST(DirectionKeywords, MatchByKindWholeWordsPiecesAndLongSubstrings) {
    Fixture f;
    const auto cresc = f.words("Cresc.", 0);
    const auto rallent = f.words("rallent.", 0);
    const auto hairpin = f.direction("crescendo", "start", 0, musicxml::UnnumberedWedge{});
    const auto forte = f.direction("dynamic", "ff", 0);
    const auto nothing = f.words("dolce", 0);
    const std::vector<std::size_t> all{cresc, rallent, hairpin, forte, nothing};
    // The hairpin is matched by its kind, as its content is just start, and the words by their
    // text in spite of the capital in Cresc. Matches keep the order of the input.
    EXPECT_THAT(extract_by_keywords(f.document, all, relative_dynamic_keywords()), ElementsAre(cresc, hairpin));
    EXPECT_THAT(extract_by_keywords(f.document, all, relative_tempo_keywords()), ElementsAre(rallent));
    EXPECT_THAT(extract_by_keywords(f.document, all, absolute_dynamic_keywords()), ElementsAre(forte));
}

TEST(DirectionWords, FlattenJoinsWordsAndKinds) {
    Fixture f;
    const auto rit = f.words("rit.", 0);
    const auto hairpin = f.direction("crescendo", "start", 0);
    const std::vector<std::size_t> indices{rit, hairpin};
    // Words contribute their text, but the hairpin contributes its kind, not its content start.
    EXPECT_EQ(flatten_words(f.document, "andante", indices), "andante rit. crescendo");
    EXPECT_EQ(flatten_words(f.document, std::nullopt, {}), "");
}

TEST(Dynamics, FortePianoBecomesFortePlusPianoCopy) {
    Fixture f;
    const auto fp = f.direction("dynamic", "fp", 4);
    f.note(0);
    const auto at = f.apply();
    ASSERT_EQ(f.document.directions.size(), 2u);
    EXPECT_EQ(f.document.directions[fp].content, "f");
    // The copy is appended, so it has index 1, while the original keeps its index and becomes the
    // forte. It stands at 4 + 0.1 = 4.1, which keeps the two apart.
    EXPECT_EQ(f.document.directions[1].content, "p");
    EXPECT_DOUBLE_EQ(f.document.directions[1].position, 4.1);
    // The copy stands first in the absolute list, so a note before both takes it.
    EXPECT_EQ(at[0].dynamic_word, "p");
    EXPECT_DOUBLE_EQ(at[0].dynamic_position, 4.1);
}

TEST(Dynamics, AccentsAndComparativesAreRelative) {
    Fixture f;
    f.direction("dynamic", "sfz", 0);  // moved to the relative list, then left out of it
    const auto sfz_words = f.words("sfz", 0);
    const auto piu_f = f.words("più f", 2);
    f.note(1);
    f.note(3);
    const auto at = f.apply();
    EXPECT_THAT(at[0].relative_dynamics, ElementsAre(sfz_words));
    // The sfz words end where the più f starts at 2, so the note at 3 is under the later mark
    // alone.
    EXPECT_THAT(at[1].relative_dynamics, ElementsAre(piu_f));
    // A note ahead of the absolute marks takes the first of them, as in the fp test, so an empty
    // word here shows that neither sfz nor più f was counted as absolute.
    EXPECT_EQ(at[0].dynamic_word, std::nullopt);
    EXPECT_DOUBLE_EQ(at[1].change_position, 2);
}

TEST(Dynamics, WedgeStopsEndTheirStartOnlyWithTheSameNumber) {
    {
        Fixture f;
        const auto start = f.direction("crescendo", "start", 0, std::string("1"));
        // An unnumbered stop does not match number 1. It keeps the kind none, the crescendo stays
        // open, and the note at 6 is still under it although the stop stands at 4.
        const auto stop = f.direction("none", "stop", 4, musicxml::UnnumberedWedge{});
        f.note(2);
        f.note(6);
        const auto at = f.apply();
        EXPECT_EQ(f.document.directions[stop].kind, "none");
        EXPECT_EQ(f.document.directions[start].end, std::numeric_limits<double>::infinity());
        EXPECT_THAT(at[1].relative_dynamics, ElementsAre(start));
    }
    {
        Fixture f;
        const auto start = f.direction("crescendo", "start", 0, std::string("1"));
        // With equal numbers the stop takes over the kind of its start and sets the end to 4, so
        // the note at 2 is inside and the one at 6 is past it.
        const auto stop = f.direction("none", "stop", 4, std::string("1"));
        f.note(2);
        f.note(6);
        const auto at = f.apply();
        EXPECT_EQ(f.document.directions[stop].kind, "crescendo");
        EXPECT_EQ(f.document.directions[start].end, 4.0);
        EXPECT_THAT(at[0].relative_dynamics, ElementsAre(start));
        EXPECT_THAT(at[1].relative_dynamics, IsEmpty());
    }
}

TEST(Dynamics, RelativeMarksEndAtTheNextRelativeOrAbsoluteMark) {
    Fixture f;
    f.direction("dynamic", "p", 0);
    const auto cresc = f.words("cresc.", 1);
    f.direction("dynamic", "f", 4);
    const auto dim = f.words("dim.", 8);
    f.direction("dynamic", "p", 10);
    // No notes are needed, because the ends are written into the document.
    f.apply();
    EXPECT_EQ(f.document.directions[cresc].end, 4.0);  // the forte comes before the dim.
    // No relative mark follows the dim., and its end stays infinite even with the piano at 10.
    EXPECT_EQ(f.document.directions[dim].end, std::numeric_limits<double>::infinity());
}

TEST(Dynamics, OpposedHairpinsAreDividedBetweenStaves) {
    Fixture f;
    const auto up = f.direction("crescendo", "start", 0, std::string("1"));
    const auto down = f.direction("diminuendo", "start", 0, std::string("2"));
    f.direction("none", "stop", 4, std::string("1"));
    f.direction("none", "stop", 4, std::string("2"));
    // Both hairpins cover 0 to 4 and both notes start at 1, so time cannot separate them.
    // Placement does: above goes to staff 1 and below to staff 2.
    f.document.directions[up].placement = "above";
    f.document.directions[down].placement = "below";
    f.note(1, 1);
    f.note(1, 2);
    const auto at = f.apply();
    EXPECT_THAT(at[0].relative_dynamics, ElementsAre(up));
    EXPECT_THAT(at[1].relative_dynamics, ElementsAre(down));
}

TEST(Tempos, TempoPrimoTakesTheFirstTempoWord) {
    Fixture f;
    f.words("Andante", 0);
    const auto rit = f.words("rit.", 4);
    const auto primo = f.words("Tempo I", 8);
    f.note(0);
    f.note(5);
    f.note(9);
    const auto at = f.apply({{.numerator = 3, .denominator = 4}});
    EXPECT_EQ(f.document.directions[primo].content, "Andante");
    // The return to the first tempo closes the rit., which covers 4 to 8: the note at 5 is in it
    // and the one at 9 is not.
    EXPECT_EQ(f.document.directions[rit].end, 8.0);
    EXPECT_EQ(at[2].tempo_word, "Andante");
    EXPECT_DOUBLE_EQ(at[2].change_position, 8);
    EXPECT_THAT(at[1].relative_tempos, ElementsAre(rit));
    EXPECT_THAT(at[2].relative_tempos, IsEmpty());
    EXPECT_EQ(at[1].numerator, 3);
    EXPECT_EQ(tempo_change_positions(f.document, f.notes, at), (std::vector<double>{0, 5, 9, 9.1}));
}

TEST(Tempos, WithoutTempoWordsNothingGoverns) {
    Fixture f;
    f.note(0);
    f.note(2);
    f.note(4);
    const auto at = f.apply();
    EXPECT_EQ(at[0].tempo_word, std::nullopt);
    EXPECT_EQ(at[0].change_position, 0.0);
    EXPECT_EQ(at[0].numerator, 0);
    // With nothing changing, the first start and the closing 4 + 0.1 remain; the note at 2 adds no
    // entry.
    EXPECT_EQ(tempo_change_positions(f.document, f.notes, at), (std::vector<double>{0, 4.1}));
}

}  // namespace
}  // namespace quova_virtuoso::score::directions
