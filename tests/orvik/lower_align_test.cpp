// Lyric and symbol lines: which notes each line covers, how verses stack, and how bars, hyphens and holds move
// through the notes.
#include <gtest/gtest.h>

#include "lowering_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::LyricKind;

/// The lyric items of every lead note, "text" for syllables, "-" for hyphens, "_" for holds, verse-prefixed past 1.
std::vector<std::string> lyric_items(const orvik_core::model::Voice& voice) {
    std::vector<std::string> result;
    const auto describe = [](const std::vector<orvik_core::model::AlignedLyric>& lyrics) {
        std::string text;
        for (const auto& lyric : lyrics) {
            if (!text.empty()) {
                text += " ";
            }
            if (lyric.verse > 1) {
                text += std::to_string(lyric.verse) + ":";
            }
            text += lyric.kind == LyricKind::Syllable ? lyric.text : lyric.kind == LyricKind::Hyphen ? "-" : "_";
            if (lyric.extend) {
                text += "+";
            }
        }
        return text;
    };
    for (const auto* event : sounding_events(voice)) {
        if (const auto* chord = std::get_if<orvik_core::model::ChordEvent>(&event->kind)) {
            result.push_back(describe(chord->members[0].attachments.lyrics));
        } else {
            result.push_back(describe(event->attachments.lyrics));
        }
    }
    return result;
}

TEST(LowerLyrics, WindowsVersesBarsAndMarks) {
    struct Case {
        std::string_view music;
        std::vector<std::string> lyrics;
        std::size_t count_warnings;
    };
    const Case cases[] = {
        {"C D E F\nw: a b c d", {"a", "b", "c", "d"}, 0},
        {"C D E F\nw: a b c d\nw: e f g h", {"a 2:e", "b 2:f", "c 2:g", "d 2:h"}, 0},
        // A line after more music covers only the notes written since the previous line.
        {"C D\nw: a b\nE F\nw: c d", {"a", "b", "c", "d"}, 0},
        {"C z [EG] F\nw: a b c", {"a", "", "b", "c"}, 0},  // rests take nothing, chords one syllable
        {"C- C D\nw: a b c", {"a", "b", "c"}, 0},          // a tied note still takes one
        {"C D\nw: a b c d", {"a", "b"}, 2},
        {"C D E F\nw: a b", {"a", "b", "", ""}, 1},
        {"C D E F\nw: * _ * _", {"", "_", "", "_"}, 0},  // only skips and holds: never too few
        {"C D\nw: A-ny", {"A -", "ny"}, 0},
        {"C D E\nw: a _ b", {"a", "_", "b"}, 0},
        {"C D | E F | G A\nw: a | b", {"a", "", "b", "", "", ""}, 1},
        {"C D | E F | G A\nw: a b | | c d", {"a", "b", "", "", "c", "d"}, 0},
        {"C D | E F | G A\nw: a | | b c", {"a", "", "", "", "b", "c"}, 0},  // two bars skip a measure
        {"C D & E F | G\nw: a b c d e", {"a", "b", "e"}, 0},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music);
        EXPECT_EQ(lyric_items(result.voice()), c.lyrics) << c.music;
        EXPECT_EQ(count_code(result, "abc.lyric.syllable_count"), c.count_warnings) << c.music;
    }
}

TEST(LowerLyrics, OverlayNotesTakeSyllablesInWrittenOrder) {
    const auto result = lower_tune("C D & E F | G\nw: a b c d e");
    const auto& overlay = result.voice().measures[0].overlays.at(0);
    ASSERT_EQ(overlay.events.size(), 2U);
    EXPECT_EQ(overlay.events[0].lyrics.at(0).text, "c");
    EXPECT_EQ(overlay.events[1].lyrics.at(0).text, "d");
}

TEST(LowerLyrics, CarrierFactsFoldIntoTheAlignedSyllables) {
    const auto result = lower_tune(
        "[I:ov le=2][I:orvik-lyric-duplicate verse=1 text=ah]C D\n"
        "w: a b\nw: c d");
    EXPECT_EQ(lyric_items(result.voice()), (std::vector<std::string>{"a ah 2:c+", "b 2:d"}));
    EXPECT_TRUE(sounding_events(result.voice())[0]->attachments.carrier->lyric_extends.empty());
}

TEST(LowerSymbols, SymbolLinesAlignLikeLyrics) {
    const auto result = lower_tune("C D E\ns: !trill! \"^up\\u00e9\" * word extra");
    const auto events = sounding_events(result.voice());
    ASSERT_EQ(events[0]->attachments.symbols.size(), 1U);
    EXPECT_EQ(events[0]->attachments.symbols[0].text, "trill");
    EXPECT_EQ(events[0]->attachments.symbols[0].kind, orvik_core::model::SymbolKind::Decoration);
    EXPECT_EQ(events[1]->attachments.symbols.at(0).text, "^up\u00e9");
    EXPECT_TRUE(events[2]->attachments.symbols.empty());
    EXPECT_EQ(count_code(result, "abc.symbol.count"), 2U);
}

}  // namespace
}  // namespace orvik_test
