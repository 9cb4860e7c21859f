// What is written between the notes of a measure, engraved end to end: a barline or a key change stands in a column
// of its own, clear of the notes before and after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stavel/layout/pages/system_marks.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/spacing/inner_barlines.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::note;

LayoutScore laid_out(const std::vector<std::string>& measures) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        testing::score_of(measures), style, testing::leland(), style.horizontal,
        {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

bool is_note_ink(ObjectClass c) {
    return c == ObjectClass::Notehead || c == ObjectClass::Stem || c == ObjectClass::Accidental;
}

/// How close the note ink of the first measure comes to a box from either side, and how many heads stand before it.
struct Surroundings {
    double before = 1e9;
    double after = 1e9;
    std::size_t heads_before = 0;
    bool crossed = false;
};

Surroundings around(const LayoutScore& layout, const shape::Bounds& box) {
    Surroundings found;
    for (const auto& object : *layout.scene.objects) {
        if (!is_note_ink(object.object_class) || object.owner.measure != 0u) {
            continue;
        }
        const auto& ink = object.shapes.shape.bounds();
        if (ink.max_x <= box.min_x) {
            found.before = std::min(found.before, box.min_x - ink.max_x);
            found.heads_before += object.object_class == ObjectClass::Notehead ? 1 : 0;
        } else if (ink.min_x >= box.max_x) {
            found.after = std::min(found.after, ink.min_x - box.max_x);
        } else {
            found.crossed = true;
        }
    }
    return found;
}

// Spacing makes room for the ink the barline's geometry draws, in every style.
TEST(InnerColumns, TheRoomOfABarlineIsTheInkItsStyleDraws) {
    using stavel_model::score::BarStyle;
    const auto& defaults = testing::leland().engraving_defaults();
    for (int code = 0; code <= static_cast<int>(BarStyle::None); ++code) {
        stavel_model::score::BarlineMark mark;
        mark.bar_style = static_cast<BarStyle>(code);
        double left = 0.0;
        double right = 0.0;
        const auto pieces = system_marks::barline_geometry(*mark.bar_style, defaults, 0.0, 0.0, 4.0);
        if (!pieces.empty()) {
            left = 1e9;
            right = -1e9;
        }
        for (const auto& piece : pieces) {
            if (const auto* stroke = std::get_if<system_marks::BarlineStroke>(&piece)) {
                left = std::min(left, stroke->x0 - stroke->thickness / 2);
                right = std::max(right, stroke->x0 + stroke->thickness / 2);
            } else {
                left = std::min(left, std::get<shape::Bounds>(piece).min_x);
                right = std::max(right, std::get<shape::Bounds>(piece).max_x);
            }
        }
        const auto reach = spacing::barline_reach(mark, testing::leland());
        EXPECT_NEAR(reach.left, -left, 1e-12) << code;
        EXPECT_NEAR(reach.right, right, 1e-12) << code;
    }
}

// A barline written inside a measure keeps from the notes what the barlines between measures keep: it never
// stands on a stem, a head or the accidental of the note after it.
TEST(InnerColumns, ABarlineInsideAMeasureStandsBetweenTheNotesAroundIt) {
    for (const std::string style : {"regular", "dashed", "dotted", "light-light", "light-heavy"}) {
        for (const std::string after : {"F4", "F#4"}) {
            const std::string middle = "<barline location=\"middle\"><bar-style>" + style + "</bar-style></barline>";
            const auto layout = laid_out({note("C5") + note("A4") + middle + note(after) + note("C5")});
            // The written barline is the measure's first mark; its closing barline comes after it.
            const auto& objects = *layout.scene.objects;
            const auto barline = std::ranges::find_if(objects, [](const scene::PlacedObject& object) {
                const auto* ref = object.key.synthetic_ref();
                return ref != nullptr && ref->kind == scene::SyntheticKind::Barline && ref->measure == 0 &&
                       ref->ordinal == 0;
            });
            ASSERT_NE(barline, objects.end()) << style;
            const Surroundings found = around(layout, barline->shapes.shape.bounds());
            EXPECT_FALSE(found.crossed) << style << " before " << after;
            EXPECT_EQ(found.heads_before, 2u) << style << " before " << after;
            EXPECT_GE(found.before, 0.9) << style << " before " << after;
            EXPECT_GE(found.after, 0.9) << style << " before " << after;
        }
    }
}

// A key changed between two notes stands clear of both, its last accidental well apart from the next note and from
// that note's own accidental, as after the barline that opens a bar.
TEST(InnerColumns, AKeyChangedInsideAMeasureStandsClearOfTheNotes) {
    const std::string two_sharps = "<attributes><key><fifths>2</fifths></key></attributes>";
    for (const auto& [fifths, next] : {std::pair{"-3", "G4"}, std::pair{"7", "Gn4"}, std::pair{"0", "F4"}}) {
        const std::string change = std::string("<attributes><key><fifths>") + fifths + "</fifths></key></attributes>";
        const std::string natural = std::string(next) == "Gn4" ? "<accidental>natural</accidental>" : "";
        const std::string pitch = std::string(next) == "Gn4" ? "G4" : next;
        const auto layout =
            laid_out({two_sharps + note("C5") + note("A4") + change + note(pitch, "quarter", 4, natural) + note("C5")});
        ASSERT_GE(layout.measures[0].segments.size(), 2u);
        // The change's accidentals, after the A's column.
        std::optional<shape::Bounds> key;
        for (const auto& object : *layout.scene.objects) {
            const auto* source = object.key.source_id();
            if (source != nullptr && source->component.kind() == ComponentKind::KeySignature &&
                object.shapes.shape.bounds().min_x > layout.measures[0].x + layout.measures[0].segments[1].x) {
                key = key ? key->united(object.shapes.shape.bounds()) : object.shapes.shape.bounds();
            }
        }
        ASSERT_TRUE(key) << fifths;
        const Surroundings found = around(layout, *key);
        EXPECT_FALSE(found.crossed) << fifths;
        EXPECT_EQ(found.heads_before, 2u) << fifths;
        EXPECT_GE(found.before, 0.75) << fifths;
        EXPECT_GE(found.after, 1.0) << fifths;
    }
}

}  // namespace
}  // namespace stavel_layout
