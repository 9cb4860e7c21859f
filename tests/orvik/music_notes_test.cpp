// Notes, accidentals, octave marks, lengths, rests and chords on a music line.
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

using namespace orvik_core::syntax::music;
using orvik_test::parse_music;
namespace item = orvik_test::item;

// The note keeps its written parts next to the derived ones, so both the source spelling and the
// meaning can be read from it.
TEST(Notes, EveryPartOfTheSpellingIsKept) {
    const auto parsed = parse_music("^^A,,6/8");
    ASSERT_EQ(parsed.items().size(), 1u);
    const auto& note = std::get<NoteSyntax>(parsed.items()[0]);
    EXPECT_EQ(note.accidental->kind, AccidentalKind::DoubleSharp);
    EXPECT_EQ(parsed.text(note.accidental->span), "^^");
    EXPECT_EQ(note.letter, U'A');
    ASSERT_EQ(note.octave_marks.size(), 2u);
    // A comma lowers the octave, so up is false. Each comma is a mark of its own.
    EXPECT_FALSE(note.octave_marks[0].up);
    EXPECT_EQ(note.length->numerator->value, 6u);
    EXPECT_EQ(note.length->denominator->value, 8u);
    EXPECT_EQ(note.length->slashes, 1);
    // Only the value is reduced, from 6/8 to 3/4. The numerator and denominator above keep the
    // written 6 and 8.
    EXPECT_EQ(note.length->value, (LengthValue{3, 4}));
    EXPECT_EQ(parsed.text(note.span), "^^A,,6/8");
    std::vector<MusicTokenKind> tokens;
    for (const auto& token : parsed.line().tokens) {
        tokens.push_back(token.kind);
    }
    // Every octave mark gets a token of its own, while the length "6/8" is a single token.
    EXPECT_EQ(tokens, (std::vector<MusicTokenKind>{MusicTokenKind::Accidental, MusicTokenKind::NoteLetter,
                                                   MusicTokenKind::OctaveMark, MusicTokenKind::OctaveMark,
                                                   MusicTokenKind::Length}));
}

// Every bad length is recovered to a usable value, so the note is kept and only a diagnostic tells
// of the change.
TEST(Notes, LengthSuffixesAndTheirRecovery) {
    struct Case {
        std::string music;
        LengthValue value;
        std::uint8_t slashes;
        std::vector<std::string> messages;
    };
    const std::string too_big = "Number is too large; recovered as 1";
    const std::string too_long = "Length slash shorthand is too long; recovered as denominator 1";
    // Slashes without a number double the denominator each time, so "///" gives 1/8, but in "//4"
    // the written 4 is used and the slashes are only counted. With 31 slashes the denominator is
    // 2147483648, which still fits in 32 bits; one more would not, so 32 slashes fall back to 1.
    // The slash count itself stops at 255. A number may be as large as 4294967295, and 4294967296
    // is recovered as 1. For "c0/0" the denominator is reported before the numerator.
    const std::vector<Case> cases = {
        {"d//4", {1, 4}, 2, {}},
        {"e///", {1, 8}, 3, {}},
        {"f3/", {3, 2}, 1, {}},
        {"c4/8", {1, 2}, 1, {}},
        {"c" + std::string(31, '/'), {1, 2147483648u}, 31, {}},
        {"c" + std::string(32, '/'), {1, 1}, 32, {too_long}},
        {"c" + std::string(300, '/'), {1, 1}, 255, {too_long}},
        {"G0", {1, 1}, 0, {"Length numerator cannot be zero; recovered as numerator 1"}},
        {"A/0", {1, 1}, 1, {"Length denominator cannot be zero; recovered as denominator 1"}},
        {"d3/0", {3, 1}, 1, {"Length denominator cannot be zero; recovered as denominator 1"}},
        {"c0/0",
         {1, 1},
         1,
         {"Length denominator cannot be zero; recovered as denominator 1",
          "Length numerator cannot be zero; recovered as numerator 1"}},
        {"B4294967296", {1, 1}, 0, {too_big}},
        {"f/4294967295", {1, 4294967295u}, 1, {}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_music(c.music);
        const auto& note = std::get<NoteSyntax>(parsed.items().at(0));
        EXPECT_EQ(note.length->value, c.value) << c.music;
        EXPECT_EQ(note.length->slashes, c.slashes) << c.music;
        std::vector<std::string> messages;
        for (const auto& diagnostic : parsed.report.diagnostics) {
            // All these diagnostics share one code, so only their messages tell the recoveries
            // apart.
            EXPECT_EQ(diagnostic.code, "abc.music.malformed_length");
            messages.push_back(diagnostic.message);
        }
        EXPECT_EQ(messages, c.messages) << c.music;
    }
    EXPECT_EQ(std::get<NoteSyntax>(parse_music("G0").items()[0]).length->numerator->value, 0u)
        << "the written number is kept";
}

TEST(Notes, AccidentalsThatNoNoteFollows) {
    // White space cuts the accidental off from the note: it becomes a malformed item and the note
    // after it is read without it.
    const auto spaced = parse_music("^ A");
    EXPECT_EQ(orvik_test::kinds(spaced.items()), (std::vector<std::size_t>{item::Malformed, item::Note}));
    EXPECT_EQ(spaced.codes(), std::vector<std::string>{"abc.music.malformed_accidental"});
    EXPECT_EQ(spaced.text(spaced.report.diagnostics[0].span), "^");

    // A length between accidental and note is reported, but the accidental still reaches the note.
    // The malformed item comes first in the list although the span of the note starts before it
    // and covers it, so item spans can overlap.
    for (const std::string music : {"^2A", "^/A"}) {
        const auto parsed = parse_music(music);
        EXPECT_EQ(orvik_test::kinds(parsed.items()), (std::vector<std::size_t>{item::Malformed, item::Note})) << music;
        EXPECT_EQ(parsed.codes(), std::vector<std::string>{"abc.music.malformed_length"}) << music;
        const auto& note = std::get<NoteSyntax>(parsed.items()[1]);
        EXPECT_EQ(note.accidental->kind, AccidentalKind::Sharp);
        EXPECT_EQ(parsed.text(note.span), music) << "the note still begins at the accidental";
    }
}

TEST(Rests, RestsMultiMeasureRestsAndSpacers) {
    // The blanks make no items. The sixth item is the 2 after the spacer, which is malformed
    // there.
    const auto parsed = parse_music("z2 x/ Z X3 y2");
    EXPECT_EQ(orvik_test::kinds(parsed.items()),
              (std::vector<std::size_t>{item::Rest, item::Rest, item::MultiMeasureRest, item::MultiMeasureRest,
                                        item::Spacer, item::Malformed}));
    EXPECT_FALSE(std::get<RestSyntax>(parsed.items()[0]).invisible);
    EXPECT_TRUE(std::get<RestSyntax>(parsed.items()[1]).invisible);
    // A missing number leaves the count unset instead of storing 1, so "Z" and "Z1" can be told
    // apart.
    EXPECT_FALSE(std::get<MultiMeasureRestSyntax>(parsed.items()[2]).count);
    const auto& invisible = std::get<MultiMeasureRestSyntax>(parsed.items()[3]);
    EXPECT_TRUE(invisible.invisible);
    EXPECT_EQ(invisible.count->value, 3u);
    EXPECT_EQ(parsed.codes(), std::vector<std::string>{"abc.music.malformed_length"}) << "a spacer takes no length";

    // A number too large for the count is recovered as 1, as with note lengths.
    const auto huge = parse_music("Z99999999999");
    EXPECT_EQ(std::get<MultiMeasureRestSyntax>(huge.items()[0]).count->value, 1u);
    // Only a whole number may follow, so the 4 is taken and the slash and the 2 become two
    // malformed items.
    const auto stray = parse_music("Z4/2");
    EXPECT_EQ(orvik_test::kinds(stray.items()),
              (std::vector<std::size_t>{item::MultiMeasureRest, item::Malformed, item::Malformed}));
}

// A multi-measure rest does not carry decorations, so one that is waiting is put out as an item
// before it. An ordinary rest takes the decoration, and its span then starts at the decoration.
TEST(Rests, DecorationsFlushBeforeAMultiMeasureRestButRideOnARest) {
    const auto flushed = parse_music("!p!Z");
    EXPECT_EQ(orvik_test::kinds(flushed.items()), (std::vector<std::size_t>{item::Decoration, item::MultiMeasureRest}));
    const auto carried = parse_music("!p!z");
    ASSERT_EQ(carried.items().size(), 1u);
    const auto& rest = std::get<RestSyntax>(carried.items()[0]);
    EXPECT_EQ(rest.attachments.decorations.size(), 1u);
    EXPECT_EQ(carried.text(rest.span), "!p!z");
}

TEST(Chords, MembersTiesAndLength) {
    // A hyphen inside the brackets ties the member before it, while the one after the chord is an
    // item of its own. The members C and E are therefore tied and G is not.
    const auto parsed = parse_music("!p![C-E-G]2-");
    EXPECT_EQ(orvik_test::kinds(parsed.items()), (std::vector<std::size_t>{item::Chord, item::Tie}));
    const auto& chord = std::get<ChordSyntax>(parsed.items()[0]);
    ASSERT_EQ(chord.members.size(), 3u);
    EXPECT_TRUE(chord.members[0].tie);
    EXPECT_TRUE(chord.members[1].tie);
    EXPECT_FALSE(chord.members[2].tie);
    EXPECT_EQ(chord.length->value, (LengthValue{2, 1}));
    // The span takes in the decoration before the chord and the length after it, but not the tie.
    EXPECT_EQ(parsed.text(chord.span), "!p![C-E-G]2");
    EXPECT_EQ(chord.attachments.decorations.size(), 1u);
    // The token for the chord must cover the same source as the item, decoration and length
    // included.
    const auto chord_token = std::find_if(parsed.line().tokens.begin(), parsed.line().tokens.end(),
                                          [](const MusicToken& token) { return token.kind == MusicTokenKind::Chord; });
    EXPECT_EQ(parsed.text(chord_token->span), "!p![C-E-G]2");
}

TEST(Chords, ATieAfterWhiteSpaceGoesToTheMemberBefore) {
    // The hyphen is next to E, but a tie belongs to the note before it, so C receives it. The
    // blank between them is what brings the diagnostic.
    const auto parsed = parse_music("[C -E]");
    EXPECT_EQ(parsed.codes(), std::vector<std::string>{"abc.music.redundant_tie"});
    const auto& chord = std::get<ChordSyntax>(parsed.items()[0]);
    EXPECT_TRUE(chord.members[0].tie);
    EXPECT_FALSE(chord.members[1].tie);
}

TEST(Chords, SlurMarksInsideChords) {
    // An opening mark is stored on the member that follows it.
    const auto opened = parse_music("[(CE]");
    EXPECT_EQ(std::get<ChordSyntax>(opened.items()[0]).members[0].slur_starts.size(), 1u);
    // No member comes before this closing mark, so there is nothing in the chord to hold it, and
    // it is put out as a slur item after the chord.
    const auto closed_early = parse_music("[)CE]");
    EXPECT_EQ(orvik_test::kinds(closed_early.items()), (std::vector<std::size_t>{item::Chord, item::Slur}));
    EXPECT_TRUE(std::get<SlurSyntax>(closed_early.items()[1]).close);
    // Here C comes before the mark and takes the slur end, so no separate item is needed.
    const auto ends = parse_music("[C)E]");
    EXPECT_EQ(std::get<ChordSyntax>(ends.items()[0]).members[0].slur_ends.size(), 1u);
}

TEST(Chords, ACutChordRescuesItsMembersOnlyAtABar) {
    // The barline cuts the chord. The malformed item stands for "[C", the C is then given again as
    // a note, and reading goes on at the bar, where the E is a plain note and the left over "]" is
    // read as a barline.
    const auto cut = parse_music("[C|E]");
    EXPECT_EQ(cut.codes(), std::vector<std::string>{"abc.music.unclosed_chord"});
    EXPECT_EQ(cut.text(cut.report.diagnostics[0].span), "[C");
    EXPECT_EQ(orvik_test::kinds(cut.items()),
              (std::vector<std::size_t>{item::Malformed, item::Note, item::Barline, item::Note, item::Barline}));

    // Without a barline the chord runs to the end of the line, and its members are not rescued:
    // one malformed item is all that is left.
    const auto at_end = parse_music("[CE");
    EXPECT_EQ(orvik_test::kinds(at_end.items()), (std::vector<std::size_t>{item::Malformed}));
    const auto lone = parse_music("[");
    EXPECT_EQ(lone.text(lone.report.diagnostics[0].span), "[");

    // Inside a chord the K and the second bracket are each reported as unknown, and reading goes
    // on. The unclosed chord is reported last and covers everything from the first bracket.
    const auto unknown = parse_music("[K [");
    EXPECT_EQ(unknown.codes(), (std::vector<std::string>{"abc.music.unknown_chord_token",
                                                         "abc.music.unknown_chord_token", "abc.music.unclosed_chord"}));
    EXPECT_EQ(unknown.text(unknown.report.diagnostics[2].span), "[K [");
}

}  // namespace
