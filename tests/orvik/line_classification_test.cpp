/*
 * Checks how source lines are sorted before their contents are read: the kind and scope of a line,
 * the tunes and regions built from them, and the links between continued lines. The tests read the
 * line map by zero-based line index, and ranges exclude their end. Scope depends on what came
 * before: a blank line, `X:` or `K:` changes how the following lines are taken. The last test
 * looks at the tokens of a music line instead.
 */
#include <gtest/gtest.h>

#include "abc_test_support.h"

namespace {

using orvik_core::diagnostic::Severity;
using orvik_core::diagnostic::Span;
using orvik_core::syntax::tune::ContinuationKind;
using orvik_core::syntax::tune::LineKind;
using orvik_core::syntax::tune::LineMap;
using orvik_core::syntax::tune::LineScope;
using orvik_core::syntax::tune::RegionKind;
using orvik_core::syntax::tune::ScopeKind;
using orvik_test::codes;
using orvik_test::parse;

// Returns a reference into the report. It may be used on a temporary within a single expression,
// as the `x:1` check does, but must not be stored from one.
const LineMap& line_map(const orvik_test::ParseReport<orvik_test::AbcDocument>& report) {
    return report.value.surface.line_map;
}

TEST(SourceLevelDiagnostics, EmptyAndCommentOnlySourcesAreErrors) {
    const auto empty = parse("");
    ASSERT_EQ(codes(empty), std::vector<std::string>{"abc.file.empty"});
    EXPECT_EQ(empty.diagnostics[0].severity, Severity::Error);
    // Even an empty source has one line, so the line list is not empty.
    EXPECT_EQ(line_map(empty).lines.size(), 1u);
    EXPECT_EQ(line_map(empty).lines[0].scope.kind, ScopeKind::Preamble);

    const auto comments = parse("% only\n%%pagewidth 20cm");
    ASSERT_EQ(codes(comments), std::vector<std::string>{"abc.file.no_tune"});
    // The span covers the whole source: six bytes, a newline and sixteen bytes make 23. The
    // comment stays in the preamble, and the directive is what opens the file header.
    EXPECT_EQ(comments.diagnostics[0].span, (Span{0, 23}));
    EXPECT_EQ(line_map(comments).lines[0].kind, LineKind::Comment);
    EXPECT_EQ(line_map(comments).lines[0].scope.kind, ScopeKind::Preamble);
    EXPECT_EQ(line_map(comments).lines[1].kind, LineKind::Directive);
    EXPECT_EQ(line_map(comments).lines[1].scope.kind, ScopeKind::FileHeader);

    // A byte order mark and blanks do not count as content, so this is an empty file and not one
    // without a tune.
    EXPECT_EQ(codes(parse("\xEF\xBB\xBF  \n\t")), std::vector<std::string>{"abc.file.empty"});
}

TEST(LineClassification, BlankLineSeparatesTunesAndTheFinalEmptyLineIsOutside) {
    const auto report = parse("X:1\nK:C\nabc\n\nX:2\nK:G\nGAB\n");
    const LineMap& map = line_map(report);
    ASSERT_EQ(map.tunes.size(), 2u);
    EXPECT_EQ(map.lines[3].scope, (LineScope{ScopeKind::TuneSeparator, 0}));
    EXPECT_EQ(map.tunes[0].terminator, 3u);
    EXPECT_EQ(map.lines[2].kind, LineKind::Music);
    EXPECT_EQ(map.lines[7].scope.kind, ScopeKind::Outside);
    EXPECT_FALSE(map.tunes[1].terminator);
    EXPECT_EQ(map.tunes[1].header_lines.first, 4u);
    EXPECT_EQ(map.tunes[1].body_lines.first, 6u);
    EXPECT_EQ(map.tunes[1].body_lines.end, 7u);
}

TEST(LineClassification, ReferenceFieldInsideABodyStartsNoTune) {
    // After `K:` the tune is in its body, and there `X:` is an ordinary field. A new tune needs a
    // blank line first.
    const auto report = parse("X:1\nK:C\nabc\nX:2\nK:G\nGAB");
    const LineMap& map = line_map(report);
    ASSERT_EQ(map.tunes.size(), 1u);
    EXPECT_EQ(map.lines[3].kind, LineKind::Field);
    EXPECT_EQ(map.lines[3].scope, (LineScope{ScopeKind::TuneBody, 0}));
}

TEST(LineClassification, ReferenceFieldInAHeaderEndsTheTuneBeforeIt) {
    // Here `K:` has not been seen yet, so `X:2` does start a tune. The first one is left with an
    // empty body range and no terminator, as no blank line closed it.
    const auto report = parse("X:1\nT:A\nX:2\nK:C");
    const LineMap& map = line_map(report);
    ASSERT_EQ(map.tunes.size(), 2u);
    EXPECT_EQ(map.tunes[0].header_lines.first, 0u);
    EXPECT_EQ(map.tunes[0].header_lines.end, 2u);
    EXPECT_EQ(map.tunes[0].body_lines.first, map.tunes[0].body_lines.end);
    EXPECT_TRUE(map.tunes[0].body_span.empty());
    EXPECT_FALSE(map.tunes[0].terminator);
}

TEST(LineClassification, TextInAHeaderWithoutKeyIsFreeText) {
    // Without `K:` the tune has no body, so `abc` cannot be music although it would read as notes
    // after a key.
    const auto report = parse("X:1\nT:A\nabc");
    const LineMap& map = line_map(report);
    EXPECT_EQ(map.lines[2].kind, LineKind::FreeText);
    EXPECT_EQ(map.lines[2].scope, (LineScope{ScopeKind::TuneHeader, 0}));
    EXPECT_TRUE(map.tunes[0].body_span.empty());
}

TEST(LineClassification, RegionsAreRecordedInTheOrderTheyClose) {
    const auto free_text = parse("Free text\nX:1\nK:C\nab");
    const LineMap& map = line_map(free_text);
    ASSERT_EQ(map.regions.size(), 2u);
    EXPECT_EQ(map.regions[0].kind, RegionKind::FreeText);
    EXPECT_EQ(map.regions[0].lines.end, 1u);
    EXPECT_EQ(map.regions[1].kind, RegionKind::Tune);

    // The second `T:` stands after the blank line that closed the file header. It lies outside and
    // adds no region of its own.
    const auto header = parse("T:x\n\nT:y");
    EXPECT_EQ(line_map(header).lines[2].scope.kind, ScopeKind::Outside);
    ASSERT_EQ(line_map(header).regions.size(), 1u);
    EXPECT_EQ(line_map(header).regions[0].kind, RegionKind::FileHeader);
    EXPECT_EQ(line_map(header).regions[0].lines.end, 1u);
}

TEST(LineClassification, LineShapes) {
    struct Case {
        std::string line;
        LineKind kind;
    };
    // `%abc` needs an end, a hyphen or a space after it, so `%abcd` is a comment. Leading spaces
    // are allowed, and `%%TEXT` matches in upper case.
    const std::vector<Case> cases = {
        {"%abc", LineKind::Version},
        {"%abc-2.1", LineKind::Version},
        {"  %abc 2.0", LineKind::Version},
        {"%abcd", LineKind::Comment},
        {"%%", LineKind::Directive},
        {"%%  text", LineKind::Directive},
        {"%%TEXT hi", LineKind::TypesetText},
        {"  T:x", LineKind::Field},
        {"x:1", LineKind::Field},
        {"+:more", LineKind::FieldContinuation},
    };
    for (const Case& c : cases) {
        // The leading `T:t` gives `+:more` a field to continue and makes the tested line index 1.
        const auto report = parse("T:t\n" + c.line + "\n");
        EXPECT_EQ(line_map(report).lines[1].kind, c.kind) << c.line;
    }
    EXPECT_TRUE(line_map(parse("x:1\nK:C")).tunes.empty()) << "only an upper-case X starts a tune";
}

TEST(LineClassification, FieldContinuationsChainThroughCommentsAndLinkEachLine) {
    const auto report = parse("T:a\n% c\n+:b\n+:c");
    const auto& edges = line_map(report).continuations;
    // Each edge starts at the previous link, not at the first field: 0 to 2, skipping the comment,
    // then 2 to 3.
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].from_line, 0u);
    EXPECT_EQ(edges[0].to_line, 2u);
    EXPECT_EQ(edges[1].from_line, 2u);
    EXPECT_EQ(edges[1].to_line, 3u);
    EXPECT_EQ(edges[0].kind, ContinuationKind::Field);
}

TEST(LineClassification, MusicContinuationSkipsFieldsAndComments) {
    const auto report = parse("X:1\nK:C\nab\\\n% c\nK:D\ncd\nef\\% c");
    const LineMap& map = line_map(report);
    ASSERT_EQ(map.continuations.size(), 1u);
    EXPECT_EQ(map.continuations[0].kind, ContinuationKind::Music);
    EXPECT_EQ(map.continuations[0].from_line, 2u);
    EXPECT_EQ(map.continuations[0].to_line, 5u);
    // The two header lines take bytes 0 to 7 and `ab` takes 8 and 9, so the backslash is the
    // single byte at 10.
    EXPECT_EQ(map.continuations[0].marker, (Span{10, 11}));
    const auto& escaped = map.lines[6];
    EXPECT_FALSE(escaped.trailing_backslash) << "a backslash before % escapes it";
    EXPECT_FALSE(escaped.comment);
}

TEST(LineClassification, TextBlockHidesFieldsAndSplitsAtBlankLines) {
    const auto report = parse("%%begintext\nX:1\n\nmore\n%%endtext\nX:2\nK:C");
    const LineMap& map = line_map(report);
    EXPECT_EQ(map.lines[1].kind, LineKind::TypesetText);
    EXPECT_EQ(map.lines[3].kind, LineKind::TypesetText) << "the blank line does not end the block";
    ASSERT_EQ(map.tunes.size(), 1u);
    EXPECT_EQ(map.tunes[0].lines.first, 5u);
    std::size_t text_regions = 0;
    for (const auto& region : map.regions) {
        text_regions += region.kind == RegionKind::TextBlock ? 1 : 0;
    }
    // There is one region on either side of the blank line, even though both belong to the same
    // block.
    EXPECT_EQ(text_regions, 2u);
    EXPECT_TRUE(map.lines[4].comment) << "%%endtext inside the block is text with a comment";
}

TEST(LineClassification, ByteOrderMarkShiftsSpansOnly) {
    const auto plain = parse("X:1\nK:C\nabc");
    // A hex escape in C++ takes as many hex digits as follow it. It ends before `X` here, but text
    // beginning with a letter such as `A` would be swallowed.
    const auto marked = parse("\xEF\xBB\xBFX:1\nK:C\nabc");
    ASSERT_EQ(line_map(plain).lines.size(), line_map(marked).lines.size());
    for (std::size_t i = 0; i < line_map(plain).lines.size(); ++i) {
        EXPECT_EQ(line_map(plain).lines[i].kind, line_map(marked).lines[i].kind);
        // The mark is three bytes in UTF-8, so offsets in the marked source are 3 higher on all
        // lines, not just the first.
        EXPECT_EQ(line_map(plain).lines[i].content.start + 3, line_map(marked).lines[i].content.start);
    }
}

TEST(SurfaceTokens, MusicLinesGiveNotesRestsBarsAndTheirComment) {
    using orvik_core::syntax::tune::SurfaceTokenKind;
    const auto report = parse("X:1\nK:C\naz|x % c");
    std::vector<SurfaceTokenKind> music;
    for (const auto& token : report.value.surface.tokens) {
        // `X:1` and `K:C` with their newlines fill bytes 0 to 7, so tokens from byte 8 on belong
        // to the music line. The space before the comment yields no token.
        if (token.span.start >= 8) {
            music.push_back(token.kind);
        }
    }
    EXPECT_EQ(music,
              (std::vector<SurfaceTokenKind>{SurfaceTokenKind::Note, SurfaceTokenKind::Rest, SurfaceTokenKind::BarLine,
                                             SurfaceTokenKind::Rest, SurfaceTokenKind::Comment}));
}

}  // namespace
