// Lowering never fails on whatever the parser accepts: random text drawn from ABC's own characters, built to reach
// every construct in odd orders, lowers without a crash and without an error beside a score.
#include <gtest/gtest.h>

#include <random>

#include "lowering_support.h"

namespace orvik_test {
namespace {

using orvik_core::diagnostic::Severity;

std::string random_music(std::mt19937& random, std::size_t length) {
    static constexpr std::string_view pieces[] = {
        "C",
        "d'",
        "E,",
        "^F",
        "_B",
        "=c",
        "z",
        "x",
        "y",
        "Z2",
        "X",
        "2",
        "/",
        "3/2",
        ">",
        "<",
        "-",
        ".-",
        "(",
        ")",
        ".(",
        "(3",
        "(5:3:2",
        "[",
        "]",
        "[CEG]",
        "{g}",
        "{/ag}",
        "{(gf)}",
        "\"G\"",
        "\"^txt\"",
        "!trill!",
        "~",
        ".",
        "|",
        "||",
        "|]",
        ":|",
        "|:",
        "::",
        "[|",
        "[1",
        "|2",
        "&",
        " ",
        "\n",
        "[K:G]",
        "[K:clef=bass]",
        "[K:^c]",
        "[M:3/4]",
        "[M:none]",
        "[L:1/16]",
        "[V:2]",
        "[V:1 clef=bass]",
        "[P:A]",
        "[Q:1/4=90]",
        "[I:ov dp=a]",
        "[I:ov le=1]",
        "[I:orvik-after-grace]",
        "[I:orvik-musicxml-tuplet id=1 actual=11 normal=8 role=start]",
        "[I:orvik-xvoice-slur pair=3 role=stop]",
        "[I:ov ec t=s n=1]",
        "[I:orvik-measure-number n=9]",
        "[I:orvik-barline-style style=dashed]",
        "[I:MIDI program 3]",
        "\nw: a-b _ * | c\n",
        "\ns: !p! * \"x\"\n",
        "\nV:3\n",
        "\nK:D\n",
        "\nM:6/8\n",
        "\n%%MIDI program 1 20\n",
        "\n%%score (1 2) 3\n",
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    while (text.size() < length) {
        text += pieces[pick(random)];
    }
    return text;
}

TEST(LoweringRobustness, RandomMusicLowersWithoutFailing) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 1500; ++round) {
        const std::string music = random_music(random, 20 + static_cast<std::size_t>(round % 200));
        const std::string text = "X:1\nL:1/8\nM:4/4\nK:C\n" + music + "\n";
        const auto result = lower(text);
        for (const auto& diagnostic : result.lowered.diagnostics) {
            ASSERT_LE(diagnostic.span.end, text.size()) << text;
            if (result.lowered.value) {
                ASSERT_NE(diagnostic.severity, Severity::Error) << text;
            }
        }
    }
}

TEST(LoweringRobustness, RandomBytesNeverCrash) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 500; ++round) {
        std::string text = "X:1\nK:C\n";
        for (int i = 0; i < 300; ++i) {
            text.push_back(static_cast<char>(byte(random)));
        }
        static_cast<void>(lower(text));
    }
}

// A line of stray marks earns a warning for nearly every byte, all naming the same section and recovery: each
// of those texts is held once, however many warnings and copies of them there are, and reads as it always did.
TEST(LoweringRobustness, StrayMarksShareTheirSectionAndRecoveryTexts) {
    const auto result = lower_tune("C ))) [[[ D");
    const auto same_texts = [](const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics,
                               std::string_view code, std::string_view title, std::string_view note) {
        std::vector<const orvik_core::diagnostic::Diagnostic*> found;
        for (const auto& diagnostic : diagnostics) {
            if (diagnostic.code == code) {
                found.push_back(&diagnostic);
            }
        }
        ASSERT_GE(found.size(), 2U) << code;
        for (const auto* diagnostic : found) {
            ASSERT_TRUE(diagnostic->spec_reference && diagnostic->note) << code;
            EXPECT_EQ(diagnostic->spec_reference->title, title);
            EXPECT_EQ(*diagnostic->note, note);
            EXPECT_EQ(diagnostic->spec_reference->title.view().data(), found[0]->spec_reference->title.view().data());
            EXPECT_EQ(diagnostic->note->view().data(), found[0]->note->view().data());
        }
    };
    same_texts(result.lowered.diagnostics, "abc.music.unmatched_slur", "ABC 2.1 section 4.10 ties and slurs",
               "The unmatched slur marker was preserved and skipped during lowering.");
    same_texts(result.score().diagnostics, "abc.music.unmatched_slur", "ABC 2.1 section 4.10 ties and slurs",
               "The unmatched slur marker was preserved and skipped during lowering.");
    same_texts(result.parsed.diagnostics, "abc.music.barline.liberal", "ABC 2.1 section 4.8 repeat/bar symbols",
               "The exact spelling is preserved in syntax; lowering uses a regular barline.");
}

// A line that earns a warning for nearly every byte keeps the first of them whole, in order, and one warning at
// the first left out that counts the rest, in the parser's list and in the lowering's alike; a line just within
// the bound keeps every warning and no count.
TEST(LoweringRobustness, ALineOfWarningsPastTheBoundEndsWithTheirCount) {
    using orvik_core::diagnostic::Diagnostic;
    using orvik_core::diagnostic::diagnostic_limit;
    struct Case {
        char mark;  // each earns one warning: a liberal barline, the last an unclosed chord; an unmatched slur end
        std::size_t extra;
        bool lowered;
    };
    for (const Case& row : {Case{'[', 0, false}, Case{'[', 3, false}, Case{')', 0, true}, Case{')', 1, true}}) {
        SCOPED_TRACE(std::string(1, row.mark) + " +" + std::to_string(row.extra));
        const std::string music = "C " + std::string(diagnostic_limit + row.extra, row.mark) + " D|";
        const auto result = lower_tune(music);
        const auto& diagnostics = row.lowered ? result.lowered.diagnostics : result.parsed.diagnostics;
        std::vector<const Diagnostic*> kept;
        std::vector<const Diagnostic*> counts;
        for (const auto& diagnostic : diagnostics) {
            (diagnostic.code == "abc.diagnostic.limit" ? counts : kept).push_back(&diagnostic);
        }
        ASSERT_EQ(kept.size(), diagnostic_limit);
        for (std::size_t i = 1; i < kept.size(); ++i) {
            ASSERT_LT(kept[i - 1]->span.start, kept[i]->span.start);
        }
        if (row.extra == 0) {
            EXPECT_TRUE(counts.empty());
            continue;
        }
        ASSERT_EQ(counts.size(), 1U);
        EXPECT_EQ(counts[0]->severity, Severity::Warning);
        EXPECT_EQ(counts[0]->message.substr(0, counts[0]->message.find(' ')), std::to_string(row.extra));
        EXPECT_EQ(counts[0]->span.start, kept.back()->span.end);
        EXPECT_EQ(counts[0]->span.length(), 1U);
    }
}

// A text made for one diagnostic, such as a title naming an element, belongs to each copy of it alone.
TEST(LoweringRobustness, MadeDiagnosticTextsAreCopiedWhole) {
    using orvik_core::diagnostic::Diagnostic;
    using orvik_core::diagnostic::SpecReference;
    std::optional<Diagnostic> made = Diagnostic::warning("abc.test", "Message", {1, 2})
                                         .with_spec_reference(SpecReference(std::string("MusicXML 4.0 `note` element")))
                                         .with_note(std::string("A note made for this diagnostic."));
    const Diagnostic copy = *made;
    const Diagnostic moved = std::move(*made);
    made.reset();
    EXPECT_EQ(copy.spec_reference->title, "MusicXML 4.0 `note` element");
    EXPECT_EQ(*copy.note, "A note made for this diagnostic.");
    EXPECT_EQ(copy, moved);
    EXPECT_NE(copy.note->view().data(), moved.note->view().data());
}

}  // namespace
}  // namespace orvik_test
