// The constructs read by the music line dispatch: tuplets, broken rhythm, overlays, inline fields, stray and reserved
// characters, and the tokens of a whole line.
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

using namespace orvik_core::syntax::music;
using orvik_test::parse_music;
namespace item = orvik_test::item;

// Each tuplet mark is followed by three notes and blanks make no items, so the three marks are at
// 0, 4 and 8.
TEST(Tuplets, NumbersAndRange) {
    const auto three = parse_music("(3abc (3:2:3abc (3::2abc");
    const auto& plain = std::get<TupletSyntax>(three.items().at(0));
    EXPECT_EQ(plain.p.value, 3u);
    EXPECT_FALSE(plain.q);
    const auto& full = std::get<TupletSyntax>(three.items().at(4));
    EXPECT_EQ(full.q->value, 2u);
    EXPECT_EQ(full.r->value, 3u);
    // An empty place between the colons leaves q unset and still lets r be read. The syntax
    // records what was written and fills in no default.
    const auto& skipped = std::get<TupletSyntax>(three.items().at(8));
    EXPECT_FALSE(skipped.q);
    EXPECT_EQ(skipped.r->value, 2u);
    EXPECT_TRUE(three.codes().empty());

    // One value below and one above the accepted numbers. Both are reported, but the tuplet item
    // is kept, so the items after it do not move.
    for (const std::string music : {"(1abc", "(10abc"}) {
        const auto parsed = parse_music(music);
        EXPECT_EQ(parsed.codes(), std::vector<std::string>{"abc.music.invalid_tuplet"}) << music;
        EXPECT_EQ(parsed.items().at(0).index(), item::Tuplet) << music;
    }

    // The decoration is written before the tuplet mark but goes to the first note after it, so no
    // decoration item comes first.
    const auto decorated = parse_music("!p!(3abc");
    EXPECT_EQ(decorated.items().at(0).index(), item::Tuplet);
    EXPECT_EQ(std::get<NoteSyntax>(decorated.items().at(1)).attachments.decorations.size(), 1u);
}

TEST(BrokenRhythm, RunsOfOneDirection) {
    const auto parsed = parse_music("a>>b a<<<b");
    const auto& right = std::get<BrokenRhythmSyntax>(parsed.items().at(1));
    EXPECT_EQ(right.count, 2);
    EXPECT_TRUE(right.right);
    const auto& left = std::get<BrokenRhythmSyntax>(parsed.items().at(4));
    EXPECT_EQ(left.count, 3);
    EXPECT_FALSE(left.right);
    // The count stops at its upper limit: 400 marks give 255, where an 8-bit count that wrapped
    // would give 144.
    EXPECT_EQ(std::get<BrokenRhythmSyntax>(parse_music("a" + std::string(400, '>') + "b").items().at(1)).count, 255);
}

TEST(InlineFields, ValuesVoicesAndUnclosedFields) {
    const auto parsed = parse_music("[K: D ] [V:2 clef=bass] [V:] [r:remark] & a");
    const auto& key = std::get<InlineFieldSyntax>(parsed.items().at(0));
    EXPECT_EQ(key.letter, U'K');
    EXPECT_EQ(key.value.value, "D");
    // The blanks around the value are dropped from the span as well as from the text, so " D " is
    // covered as "D".
    EXPECT_EQ(parsed.text(key.value.span), "D");
    const auto& voice = std::get<InlineFieldSyntax>(parsed.items().at(1));
    // The first word is the voice id and the rest is kept twice, as raw text and as parsed
    // properties.
    EXPECT_EQ(voice.voice->id.value, "2");
    EXPECT_EQ(voice.voice->properties_text.value, "clef=bass");
    EXPECT_EQ(voice.voice->properties.clef->value, "bass");
    // An empty voice field still has a voice, with an empty id. A field of another kind has none,
    // as the remark below shows.
    EXPECT_EQ(std::get<InlineFieldSyntax>(parsed.items().at(2)).voice->id.value, "");
    EXPECT_FALSE(std::get<InlineFieldSyntax>(parsed.items().at(3)).voice);
    EXPECT_EQ(parsed.items().at(4).index(), item::Overlay);

    // With no closing bracket the diagnostic runs from the opening bracket to the end of the line.
    const auto unclosed = parse_music("a [K:");
    EXPECT_EQ(unclosed.codes(), std::vector<std::string>{"abc.music.unclosed_inline_field"});
    EXPECT_EQ(unclosed.text(unclosed.report.diagnostics[0].span), "[K:");
}

TEST(StrayCharacters, ReservedUnknownAndMisplaced) {
    struct Case {
        std::string music;
        std::string code;
        std::size_t kind;
    };
    // The last two rows have codes of their own, because the characters are known parts of a note
    // that have no note to belong to. The "\xC3\xA9" row is one character of two UTF-8 bytes and
    // must stay one item, not split into two.
    const std::vector<Case> cases = {
        {"#", "abc.music.reserved", item::Reserved},          {"*", "abc.music.reserved", item::Reserved},
        {";", "abc.music.reserved", item::Reserved},          {"?", "abc.music.reserved", item::Reserved},
        {"@", "abc.music.reserved", item::Reserved},          {"$", "abc.music.unknown_token", item::Malformed},
        {"`", "abc.music.unknown_token", item::Malformed},    {"J", "abc.music.unknown_token", item::Malformed},
        {"\\", "abc.music.unknown_token", item::Malformed},   {"\xC3\xA9", "abc.music.unknown_token", item::Malformed},
        {"'", "abc.music.malformed_octave", item::Malformed}, {"/", "abc.music.malformed_length", item::Malformed},
    };
    for (const Case& c : cases) {
        // The notes and blanks on both sides isolate the character, so it is item 1 and nothing
        // can attach to it.
        const auto parsed = parse_music("a " + c.music + " b");
        EXPECT_EQ(parsed.codes(), std::vector<std::string>{c.code}) << c.music;
        EXPECT_EQ(parsed.items().at(1).index(), c.kind) << c.music;
        EXPECT_EQ(parsed.text(orvik_core::syntax::music::item_span(parsed.items().at(1))), c.music) << c.music;
    }
    // A spacer takes no length, so the digit becomes a malformed item of its own.
    const auto spacer = parse_music("y2");
    EXPECT_EQ(orvik_test::kinds(spacer.items()), (std::vector<std::size_t>{item::Spacer, item::Malformed}));
    EXPECT_EQ(spacer.report.diagnostics.at(0).message, "Length suffixes must follow a note or rest");
}

TEST(StrayCharacters, AUserSymbolTakesOverOnlyUnusedCharacters) {
    // Without its U: line "#" would be reserved, as in the table above; with it, the character
    // turns into a decoration on the note a. The line for x has no such effect, since x already
    // means a rest.
    const auto parsed = parse_music("#a xb", "U:#=!trill!\nU:x=!fermata!\n");
    EXPECT_EQ(std::get<NoteSyntax>(parsed.items().at(0)).attachments.decorations.at(0).name, "trill");
    EXPECT_EQ(parsed.items().at(1).index(), item::Rest) << "a rest letter stays a rest";
}

TEST(Tokens, EveryCharacterOfTheCodeLiesInAToken) {
    const auto continued = orvik_test::parse("X:1\nK:C\nab\\% c\nab \\ % c\ncd");
    // This is the second music line, where blanks stand around the backslash. The blank before it
    // is a token, but the one between it and the comment gets none in the expected list.
    const auto& line = continued.value.music.tunes.at(0).music_lines.at(1);
    std::vector<MusicTokenKind> kinds;
    for (const auto& token : line.tokens) {
        kinds.push_back(token.kind);
    }
    EXPECT_EQ(kinds, (std::vector<MusicTokenKind>{MusicTokenKind::NoteLetter, MusicTokenKind::NoteLetter,
                                                  MusicTokenKind::Whitespace, MusicTokenKind::LineContinuation,
                                                  MusicTokenKind::Comment}));

    // The literal is cut after each escape because a hex escape takes in every hex digit that
    // follows, so "\xA0" directly before a "b" would be read as one longer number. The bytes are a
    // no-break space and an ideographic space, which must be covered too.
    for (const std::string music : {"$`Jh~w",
                                    "a\xC2\xA0"
                                    "b\xE3\x80\x80"
                                    "c",
                                    "[CE]2 {g}a !x y \"z", "+p+ | :: [1 a"}) {
        const auto parsed = parse_music(music);
        const Span code = parsed.line().code_span;
        // There is one flag for each byte of the code. Token offsets count from the start of the
        // whole text, hence the subtraction of the code's start below.
        std::vector<bool> covered(code.length(), false);
        for (const auto& token : parsed.line().tokens) {
            // The second bound keeps the index inside the flags if a token reaches past the end of
            // the code.
            for (std::size_t at = token.span.start; at < token.span.end && at < code.end; ++at) {
                covered[at - code.start] = true;
            }
        }
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](bool b) { return b; })) << music;
        // Coverage alone would accept tokens in any order, so their order by start is checked
        // separately.
        EXPECT_TRUE(
            std::is_sorted(parsed.line().tokens.begin(), parsed.line().tokens.end(),
                           [](const MusicToken& a, const MusicToken& b) { return a.span.start < b.span.start; }))
            << music;
    }
}

}  // namespace
