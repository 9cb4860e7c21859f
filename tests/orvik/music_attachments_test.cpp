// Decorations, shorthands, user symbols, quoted texts, grace groups, slurs and ties on a music line.
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

using namespace orvik_core::syntax::music;
using orvik_test::parse_music;
namespace item = orvik_test::item;

// Throws when the index is out of range or the item is not a note, so an unexpected item ends the
// test instead of being misread. The reference leads into parsed, which must outlive it.
const NoteSyntax& note_at(const orvik_test::MusicLineReport& parsed, std::size_t index) {
    return std::get<NoteSyntax>(parsed.items().at(index));
}

// Order and duplicates are kept, so comparing the list also checks how many decorations a note
// took.
std::vector<std::string> decoration_names(const AttachmentBundle& bundle) {
    std::vector<std::string> names;
    for (const auto& decoration : bundle.decorations) {
        names.push_back(decoration.name);
    }
    return names;
}

TEST(Decorations, DelimitedDecorationsWaitForTheNote) {
    // The mark is no item of its own: it waits for the note, which is why item 0 is already the
    // note and its span starts at the first "!". An empty "!!" still counts as a decoration, with
    // an empty name.
    const auto parsed = parse_music("!trill!a !!d");
    const auto& trill = note_at(parsed, 0);
    ASSERT_EQ(trill.attachments.decorations.size(), 1u);
    const auto& decoration = trill.attachments.decorations[0];
    EXPECT_EQ(decoration.name, "trill");
    EXPECT_EQ(decoration.form, DecorationForm::Bang);
    EXPECT_EQ(parsed.text(decoration.span), "!trill!");
    EXPECT_EQ(parsed.text(decoration.name_span), "trill");
    EXPECT_EQ(parsed.text(trill.span), "!trill!a");
    EXPECT_EQ(decoration_names(note_at(parsed, 1).attachments), std::vector<std::string>{""});
}

TEST(Decorations, AnUnclosedDelimiterIsReadAgainAsMusic) {
    // Only the "!" is dropped. Reading goes on right behind it, so x becomes a rest and c a note.
    const auto parsed = parse_music("!x c");
    EXPECT_EQ(parsed.codes(), std::vector<std::string>{"abc.music.unclosed_decoration"});
    EXPECT_EQ(orvik_test::kinds(parsed.items()), (std::vector<std::size_t>{item::Malformed, item::Rest, item::Note}));
}

TEST(Decorations, TheDialectChoosesTheDelimiter) {
    struct Case {
        std::string header;
        bool plus_reads;
        bool bang_reads;
    };
    // By default only "!" delimits. A decoration instruction for "+" swaps the two, and so does
    // using "!" as the line break, which takes that sign away from decorations. The version line
    // in the last row enables both.
    const std::vector<Case> cases = {
        {"", false, true},
        {"I:decoration +\n", true, false},
        {"I:linebreak !\n", true, false},
        {"%abc-2.0\n", true, true},
    };
    for (const Case& c : cases) {
        const auto plus = parse_music("+trill+b", c.header);
        // A single item means that the mark was read and attached to the note. A refused mark
        // leaves an item of its own beside it.
        EXPECT_EQ(plus.items().size() == 1, c.plus_reads) << c.header;
        const auto bang = parse_music("!trill!b", c.header);
        EXPECT_EQ(bang.items().size() == 1, c.bang_reads) << c.header;
    }
    const auto invalid = parse_music("+trill+b");
    EXPECT_EQ(invalid.codes(), std::vector<std::string>{"abc.music.invalid_decoration"});
    EXPECT_EQ(invalid.text(invalid.report.diagnostics[0].span), "+trill+");
}

TEST(Decorations, ADelimiterTheDialectDoesNotEnableDropsOnlyItselfWhenNothingClosesIt) {
    // Under the default dialect "+trill+" is dropped whole, but in "[+GB]" and "+x|" no "+" closes a mark: only the
    // "+" goes, and the chord's notes and the barline stay.
    const auto chord = parse_music("[+GB]c");
    EXPECT_EQ(chord.codes(), std::vector<std::string>{"abc.music.invalid_decoration"});
    EXPECT_EQ(chord.text(chord.report.diagnostics[0].span), "+");
    // The "+" stands inside the chord, but its malformed item comes before the chord, which is
    // finished only afterwards.
    EXPECT_EQ(orvik_test::kinds(chord.items()), (std::vector<std::size_t>{item::Malformed, item::Chord, item::Note}));
    EXPECT_EQ(std::get<ChordSyntax>(chord.items().at(1)).members.size(), 2u);
    const auto bar = parse_music("+x|c");
    EXPECT_EQ(orvik_test::kinds(bar.items()),
              (std::vector<std::size_t>{item::Malformed, item::Rest, item::Barline, item::Note}));
}

TEST(Decorations, InlineFieldsDoNotShapeTheDialect) {
    // Both inline fields come before the marks they would affect, yet "+trill+" is still refused
    // and W is still unknown. Only full header or tune lines shape how a music line is read.
    const auto parsed = parse_music("[I:decoration +] [U:W=!trill!] +trill+ Wa");
    EXPECT_EQ(parsed.codes(), (std::vector<std::string>{"abc.music.invalid_decoration", "abc.music.unknown_token"}));
}

TEST(Decorations, ShorthandsAndUserSymbols) {
    // A shorthand may be stored under a longer name, as "~" is under "roll", while "." keeps its
    // own sign.
    const auto shorthands = parse_music(".e ~f Hg");
    EXPECT_EQ(decoration_names(note_at(shorthands, 0).attachments), std::vector<std::string>{"."});
    EXPECT_EQ(decoration_names(note_at(shorthands, 1).attachments), std::vector<std::string>{"roll"});
    EXPECT_EQ(note_at(shorthands, 2).attachments.decorations[0].form, DecorationForm::Shorthand);

    // No note follows these letters, so the five decorations L, u, M, v and O each come out as an
    // item, and w is left as malformed.
    const auto flushed = parse_music("Lu Mv Ow");
    EXPECT_EQ(orvik_test::kinds(flushed.items()),
              (std::vector<std::size_t>{item::Decoration, item::Decoration, item::Decoration, item::Decoration,
                                        item::Decoration, item::Malformed}));

    // The later definition of W replaces the earlier one. J goes through the shorthand T to reach
    // trill, and "+tenuto+" is accepted although music lines refuse "+" by default. When the value
    // is quoted text or plain words, the decoration is named after the symbol's own letter.
    const auto user =
        parse_music("Wa Ja hb kc nd", "U:W=!fermata!\nU:W=!trill!\nU:J=T\nU:h=+tenuto+\nU:k=\"text\"\nU:n=two words\n");
    EXPECT_EQ(decoration_names(note_at(user, 0).attachments), std::vector<std::string>{"trill"});
    EXPECT_EQ(note_at(user, 0).attachments.decorations[0].form, DecorationForm::UserSymbol);
    EXPECT_EQ(decoration_names(note_at(user, 1).attachments), std::vector<std::string>{"trill"});
    EXPECT_EQ(decoration_names(note_at(user, 2).attachments), std::vector<std::string>{"tenuto"});
    EXPECT_EQ(decoration_names(note_at(user, 3).attachments), std::vector<std::string>{"k"});
    EXPECT_EQ(decoration_names(note_at(user, 4).attachments), std::vector<std::string>{"n"});
}

TEST(Decorations, AUserSymbolAnywhereInTheTuneAppliesToEveryLine) {
    // The definition stands below the line that uses it, so the symbols of the whole tune have to
    // be gathered before any music line is read.
    const auto report = orvik_test::parse("X:1\nK:C\nWa\nU:W=!trill!\n");
    const auto& note = std::get<NoteSyntax>(report.value.music.tunes.at(0).music_lines.at(0).items.at(0));
    EXPECT_EQ(decoration_names(note.attachments), std::vector<std::string>{"trill"});
}

TEST(QuotedTexts, PlacementDecidesAnnotationOrChordSymbol) {
    const auto parsed = parse_music("\"^above\"\"_below\"\"<l\"\">r\"\"@f\"\"\"\"Am\"\"a\\\"b\"\"c\\\\\"C");
    const auto& bundle = note_at(parsed, 0).attachments;
    ASSERT_EQ(bundle.annotations.size(), 5u);
    // The five texts are written in the order of the TextPlacement values, which lets the index
    // stand for the placement. Reordering that enum breaks this loop.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bundle.annotations[i].placement, static_cast<TextPlacement>(i));
    }
    EXPECT_EQ(bundle.annotations[0].text, "^above");
    ASSERT_EQ(bundle.chord_symbols.size(), 4u);
    // An empty text has no placement sign and therefore counts as a chord symbol.
    EXPECT_EQ(bundle.chord_symbols[0].text, "");
    EXPECT_EQ(bundle.chord_symbols[1].text, "Am");
    EXPECT_EQ(bundle.chord_symbols[2].text, "a\\\"b") << "an escaped quote does not close the text";
    // The backslash before the closing quote is itself escaped, so the quote does close the text.
    // Both backslashes are kept, as in the source.
    EXPECT_EQ(bundle.chord_symbols[3].text, "c\\\\");
}

TEST(QuotedTexts, AnUnclosedTextConsumesTheLine) {
    // Everything from the quote to the end of the line, barline included, becomes one malformed
    // item. The note before it is unharmed.
    const auto parsed = parse_music("a \"Am b c|");
    EXPECT_EQ(parsed.codes(), std::vector<std::string>{"abc.music.unclosed_quoted_text"});
    EXPECT_EQ(parsed.text(parsed.report.diagnostics[0].span), "\"Am b c|");
    EXPECT_EQ(orvik_test::kinds(parsed.items()), (std::vector<std::size_t>{item::Note, item::Malformed}));
}

TEST(GraceGroups, ElementsOfEveryKind) {
    const auto parsed = parse_music("{g}a {/ga}b {^g=a}c {[ce]}d {z}e {x2}f {(g)}a");
    // Returns a copy of the group that the note at this index carries. Use the result within one
    // expression, as a reference kept into it would dangle.
    const auto group = [&](std::size_t index) { return note_at(parsed, index).attachments.grace_groups.at(0); };
    EXPECT_FALSE(group(0).slash);
    EXPECT_EQ(parsed.text(group(0).span), "{g}");
    EXPECT_TRUE(group(1).slash);
    // The slash only sets the flag and is not counted among the elements.
    EXPECT_EQ(group(1).elements.size(), 2u);
    EXPECT_EQ(std::get<NoteSyntax>(group(2).elements[0]).accidental->kind, AccidentalKind::Sharp);
    EXPECT_TRUE(std::holds_alternative<ChordSyntax>(group(3).elements[0]));
    EXPECT_TRUE(std::holds_alternative<RestSyntax>(group(4).elements[0]));
    EXPECT_TRUE(std::get<RestSyntax>(group(5).elements[0]).invisible);
    // Inside a group slur signs are elements too: the opening sign, g and the closing sign make
    // three.
    EXPECT_EQ(group(6).elements.size(), 3u);
    EXPECT_TRUE(parsed.codes().empty());
}

TEST(GraceGroups, AttachmentsNoGraceNoteTookGoOnToTheNote) {
    // The first mark stands before the group and is not given to g but waits for b. The second
    // follows g with no grace note left to take it, so it moves on to b as well, behind the first.
    const auto parsed = parse_music("!u!{g!p!}b");
    const auto& note = note_at(parsed, 0);
    EXPECT_EQ(decoration_names(note.attachments), (std::vector<std::string>{"u", "p"}));
    EXPECT_EQ(std::get<NoteSyntax>(note.attachments.grace_groups[0].elements[0]).letter, U'g');
    EXPECT_EQ(parsed.text(note.span), "!u!{g!p!}b");
}

TEST(GraceGroups, UnknownTokensAndNesting) {
    // The stray barline is recorded twice: as a malformed item before the note and as an element
    // between g and c, hence three elements.
    const auto bar = parse_music("{g|c}d");
    EXPECT_EQ(bar.codes(), std::vector<std::string>{"abc.music.unknown_grace_token"});
    EXPECT_EQ(orvik_test::kinds(bar.items()), (std::vector<std::size_t>{item::Malformed, item::Note}));
    EXPECT_EQ(note_at(bar, 1).attachments.grace_groups[0].elements.size(), 3u);

    // Groups do not nest. The inner "{" is dropped and the first "}" ends the group, so b is an
    // ordinary note that carries it, and the second "}" is an unknown token.
    const auto nested = parse_music("{g{a}b}c");
    EXPECT_EQ(nested.codes(), (std::vector<std::string>{"abc.music.unknown_grace_token", "abc.music.unknown_token"}));
    EXPECT_EQ(note_at(nested, 1).letter, U'b');

    // A chord inside a group may still hold grace groups: {d} goes to e, the second member of the
    // chord.
    const auto chord_grace = parse_music("{[c{d}e]}f");
    const auto& chord = std::get<ChordSyntax>(note_at(chord_grace, 0).attachments.grace_groups[0].elements[0]);
    EXPECT_EQ(chord.members[1].note.attachments.grace_groups.size(), 1u);
}

TEST(GraceGroups, AnUnclosedGroupLeavesNothingButItsWarning) {
    // The g read before the line ended is not turned into a note; the group is dropped with it.
    const auto parsed = parse_music("{g");
    EXPECT_EQ(parsed.codes(), std::vector<std::string>{"abc.music.unclosed_grace"});
    EXPECT_EQ(orvik_test::kinds(parsed.items()), (std::vector<std::size_t>{item::Malformed}));
    // The barline cuts the chord short and is then refused by the group. Two warnings result but
    // only one malformed item, and the group holds a malformed element in place of c.
    const auto chord = parse_music("{[c|}f");
    EXPECT_EQ(chord.codes(), (std::vector<std::string>{"abc.music.unclosed_chord", "abc.music.unknown_grace_token"}));
    EXPECT_EQ(orvik_test::kinds(chord.items()), (std::vector<std::size_t>{item::Malformed, item::Note}))
        << "the cut chord leaves no item of its own";
    const auto& elements = note_at(chord, 1).attachments.grace_groups.at(0).elements;
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MalformedSyntax>(elements[0]));
}

TEST(SlursAndTies, WhatFlushesAndWhatWaits) {
    // An opening slur lets pending marks wait, so "!p!" passes it and reaches a. A closing slur or
    // a tie belongs to what came before and first forces the mark out as an item of its own,
    // leaving the next note without it.
    const auto open = parse_music("!p!(a");
    EXPECT_EQ(orvik_test::kinds(open.items()), (std::vector<std::size_t>{item::Slur, item::Note}));
    EXPECT_EQ(note_at(open, 1).attachments.decorations.size(), 1u);
    const auto close = parse_music("!q!)b");
    EXPECT_EQ(orvik_test::kinds(close.items()), (std::vector<std::size_t>{item::Decoration, item::Slur, item::Note}));
    const auto tie = parse_music("!r!-c");
    EXPECT_EQ(orvik_test::kinds(tie.items()), (std::vector<std::size_t>{item::Decoration, item::Tie, item::Note}));
    // The dotted tie written inside the group comes out as an item ahead of f. In the second bar
    // of notes the dot belongs to the slur sign behind it and is not a decoration on a.
    const auto dotted = parse_music("{g.-a}f .(a.)");
    EXPECT_EQ(orvik_test::kinds(dotted.items()),
              (std::vector<std::size_t>{item::Tie, item::Note, item::Slur, item::Note, item::Slur}));
    EXPECT_TRUE(std::get<TieSyntax>(dotted.items()[0]).dotted);
    EXPECT_TRUE(std::get<SlurSyntax>(dotted.items()[2]).dotted);
}

TEST(Flush, ItemsComeByListNotBySourceOrder) {
    // A barline takes no attachments, so everything pending comes out before it, one list after
    // another: grace groups, chord symbols, annotations, decorations. The mark written first is
    // therefore the last of them, and code that walks the items cannot rely on rising spans.
    const auto parsed = parse_music("!p!\"Am\"{g}\"^x\"|");
    EXPECT_EQ(orvik_test::kinds(parsed.items()),
              (std::vector<std::size_t>{item::GraceGroup, item::ChordSymbol, item::Annotation, item::Decoration,
                                        item::Barline}));
}

}  // namespace
