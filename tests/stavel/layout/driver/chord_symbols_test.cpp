// Chord symbols through the whole layout pass: they stand by their notes, and the rehearsal marks, metronome marks
// and words that share their height above the staff stack beyond them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::leland;
using testing::note;
using testing::score_of;

std::string harmony(std::string_view root, std::string_view text, std::string_view kind) {
    return "<harmony><root><root-step>" + std::string(root) + "</root-step></root><kind text=\"" + std::string(text) +
           "\">" + std::string(kind) + "</kind></harmony>";
}

bool overlap(const shape::Bounds& a, const shape::Bounds& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

// The opening of a tune whose header gives a tempo and whose first part is labelled, as ABC's Q: and P: write it:
// words and a metronome mark, a rehearsal mark and a chord symbol all at the first note.
TEST(ChordSymbols, TheFirstChordStaysByItsNoteUnderTheRehearsalAndTempoMarks) {
    const auto score = score_of(std::vector<std::string>{
        "<attributes><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>"
        "</attributes><direction placement=\"above\"><direction-type><words>Allegro</words></direction-type>"
        "<direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>120</per-minute></metronome>"
        "</direction-type></direction><direction placement=\"above\"><direction-type><rehearsal>A</rehearsal>"
        "</direction-type></direction>" +
            harmony("F", "F", "major") + note("A4", "quarter", 4, "<stem>up</stem>") + harmony("C", "C7", "dominant") +
            note("G4", "quarter", 4, "<stem>up</stem>") + note("F4") + note("C4"),
        note("D4") + note("F4") + note("A4") + note("C5")});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    std::map<ComponentKind, std::vector<shape::Bounds>> texts;
    for (const scene::PlacedObject& object : *layout->scene.objects) {
        const auto* source = object.key.source_id();
        if (object.object_class == ObjectClass::Text && source != nullptr) {
            texts[source->component.kind()].push_back(object.shapes.shape.bounds());
        }
    }
    ASSERT_EQ(texts[ComponentKind::Harmony].size(), 2u);
    ASSERT_EQ(texts[ComponentKind::Rehearsal].size(), 1u);
    ASSERT_EQ(texts[ComponentKind::Tempo].size(), 1u);
    ASSERT_EQ(texts[ComponentKind::Expression].size(), 1u);
    const shape::Bounds chord = texts[ComponentKind::Harmony][0];
    const shape::Bounds next_chord = texts[ComponentKind::Harmony][1];
    // Level with the bar's next chord, not lifted over the texts inserted before it.
    EXPECT_NEAR(chord.min_y, next_chord.min_y, 0.5);
    for (const ComponentKind beyond : {ComponentKind::Rehearsal, ComponentKind::Tempo, ComponentKind::Expression}) {
        const shape::Bounds text = texts[beyond][0];
        EXPECT_LT(text.max_y, chord.min_y) << static_cast<int>(beyond);
    }
    const shape::Bounds mark = texts[ComponentKind::Rehearsal][0];
    EXPECT_FALSE(overlap(mark, texts[ComponentKind::Expression][0]));
    EXPECT_FALSE(overlap(mark, texts[ComponentKind::Tempo][0]));
}

// A piano part whose chord symbols stand before the bass notes, as piano-vocal exports write them, over upper-voice
// stems: "C" left of its note's stem, "D7" and "Ebm9" wide enough for a stem to run between their letters.
TEST(ChordSymbols, StandClearOfTheStemsUnderAndBesideThem) {
    const auto stem_up = [](std::string_view pitch) {
        return note(pitch, "quarter", 4, "<voice>1</voice><stem>up</stem><staff>1</staff>");
    };
    const auto bass = [](std::string_view pitch) {
        return note(pitch, "quarter", 4, "<voice>5</voice><stem>down</stem><staff>2</staff>");
    };
    const auto score = score_of(
        std::vector<std::string>{
            "<attributes><time><beats>4</beats><beat-type>4</beat-type></time><clef number=\"1\"><sign>G</sign>"
            "<line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" +
            stem_up("E5") + stem_up("E5") + stem_up("F5") + stem_up("E5") + testing::backup(16) +
            harmony("C", "C", "major") + bass("C3") + harmony("D", "D7", "dominant") + bass("A2") +
            harmony("E", "Ebm9", "minor-ninth") + bass("D3") + harmony("G", "G7", "dominant") + bass("G2")},
        2);
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    std::vector<shape::Bounds> chords;
    std::vector<shape::Bounds> stems;
    for (const scene::PlacedObject& object : *layout->scene.objects) {
        const auto* source = object.key.source_id();
        if (object.object_class == ObjectClass::Text && source != nullptr &&
            source->component.kind() == ComponentKind::Harmony) {
            chords.push_back(object.shapes.shape.bounds());
        } else if (object.object_class == ObjectClass::Stem && object.owner.staff == 0) {
            stems.push_back(object.shapes.shape.bounds());
        }
    }
    ASSERT_EQ(chords.size(), 4u);
    ASSERT_EQ(stems.size(), 4u);
    const double clearance = 0.5 * style.segment_padding;
    for (const shape::Bounds& chord : chords) {
        for (const shape::Bounds& stem : stems) {
            const bool beside_clear =
                stem.min_x - chord.max_x >= clearance - 1e-6 || chord.min_x - stem.max_x >= clearance - 1e-6;
            EXPECT_TRUE(beside_clear || chord.max_y <= stem.min_y - clearance + 1e-6)
                << "chord at x " << chord.min_x << ".." << chord.max_x << ", stem at " << stem.min_x;
        }
    }
}

}  // namespace
}  // namespace stavel_layout
