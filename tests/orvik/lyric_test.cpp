/*
 * Checks how lyric and symbol lines are split into tokens. Each test parses a complete small tune
 * and reads the tokens back from its first tune, so the lines pass through the whole parser. Lyric
 * cases compare the text and kind of each token, and a skip has an empty text. Spans and the
 * storage of the line as a field have tests of their own.
 */
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

using orvik_core::syntax::lyric::LyricTokenKind;
using orvik_core::syntax::lyric::SymbolTokenKind;
using orvik_test::parse;

// The kind is held as an int because a scoped enum cannot be streamed, and a failed comparison has
// to print it.
struct Token {
    std::string text;
    int kind;
    bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& token) {
    return out << "{\"" << token.text << "\", " << token.kind << "}";
}

const int S = static_cast<int>(LyricTokenKind::Syllable);
const int Hy = static_cast<int>(LyricTokenKind::Hyphen);
const int Ho = static_cast<int>(LyricTokenKind::Hold);
const int Sk = static_cast<int>(LyricTokenKind::Skip);
const int B = static_cast<int>(LyricTokenKind::BarLine);

// The value follows "w:" directly and must hold no line break, which would start another line of
// the tune. If no lyric line is found, at(0) throws and the test fails.
std::vector<Token> lyric_tokens(const std::string& value) {
    const auto report = parse("X:1\nK:C\nCDEF|\nw:" + value + "\n");
    std::vector<Token> tokens;
    for (const auto& token : report.value.music.tunes.at(0).lyric_lines.at(0).tokens) {
        tokens.push_back({token.text, static_cast<int>(token.kind)});
    }
    return tokens;
}

TEST(LyricLine, SyllablesHyphensHoldsSkipsAndBars) {
    struct Case {
        std::string value;
        std::vector<Token> tokens;
    };
    // In "wor--ld" the first hyphen joins and the second becomes a skip. A lone hyphen between
    // spaces is a skip too. "~" puts a space inside a syllable and "\-" a literal hyphen. An
    // entity without its semicolon stays as written, and a backslash before a plain letter is
    // dropped.
    const std::vector<Case> cases = {
        {"la la", {{"la", S}, {"la", S}}},
        {"hel-lo wor--ld_ _ * ~ \\- | x~y",
         {{"hel", S},
          {"-", Hy},
          {"lo", S},
          {"wor", S},
          {"-", Hy},
          {"", Sk},
          {"ld", S},
          {"_", Ho},
          {"_", Ho},
          {"", Sk},
          {" ", S},
          {"-", S},
          {"|", B},
          {"x y", S}}},
        {"~\\-", {{" -", S}}},
        {"la- -la  la - la", {{"la", S}, {"-", Hy}, {"", Sk}, {"la", S}, {"la", S}, {"", Sk}, {"la", S}}},
        {"|la la|la || la", {{"|", B}, {"la", S}, {"la", S}, {"|", B}, {"la", S}, {"|", B}, {"|", B}, {"la", S}}},
        {"caf&eacute; a&amp;b d&amp", {{"caf\xC3\xA9", S}, {"a&b", S}, {"d&amp", S}}},
        {"1.~la la", {{"1. la", S}, {"la", S}}},
        {"\\q\tgo \\\"a", {{"q", S}, {"go", S}, {"\xC3\xA4", S}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lyric_tokens(c.value), c.tokens) << c.value;
    }
}

TEST(LyricLine, HoldsOfARunShareTheirStart) {
    // The two holds come from "__". The second one's span reaches back to the first underscore, so
    // it covers both, while the span of b starts fresh.
    const auto report = parse("X:1\nK:C\nCD\nw:a__b\n");
    const auto& line = report.value.music.tunes.at(0).lyric_lines.at(0);
    ASSERT_EQ(line.tokens.size(), 4u);
    EXPECT_EQ(orvik_test::text_of(report, line.tokens[1].span), "_");
    EXPECT_EQ(orvik_test::text_of(report, line.tokens[2].span), "__");
    EXPECT_EQ(orvik_test::text_of(report, line.tokens[3].span), "b");
}

TEST(LyricLine, LinesAreKeptAsFieldsToo) {
    const auto report = parse("X:1\nK:C\nCD\nw:la la\n");
    const auto& tune = report.value.music.tunes.at(0);
    // One w: line is stored twice, as tokens and as a field line, so code that walks the fields
    // still meets it.
    EXPECT_EQ(tune.lyric_lines.size(), 1u);
    ASSERT_EQ(tune.field_lines.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<orvik_core::syntax::field::music_field::Lyrics>(tune.field_lines[0].kind));
}

TEST(SymbolLine, DecorationsQuotedTextsWordsSkipsAndBars) {
    // A leading "^" makes a quoted text an annotation; without it the text is a chord symbol.
    // "+ff+" is accepted here without any header line enabling "+". Quoted texts and marks need no
    // space between them, and "**" is two skips. The unclosed "!bar x" takes the rest of the line
    // and keeps its "!".
    const auto report =
        parse("X:1\nK:C\nCDEF|\ns:!p! * \"Am\" | !f! +ff+ ~ H x \"^text\" \"C\"\"D\" !p!!f! ** foo !bar x\n");
    std::vector<std::pair<std::string, SymbolTokenKind>> tokens;
    for (const auto& token : report.value.music.tunes.at(0).symbol_lines.at(0).tokens) {
        tokens.emplace_back(token.text, token.kind);
    }
    using K = SymbolTokenKind;
    const std::vector<std::pair<std::string, SymbolTokenKind>> expected = {
        {"p", K::Decoration},   {"", K::Skip},
        {"Am", K::ChordSymbol}, {"|", K::BarLine},
        {"f", K::Decoration},   {"ff", K::Decoration},
        {"~", K::Word},         {"H", K::Word},
        {"x", K::Word},         {"^text", K::Annotation},
        {"C", K::ChordSymbol},  {"D", K::ChordSymbol},
        {"p", K::Decoration},   {"f", K::Decoration},
        {"", K::Skip},          {"", K::Skip},
        {"foo", K::Word},       {"!bar x", K::Decoration},
    };
    EXPECT_EQ(tokens, expected);
}

}  // namespace
