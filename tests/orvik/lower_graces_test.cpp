// Grace groups before and after notes, and the texts and decorations that stand just before a barline.
#include <gtest/gtest.h>

#include "lowering_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::GraceNoteEvent;
using orvik_core::model::SpacerEvent;

TEST(LowerGraces, AGroupBeforeANoteOrnamentsIt) {
    const auto result = lower_tune("{/g}A {ef}B");
    const auto events = sounding_events(result.voice());
    const auto& acciaccatura = events[0]->attachments.grace_groups.at(0);
    EXPECT_TRUE(acciaccatura.slash);
    EXPECT_EQ(acciaccatura.grace_count, 1U);
    // The letter is stored in upper case whatever was written, so only the octave tells `g` (5)
    // from `G` (4).
    const auto& note = std::get<GraceNoteEvent>(acciaccatura.events.at(0).kind);
    EXPECT_EQ(note.letter, U'G');
    EXPECT_EQ(note.octave, 5);
    EXPECT_EQ(events[1]->attachments.grace_groups.at(0).grace_count, 2U);
    EXPECT_FALSE(events[1]->attachments.grace_groups[0].slash);
    EXPECT_TRUE(result.codes().empty());
}

// A group normally belongs to the note after it. These rows fix the cases where it goes to the
// note before: a trill, a spaced group after a full measure, or the carrier.
TEST(LowerGraces, AfterGracesFollowTheirNote) {
    struct Case {
        std::string_view music;
        std::string_view header;
        std::size_t after_on_first;    // after-grace groups on the first note
        std::size_t before_on_second;  // grace groups on the second note
    };
    // With L:1/8 and M:2/4, `c4` lasts 4/8 and fills the measure, while `c2` leaves half of it
    // open. In the row with two carriers each one covers only the group right after it, so `{g}`
    // still goes to d.
    const Case cases[] = {
        {"!trill!c{BA} | d", "L:1/8\n", 1, 0},               // a trilled note keeps the graces written after it
        {"c4 {BA} | d", "L:1/8\nM:2/4\n", 1, 0},             // a spaced group after a full measure
        {"c2 {BA} | d", "L:1/8\nM:2/4\n", 0, 1},             // an incomplete measure: the next note takes it
        {"c4{BA} | d", "L:1/8\nM:2/4\n", 0, 1},              // not spaced
        {"c [I:orvik-after-grace]{BA} d", "L:1/8\n", 1, 0},  // the carrier says so, even mid-measure
        {"c[I:orvik-after-grace]{BA}[I:orvik-after-grace]{ef} {g}d", "L:1/8\n", 2, 1},
        {"| [I:orvik-after-grace]{BA} c d", "L:1/8\n", 0, 0},  // nothing before it to follow
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music, c.header);
        const auto events = sounding_events(result.voice());
        ASSERT_GE(events.size(), 2U) << c.music;
        // Groups after a note are kept in its carrier facts, apart from the groups before it, so
        // the two counts cannot be mixed up.
        EXPECT_EQ(events[0]->attachments.carrier->after_grace_groups.size(), c.after_on_first) << c.music;
        EXPECT_EQ(events[1]->attachments.grace_groups.size(), c.before_on_second) << c.music;
    }
}

TEST(LowerGraces, SlursInsideAGroupStayInIt) {
    // The first group opens and closes its slur inside the braces. The second opens one that the
    // main note c does not close.
    const auto result = lower_tune("{(gf)e}d {(g}c");
    const auto events = sounding_events(result.voice());
    const auto& group = events[0]->attachments.grace_groups.at(0);
    // Each end of the slur is recorded on its own grace note, and the shared id is what joins
    // them.
    EXPECT_EQ(group.events[0].slurs.size(), 1U);
    EXPECT_EQ(group.events[1].slurs.size(), 1U);
    EXPECT_EQ(group.events[0].slurs[0].id, group.events[1].slurs[0].id);
    // The slur left open is taken off its grace note and reported once, so no start without an end
    // stays in the model.
    EXPECT_TRUE(events[1]->attachments.grace_groups.at(0).events[0].slurs.empty());
    EXPECT_EQ(count_code(result, "abc.music.unclosed_slur"), 1U);
}

// The slur opens before the braces, so its start goes on the group, the first thing it covers, and
// not on A as well. Its end is on B as usual.
TEST(LowerGraces, ASlurOpenedBeforeAGroupStartsOnIt) {
    const auto result = lower_tune("({g}A B)");
    const auto events = sounding_events(result.voice());
    EXPECT_EQ(events[0]->attachments.grace_groups.at(0).slurs.size(), 1U);
    EXPECT_TRUE(events[0]->attachments.slurs.empty());
    EXPECT_EQ(events[1]->attachments.slurs.size(), 1U);
}

TEST(LowerGraces, AGroupAtTheEndOfTheVoiceWithNothingToOrnamentIsDropped) {
    // A rest is not something the group can ornament, and no note follows, so the group is dropped
    // with a report.
    const auto result = lower_tune("z2 {ga}");
    EXPECT_TRUE(has_code(result, "abc.music.dangling_grace_group"));
}

TEST(LowerGraces, MarksAtTheEndOfTheVoiceWithNothingToMarkAreReportedAsWhatWasWritten) {
    const struct {
        std::string_view music;
        std::string_view written;
        std::string_view message;
    } cases[] = {
        {"C \"^end\"", "\"^end\"", "Quoted text has no following note to attach to"},
        {"D8 !trill!", "!trill!", "Decoration has no following note to attach to"},
        {"D8 H", "H", "Decoration has no following note to attach to"},
    };
    for (const auto& c : cases) {
        const auto result = lower_tune(c.music);
        // Exactly one report is expected, so a mark must not be reported both at the barline and
        // at the end of the voice.
        ASSERT_EQ(result.lowered.diagnostics.size(), 1U) << c.music;
        const auto& warning = result.lowered.diagnostics[0];
        // Texts and decorations share one code, so the message is what tells them apart.
        EXPECT_EQ(warning.code, "abc.music.dangling_quoted_text") << c.music;
        EXPECT_EQ(warning.message, c.message) << c.music;
        // The span takes in the quotes or exclamation marks and not just the text inside them.
        EXPECT_EQ(result.text(warning.span), c.written) << c.music;
    }
}

TEST(LowerBarlineDirections, TextsBeforeABarlineBelongToItOrToTheNextNote) {
    // Five marks precede the barline and are split by kind: the text `^fine` and the dynamic `p`
    // stay there as a direction, while the chord symbol G, the accent and the roll wait for D.
    const auto result = lower_tune("C \"G\"\"^fine\"!p!!accent!!roll! | D");
    const auto& events = result.voice().events;
    // The direction at the barline is carried by a spacer event, so finding the first spacer finds
    // it.
    const auto direction = std::find_if(events.begin(), events.end(), [](const auto& event) {
        return std::holds_alternative<SpacerEvent>(event.kind);
    });
    ASSERT_NE(direction, events.end());
    EXPECT_EQ(direction->attachments.annotations.at(0).text, "^fine");
    // A size of exactly one shows that the accent and the roll were not left here as well.
    ASSERT_EQ(direction->attachments.decorations.size(), 1U);
    EXPECT_EQ(direction->attachments.decorations[0].name, "p");
    EXPECT_TRUE(direction->attachments.chord_symbols.empty());
    const auto next = sounding_events(result.voice())[1];
    EXPECT_EQ(next->attachments.chord_symbols.at(0).text, "G");
    // The waiting decorations reach the note in the order they were written.
    ASSERT_EQ(next->attachments.decorations.size(), 2U);
    EXPECT_EQ(next->attachments.decorations[0].name, "accent");
    EXPECT_EQ(next->attachments.decorations[1].name, "roll");

    // A closing barline does not stop a chord symbol from reaching the next note. Only the end of
    // the voice leaves a text with nowhere to go.
    const auto closing = lower_tune("C \"G\" |] D");
    EXPECT_EQ(sounding_events(closing.voice())[1]->attachments.chord_symbols.size(), 1U);
    EXPECT_TRUE(has_code(lower_tune("C \"^end\""), "abc.music.dangling_quoted_text"));
}

}  // namespace
}  // namespace orvik_test
