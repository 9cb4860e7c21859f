// Mark stacks on chords engraved end to end: sides, staff and beam edges, ornaments and their accidentals.
#include "stavel/layout/annotations/articulation_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/prepare/prepared_glyph.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::annotations {
namespace {

using collision::ObjectClass;
using testing::leland;
using testing::note;
using testing::score_of;

// Each string is the markup inside one measure. The layout uses the default style, Leland's
// metrics, paged systems and no choice of a single part. A failed layout is reported with its
// message.
LayoutScore laid_out(const std::vector<std::string>& measures) {
    style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(measures), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

// Paint items know their object only by owner id, so the whole paint list is searched. Names come
// back in paint order, which the tests rely on to tell an ornament from the accidental drawn with
// it.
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

// Finds the mark objects in scene order. The class alone is not enough: the source must also name
// an articulation or an ornament, and objects without a source are passed over. The pointers lead
// into the layout's own list, so the layout has to outlive them.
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
    // Durations are in quarters of a beat: 4 for a quarter note, 8 for a half. Together the four
    // notes fill a bar of 16.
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
    // Y grows downward and one unit is a staff space. The box of the staff includes the thickness
    // of its lines, so the outer lines are found from its middle, 2 spaces either way, instead of
    // from its edges.
    const double staff_bottom = (lines.min_y + lines.max_y) / 2.0 + 2.0;
    // Set 0.35 below the bottom line, its centre then snaps to the half space below it, counted from the lines.
    EXPECT_NEAR((box.min_y + box.max_y) / 2.0, staff_bottom + 0.5, 1e-9);
}

TEST(ArticulationScene, AStaccatoTheScoreSetsOnALineGoesToTheSpaceBeyondIt) {
    // MusicXML gives default-y in tenths of a staff space, upward from the top line, so -40 is 4
    // spaces below it: the bottom line of a five-line staff.
    const auto staccato_at = [](const char* default_y) {
        return note("C5", "quarter", 4,
                    std::string("<stem>up</stem><notations><articulations><staccato placement=\"below\" default-y=\"") +
                        default_y + "\"/></articulations></notations>");
    };
    // On the bottom line, on the middle line, and below the staff, as a score measured for other glyphs gives them.
    const auto layout = laid_out({staccato_at("-40") + staccato_at("-20") + staccato_at("-60") + note("C5")});
    auto found = stacks(layout);
    ASSERT_EQ(found.size(), 3u);
    // Sorting by left edge puts the stacks in note order, so the test does not depend on the order
    // of objects in the scene.
    std::ranges::sort(found, {}, [](const scene::PlacedObject* o) { return o->shapes.shape.bounds().min_x; });
    const auto staff = std::ranges::find(*layout.scene.objects, ObjectClass::Staff, &scene::PlacedObject::object_class);
    ASSERT_NE(staff, layout.scene.objects->end());
    const shape::Bounds lines = staff->shapes.shape.bounds();
    const double staff_top = (lines.min_y + lines.max_y) / 2.0 - 2.0;
    const auto centre = [](const scene::PlacedObject* o) {
        const shape::Bounds& box = o->shapes.shape.bounds();
        return (box.min_y + box.max_y) / 2.0;
    };
    // The staccato set at 4 spaces, on the bottom line, moves half a space on to 4.5; the one at
    // 2, on the middle line, moves to 2.5.
    EXPECT_NEAR(centre(found[0]), staff_top + 4.5, 1e-9);
    EXPECT_NEAR(centre(found[1]), staff_top + 2.5, 1e-9);
    // Clear of the lines, the score's position stands as given.
    const auto origin = std::ranges::find_if(*layout.scene.paint, [&](const auto& paint) {
        return paint.owner == found[2]->id && std::holds_alternative<scene::Glyph>(paint.geometry);
    });
    ASSERT_NE(origin, layout.scene.paint->end());
    // Here the glyph's origin is compared, not the middle of its box, since the position is taken
    // as written: -60 tenths is 6 spaces below the top line.
    EXPECT_NEAR(std::get<scene::Glyph>(origin->geometry).origin.y, staff_top + 6.0, 1e-9);
}

TEST(ArticulationScene, MordentsAndTheirAccidentalsDrawTheirOwnSigns) {
    // The names cross over between the two vocabularies: a MusicXML mordent is drawn as
    // ornamentMordent, the sign with the stroke, while an inverted-mordent is drawn as
    // ornamentShortTrill.
    const auto layout = laid_out({note("C5", "quarter", 4, "<notations><ornaments><mordent/></ornaments></notations>") +
                                  note("C5", "quarter", 4,
                                       "<notations><ornaments><inverted-mordent/><accidental-mark>sharp"
                                       "</accidental-mark></ornaments></notations>") +
                                  note("C5") + note("C5")});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(glyphs_of(layout, *found[0]), (std::vector<std::string>{"ornamentMordent"}));
    // The sharp belongs to the same object as its ornament and is painted after it, so the two
    // move together and the order of the names is fixed.
    const auto second = glyphs_of(layout, *found[1]);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], "ornamentShortTrill");
    EXPECT_EQ(second[1], "accidentalSharp");
}

TEST(ArticulationScene, MarksOnABeamedNoteheadSideClearTheStemsAndBeam) {
    // Stems down, so the accents go above the noteheads, where the beam is not; below would meet the beam.
    const std::string accent = "<notations><articulations><accent placement=\"below\"/></articulations></notations>";
    // Both eighths have their stems up and ask for the accent below, so the marks belong at the
    // noteheads, on the side away from the stems and the beam.
    const auto layout = laid_out({note("C5", "eighth", 2, "<stem>up</stem><beam number=\"1\">begin</beam>" + accent) +
                                  note("D5", "eighth", 2, "<stem>up</stem><beam number=\"1\">end</beam>" + accent) +
                                  note("C5", "half", 8) + note("C5")});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 2u);
    for (const auto* stack : found) {
        // Each stack is held against every stem and beam in the scene, so an accent that avoids
        // its own stem but touches its neighbour's fails as well.
        for (const auto& object : *layout.scene.objects) {
            if (object.object_class == ObjectClass::Stem || object.object_class == ObjectClass::Beam) {
                EXPECT_FALSE(stack->shapes.shape.overlaps(object.shapes.shape));
            }
        }
    }
}

/// The ink box of each glyph the object paints, in paint order.
std::vector<std::pair<std::string, shape::Bounds>> glyph_boxes(const LayoutScore& layout,
                                                               const scene::PlacedObject& object) {
    // The paint list gives only a glyph's name, size and origin. The box has to be rebuilt by
    // taking the glyph's shape from the font and placing it with that size and origin. The
    // object's own bounds would not do, as they cover all its glyphs together.
    prepare::ShapeCache cache;
    std::vector<std::pair<std::string, shape::Bounds>> boxes;
    for (const auto& paint : *layout.scene.paint) {
        if (const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry); glyph && paint.owner == object.id) {
            const auto placed =
                prepare::placed_glyph_shape(cache.glyph(leland(), *glyph->name), glyph->size, glyph->origin);
            EXPECT_TRUE(placed.has_value());
            boxes.emplace_back(*glyph->name, placed->bounds());
        }
    }
    return boxes;
}

// Returns the box between the centres of the outer lines of the first staff object, without the
// line thickness. Its height is exactly 4, so min_y is the top line and max_y the bottom one.
shape::Bounds staff_lines(const LayoutScore& layout) {
    const auto staff = std::ranges::find(*layout.scene.objects, ObjectClass::Staff, &scene::PlacedObject::object_class);
    EXPECT_NE(staff, layout.scene.objects->end());
    const shape::Bounds lines = staff->shapes.shape.bounds();
    const double middle = (lines.min_y + lines.max_y) / 2.0;
    return {lines.min_x, middle - 2.0, lines.max_x, middle + 2.0};
}

TEST(ArticulationScene, MarksOnBothSidesOfANoteStayOnTheirOwnSides) {
    // Moved as one piece, the marks below would drag the staccato through the note and the staff.
    const auto layout = laid_out({note("G4", "half", 8,
                                       "<notations><articulations><accent placement=\"below\"/><tenuto "
                                       "placement=\"below\"/><staccato placement=\"above\"/></articulations>"
                                       "<fermata type=\"upright\"/></notations>") +
                                  note("G4", "half", 8)});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 2u);
    // One note gives two objects here, one for each side. They need different keys, or the two
    // could not be told apart by key.
    EXPECT_NE(found[0]->key, found[1]->key);
    const shape::Bounds lines = staff_lines(layout);
    for (const auto* stack : found) {
        const auto names = glyphs_of(layout, *stack);
        const shape::Bounds box = stack->shapes.shape.bounds();
        // The side is read from the glyph name, because the order of the two stacks is not
        // assumed.
        if (names.front().ends_with("Above")) {
            // Names run outward from the note: the staccato is nearest and the fermata beyond it.
            EXPECT_EQ(names, (std::vector<std::string>{"articStaccatoAbove", "fermataAbove"}));
            EXPECT_LT(box.max_y, lines.min_y);
        } else {
            // The tenuto comes first although the accent is written first, so the order in a stack
            // follows the kind of mark and not the markup.
            EXPECT_EQ(names, (std::vector<std::string>{"articTenutoBelow", "articAccentBelow"}));
            EXPECT_GT(box.min_y, lines.max_y);
            // The top of the stack must also lie within one space of the bottom line, so being
            // pushed far down would fail too.
            EXPECT_LT(box.min_y, lines.max_y + 1.0);
        }
    }
}

TEST(ArticulationScene, AnOrnamentsAccidentalsOnOneSideStackOutward) {
    const auto layout = laid_out({note("G4", "half", 8,
                                       "<notations><ornaments><turn/><accidental-mark placement=\"above\">sharp"
                                       "</accidental-mark><accidental-mark placement=\"above\">three-quarters-flat"
                                       "</accidental-mark></ornaments></notations>") +
                                  note("G4", "half", 8)});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 1u);
    const auto boxes = glyph_boxes(layout, *found[0]);
    // The turn and both accidentals are one object, so their spacing can only be measured glyph by
    // glyph.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].first, "ornamentTurn");
    // Each sign stands 0.15 above what is already stacked: the turn, then the sharp.
    EXPECT_NEAR(boxes[1].second.max_y, boxes[0].second.min_y - 0.15, 1e-9);
    EXPECT_NEAR(boxes[2].second.max_y, boxes[1].second.min_y - 0.15, 1e-9);
}

TEST(ArticulationScene, AMarkBelowTheStaffStaysByItsNoteAndTheLyricMovesUnderIt) {
    const std::string staccato = "<notations><articulations><staccato/></articulations></notations>";
    // Neither staccato names a side. G4 and E4 sit on the two lowest lines, so marks below them
    // have to leave the staff and enter the room where the lyrics stand.
    const auto layout =
        laid_out({note("G4", "quarter", 4, staccato + "<lyric><text>la</text></lyric>") +
                  note("E4", "quarter", 4, staccato + "<lyric><text>lu</text></lyric>") + note("G4") + note("G4")});
    const auto found = stacks(layout);
    ASSERT_EQ(found.size(), 2u);
    const shape::Bounds lines = staff_lines(layout);
    for (const auto* stack : found) {
        const shape::Bounds box = stack->shapes.shape.bounds();
        EXPECT_GT(box.min_y, lines.max_y);
        // This bound keeps the marks near the staff: a layout that cleared the text by pushing
        // them below it would pass the overlap check but fail here.
        EXPECT_LT(box.min_y, lines.max_y + 1.5);
        for (const auto& object : *layout.scene.objects) {
            if (object.object_class == ObjectClass::Lyric) {
                EXPECT_FALSE(object.shapes.shape.overlaps(stack->shapes.shape));
            }
        }
    }
}

TEST(ArticulationScene, AFermataIsDrawnWithTheGlyphOfItsShapeAndNoPlainOneBeside) {
    const auto fermata = [](std::string_view type, std::string_view shape) {
        return "<notations><fermata type=\"" + std::string(type) + "\">" + std::string(shape) +
               "</fermata></notations>";
    };
    const auto layout = laid_out({note("B4", "quarter", 4, fermata("upright", "angled")) +
                                  note("B4", "quarter", 4, fermata("inverted", "square")) +
                                  note("B4", "quarter", 4, fermata("upright", "double-dot")) +
                                  note("B4", "quarter", 4, fermata("upright", ""))});
    // Signs are collected from the whole paint list and not per object, so a plain fermata drawn
    // beside a shaped one would make a fifth name, whichever object owned it.
    std::vector<std::string> drawn;
    for (const auto& paint : *layout.scene.paint) {
        if (const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry);
            glyph && (glyph->name->starts_with("fermata") || glyph->name->starts_with("curlew"))) {
            drawn.push_back(*glyph->name);
        }
    }
    // Sorting makes the comparison independent of paint order. The angled shape gives the short
    // sign, the square one the long sign, double-dot the Henze long sign and an empty shape the
    // plain one; the type picks Above or Below.
    std::ranges::sort(drawn);
    EXPECT_EQ(drawn, (std::vector<std::string>{"fermataAbove", "fermataLongBelow", "fermataLongHenzeAbove",
                                               "fermataShortAbove"}));
}

TEST(ArticulationScene, AFermataOverAStemUpNoteStandsAboveTheStemTip) {
    const std::string fermata = "<notations><fermata type=\"upright\">angled</fermata></notations>";
    const auto layout = laid_out({note("G4", "half", 8, "<stem>up</stem>" + fermata) + note("G4", "half", 8)});
    std::optional<shape::Bounds> sign;
    std::optional<shape::Bounds> stem;
    for (const auto& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        // Only the first note carries the fermata, and with a single measure event 0 means that
        // note. The second note's stem has to be skipped, or it would replace the one being
        // compared.
        if (source == nullptr || source->event != 0) {
            continue;
        }
        if (object.object_class == ObjectClass::Articulation) {
            sign = object.shapes.shape.bounds();
        } else if (object.object_class == ObjectClass::Stem) {
            stem = object.shapes.shape.bounds();
        }
    }
    // Without both boxes the comparison would prove nothing, so a missing sign or stem ends the
    // test here.
    ASSERT_TRUE(sign && stem);
    EXPECT_LT(sign->max_y, stem->min_y) << "the stem does not reach into the fermata";
}

// Two voices on one staff, marks written without a side: by their heads, the upper voice's accent and staccato
// would stand among the lower voice's notes and the lower voice's among the upper's; the lower voice's trill over
// the staff would stand over the upper voice's.
TEST(ArticulationScene, TheMarksOfTwoVoicesOnOneStaffStandOnTheirStemsSides) {
    const std::string marks =
        "<notations><articulations><accent/><staccato/></articulations><ornaments>"
        "<trill-mark/></ornaments></notations>";
    // The backup of 16 is 4 + 4 + 8, the length of the first voice, so the second voice starts
    // again at the beginning of the bar.
    const auto layout =
        laid_out({note("A4", "quarter", 4, "<voice>1</voice>" + marks) + note("B4", "quarter", 4, "<voice>1</voice>") +
                  note("C5", "half", 8, "<voice>1</voice>") + "<backup><duration>16</duration></backup>" +
                  note("E4", "quarter", 4, "<voice>2</voice>" + marks) + note("F4", "quarter", 4, "<voice>2</voice>") +
                  note("D4", "half", 8, "<voice>2</voice>")});
    // The event is stored with the box so that each mark can be compared with the stem of its own
    // note, wherever the two voices' events ended up in the measure.
    std::map<std::uint32_t, std::pair<std::uint32_t, shape::Bounds>> mark;  // by voice: the note's event, the box
    std::map<std::uint32_t, shape::Bounds> stem;                            // by event
    for (const auto& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (source == nullptr) {
            continue;
        }
        if (object.object_class == ObjectClass::Articulation && object.owner.voice) {
            mark[*object.owner.voice] = {source->event, object.shapes.shape.bounds()};
        } else if (object.object_class == ObjectClass::Stem) {
            stem[source->event] = object.shapes.shape.bounds();
        }
    }
    ASSERT_EQ(mark.size(), 2u);
    // The map is ordered by voice number, so its first entry is the upper voice and its last the
    // lower one.
    const auto& [upper_note, upper] = mark.begin()->second;
    const auto& [lower_note, lower] = mark.rbegin()->second;
    // Checked before the lookups below, because operator[] on a map would insert an empty box for
    // a missing stem and compare against that.
    ASSERT_TRUE(stem.contains(upper_note) && stem.contains(lower_note));
    EXPECT_LT(upper.max_y, stem[upper_note].min_y) << "over the upper voice's stem";
    EXPECT_GT(lower.min_y, stem[lower_note].max_y) << "under the lower voice's stem";
}

// The lower of two voices holds its note under a fermata over the staff, where the upper voice's note stands.
TEST(ArticulationScene, AFermataOverTheLowerOfTwoVoicesClearsTheUpperVoicesNote) {
    const std::string fermata = "<notations><fermata type=\"upright\"/></notations>";
    const auto layout =
        laid_out({note("A5", "half", 8, "<voice>1</voice>") + note("B5", "half", 8, "<voice>1</voice>") +
                  "<backup><duration>16</duration></backup>" + note("E4", "half", 8, "<voice>2</voice>" + fermata) +
                  note("D4", "half", 8, "<voice>2</voice>")});
    std::optional<shape::Bounds> sign;
    // Starts out inverted in y, so the first box united with it sets both vertical edges. The
    // horizontal edges start at 0 and mean nothing here; only y is compared.
    shape::Bounds upper{0.0, 1e9, 0.0, -1e9};
    for (const auto& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (source == nullptr) {
            continue;
        }
        if (object.object_class == ObjectClass::Articulation) {
            sign = object.shapes.shape.bounds();
        } else if (source->event == 0 &&
                   (object.object_class == ObjectClass::Notehead || object.object_class == ObjectClass::Stem)) {
            upper = upper.united(object.shapes.shape.bounds());
        }
    }
    ASSERT_TRUE(sign);
    // The box is still inverted if no notehead or stem was found, so this also shows that
    // something was collected. Without it the last comparison would pass against 1e9.
    ASSERT_LT(upper.min_y, upper.max_y) << "the upper voice's A and its stem";
    EXPECT_LT(sign->max_y, upper.min_y) << "the fermata stands over the upper voice's A and its stem";
}

}  // namespace
}  // namespace stavel_layout::annotations
