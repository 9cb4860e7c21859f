// Whatever the text, the parser returns a report: random bytes, every prefix of a real tune, deep nesting and the
// folk tunes of the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "abc_test_support.h"
#include "orvik/parse/music/music_line.h"
#include "support/corpus.h"

namespace {

using namespace orvik_core::syntax::music;
using orvik_core::diagnostic::Severity;
using orvik_core::diagnostic::Span;

// Every span of the report lies inside the text, on character boundaries.
void expect_spans_inside(const orvik_test::ParseReport<orvik_test::AbcDocument>& report, const std::string& label) {
    const auto& source = report.value.source;
    // A slice has no value when an end falls within a character, as slice(0, 1) does on a two-byte
    // é, so one has_value call tests both the range and the boundaries.
    const auto inside = [&](Span span) { return source.slice(span.start, span.end).has_value(); };
    for (const auto& diagnostic : report.diagnostics) {
        // The label names the round, prefix or file, which is what it takes to find the input
        // again when a span fails.
        EXPECT_TRUE(inside(diagnostic.span)) << label << " " << diagnostic.code;
        EXPECT_EQ(diagnostic.code.substr(0, 4), "abc.") << label;
    }
    for (const auto& field : report.value.fields.fields) {
        EXPECT_TRUE(inside(field.value_span)) << label;
    }
    for (const auto& tune : report.value.music.tunes) {
        for (const auto& lyrics : tune.lyric_lines) {
            for (const auto& token : lyrics.tokens) {
                EXPECT_TRUE(inside(token.span)) << label << " lyric token";
            }
        }
        for (const auto& symbols : tune.symbol_lines) {
            for (const auto& token : symbols.tokens) {
                EXPECT_TRUE(inside(token.span)) << label << " symbol token";
            }
        }
        for (const auto& field_line : tune.field_lines) {
            // The kinds of field line are a variant; get_if gives null for those that are not
            // voices, and these are passed over.
            if (const auto* voice = std::get_if<orvik_core::syntax::field::music_field::Voice>(&field_line.kind)) {
                for (const auto& property : voice->voice.properties.unrecognized) {
                    EXPECT_TRUE(inside(property.span)) << label << " voice property";
                }
            }
        }
        for (const auto& line : tune.music_lines) {
            for (const auto& token : line.tokens) {
                EXPECT_TRUE(inside(token.span)) << label;
            }
            // Items are built from the line and carry spans of their own, so correct token spans
            // would not vouch for them.
            for (const auto& item : line.items) {
                EXPECT_TRUE(inside(item_span(item))) << label;
            }
        }
    }
}

TEST(ParseRobustness, RandomBytesNeverBreakTheParser) {
    // The fixed seed gives the same texts on each run, so a failing "round 17" can be repeated.
    // The raw engine output is used with a remainder because the standard fixes that sequence,
    // while its distributions may differ between libraries.
    std::mt19937 random(20240611);
    // Bytes drawn mostly from ABC's own alphabet, so that deep constructs are reached, with arbitrary bytes mixed in.
    const std::string alphabet = "X:K:T:V:w:s:U:I:+:\n\n%|[]{}()!+\"^_=,'/<>-.&~HTuvzxyZ0123456789abcdefgABCDEFG \\";
    for (int round = 0; round < 400; ++round) {
        // Even rounds begin with a finished tune header, so their bytes land in the music; odd
        // rounds leave the parser to cope with text that may never open a tune.
        std::string text = round % 2 == 0 ? "X:1\nK:C\n" : "";
        const std::size_t length = 1 + random() % 400;
        for (std::size_t i = 0; i < length; ++i) {
            const auto pick = random() % 10;
            // Picks 0 to 6 take a character of the alphabet, about seven in ten; the rest may be
            // any byte from 0 to 255, including NUL and ill-formed UTF-8.
            text.push_back(pick < 7 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256));
        }
        const auto report = orvik_test::parse(text);
        expect_spans_inside(report, "round " + std::to_string(round));
        // The same text is parsed again with an empty second argument. Both reports must split it
        // into the same number of lines, whatever else differs between them.
        const auto colouring = orvik_test::parse(text, {});
        EXPECT_EQ(colouring.value.surface.line_map.lines.size(), report.value.surface.line_map.lines.size());
    }
}

TEST(ParseRobustness, EveryPrefixOfATuneParses) {
    const std::string tune =
        "%abc-2.1\nX:1\nT:Prefix\nM:6/8\nL:1/8\nU:W=!trill!\nK:D dor clef=treble\nV:1 name=\"Fiddle\"\n"
        "|:\"Dm\"!p!A2d {/e}d^cd|(3efg [DFA]2- [DFA]z|1 Wg>f e2d:|2 [\"Coda\" c'2 z|]\\\n"
        "[V:1] [K:G] &(a b) .(c.) !trill!d+|\nw:la- la_ la * la|\ns:!f! \"C\" ~\n%%score (1 2)\n";
    // Both ends are included: length 0 is the empty text and tune.size() the whole tune. The tune
    // is plain ASCII, so a cut can break a construct anywhere but never a character.
    for (std::size_t length = 0; length <= tune.size(); ++length) {
        const auto report = orvik_test::parse(tune.substr(0, length));
        expect_spans_inside(report, "prefix " + std::to_string(length));
    }
}

TEST(ParseRobustness, NestingDeeperThanTheLimitIsAnUnknownToken) {
    std::string deep;
    // This gives 4000 openers and no closer, so the parser must also stop cleanly at the end of
    // the line with its groups still open.
    for (int i = 0; i < 2000; ++i) {
        deep += "[{";
    }
    const auto parsed = orvik_test::parse_music(deep);
    std::size_t unknown = 0;
    for (const auto& diagnostic : parsed.report.diagnostics) {
        // Chord and grace openers alternate, and either may be the one refused, so both codes
        // count. The comparison adds 0 or 1.
        unknown +=
            diagnostic.code == "abc.music.unknown_grace_token" || diagnostic.code == "abc.music.unknown_chord_token";
    }
    EXPECT_GT(unknown, 0u);

    // Exactly at the limit the openers still nest; one more reads as an unknown grace token.
    const auto nest = [](std::size_t pairs) {
        // Openers are appended and closers prepended to keep the pairs matched: nest(2) is
        // "[{[{c}]c}]d". The c before each brace gives every grace group a note.
        std::string open;
        std::string close;
        for (std::size_t i = 0; i < pairs; ++i) {
            open += "[{";
            close = "c}]" + close;
        }
        return open + close + "d";
    };
    // Each pair opens two levels, a chord and a grace group, hence half the limit.
    const std::size_t pairs = orvik_core::parse::music::max_nesting_depth / 2;
    EXPECT_TRUE(orvik_test::parse_music(nest(pairs)).codes().empty());
    // Offset 2 * pairs is just behind the last opener, so the extra chord sits in the innermost
    // grace group. That is why the code expected is the one for grace tokens and not the one for
    // chords.
    const auto over = orvik_test::parse_music(nest(pairs).insert(2 * pairs, "[c]"));
    EXPECT_EQ(over.codes().at(0), "abc.music.unknown_grace_token");
}

TEST(ParseRobustness, LongHostileLinesStayLinear) {
    // Each of these once cost a scan of the rest of the line per construct.
    for (const std::string unit : {"[\"[\"", "!a", "^/", "{", "[", "\"", "(3", ": "}) {
        std::string line;
        // The cost shows in the running time. "!a" fills the line with 100000 constructs, and
        // scanning the rest of the line for each would take some ten thousand million steps.
        while (line.size() < 200000) {
            line += unit;
        }
        const auto parsed = orvik_test::parse_music(line);
        EXPECT_FALSE(parsed.report.value.music.tunes.at(0).music_lines.empty()) << unit;
    }
}

TEST(ParseRobustness, ALongRunOfContinuationLinesStaysInStepWithTheSource) {
    std::string text = "X:1\nT:a";
    for (int i = 0; i < 30000; ++i) {
        text += "\n+:x";
    }
    text += "\nK:C\nC\n";
    const auto report = orvik_test::parse(text);
    const auto& fields = report.value.fields.fields;
    const auto& title = std::get<orvik_core::parse::field::field_kind::Title>(fields.at(1).kind).text;
    // The title starts as "a", and each continuation adds a separator and an "x", which makes
    // 60001 bytes.
    EXPECT_EQ(title.value.size(), 1 + 2 * 30000u) << "the field itself keeps every line";
    std::size_t repeated = 0;
    for (const auto& field : fields) {
        if (const auto* continuation = std::get_if<orvik_core::parse::field::field_kind::Continuation>(&field.kind)) {
            repeated += continuation->text.value.size();
        }
    }
    // Were each continuation to hold the whole title so far, the sum would be 3 + 5 + ... + 60001,
    // about 900 million bytes. The source is 120014 bytes long, so the bound is near two million.
    EXPECT_LE(repeated, 17 * (text.size() + 1)) << "a budget of sixteen times the source, and each line's own text";
    // K: is the last field, so the one before it is the last continuation. By then the budget is
    // spent and it holds its own line only.
    const auto& last = fields.at(fields.size() - 2);
    EXPECT_EQ(std::get<orvik_core::parse::field::field_kind::Continuation>(last.kind).text.value, "x");
}

TEST(ParseRobustness, AHugeFileHeaderIsNotRepeatedForEveryTune) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "U:W=!trill!\n";
    }
    // The blank line ends the file header; without it the definitions would run straight into the
    // first tune.
    text += "\n";
    for (int i = 0; i < 3000; ++i) {
        text += "X:" + std::to_string(i + 1) + "\nK:C\nC\n\n";
    }
    const auto report = orvik_test::parse(text);
    EXPECT_EQ(orvik_test::codes(report), std::vector<std::string>{"abc.file.header_too_large"});
    const auto& tunes = report.value.fields.tunes;
    // An assertion that stops the test, because front() and back() below need a tune to exist.
    ASSERT_EQ(tunes.size(), 3000u);
    // Repeated definitions of W are each kept, so the first tune carries 3000. The last carries
    // none: giving the header to all 3000 tunes would make nine million entries.
    EXPECT_EQ(tunes.front().body_state.dialect.user_symbols.size(), 3000u);
    EXPECT_TRUE(tunes.back().body_state.dialect.user_symbols.empty());

    std::string book = "U:W=!trill!\nM:6/8\n\n";
    for (int i = 0; i < 2000; ++i) {
        book += "X:" + std::to_string(i + 1) + "\nT:Jig\nK:D\nWA2B A2G|FGA d3|\n\n";
    }
    const auto tune_book = orvik_test::parse(book);
    EXPECT_TRUE(tune_book.diagnostics.empty()) << "an ordinary tune book stays far inside the limit";
    // The last tune still has the symbol of the file header, which shows that nothing was dropped
    // on the way through 2000 tunes.
    EXPECT_EQ(tune_book.value.fields.tunes.back().body_state.dialect.user_symbols.size(), 1u);
}

TEST(ParseRobustness, ALongTuneHeaderIsNotCopiedOncePerField) {
    std::string text = "X:1\n";
    for (int i = 0; i < 20000; ++i) {
        text += "U:W=!trill!\n";
    }
    text += "K:C\nW\n";
    const auto report = orvik_test::parse(text);
    // All 20000 definitions must reach the body. Copying the state at each field would handle
    // about 200 million entries to get there.
    EXPECT_EQ(report.value.fields.tunes.at(0).body_state.dialect.user_symbols.size(), 20000u);
}

TEST(ParseRobustness, CorpusTunesParseWithPlausibleDiagnostics) {
    const std::filesystem::path corpus = quova_tests::corpus_folder();
    // An empty path has to stay empty: joined with "abc" it would become a relative folder name,
    // and the skip below would not happen.
    const std::filesystem::path folder = corpus.empty() ? corpus : corpus / "abc";
    if (folder.empty()) {
        GTEST_SKIP() << "no ABC corpus beside the source tree";
    }
    std::size_t files = 0;
    std::size_t notes = 0;
    std::map<std::string, std::size_t> by_code;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".abc") {
            continue;
        }
        // Binary mode hands the parser the line endings as they are in the file.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const auto report = orvik_test::parse(text.str());
        ++files;
        expect_spans_inside(report, entry.path().filename().string());
        for (const auto& diagnostic : report.diagnostics) {
            EXPECT_NE(diagnostic.severity, Severity::Error) << entry.path() << " " << diagnostic.message;
            ++by_code[std::string(diagnostic.code)];
        }
        // Stops the test before tunes[0] is read from an empty list. Only the first tune of a file
        // is counted.
        ASSERT_FALSE(report.value.music.tunes.empty()) << entry.path();
        for (const auto& line : report.value.music.tunes[0].music_lines) {
            for (const auto& item : line.items) {
                // A chord counts once, however many notes it has, and other items such as rests
                // add nothing.
                notes += std::holds_alternative<NoteSyntax>(item) || std::holds_alternative<ChordSyntax>(item);
            }
        }
    }
    // A folder without .abc files fails here, while a missing corpus was skipped above.
    ASSERT_GT(files, 0u);
    // The bound is an average: ten files need more than 200 notes and chords between them.
    EXPECT_GT(notes, files * 20) << "every tune has music";
    // Folk tunes in the wild carry source fields the standard does not name and the odd slip; anything else would
    // point at the parser.
    for (const auto& [code, count] : by_code) {
        // With ten files a code may occur 19 times, and 20 fails.
        EXPECT_LT(count, files * 2) << code;
    }
}

}  // namespace
