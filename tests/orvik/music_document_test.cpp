// The music of whole tunes: fields inside the music, directives, same-line music after V: and split barlines.
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

using namespace orvik_core::syntax::music;
namespace music_field = orvik_core::syntax::field::music_field;
using orvik_test::codes;
using orvik_test::parse;

TEST(MusicDocument, OneEntryPerTuneWithOrWithoutMusic) {
    // The first tune has no K: line and the third has nothing after its K: line. Both keep an
    // empty entry, so an index into this list matches the position of the tune in the file.
    const auto report = parse("X:1\nT:header only\n\nX:2\nK:C\nabc|\n\nX:3\nK:D\n");
    const auto& tunes = report.value.music.tunes;
    ASSERT_EQ(tunes.size(), 3u);
    EXPECT_TRUE(tunes[0].music_lines.empty());
    EXPECT_TRUE(tunes[0].body_span.empty());
    EXPECT_EQ(tunes[1].music_lines.size(), 1u);
    EXPECT_TRUE(tunes[2].music_lines.empty());
    EXPECT_TRUE(tunes[2].body_span.empty());
}

// Keeping and warning are independent: the unknown "foo" is reported, yet it is stored between the
// two accepted directives with its value.
TEST(MusicDocument, DirectivesArePreservedAndUnknownOnesWarn) {
    const std::string text = "X:1\nK:C\n%%MIDI program 1\n%%foo bar\n%%orvik-musicxml-instrument id=\"P1-I1\"\nabc\n";
    const auto accepted = parse(text);
    const auto& preserved = accepted.value.music.tunes.at(0).preserved_directives;
    ASSERT_EQ(preserved.size(), 3u);
    EXPECT_EQ(preserved[0].name, "MIDI");
    EXPECT_EQ(preserved[0].value, "program 1");
    EXPECT_EQ(preserved[1].value, "bar");
    EXPECT_EQ(codes(accepted), std::vector<std::string>{"abc.directive.unsupported"});
    EXPECT_EQ(orvik_test::text_of(accepted, accepted.diagnostics[0].span), "foo");
    // With an empty second argument no directive is accepted, so all three warn, where the default
    // lets only "foo" warn.
    EXPECT_EQ(codes(parse(text, {})), std::vector<std::string>(3, "abc.directive.unsupported"));
}

TEST(MusicDocument, ScoreDirectivesFromLinesAndFields) {
    // Three of the four candidates count. "%%score" counts without a value, the I: field counts
    // like a directive line, and the line with only blanks after "%%" has no name and is dropped.
    const auto report = parse("X:1\n%%score\n%%  \nI:staves (A B)\nK:C\n%%staves {A B}\nabc\n");
    const auto& directives = report.value.music.tunes.at(0).score_directives;
    ASSERT_EQ(directives.size(), 3u);
    EXPECT_EQ(directives[0].value, "");
    EXPECT_TRUE(directives[0].value_span.empty());
    EXPECT_EQ(directives[1].value, "(A B)");
    // The marker span tells how the directive was written: here it is the field letter and colon
    // instead of "%%".
    EXPECT_EQ(orvik_test::text_of(report, directives[1].marker_span), "I:");
    EXPECT_EQ(orvik_test::text_of(report, directives[2].name_span), "staves");
    EXPECT_TRUE(report.value.music.tunes.at(0).preserved_directives.empty()) << "\"%%  \" names nothing";
}

TEST(MusicDocument, WhichFieldsAreKept) {
    // The position relative to K: matters. The title in the header is left out, while the one in
    // the body is kept as Ignored, so the three kept lines are W:, the second T: and w:.
    const auto report = parse("X:1\nT:Title\nW:words\nK:C\nT:Body title\nabc\nw:la la\n");
    const auto& tune = report.value.music.tunes.at(0);
    ASSERT_EQ(tune.field_lines.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<music_field::Words>(tune.field_lines[0].kind));
    EXPECT_TRUE(std::holds_alternative<music_field::Ignored>(tune.field_lines[1].kind));
    EXPECT_TRUE(std::holds_alternative<music_field::Lyrics>(tune.field_lines[2].kind));
    // The w: line is listed here in addition to its place among the field lines.
    EXPECT_EQ(tune.lyric_lines.size(), 1u);
}

// The text after a voice id may be music or properties, and it has to be told apart without a
// marker between them.
TEST(MusicDocument, MusicOnTheSameLineAsAVoiceField) {
    struct Case {
        std::string line;
        bool recovered;
    };
    // Letters alone do not settle it: "xyz" is music, while "foo" and "up" are not. Once a
    // property such as "clef=bass" has been read, the rest is no longer taken as music, even with
    // a barline in it.
    const std::vector<Case> cases = {
        {"V:1 abc|", true},
        {"V:5 xyz", true},
        {"V:2 =x", true},
        {"V:7 |: cd :|", true},
        {"V:2 foo", false},
        {"V:4 up", false},
        {"V:3 clef=bass abc|", false},
        {"V:1 12", false},
    };
    for (const Case& c : cases) {
        const auto report = parse("X:1\nK:C\n" + c.line + "\n");
        const auto& tune = report.value.music.tunes.at(0);
        EXPECT_EQ(tune.music_lines.size(), c.recovered ? 1u : 0u) << c.line;
        const auto& voice = std::get<music_field::Voice>(tune.field_lines.at(0).kind).voice;
        // Recovered music must not also remain in the field, so "V:1 abc|" leaves the field with
        // the text "1" and no properties.
        if (c.recovered) {
            EXPECT_TRUE(voice.properties_text.value.empty()) << c.line;
            EXPECT_EQ(tune.field_lines[0].text, voice.id.value) << c.line;
        }
    }
    // The same "=x" that is music directly after the id in "V:2 =x" is ignored after a property,
    // with a diagnostic that quotes it.
    const auto ignored = parse("X:1\nK:C\nV:1 clef=bass =x\n");
    EXPECT_EQ(codes(ignored), std::vector<std::string>{"abc.field.voice_property_ignored"});
    EXPECT_EQ(ignored.diagnostics[0].message, "Unparseable `V:` field text `=x` was ignored");
}

TEST(MusicDocument, ABarlineSplitByAContinuationIsJoined) {
    struct Case {
        std::string first;
        std::string second;
        std::string joined;
    };
    // The join works on the last spelling only: in "[:][:]" the second copy leaves the run and
    // becomes "[:]|" with the stroke from the next line.
    const std::vector<Case> cases = {
        {"abc|\\", "|def", "||"},
        {"ab|]\\", ":cd", "|]:"},
        {"ab[:][:]\\", "|cd", "[:]|"},  // the last spelling of a run
    };
    for (const Case& c : cases) {
        const auto report = parse("X:1\nK:C\n" + c.first + "\n" + c.second + "\n");
        const auto& lines = report.value.music.tunes.at(0).music_lines;
        ASSERT_EQ(lines.size(), 2u);
        const auto& barline = std::get<BarlineSyntax>(lines[0].items.back());
        EXPECT_EQ(barline.text, c.joined) << c.first;
        // The joined barline belongs to the first line, so it must be gone from the second, or the
        // boundary would be counted twice.
        EXPECT_FALSE(std::holds_alternative<BarlineSyntax>(lines[1].items.front())) << c.first;
    }
    // The first spelling of a run after the break joins the barline before it; the rest stays a run.
    const auto run = parse("X:1\nK:C\nab|]\\\n[:][:][:]cd\n");
    const auto& run_lines = run.value.music.tunes.at(0).music_lines;
    EXPECT_EQ(std::get<BarlineSyntax>(run_lines[0].items.back()).text, "|][:]");
    // One of the three copies moved to the line before, so the count falls to 2 and the span
    // shrinks to the two that are left.
    EXPECT_EQ(std::get<BarlineSyntax>(run_lines[1].items.front()).count, 2u);
    EXPECT_EQ(orvik_test::text_of(run, std::get<BarlineSyntax>(run_lines[1].items.front()).span), "[:][:]");
    // Not every pair is joined: ":|" stays as it is when the next line begins with "|".
    const auto kept = parse("X:1\nK:C\nab:|\\\n|cd\n");
    EXPECT_EQ(std::get<BarlineSyntax>(kept.value.music.tunes.at(0).music_lines[0].items.back()).text, ":|");
    // A comment line between the two music lines also prevents the join.
    const auto commented = parse("X:1\nK:C\nabc|\\\n% between\n|def\n");
    EXPECT_EQ(std::get<BarlineSyntax>(commented.value.music.tunes.at(0).music_lines[0].items.back()).text, "|");
    // The kind follows the joined text: two single strokes give Double.
    const auto joined = parse("X:1\nK:C\nabc|\\\n|def\n");
    EXPECT_EQ(std::get<BarlineSyntax>(joined.value.music.tunes.at(0).music_lines[0].items.back()).kind,
              BarlineKind::Double);
}

}  // namespace
