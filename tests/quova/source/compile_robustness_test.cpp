// Random and mutated bytes through the compile step: whatever comes in, the compile answers with a result and
// never throws, and a compiled result is whole.
#include <gtest/gtest.h>

#include <random>

#include "orvik/syntax/diagnostic.h"
#include "quova/score/projection.h"
#include "quova/score/sync.h"
#include "quova/source/orvik.h"
#include "quova/source/part_extract.h"

namespace {

using namespace quova_source;

constexpr std::string_view abc_seed =
    "X:1\nT:Seed\nM:6/8\nL:1/8\nQ:3/8=60\n%%score {RH LH}\nK:Dm\nV:RH\n|:\"Dm\"!p!A2d {/e}d^cd|(3efg [DFA]2- "
    "[DFA]z|1 a>g f2e:|2 [\"Coda\" c'2 [ce]z|]\nw:la la la\nV:LH clef=bass\n%%MIDI program 1 33\nD,3 A,,3|&D6|]\n";

std::string musicxml_seed() {
    const auto result = orvik::SourceCompiler{std::string(abc_seed), 1, model::SourceKind::Abc}.compile(std::nullopt);
    return result.compiled() ? *result.compiled()->musicxml : std::string();
}

/// A byte string of `length` drawn from the whole byte range, or from the characters ABC and XML are made of.
std::string random_bytes(std::mt19937_64& random, std::size_t length, bool structural) {
    constexpr std::string_view alphabet = "ABCDEFGabcdefgz^_=,'/|:[]{}()<>\"!+-.&%\\\n KLMQTVXw0123456789 =\"<>/";
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        byte = structural ? alphabet[random() % alphabet.size()] : static_cast<char>(random() & 0xff);
    }
    return bytes;
}

/// The seed with a few bytes replaced, inserted, deleted or copied from elsewhere in it.
std::string mutated(std::mt19937_64& random, std::string text, std::size_t max_edits) {
    const std::size_t edits = 1 + random() % max_edits;
    for (std::size_t i = 0; i < edits && !text.empty(); ++i) {
        const std::size_t at = random() % text.size();
        switch (random() % 4) {
            case 0:
                text[at] = static_cast<char>(random() & 0xff);
                break;
            case 1:
                text.insert(at, random_bytes(random, 1 + random() % 4, true));
                break;
            case 2:
                text.erase(at, 1 + random() % 16);
                break;
            default: {
                const std::size_t from = random() % text.size();
                text.insert(at, text.substr(from, 1 + random() % 32));
                break;
            }
        }
    }
    return text;
}

/// Compiles and checks that the result holds together; counts the compiles that went through.
void compile_whole(std::string text, model::SourceKind kind, std::size_t& compiled_count) {
    model::SourceCompileResult result;
    ASSERT_NO_THROW(result = (orvik::SourceCompiler{text, 7, kind}.compile(std::nullopt))) << text;
    EXPECT_EQ(result.revision, 7u);
    for (const model::SourceDiagnostic& diagnostic : result.diagnostics) {
        if (diagnostic.line_columns) {
            EXPECT_LE(diagnostic.line_columns->start_line, diagnostic.line_columns->end_line);
        }
    }
    const model::CompiledSource* compiled = result.compiled();
    if (compiled == nullptr) {
        return;
    }
    ++compiled_count;
    ASSERT_NE(compiled->musicxml, nullptr);
    ASSERT_NE(compiled->orvik_score, nullptr);
    EXPECT_EQ(part_extract::lane_specs(*compiled).size(), compiled->document.parts.size());
    const auto playback = quova_score::projection::build_playback_projection(compiled->document);
    const auto index = quova_score::sync::ScoreSyncIndex::from_score(compiled->document);
    (void)index.moment_at_tick(playback.end_tick / 2);
}

TEST(CompileRobustness, RandomBytesNeverBreakTheCompile) {
    std::mt19937_64 random(20261228);
    std::size_t compiled = 0;
    for (int round = 0; round < 300; ++round) {
        const bool structural = round % 2 == 0;
        std::string bytes = random_bytes(random, random() % 400, structural);
        compile_whole(bytes, model::SourceKind::MusicXml, compiled);
        // Random ABC gets a header now and then, so that the lowering sees music too.
        if (round % 3 == 0) {
            bytes.insert(0, "X:1\nK:C\n");
        }
        compile_whole(std::move(bytes), model::SourceKind::Abc, compiled);
    }
    EXPECT_GT(compiled, 0u);
}

TEST(CompileRobustness, MutatedScoresNeverBreakTheCompile) {
    std::mt19937_64 random(4);
    const std::string xml = musicxml_seed();
    ASSERT_FALSE(xml.empty());
    std::size_t abc_compiled = 0;
    std::size_t xml_compiled = 0;
    for (int round = 0; round < 300; ++round) {
        compile_whole(mutated(random, std::string(abc_seed), 8), model::SourceKind::Abc, abc_compiled);
        // Most edits leave XML ill-formed, which the reader refuses at once; single edits reach further in.
        compile_whole(mutated(random, xml, round % 4 == 0 ? 8 : 1), model::SourceKind::MusicXml, xml_compiled);
    }
    // Most mutations still leave a score to compile; the test would prove little otherwise.
    EXPECT_GT(abc_compiled, 150u);
    EXPECT_GT(xml_compiled, 30u);
}

// A line that earns a warning for nearly every byte lists the first ones and then one warning, placed in the text
// where the unlisted ones begin, that says how many more there were; the score still compiles.
TEST(CompileRobustness, ALineOfWarningsPastTheBoundIsCountedInPlace) {
    const std::string text = "X:1\nK:C\nC " + std::string(orvik_core::diagnostic::diagnostic_limit + 9, '[') + " D|\n";
    const auto result = orvik::SourceCompiler{text, 1, model::SourceKind::Abc}.compile(std::nullopt);
    ASSERT_NE(result.compiled(), nullptr);
    const model::SourceDiagnostic* last_listed = nullptr;
    const model::SourceDiagnostic* count = nullptr;
    std::size_t listed = 0;
    for (const model::SourceDiagnostic& diagnostic : result.diagnostics) {
        if (diagnostic.code == "abc.music.barline.liberal") {
            last_listed = &diagnostic;
            ++listed;
        } else if (diagnostic.code == "abc.diagnostic.limit") {
            count = &diagnostic;
        }
    }
    EXPECT_EQ(listed, orvik_core::diagnostic::diagnostic_limit);
    ASSERT_NE(last_listed, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->severity, model::SourceDiagnosticSeverity::Warning);
    EXPECT_EQ(count->message.rfind("9 more messages", 0), 0U) << count->message;
    EXPECT_EQ(count->start, last_listed->end);
    ASSERT_TRUE(count->line_columns && last_listed->line_columns);
    EXPECT_EQ(count->line_columns->start_line, last_listed->line_columns->start_line);
    EXPECT_EQ(count->line_columns->start_column, last_listed->line_columns->end_column);
}

}  // namespace
