// Slurs over high notes under chord symbols and metronome marks, through the whole layout pass: each slur keeps the
// shape of its notes, and the chord symbol or metronome mark stands over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::note;

std::string harmony(std::string_view root, std::string_view kind) {
    return "<harmony><root><root-step>" + std::string(root) + "</root-step></root><kind>" + std::string(kind) +
           "</kind></harmony>";
}

std::string slurred(std::string_view pitch, std::string_view type) {
    return note(pitch, "eighth", 2, "<notations><slur number=\"1\" type=\"" + std::string(type) + "\"/></notations>");
}

bool is_chord_symbol(const scene::PlacedObject& object) {
    const auto* source = object.key.source_id();
    return object.object_class == ObjectClass::Text && source != nullptr &&
           source->component.kind() == ComponentKind::Harmony;
}

// Am over (A5 B5), then (A5 G5), G over (G5 F#5): the slurs arc over their two notes, never around the chord
// symbols as a tall arch or a spike, and each chord symbol stands clear over the slur under it.
TEST(SlursUnderChordSymbols, AChordSymbolStandsOverTheSlurOfItsHighNotes) {
    const auto score = testing::score_of(std::vector<std::string>{
        "<attributes><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>"
        "</attributes>" +
        harmony("A", "minor") + slurred("A5", "start") + slurred("B5", "stop") + slurred("A5", "start") +
        slurred("G5", "stop") + harmony("G", "major") + slurred("G5", "start") + slurred("F#5", "stop") +
        note("E5", "quarter", 4)});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    const auto& objects = *layout->scene.objects;
    std::vector<const scene::PlacedObject*> slurs;
    std::vector<const scene::PlacedObject*> symbols;
    for (const scene::PlacedObject& object : objects) {
        if (object.object_class == ObjectClass::Slur) {
            slurs.push_back(&object);
        } else if (is_chord_symbol(object)) {
            symbols.push_back(&object);
        }
    }
    ASSERT_EQ(slurs.size(), 3u);
    ASSERT_EQ(symbols.size(), 2u);
    for (const auto* slur : slurs) {
        const shape::Bounds& arc = slur->shapes.shape.bounds();
        EXPECT_LE(arc.max_y - arc.min_y, 2.0) << "slur " << slur->id << " keeps to its notes";
    }
    for (const auto* symbol : symbols) {
        const shape::Bounds& text = symbol->shapes.shape.bounds();
        for (const auto* slur : slurs) {
            const shape::Bounds& arc = slur->shapes.shape.bounds();
            if (arc.max_x > text.min_x && arc.min_x < text.max_x) {
                EXPECT_GE(arc.min_y - text.max_y, 0.2) << "chord symbol " << symbol->id << " over slur " << slur->id;
            }
        }
    }
    for (const auto& record : *layout->scene.collisions) {
        if (std::holds_alternative<collision::Unresolved>(record.cause)) {
            const bool slur_and_symbol =
                (record.first.object_class == ObjectClass::Slur && is_chord_symbol(objects[record.second.id])) ||
                (record.second.object_class == ObjectClass::Slur && is_chord_symbol(objects[record.first.id]));
            EXPECT_FALSE(slur_and_symbol) << record.first.id << " " << record.second.id;
        }
    }
}

// A metronome mark the score sets two spaces over the staff, where the slur over (G5 B5 A5) under it must pass: the
// slur arcs over its three notes rather than arching through the mark, and the mark rises clear over the slur.
TEST(SlursUnderChordSymbols, AMetronomeMarkStandsOverTheSlurOfItsHighNotes) {
    const auto score = testing::score_of(std::vector<std::string>{
        "<attributes><time><beats>6</beats><beat-type>8</beat-type></time><clef><sign>G</sign><line>2</line></clef>"
        "</attributes><direction placement=\"above\"><direction-type><metronome default-y=\"20\"><beat-unit>quarter"
        "</beat-unit><beat-unit-dot/><per-minute>100</per-minute></metronome></direction-type></direction>" +
        slurred("G5", "start") + note("B5", "eighth", 2) + slurred("A5", "stop") + note("E5", "quarter", 6, "<dot/>")});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    const auto& objects = *layout->scene.objects;
    const auto is_metronome_mark = [](const scene::PlacedObject& object) {
        const auto* source = object.key.source_id();
        return object.object_class == ObjectClass::Text && source != nullptr &&
               source->component.kind() == ComponentKind::Tempo;
    };
    const auto slur = std::ranges::find(objects, ObjectClass::Slur, &scene::PlacedObject::object_class);
    const auto mark = std::ranges::find_if(objects, is_metronome_mark);
    ASSERT_NE(slur, objects.end());
    ASSERT_NE(mark, objects.end());
    const shape::Bounds& arc = slur->shapes.shape.bounds();
    EXPECT_LE(arc.max_y - arc.min_y, 2.0) << "the slur keeps to its notes";
    // The ink of the mark keeps 0.2 over the slur's: it need not rise to keep that clearance.
    const auto rise = mark->shapes.shape.minimum_displacement_with_query_policy(
        slur->shapes.shape, shape::MoveDirection::Up, shape::DisplacementQueryPolicy::WithApproximationError, 0.2);
    if (rise) {
        EXPECT_LE(rise->distance, 0.0) << "the metronome mark stands 0.2 over the slur";
    }
    for (const auto& record : *layout->scene.collisions) {
        if (std::holds_alternative<collision::Unresolved>(record.cause)) {
            EXPECT_FALSE(record.first.object_class == ObjectClass::Slur ||
                         record.second.object_class == ObjectClass::Slur)
                << record.first.id << " " << record.second.id;
        }
    }
}

}  // namespace
}  // namespace stavel_layout
