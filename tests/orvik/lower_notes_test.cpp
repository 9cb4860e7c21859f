// Notes, rests and chords: durations, octaves and the accidentals in effect, carried by ties across barlines and
// key changes.
#include <gtest/gtest.h>

#include "lowering_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::ChordEvent;
using orvik_core::model::Fraction;
using orvik_core::model::NoteEvent;

TEST(LowerNotes, DurationsAndOctaves) {
    struct Case {
        std::string_view header;
        std::string_view music;
        std::vector<NoteFact> expected;
    };
    const Case cases[] = {
        {"L:1/8\n", "C C2 C/", {{'C', 4, 0, {1, 8}}, {'C', 4, 0, {1, 4}}, {'C', 4, 0, {1, 16}}}},
        {"L:1/4\n", "C3/2", {{'C', 4, 0, {3, 8}}}},
        {"L:1/8\n", "C c c' C,,", {{'C', 4, 0, {1, 8}}, {'C', 5, 0, {1, 8}}, {'C', 6, 0, {1, 8}}, {'C', 2, 0, {1, 8}}}},
        {"L:1/8\nK:C clef=treble-8\n", "C", {{'C', 3, 0, {1, 8}}}},
        {"L:1/8\nV:1 octave=2\n", "C", {{'C', 6, 0, {1, 8}}}},
        {"L:1/8\nV:1 octave=12\n", "C", {{'C', 13, 0, {1, 8}}}},
        {"L:1/8\nV:1 octave=abc\n", "C", {{'C', 4, 0, {1, 8}}}},
        {"L:1/8\nV:1 middle=d\n", "C", {{'C', 2, 0, {1, 8}}}},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music, c.header);
        EXPECT_EQ(note_facts(result.voice()), c.expected) << c.header << c.music;
    }
}

TEST(LowerNotes, AccidentalsLastForTheMeasureInOneOctave) {
    struct Case {
        std::string_view header;
        std::string_view music;
        std::vector<int> alters;
    };
    const Case cases[] = {
        {"", "^F F f", {1, 1, 0}},              // another octave follows the key
        {"K:G\n", "=F F f | F", {0, 0, 1, 1}},  // the natural ends at the barline
        {"", "^F | F", {1, 0}},
        {"", "^F- | F F", {1, 1, 0}},          // a tied note keeps its accidental across the barline
        {"K:G\n", "F- [K:C] F F", {1, 1, 0}},  // and across a key change
        {"", "F- [K:D] F", {0, 0}},            // natural when neither the note nor the old key altered it
        {"", "{^f}f f", {1, 1}},               // a grace note's accidental counts for the main note
        {"", "[^FF]", {1, 1}},                 // and a chord member's for the next member
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music, c.header);
        std::vector<int> alters;
        for (const auto& note : note_facts(result.voice())) {
            alters.push_back(note.alter);
        }
        EXPECT_EQ(alters, c.alters) << c.header << c.music;
    }
}

TEST(LowerNotes, WrittenAccidentalsKeepTheirSpans) {
    const auto result = lower_tune("^F F");
    const auto events = sounding_events(result.voice());
    const auto& sharp = std::get<NoteEvent>(events[0]->kind);
    ASSERT_TRUE(sharp.written_accidental);
    EXPECT_EQ(result.text(sharp.written_accidental->span), "^");
    EXPECT_TRUE(sharp.written_accidental->printed);
    EXPECT_FALSE(std::get<NoteEvent>(events[1]->kind).written_accidental);
}

TEST(LowerNotes, ChordsShareAnOnsetAndReportUnequalMembers) {
    const auto unequal = lower_tune("[C2E] G");
    EXPECT_EQ(count_code(unequal, "abc.music.chord.variable_duration"), 1U);
    const auto events = sounding_events(unequal.voice());
    const auto& chord = std::get<ChordEvent>(events[0]->kind);
    ASSERT_EQ(chord.members.size(), 2U);
    EXPECT_EQ(chord.members[0].duration, (Fraction{1, 4}));
    EXPECT_EQ(chord.members[1].duration, (Fraction{1, 8}));
    EXPECT_EQ(events[1]->start, (Fraction{1, 4}));  // the chord lasts as long as its first member
    EXPECT_EQ(unequal.text(events[0]->span), "C2E");

    const auto scaled = lower_tune("[CE]2");
    EXPECT_EQ(note_facts(scaled.voice()), (std::vector<NoteFact>{{'C', 4, 0, {1, 4}}, {'E', 4, 0, {1, 4}}}));
    EXPECT_TRUE(scaled.codes().empty());
}

TEST(LowerNotes, AnEmptyChordLeavesItsTextsForTheNextNote) {
    const auto result = lower_tune("\"Am\"[] C");
    const auto events = sounding_events(result.voice());
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0]->attachments.chord_symbols.at(0).text, "Am");
}

TEST(LowerNotes, OverlongLengthsFallBackToTheUnit) {
    const auto result = lower_tune("C/2", "L:1/4294967295\n");
    EXPECT_TRUE(has_code(result, "abc.music.duration_overflow"));
    EXPECT_EQ(note_facts(result.voice()).at(0).duration, (Fraction{1, 4294967295U}));
}

TEST(LowerNotes, OnlyTheFirstChordSymbolTakesAHarmonyKind) {
    const auto result = lower_tune("[I:ov htx]\"C\"\"G\"E");
    const auto& symbols = sounding_events(result.voice()).at(0)->attachments.chord_symbols;
    ASSERT_EQ(symbols.size(), 2U);
    EXPECT_TRUE(symbols[0].harmony_kind_text);
    EXPECT_FALSE(symbols[1].harmony_kind_text);
}

}  // namespace
}  // namespace orvik_test
