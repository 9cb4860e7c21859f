// Dynamics, hairpins and words of a few bars engraved end to end: their objects, sides, links and heights.
#include "stavel/layout/annotations/expressive_scene.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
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

std::string direction(std::string_view content, std::string_view placement = "below") {
    return "<direction placement=\"" + std::string(placement) + "\"><direction-type>" + std::string(content) +
           "</direction-type></direction>";
}

LayoutScore laid_out(const std::vector<std::string>& measures) {
    const auto score = score_of(measures);
    style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

std::vector<const scene::PlacedObject*> of_class(const LayoutScore& layout, ObjectClass object_class) {
    std::vector<const scene::PlacedObject*> found;
    for (const auto& object : *layout.scene.objects) {
        if (object.object_class == object_class) {
            found.push_back(&object);
        }
    }
    return found;
}

const scene::Attachment* anchor(const scene::PlacedObject& object, scene::AnchorRole role) {
    for (const auto& a : *object.attachments) {
        if (a.role == role) {
            return &a;
        }
    }
    return nullptr;
}

bool related(const LayoutScore& layout, scene::RelationshipKind kind, collision::ObjectId a, collision::ObjectId b) {
    return std::ranges::any_of(*layout.scene.relationships, [&](const scene::Relationship& r) {
        return r.kind == kind && r.first == std::min(a, b) && r.second == std::max(a, b);
    });
}

TEST(ExpressiveScene, PianoCrescendoForteStandAtOneHeight) {
    // The low notes push the piano down; the chain keeps the three marks on one line.
    const auto layout = laid_out({
        direction("<dynamics><p/></dynamics>") + direction("<wedge type=\"crescendo\"/>") + note("C4") + note("A3") +
            note("D4") + note("E4"),
        direction("<wedge type=\"stop\"/>") + direction("<dynamics><f/></dynamics>") + note("C5", "whole", 16),
    });
    const auto dynamics = of_class(layout, ObjectClass::Dynamic);
    const auto hairpins = of_class(layout, ObjectClass::Hairpin);
    ASSERT_EQ(dynamics.size(), 2u);
    ASSERT_EQ(hairpins.size(), 1u);
    const double piano = anchor(*dynamics[0], scene::AnchorRole::Placement)->point.y;
    const double forte = anchor(*dynamics[1], scene::AnchorRole::Placement)->point.y;
    const double crescendo = anchor(*hairpins[0], scene::AnchorRole::Start)->point.y;
    EXPECT_NEAR(piano, forte, 1e-9);
    EXPECT_NEAR(piano, crescendo, 1e-9);
    EXPECT_TRUE(related(layout, scene::RelationshipKind::ChainLink, dynamics[0]->id, hairpins[0]->id));
    EXPECT_TRUE(related(layout, scene::RelationshipKind::ChainLink, dynamics[1]->id, hairpins[0]->id));
    // The hairpin stops short of both marks.
    EXPECT_GE(hairpins[0]->shapes.shape.bounds().min_x, dynamics[0]->shapes.shape.bounds().max_x + 0.5 - 1e-9);
    EXPECT_LE(hairpins[0]->shapes.shape.bounds().max_x, dynamics[1]->shapes.shape.bounds().min_x - 0.5 + 1e-9);
}

TEST(ExpressiveScene, AContinuedWedgeStaysOpenUntilItsStop) {
    const auto layout = laid_out({
        direction("<wedge type=\"diminuendo\" niente=\"yes\"/>") + note("C5") + note("D5") +
            direction("<wedge type=\"continue\"/>") + note("E5") + note("F5"),
        note("C5") + note("D5") + direction("<wedge type=\"stop\"/>") + note("E5") + note("F5"),
    });
    const auto hairpins = of_class(layout, ObjectClass::Hairpin);
    ASSERT_EQ(hairpins.size(), 1u);
    const auto& measures = layout.measures;
    EXPECT_GT(hairpins[0]->shapes.shape.bounds().max_x, measures[1].x);
}

TEST(ExpressiveScene, ADynamicThenWordsFollowEachOther) {
    const auto layout = laid_out({
        "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type>"
        "<direction-type><words>dolce</words></direction-type></direction>" +
            note("C5", "whole", 16),
    });
    const auto dynamics = of_class(layout, ObjectClass::Dynamic);
    const auto texts = of_class(layout, ObjectClass::Text);
    ASSERT_EQ(dynamics.size(), 1u);
    const auto words = std::ranges::find_if(texts, [&](const scene::PlacedObject* t) {
        return t->key.source_id() &&
               t->key.source_id()->component.kind() == stavel_model::identity::ComponentKind::Expression;
    });
    ASSERT_NE(words, texts.end());
    EXPECT_TRUE(related(layout, scene::RelationshipKind::DirectionSequence, dynamics[0]->id, (*words)->id));
    EXPECT_NEAR((*words)->shapes.shape.bounds().min_x, dynamics[0]->shapes.shape.bounds().max_x + 0.3, 0.3);
}

// Below the staff words and dynamics take no authored height, and an authored x does not hold them at the height
// they were drawn at: they keep clear of the staff like marks the score does not place. Held there, bold words under
// high notes printed on the bottom line.
TEST(ExpressiveScene, MarksBelowTheStaffWithAnAuthoredXStandClearOfIt) {
    const auto words_box = [](std::string_view attributes) {
        const auto layout =
            laid_out({direction("<words font-weight=\"bold\"" + std::string(attributes) + ">Cresc.</words>") +
                      note("C6", "whole", 16)});
        for (const auto* text : of_class(layout, ObjectClass::Text)) {
            if (text->key.source_id() &&
                text->key.source_id()->component.kind() == stavel_model::identity::ComponentKind::Expression) {
                EXPECT_FALSE(text->placement_values.authored);
                return text->shapes.shape.bounds();
            }
        }
        ADD_FAILURE() << "no words";
        return shape::Bounds{};
    };
    const auto staff_bottom = [] {
        const auto layout = laid_out({note("C6", "whole", 16)});
        double bottom = -1e9;
        for (const auto* staff : of_class(layout, ObjectClass::Staff)) {
            bottom = std::max(bottom, staff->shapes.shape.bounds().max_y);
        }
        return bottom;
    }();
    const shape::Bounds automatic = words_box("");
    const shape::Bounds nudged = words_box(" relative-x=\"-9\" relative-y=\"5\"");
    EXPECT_GT(automatic.min_y, staff_bottom);
    EXPECT_DOUBLE_EQ(nudged.min_y, automatic.min_y);
    EXPECT_NEAR(nudged.min_x, automatic.min_x - 0.9, 1e-9);
}

// A direction measures its default x from the note it stands at, not from the measure's start; one that an offset
// moved to another time stands where it sounds, as the x it was given belongs to the time it was written at.
TEST(ExpressiveScene, ADynamicsDefaultXIsMeasuredFromItsOwnTime) {
    const std::string authored =
        "<direction placement=\"below\"><direction-type><dynamics default-x=\"-5\"><f/></dynamics>"
        "</direction-type></direction>";
    const std::string shifted =
        "<direction placement=\"below\"><direction-type><dynamics default-x=\"240\"><p/></dynamics>"
        "</direction-type><offset>8</offset></direction>";
    const auto layout = laid_out({
        note("C5") + note("D5") + authored + note("E5") + note("F5"),
        shifted + note("C5") + note("D5") + note("E5") + note("F5"),
    });
    const auto dynamics = of_class(layout, ObjectClass::Dynamic);
    ASSERT_EQ(dynamics.size(), 2u);
    const auto column_x = [&](std::size_t m, stavel_model::ratio::Ratio onset) {
        const Segment* segment = layout.measures[m].segment_at(onset);
        EXPECT_NE(segment, nullptr);
        return segment != nullptr ? layout.measures[m].x + segment->x : 0.0;
    };
    const double forte = anchor(*dynamics[0], scene::AnchorRole::Reference)->point.x;
    EXPECT_NEAR(forte, column_x(0, stavel_model::ratio::Ratio(1, 2)) - 0.5, 1e-9);
    // The offset's time, a half note in: the mark's optical centre stands over the third note's head.
    const auto& piano = dynamics[1]->shapes.shape.bounds();
    const double third = column_x(1, stavel_model::ratio::Ratio(1, 2));
    EXPECT_LT(piano.min_x, third + 1.2);
    EXPECT_GT(piano.max_x, third);
}

/// Glyph names painted for one object.
std::vector<std::string> glyphs_of(const LayoutScore& layout, collision::ObjectId id) {
    std::vector<std::string> names;
    for (const auto& paint : *layout.scene.paint) {
        if (const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry); paint.owner == id && glyph != nullptr) {
            names.push_back(*glyph->name);
        }
    }
    return names;
}

TEST(ExpressiveScene, HairpinsMeetingASystemBreak) {
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    std::vector<std::string> measures(24, bar);
    const auto plain = laid_out(measures);
    ASSERT_GT(plain.systems.size(), 1u);
    const std::uint32_t second = plain.systems[1].first_measure;
    ASSERT_GT(second, 1u);

    // A crescendo stopped on the downbeat that opens the next system ends just short of the previous system's
    // right edge, in one piece, and its end is not tied to the stop.
    measures[0] = direction("<wedge type=\"crescendo\"/>") + bar;
    measures[second] = direction("<wedge type=\"stop\"/>") + bar;
    {
        const auto layout = laid_out(measures);
        ASSERT_EQ(layout.systems[1].first_measure, second);
        const auto hairpins = of_class(layout, ObjectClass::Hairpin);
        ASSERT_EQ(hairpins.size(), 1u);
        EXPECT_EQ(hairpins[0]->owner.system, 0u);
        EXPECT_NEAR(anchor(*hairpins[0], scene::AnchorRole::End)->point.x, layout.systems[0].x_end - 0.6, 1e-6);
    }

    // A diminuendo from the last bar of a line whose stop is nudged back from the next line's downbeat leaves
    // nothing to draw on that line: it ends on the line it started in rather than vanishing.
    measures[0] = bar;
    measures[second - 1] =
        note("C5") + note("D5") + direction("<wedge type=\"diminuendo\"/>") + note("E5") + note("F5");
    measures[second] = direction("<wedge relative-x=\"-9\" type=\"stop\"/>") + bar;
    {
        const auto layout = laid_out(measures);
        ASSERT_EQ(layout.systems[1].first_measure, second);
        const auto hairpins = of_class(layout, ObjectClass::Hairpin);
        ASSERT_EQ(hairpins.size(), 1u);
        EXPECT_EQ(hairpins[0]->owner.system, 0u);
        EXPECT_NEAR(anchor(*hairpins[0], scene::AnchorRole::End)->point.x, layout.systems[0].x_end - 0.6, 1e-6);
    }
    // A crescendo to the forte that opens the next line, its stop nudged back only to keep off the forte, ends on
    // the line it started in too: a stub before the forte would read as a dash in front of it.
    measures[second - 1] = note("C5") + note("D5") + direction("<wedge type=\"crescendo\"/>") + note("E5") + note("F5");
    measures[second] =
        direction("<dynamics><f/></dynamics>") + direction("<wedge relative-x=\"-12\" type=\"stop\"/>") + bar;
    {
        const auto layout = laid_out(measures);
        ASSERT_EQ(layout.systems[1].first_measure, second);
        const auto hairpins = of_class(layout, ObjectClass::Hairpin);
        ASSERT_EQ(hairpins.size(), 1u);
        EXPECT_EQ(hairpins[0]->owner.system, 0u);
        EXPECT_NEAR(anchor(*hairpins[0], scene::AnchorRole::End)->point.x, layout.systems[0].x_end - 0.6, 1e-6);
    }
    measures[second - 1] = bar;

    // A diminuendo to nothing carried over the break keeps its circle at the closed end only, and its pieces are
    // linked in order.
    measures[0] = direction("<wedge type=\"diminuendo\" niente=\"yes\"/>") + bar;
    measures[second] = bar;
    measures[second + 1] = note("C5") + note("D5") + direction("<wedge type=\"stop\"/>") + note("E5") + note("F5");
    {
        const auto layout = laid_out(measures);
        const auto hairpins = of_class(layout, ObjectClass::Hairpin);
        ASSERT_EQ(hairpins.size(), 2u);
        EXPECT_TRUE(glyphs_of(layout, hairpins[0]->id).empty());
        EXPECT_EQ(glyphs_of(layout, hairpins[1]->id), (std::vector<std::string>{"dynamicNiente"}));
        EXPECT_TRUE(related(layout, scene::RelationshipKind::HairpinContinuation, hairpins[0]->id, hairpins[1]->id));
    }
}

TEST(ExpressiveScene, AHairpinOfNoLengthIsDrawnAtTheShortestLength) {
    const auto layout = laid_out({
        "<direction placement=\"below\"><direction-type><wedge type=\"crescendo\"/></direction-type>"
        "<direction-type><wedge type=\"stop\"/></direction-type></direction>" +
            note("C5", "whole", 16),
    });
    const auto hairpins = of_class(layout, ObjectClass::Hairpin);
    ASSERT_EQ(hairpins.size(), 1u);
    EXPECT_NEAR(
        anchor(*hairpins[0], scene::AnchorRole::End)->point.x - anchor(*hairpins[0], scene::AnchorRole::Start)->point.x,
        0.6, 1e-9);
}

TEST(ExpressiveScene, WordsAboveStackInRowsAndFarWordsAreDropped) {
    const auto layout = laid_out({
        direction("<words>molto espressivo</words>", "above") + direction("<words>con anima</words>", "above") +
            direction("<words default-y=\"300\">lontano</words>", "above") + note("C5", "whole", 16),
    });
    std::vector<const scene::PlacedObject*> words;
    for (const auto* text : of_class(layout, ObjectClass::Text)) {
        if (text->key.source_id() &&
            text->key.source_id()->component.kind() == stavel_model::identity::ComponentKind::Expression) {
            words.push_back(text);
        }
    }
    ASSERT_EQ(words.size(), 2u);
    const auto& first = words[0]->shapes.shape.bounds();
    const auto& second = words[1]->shapes.shape.bounds();
    EXPECT_LT(second.max_y, first.min_y);
    EXPECT_GT(second.max_x, first.min_x);
    EXPECT_GT(first.max_x, second.min_x);
}

TEST(ExpressiveScene, TheTextsOfOneDirectionStayOnOneLine) {
    // The second direction's first words collide with the first direction and take the next row up; its later
    // texts, which would fit on the first row, follow them there.
    const auto layout = laid_out({
        direction("<words>molto espressivo</words>", "above") +
            "<direction placement=\"above\"><direction-type><words>Calmo (</words></direction-type>"
            "<direction-type><other-direction>Sempre</other-direction></direction-type>"
            "<direction-type><words>)</words></direction-type></direction>" +
            note("C5", "whole", 16),
    });
    std::vector<const scene::PlacedObject*> words;
    for (const auto* text : of_class(layout, ObjectClass::Text)) {
        if (text->key.source_id() &&
            text->key.source_id()->component.kind() == stavel_model::identity::ComponentKind::Expression) {
            words.push_back(text);
        }
    }
    ASSERT_EQ(words.size(), 4u);
    const auto baseline = [](const scene::PlacedObject* text) { return text->shapes.shape.bounds().max_y; };
    EXPECT_LT(baseline(words[1]), words[0]->shapes.shape.bounds().min_y);
    for (std::size_t i = 2; i < words.size(); ++i) {
        EXPECT_NEAR(words[i]->shapes.shape.bounds().min_y, words[1]->shapes.shape.bounds().min_y, 0.6) << i;
        EXPECT_GT(words[i]->shapes.shape.bounds().min_x, words[i - 1]->shapes.shape.bounds().max_x);
    }
}

TEST(ExpressiveScene, WordsAreDrawnInTheItalicsOrBoldTheyAskFor) {
    // Italic words lean and bold words come from the bold cut; their ink is that of the face they are drawn with.
    const auto layout = laid_out({
        direction("<words font-weight=\"bold\">Comodo</words>", "above") + note("E5", "half", 8) +
            direction("<words font-style=\"italic\">con calore</words>", "above") + note("G5", "half", 8),
        direction("<words>con calore</words>", "above") + note("F5", "whole", 16),
    });
    std::map<std::string, metrics::TextLook> looks;
    std::map<std::string, std::vector<double>> widths;
    for (const auto* text : of_class(layout, ObjectClass::Text)) {
        const auto* source = text->key.source_id();
        if (source == nullptr || source->component.kind() != stavel_model::identity::ComponentKind::Expression) {
            continue;
        }
        const std::string name = source->measure == 0 && source->event == 0 ? "Comodo" : "con calore";
        widths[name].push_back(text->shapes.shape.bounds().max_x - text->shapes.shape.bounds().min_x);
        for (const auto& paint : *layout.scene.paint) {
            if (const auto* run = std::get_if<scene::TextRun>(&paint.geometry); run && paint.owner == text->id) {
                looks[name + (source->measure == 0 ? "" : " upright")] = run->look;
            }
        }
    }
    EXPECT_EQ(looks["Comodo"].face, metrics::TextFace::Bold);
    EXPECT_EQ(looks["Comodo"].slant, 0.0);
    EXPECT_EQ(looks["con calore"].face, metrics::TextFace::Regular);
    EXPECT_GT(looks["con calore"].slant, 0.0);
    EXPECT_EQ(looks["con calore upright"].slant, 0.0);
    // The bold cut is wider than the regular one: its ink is measured from the face it is drawn with.
    ASSERT_EQ(widths["Comodo"].size(), 1u);
    const auto regular = leland().shape_text("Comodo", 2.49);
    ASSERT_TRUE(regular.ink);
    EXPECT_GT(widths["Comodo"][0], regular.ink->bounds().max_x - regular.ink->bounds().min_x + 0.1);
}

TEST(ExpressiveScene, WordsAtTheEndOfASystemEndAtItsRightEdge) {
    // Long words on the last beat of a full system would print past its right edge, outside the page's margin. They
    // end at the edge instead, whether placed above or below or authored.
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    std::vector<std::string> measures(24, bar);
    const auto plain = laid_out(measures);
    ASSERT_GT(plain.systems.size(), 1u);
    const std::uint32_t last = plain.systems[1].first_measure - 1;
    struct Case {
        const char* words;
        const char* placement;
    };
    for (const auto& [words, placement] : {
             Case{"<words>Meno mosso e moderato</words>", "above"},
             Case{"<words>Meno mosso e moderato</words>", "below"},
             Case{"<words default-y=\"48\" relative-x=\"-29\">Meno mosso e moderato</words>", "above"},
         }) {
        SCOPED_TRACE(std::string(words) + " " + placement);
        measures[last] = note("C5") + note("D5") + note("E5") + direction(words, placement) + note("F5");
        const auto layout = laid_out(measures);
        ASSERT_EQ(layout.systems[1].first_measure, last + 1);
        const auto texts = of_class(layout, ObjectClass::Text);
        const auto found = std::ranges::find_if(texts, [&](const scene::PlacedObject* t) {
            return t->key.source_id() &&
                   t->key.source_id()->component.kind() == stavel_model::identity::ComponentKind::Expression;
        });
        ASSERT_NE(found, texts.end());
        const auto& ink = (*found)->shapes.shape.bounds();
        EXPECT_EQ((*found)->owner.system, 0u);
        EXPECT_NEAR(ink.max_x, layout.systems[0].x_end, 1e-6);
    }
}

TEST(ExpressiveScene, WordsPulledInsideASystemClearTheDynamicBeforeThem) {
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    std::vector<std::string> measures(24, bar);
    const std::uint32_t last = laid_out(measures).systems[1].first_measure - 1;
    measures[last] = note("C5") + note("D5") + note("E5") +
                     "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type>"
                     "<direction-type><words>sempre molto tranquillo</words></direction-type></direction>" +
                     note("F5");
    const auto layout = laid_out(measures);
    ASSERT_EQ(layout.systems[1].first_measure, last + 1);
    const auto dynamics = of_class(layout, ObjectClass::Dynamic);
    const auto texts = of_class(layout, ObjectClass::Text);
    ASSERT_EQ(dynamics.size(), 1u);
    const auto words = std::ranges::find_if(texts, [&](const scene::PlacedObject* t) {
        return t->key.source_id() &&
               t->key.source_id()->component.kind() == stavel_model::identity::ComponentKind::Expression;
    });
    ASSERT_NE(words, texts.end());
    const auto& ink = (*words)->shapes.shape.bounds();
    EXPECT_NEAR(ink.max_x, layout.systems[0].x_end, 1e-6);
    EXPECT_FALSE((*words)->shapes.shape.overlaps(dynamics[0]->shapes.shape));
}

}  // namespace
}  // namespace stavel_layout::annotations
