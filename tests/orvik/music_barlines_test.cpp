// Barlines, repeat colons and variant endings on a music line.
#include <gtest/gtest.h>

#include "abc_test_support.h"
#include "orvik/parse/barline.h"

namespace {

using namespace orvik_core::syntax::music;
using orvik_test::parse_music;
namespace item = orvik_test::item;

// The expected values are the numbers behind the BarlineKind enumerators, so renumbering the
// enumeration fails rows here even if each spelling is still classified the same way.
TEST(BarlineKinds, SpellingsAndTheirKinds) {
    using orvik_core::parse::barline::barline_kind;
    // Extra strokes mostly leave the kind to the colons: "|::" and "||:" give 4 like "|:", "::|"
    // and ":||" give 5 like ":|", and ":||:" gives 6 like "::". The position of a colon is not the
    // whole rule, since "|:|" is 4 but "|:|]" is 5, so a changed classifier has to be checked
    // against every row.
    const std::vector<std::pair<std::string, int>> cases = {
        {"|", 0},     {"||", 1},    {"|]", 2},   {"[|", 3},   {"|:", 4},   {":|", 5},   {"::", 6},
        {"|::", 4},   {"||:", 4},   {"[|:", 4},  {"::|", 5},  {":||", 5},  {":|]", 5},  {":|:", 6},
        {"[|]", 9},   {":||:", 6},  {"|:|", 4},  {":|:|", 6}, {"|:|]", 5}, {":]|:", 4}, {"]|:", 4},
        {"|]|:|", 5}, {"::::", 10}, {"|||", 10}, {"[]", 2},   {"]", 2},    {":]", 5},   {"[:]", 10},
        {"|:]", 4},   {":", 10},    {"[", 10},   {"[:", 10},  {"|[|", 10},
    };
    for (const auto& [spelling, kind] : cases) {
        EXPECT_EQ(static_cast<int>(barline_kind(spelling, false)), kind) << spelling;
    }
    // The flag outranks the spelling: "|" gives 0 in the table with false, but Dotted with true.
    EXPECT_EQ(barline_kind("|", true), BarlineKind::Dotted);
}

// A wrong index or another item type throws here, which ends the test as a failure. The result
// refers into the parsed report, so callers keep that report in a named variable while they use
// it.
const BarlineSyntax& barline_at(const orvik_test::MusicLineReport& parsed, std::size_t index) {
    return std::get<BarlineSyntax>(parsed.items().at(index));
}

TEST(Barlines, PolicyNotesAndLiberalWarnings) {
    // The note a is item 0, which puts the barline at index 1.
    const auto invisible = parse_music("a[|]b");
    EXPECT_EQ(barline_at(invisible, 1).kind, BarlineKind::Invisible);
    EXPECT_EQ(invisible.report.diagnostics.at(0).message, "Invisible barline was preserved for MusicXML export policy");
    EXPECT_EQ(invisible.report.diagnostics.at(0).severity, orvik_core::diagnostic::Severity::Info);

    // The dot wins over the repeat colon: ".:|" is Dotted although ":|" alone is a repeat end. The
    // dot also stays in the text, so the written spelling can be recovered.
    for (const std::string spelling : {".|", ".:|"}) {
        const auto dotted = parse_music("a" + spelling + "b");
        EXPECT_TRUE(barline_at(dotted, 1).dotted);
        EXPECT_EQ(barline_at(dotted, 1).text, spelling);
        EXPECT_EQ(barline_at(dotted, 1).kind, BarlineKind::Dotted);
        EXPECT_EQ(dotted.codes(), std::vector<std::string>{"abc.music.barline.policy"});
    }

    // The two brackets are read differently. The first becomes a barline of its own with a liberal
    // warning, and the second opens the chord "[ab]", which is item 1.
    const auto liberal = parse_music("[[ab]");
    EXPECT_EQ(barline_at(liberal, 0).text, "[");
    EXPECT_EQ(liberal.codes(), std::vector<std::string>{"abc.music.barline.liberal"});
    EXPECT_TRUE(std::holds_alternative<ChordSyntax>(liberal.items().at(1)));
}

// Each case checks three views of one parse, because they group the source differently. A run is
// one item, but it still gives one liberal warning for each copy of the spelling.
TEST(Barlines, ARunOfOnePlainSpellingIsOneItem) {
    // The text is a single copy of the spelling and covered is all the source under the span, so
    // "[[[" is held as text "[", count 3 and covered "[[[".
    struct Run {
        std::string text;
        std::size_t count;
        std::string covered;
        bool operator==(const Run&) const = default;
    };
    struct Case {
        std::string music;
        std::vector<Run> barlines;
        std::vector<std::string> tokens;    // what each barline token covers
        std::vector<std::string> warnings;  // what each liberal warning covers
    };
    // Items and tokens need not split at the same place. In "[:][:]:" the items are "[:]" and
    // "[:]:", since the colon takes the second copy out of the run, while the tokens are "[:][:]"
    // and ":". In "[[:[[:" no spelling stands next to its own copy, so there are four items of
    // count 1.
    const std::vector<Case> cases = {
        // the last "[" opens a chord
        {"C [[[[ D", {{"[", 3, "[[["}}, {"[[["}, {"[", "[", "["}},
        {"C [:][:][:] D|", {{"[:]", 3, "[:][:][:]"}, {"|", 1, "|"}}, {"[:][:][:]", "|"}, {"[:]", "[:]", "[:]"}},
        // a colon joins the last spelling of the run only
        {"C [:][:]:D", {{"[:]", 1, "[:]"}, {"[:]:", 1, "[:]:"}}, {"[:][:]", ":"}, {"[:]", "[:]"}},
        {"C [[:[[:D",
         {{"[", 1, "["}, {"[:", 1, "[:"}, {"[", 1, "["}, {"[:", 1, "[:"}},
         {"[", "[:", "[", "[:"},
         {"[", "[:", "[", "[:"}},
        // written apart, and shown on the page
        {"C || || D", {{"||", 1, "||"}, {"||", 1, "||"}}, {"||", "||"}, {}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_music(c.music);
        std::vector<Run> barlines;
        for (const auto& item : parsed.items()) {
            if (const auto* barline = std::get_if<BarlineSyntax>(&item)) {
                // Reading the source back through the span catches a run whose count is right but
                // whose span covers too few copies.
                barlines.push_back({barline->text, barline->count, parsed.text(barline->span)});
            }
        }
        EXPECT_EQ(barlines, c.barlines) << c.music;
        std::vector<std::string> tokens;
        for (const auto& token : parsed.line().tokens) {
            if (token.kind == MusicTokenKind::Barline) {
                tokens.push_back(parsed.text(token.span));
            }
        }
        EXPECT_EQ(tokens, c.tokens) << c.music;
        std::vector<std::string> warnings;
        for (const auto& diagnostic : parsed.report.diagnostics) {
            // Other diagnostics are skipped, so the list holds one entry for each liberal
            // spelling, in the order reported.
            if (diagnostic.code == "abc.music.barline.liberal") {
                warnings.push_back(parsed.text(diagnostic.span));
            }
        }
        EXPECT_EQ(warnings, c.warnings) << c.music;
    }
}

TEST(Barlines, AColonAfterAClosingBracketJoinsTheBarline) {
    const auto final_repeat = parse_music("a|]:b");
    EXPECT_EQ(barline_at(final_repeat, 1).text, "|]:");
    EXPECT_EQ(barline_at(final_repeat, 1).kind, BarlineKind::RepeatStart);
    // Without the colon "[|]" is Invisible. The colon changes the kind to RepeatStart, but does
    // not remove the policy diagnostic.
    const auto invisible = parse_music("a[|]:b");
    EXPECT_EQ(barline_at(invisible, 1).kind, BarlineKind::RepeatStart);
    EXPECT_EQ(invisible.codes(), std::vector<std::string>{"abc.music.barline.policy"}) << "the note stays";
}

// What a colon means depends on its neighbours: the line start, a second colon, white space on one
// side or on both, or a variant ending.
TEST(Barlines, TheColonRules) {
    // With nothing before it on the line, a single colon is taken as the start of a repeat, and
    // the recovery is reported.
    const auto leading = parse_music(":ab");
    EXPECT_EQ(leading.codes(), std::vector<std::string>{"abc.music.barline.recovered_repeat"});
    EXPECT_EQ(barline_at(leading, 0).kind, BarlineKind::RepeatStart);

    // The leading blank makes no item, so the barline is still item 0.
    const auto doubled = parse_music(" ::cd");
    EXPECT_EQ(barline_at(doubled, 0).text, "::");
    EXPECT_EQ(barline_at(doubled, 0).kind, BarlineKind::DoubleRepeat);

    // White space on one side only still gives a barline, of kind Liberal.
    const auto lone = parse_music("a :a");
    EXPECT_EQ(barline_at(lone, 1).kind, BarlineKind::Liberal);
    EXPECT_EQ(lone.report.diagnostics.at(0).message,
              "Liberal barline spelling `:` was normalized as a measure boundary");

    // With white space on both sides the colon is no barline at all. It stays in the list as a
    // malformed item between the two notes.
    const auto spaced = parse_music("a : c");
    EXPECT_EQ(spaced.codes(), std::vector<std::string>{"abc.music.invalid_barline"});
    EXPECT_EQ(orvik_test::kinds(spaced.items()), (std::vector<std::size_t>{item::Note, item::Malformed, item::Note}));

    // Before a bracketed ending the colon closes a repeat, and this reading gives no diagnostic,
    // unlike the colon before a note above.
    const auto before_ending = parse_music(":[1 d");
    EXPECT_TRUE(before_ending.codes().empty());
    EXPECT_EQ(barline_at(before_ending, 0).kind, BarlineKind::RepeatEnd);
    const auto& ending = std::get<VariantEndingSyntax>(before_ending.items().at(1));
    // The flag stays false for an ending with its own bracket, even though a barline item stands
    // right before it.
    EXPECT_FALSE(ending.after_barline);
}

TEST(VariantEndings, NumbersRangesAndLabels) {
    // The items are barline, ending, note, barline, ending, so the endings are at 1 and 4. The
    // span of the first is the digit alone, without the barline it follows.
    const auto after_bar = parse_music("|1 a :|2,3 b");
    const auto& first = std::get<VariantEndingSyntax>(after_bar.items().at(1));
    EXPECT_TRUE(first.after_barline);
    EXPECT_EQ(after_bar.text(first.span), "1");
    const auto& second = std::get<VariantEndingSyntax>(after_bar.items().at(4));
    EXPECT_EQ(second.parts.size(), 2u);

    // A range counts as one part: "1", "3-4" and "6" make three.
    const auto range = parse_music("[1,3-4,6 a");
    const auto& parts = std::get<VariantEndingSyntax>(range.items().at(0)).parts;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(std::get<EndingRange>(parts[1]).first.value, 3u);
    EXPECT_EQ(std::get<EndingRange>(parts[1]).second.value, 4u);

    // A bracket that closes right after the number belongs to the ending and its span.
    const auto closed = parse_music("[1] a");
    EXPECT_EQ(closed.text(std::get<VariantEndingSyntax>(closed.items().at(0)).span), "[1]");

    // A range without its second number does not lose the ending: it keeps one part, and the
    // diagnostic covers the text up to the hyphen.
    const auto broken = parse_music("[1- a");
    EXPECT_EQ(broken.codes(), std::vector<std::string>{"abc.music.invalid_repeat_ending"});
    EXPECT_EQ(broken.report.diagnostics[0].message, "Repeat ending range is malformed");
    EXPECT_EQ(broken.text(broken.report.diagnostics[0].span), "[1-");
    EXPECT_EQ(std::get<VariantEndingSyntax>(broken.items().at(0)).parts.size(), 1u);

    // What does not fit the ending is read as ordinary music, so a comma is reported as a stray
    // octave mark and the 2 as a stray length.
    const auto stray_comma = parse_music("[1,,2 a");
    EXPECT_EQ(stray_comma.codes(),
              (std::vector<std::string>{"abc.music.malformed_octave", "abc.music.malformed_length"}));
}

// A bracket followed by a quoted text may open an ending or a chord that starts with a chord
// symbol. The bracket that closes it decides, so the two main inputs differ only by the "]" before
// the last barline.
TEST(VariantEndings, AQuotedLabelUnlessTheBracketClosesFirst) {
    const auto label = parse_music("[\"Coda\" ab|");
    const auto& ending = std::get<VariantEndingSyntax>(label.items().at(0));
    EXPECT_EQ(std::get<EndingLabel>(ending.parts.at(0)).text, "Coda");

    const auto chord = parse_music("[\"Coda\" ab]|");
    EXPECT_TRUE(std::holds_alternative<ChordSyntax>(chord.items().at(0)));

    // A later chord or inline field of the ending's music closes its own bracket, not the ending's.
    for (const char* music : {"[\"Coda\" a[ce]|", "[\"Coda\" a [K:G] b|", "[\"Coda\" [ce]2 [df]|"}) {
        const auto later = parse_music(music);
        // The pointer form gives null for any other item type, so the assertion can name the music
        // that failed.
        const auto* labelled = std::get_if<VariantEndingSyntax>(&later.items().at(0));
        ASSERT_NE(labelled, nullptr) << music;
        EXPECT_EQ(std::get<EndingLabel>(labelled->parts.at(0)).text, "Coda") << music;
    }

    // Without a closing quote there is neither label nor number, and the whole line, its barline
    // included, becomes one malformed item.
    const auto unclosed = parse_music("[\"Coda ab|");
    EXPECT_EQ(unclosed.report.diagnostics.at(0).message, "Repeat ending did not contain an ending number");
    EXPECT_EQ(orvik_test::kinds(unclosed.items()), (std::vector<std::size_t>{item::Malformed}));
}

// The same detached digit gets a different message depending on what comes before it, a barline or
// a note.
TEST(VariantEndings, DigitsAfterWhiteSpaceAreNoEnding) {
    const auto bar = parse_music("| 2");
    EXPECT_EQ(bar.report.diagnostics.at(0).message, "Repeat-ending shorthand must be adjacent to the barline");
    const auto note = parse_music("a 2");
    EXPECT_EQ(note.report.diagnostics.at(0).message, "Length suffixes must follow a note or rest");
}

}  // namespace
