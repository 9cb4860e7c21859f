// Ties, slurs, tuplets and broken rhythm: what binds to what, how durations change, and what is reported.
#include <gtest/gtest.h>

#include "lowering_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::ChordEvent;
using orvik_core::model::Fraction;
using orvik_core::model::SlurAttachment;
using orvik_core::model::SlurRole;
using orvik_core::model::TupletRole;

/// Tie ends per sounding event (chord members folded in), as "S" and "T" for start and stop.
std::vector<std::string> tie_marks(const orvik_core::model::Voice& voice) {
    // A chord gives one bracket per member even when nothing is tied, so "[S][]" shows which
    // member carries the tie, and "[][]" stays distinct from the empty string of an untied note or
    // rest.
    std::vector<std::string> marks;
    const auto describe = [](const std::vector<SlurAttachment>& ties) {
        std::string text;
        for (const auto& tie : ties) {
            text += tie.role == SlurRole::Start ? "S" : "T";
        }
        return text;
    };
    for (const auto* event : sounding_events(voice)) {
        if (const auto* chord = std::get_if<ChordEvent>(&event->kind)) {
            std::string text;
            for (const auto& member : chord->members) {
                text += "[" + describe(member.attachments.ties) + "]";
            }
            marks.push_back(text);
        } else {
            marks.push_back(describe(event->attachments.ties));
        }
    }
    return marks;
}

TEST(LowerTies, BindByLetterAndOctaveToTheNextGroup) {
    struct Case {
        std::string_view music;
        std::vector<std::string> marks;
        std::size_t unmatched;
    };
    // A tie leaves its start mark only when it finds a partner, so "C- D" ends with two empty
    // strings and one report. After a chord, each member looks for its own pitch: "[CE]-" binds
    // twice into "[CEG]", where G stays bare, while a rest costs two reports. A tie inside the
    // brackets belongs to the one member before it. In "C-- C" one tie binds and the other is
    // reported.
    const Case cases[] = {
        {"C- | C", {"S", "T"}, 0},      {"C | -C", {"", ""}, 1},  // the barline closed the group before the tie
        {"C- D", {"", ""}, 1},          {"[CE]- [CEG]", {"[S][S]", "[T][T][]"}, 0},
        {"[CE]- z", {"[][]", ""}, 2},   {"C-- C", {"S", "T"}, 1},
        {"[C-E] C", {"[S][]", "T"}, 0}, {"C-", {""}, 1},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music);
        EXPECT_EQ(tie_marks(result.voice()), c.marks) << c.music;
        EXPECT_EQ(count_code(result, "abc.music.unmatched_tie"), c.unmatched) << c.music;
    }
}

TEST(LowerTies, StartAndStopShareAnIdentifierAndTheDottedFlag) {
    // Events 0 and 1 form one pair, 2 and 3 the other. The identifier joins a start to its stop,
    // so it must differ between pairs.
    const auto result = lower_tune("C.-C D-D");
    const auto events = sounding_events(result.voice());
    EXPECT_EQ(events[0]->attachments.ties[0].id, events[1]->attachments.ties[0].id);
    EXPECT_TRUE(events[0]->attachments.ties[0].dotted);
    EXPECT_NE(events[2]->attachments.ties[0].id, events[0]->attachments.ties[0].id);
    EXPECT_FALSE(events[2]->attachments.ties[0].dotted);
}

TEST(LowerSlurs, PairingAndReports) {
    const auto single = lower_tune("(C) D");
    const auto& slurs = sounding_events(single.voice())[0]->attachments.slurs;
    ASSERT_EQ(slurs.size(), 2U);
    EXPECT_EQ(slurs[0].role, SlurRole::Start);
    EXPECT_EQ(slurs[1].role, SlurRole::Stop);
    EXPECT_EQ(slurs[0].id, slurs[1].id);

    // An empty pair has no note to bind to and is reported as unmatched, like a close with no
    // opening. An opening still pending when the music ends has a code of its own.
    EXPECT_TRUE(has_code(lower_tune("C () D"), "abc.music.unmatched_slur"));
    EXPECT_TRUE(has_code(lower_tune("C ) D"), "abc.music.unmatched_slur"));
    EXPECT_TRUE(has_code(lower_tune("(C D"), "abc.music.unclosed_slur"));

    // The first close skips the dotted opening on top, pairing with the plain one below it.
    const auto crossing = lower_tune("(C .(D E) F)");
    // Events 0 to 3 are C, D, E and F. The single code is the crossing itself: the close after F
    // takes the dotted opening left over from D, with no further report.
    EXPECT_EQ(count_code(crossing, "abc.music.crossing_slur"), 1U);
    EXPECT_EQ(crossing.codes().size(), 1U);
    const auto events = sounding_events(crossing.voice());
    const auto& plain_start = events[0]->attachments.slurs.at(0);
    const auto& first_stop = events[2]->attachments.slurs.at(0);
    EXPECT_EQ(first_stop.id, plain_start.id);
    EXPECT_FALSE(first_stop.dotted);
    EXPECT_EQ(events[3]->attachments.slurs.at(0).id, events[1]->attachments.slurs.at(0).id);
}

// The stop is stored on member 0 alone; a copy on each member would give one start several stops.
TEST(LowerSlurs, ACloseAfterAChordStopsOnItsFirstMember) {
    const auto result = lower_tune("(C [EG])");
    const auto& chord = std::get<ChordEvent>(sounding_events(result.voice())[1]->kind);
    EXPECT_EQ(chord.members[0].attachments.slurs.size(), 1U);
    EXPECT_TRUE(chord.members[1].attachments.slurs.empty());
}

TEST(LowerTuplets, ScaleGroupsAndMarkTheirEnds) {
    const auto triplet = lower_tune("(3CDE F");
    const auto events = sounding_events(triplet.voice());
    // Three notes take the time of two: 1/8 times 2/3 is 1/12.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i]->duration, (Fraction{1, 12}));
    }
    EXPECT_EQ(events[3]->duration, (Fraction{1, 8}));
    EXPECT_EQ(events[0]->attachments.tuplets.at(0).role, TupletRole::Start);
    EXPECT_EQ(events[1]->attachments.tuplets.at(0).role, TupletRole::Continue);
    EXPECT_EQ(events[2]->attachments.tuplets.at(0).role, TupletRole::Stop);
    EXPECT_EQ(events[0]->attachments.tuplets[0].actual, 3U);
    EXPECT_EQ(events[0]->attachments.tuplets[0].normal, 2U);

    // With only the first number written, the meter decides the normal count: in 6/8 five notes
    // take the time of three, and 1/8 times 3/5 is 3/40.
    const auto compound = lower_tune("(5CDEFG", "L:1/8\nM:6/8\n");
    EXPECT_EQ(sounding_events(compound.voice())[0]->duration, (Fraction{3, 40}));

    // The third number sets how many notes the group covers, not the ratio: F, the fourth note, is
    // still scaled by 2/3 and carries the stop.
    const auto four = lower_tune("(3:2:4CDEF G");
    const auto four_events = sounding_events(four.voice());
    EXPECT_EQ(four_events[3]->duration, (Fraction{1, 12}));
    EXPECT_EQ(four_events[4]->duration, (Fraction{1, 8}));
    EXPECT_EQ(four_events[3]->attachments.tuplets.at(0).role, TupletRole::Stop);

    // The barline ends the group one note short. C keeps the shortened 1/12 but has no tuplet
    // mark, and E does not fill the gap.
    const auto cut = lower_tune("(3CD | E");
    const auto cut_events = sounding_events(cut.voice());
    EXPECT_EQ(cut_events[0]->duration, (Fraction{1, 12}));
    EXPECT_TRUE(cut_events[0]->attachments.tuplets.empty());
    EXPECT_EQ(cut_events[2]->duration, (Fraction{1, 8}));
    EXPECT_EQ(count_code(cut, "abc.music.tuplet.too_few_notes"), 1U);

    EXPECT_TRUE(has_code(lower_tune("(1C"), "abc.music.invalid_tuplet"));
}

TEST(LowerTuplets, IdentifiersCountPerVoice) {
    // Indexes 0, 3 and 6 are the first notes of the groups. Numbering runs on across the barline
    // instead of restarting in each measure.
    const auto result = lower_tune("(3CDE (3FGA | (3Bcd");
    const auto events = sounding_events(result.voice());
    EXPECT_EQ(events[0]->attachments.tuplets[0].id, 1U);
    EXPECT_EQ(events[3]->attachments.tuplets[0].id, 2U);
    EXPECT_EQ(events[6]->attachments.tuplets[0].id, 3U);
}

TEST(LowerBrokenRhythm, DotsAndCutsPairsOfGroups) {
    struct Case {
        std::string_view music;
        std::vector<Fraction> durations;
        std::vector<std::string> codes;
    };
    // One marker scales the pair by 3/2 and 1/2, two markers by 7/4 and 1/4, so both notes
    // together still last 1/4. When one side is missing, the note that is there changes all the
    // same: C is halved to 1/16, or a grows to 3/16.
    const Case cases[] = {
        {"a>b", {{3, 16}, {1, 16}}, {}},
        {"a<b", {{1, 16}, {3, 16}}, {}},
        {"a>>b", {{7, 32}, {1, 32}}, {}},
        {"a | >C", {{1, 8}, {1, 16}}, {"abc.music.broken_rhythm.missing_left"}},
        {"a> | C", {{3, 16}, {1, 8}}, {"abc.music.broken_rhythm.missing_right"}},
        // Forty markers count as thirty; the factors no longer fit on eighths, which keep their length.
        {"a>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>b",
         {{1, 8}, {1, 8}},
         {"abc.music.duration_overflow", "abc.music.duration_overflow"}},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music);
        std::vector<Fraction> durations;
        for (const auto& note : note_facts(result.voice())) {
            durations.push_back(note.duration);
        }
        EXPECT_EQ(durations, c.durations) << c.music;
        // Whole lists are compared, so an empty one also asserts that the pair reports nothing.
        EXPECT_EQ(result.codes(), c.codes) << c.music;
    }
}

}  // namespace
}  // namespace orvik_test
