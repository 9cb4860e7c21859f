// Mark stacks on chords engraved end to end: sides, staff and beam edges, ornaments and their accidentals.
#include "stavel/layout/annotations/articulation_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::annotations {
namespace {

using collision::ObjectClass;
using testing::leland;
using testing::note;
using testing::score_of;

LayoutScore laid_out(const std::vector<std::string>& measures) {
    style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(measures), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

std::vector<std::string> glyphs_of(const LayoutScore& layout, const scene::PlacedObject& object) {
    std::vector<std::string> names;
    for (const auto& paint : *layout.scene.paint) {
        if (paint.owner == object.id) {
            if (const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry)) {
                names.push_back(*glyph->name);
            }
        }
    }
    return names;
}

std::vector<const scene::PlacedObject*> stacks(const LayoutScore& layout) {
    std::vector<const scene::PlacedObject*> found;
    for (const auto& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (object.object_class == ObjectClass::Articulation && source != nullptr &&
            (source->component.kind() == stavel_model::identity::ComponentKind::Articulation ||
             source->component.kind() == stavel_model::identity::ComponentKind::Ornament)) {
            found.push_back(&object);
        }
    }
    return found;
}

TEST(ArticulationScene, AStaccatoOnTheMiddleLineGoesBelowTheStaff) {
    const auto layout = laid_out({note("B4", "quarter", 4,
                                       "<stem>up</stem><notations><articulations><staccato/>"
                                       "</articulations></notations>") +
                                  note("C5") + note("C5") + note("C5")});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(glyphs_of(layout, *found[0]), (std::vector<std::string>{"articStaccatoBelow"}));
    const shape::Bounds& box = found[0]->shapes.shape.bounds();
    const auto staff = std::ranges::find(*layout.scene.objects, ObjectClass::Staff, &scene::PlacedObject::object_class);
    ASSERT_NE(staff, layout.scene.objects->end());
    const shape::Bounds lines = staff->shapes.shape.bounds();
    const double staff_bottom = (lines.min_y + lines.max_y) / 2.0 + 2.0;
    EXPECT_GE(box.min_y, staff_bottom + 0.35 - 1e-9);
}

TEST(ArticulationScene, MordentsAndTheirAccidentalsDrawTheirOwnSigns) {
    const auto layout = laid_out({note("C5", "quarter", 4, "<notations><ornaments><mordent/></ornaments></notations>") +
                                  note("C5", "quarter", 4,
                                       "<notations><ornaments><inverted-mordent/><accidental-mark>sharp"
                                       "</accidental-mark></ornaments></notations>") +
                                  note("C5") + note("C5")});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(glyphs_of(layout, *found[0]), (std::vector<std::string>{"ornamentMordent"}));
    const auto second = glyphs_of(layout, *found[1]);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], "ornamentShortTrill");
    EXPECT_EQ(second[1], "accidentalSharp");
}

TEST(ArticulationScene, MarksOnABeamedNoteheadSideClearTheStemsAndBeam) {
    // Stems down, so the accents go above the noteheads, where the beam is not; below would meet the beam.
    const std::string accent = "<notations><articulations><accent placement=\"below\"/></articulations></notations>";
    const auto layout = laid_out({note("C5", "eighth", 2, "<stem>up</stem><beam number=\"1\">begin</beam>" + accent) +
                                  note("D5", "eighth", 2, "<stem>up</stem><beam number=\"1\">end</beam>" + accent) +
                                  note("C5", "half", 8) + note("C5")});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 2u);
    for (const auto* stack : found) {
        for (const auto& object : *layout.scene.objects) {
            if (object.object_class == ObjectClass::Stem || object.object_class == ObjectClass::Beam) {
                EXPECT_FALSE(stack->shapes.shape.overlaps(object.shapes.shape));
            }
        }
    }
}

}  // namespace
}  // namespace stavel_layout::annotations
