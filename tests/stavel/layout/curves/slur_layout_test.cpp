// Slurs through the whole layout pass: where a slur attaches and how it clears the marks, accidentals, beams and ties
// around its notes, judged on the finished scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using testing::leland;
using testing::score_of;

LayoutScore laid_out(const stavel_model::score::Score& score) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

std::vector<const scene::PlacedObject*> of_class(const LayoutScore& layout, ObjectClass cls) {
    std::vector<const scene::PlacedObject*> out;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == cls) {
            out.push_back(&object);
        }
    }
    return out;
}

// One note of a voice with its stem direction written out, as engraving programs export it; `accidental` is the
// written one, `marks` the beams and notations that follow the stem.
std::string note(std::string_view step, int alter, int octave, std::string_view type, int duration,
                 std::string_view stem, std::string_view accidental = "", std::string_view marks = "") {
    std::string pitch = "<step>" + std::string(step) + "</step>";
    if (alter != 0) {
        pitch += "<alter>" + std::to_string(alter) + "</alter>";
    }
    pitch += "<octave>" + std::to_string(octave) + "</octave>";
    std::string written;
    if (!accidental.empty()) {
        written = "<accidental>" + std::string(accidental) + "</accidental>";
    }
    return "<note><pitch>" + pitch + "</pitch><duration>" + std::to_string(duration) +
           "</duration><voice>1</voice><type>" + std::string(type) + "</type>" + written + "<stem>" +
           std::string(stem) + "</stem>" + std::string(marks) + "</note>";
}

std::string slur(std::string_view type) {
    return "<notations><slur number=\"1\" type=\"" + std::string(type) + "\" placement=\"above\"/></notations>";
}

constexpr std::string_view kAltoClef = "<attributes><clef><sign>C</sign><line>3</line></clef></attributes>";

// A forte written just above the staff over a slurred group: the slur passes beneath it, as a musician reads it,
// instead of climbing through it.
TEST(SlurLayout, SlurPassesBeneathADynamicStandingAboveItsNotes) {
    const std::string measure =
        std::string(kAltoClef) + note("F", 0, 3, "quarter", 4, "up") +
        "<direction placement=\"above\"><direction-type><dynamics default-y=\"29\"><ff/></dynamics></direction-type>"
        "<offset>1</offset></direction>" +
        note("F", -1, 3, "eighth", 2, "up", "flat", slur("start")) + note("F", 0, 3, "quarter", 4, "up", "natural") +
        note("D", 0, 4, "eighth", 2, "down", "natural", slur("stop"));
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    const auto dynamics = of_class(layout, ObjectClass::Dynamic);
    ASSERT_EQ(slurs.size(), 1u);
    ASSERT_EQ(dynamics.size(), 1u);
    EXPECT_FALSE(slurs[0]->shapes.shape.overlaps(dynamics[0]->shapes.shape));
    EXPECT_GT(slurs[0]->shapes.shape.bounds().min_y, dynamics[0]->shapes.shape.bounds().max_y);
}

// A grace note before a beamed note whose stem hangs down on the slur's side, as clarinet parts write a turn into
// a run: the slur below ends beside the main note's head, clear of its stem, instead of dropping to the beam.
TEST(SlurLayout, GraceSlurEndsBesideTheStemOfItsMainNote) {
    const std::string grace =
        "<note><grace slash=\"yes\"/><pitch><step>E</step><octave>5</octave></pitch><voice>1</voice>"
        "<type>eighth</type><stem>up</stem>"
        "<notations><slur number=\"1\" type=\"start\" placement=\"below\"/></notations></note>";
    const std::string measure =
        note("D", 0, 5, "quarter", 4, "down") + grace +
        note("D", 0, 5, "eighth", 2, "down", "",
             "<beam number=\"1\">begin</beam><notations><slur number=\"1\" type=\"stop\"/></notations>") +
        note("C", 1, 5, "eighth", 2, "down", "sharp", "<beam number=\"1\">continue</beam>") +
        note("D", 0, 5, "eighth", 2, "down", "", "<beam number=\"1\">end</beam>");
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    auto heads = of_class(layout, ObjectClass::Notehead);
    ASSERT_EQ(slurs.size(), 1u);
    ASSERT_EQ(heads.size(), 5u);
    // From left to right: the quarter, the grace note and then the slur's main note.
    std::ranges::stable_sort(heads, {}, [](const scene::PlacedObject* h) { return h->shapes.shape.bounds().min_x; });
    const auto main_head = heads[2]->shapes.shape.bounds();
    const auto& arc = slurs[0]->shapes.shape;
    EXPECT_LT(arc.bounds().max_y, main_head.max_y + 1.0) << "the slur stays beside the head";
    for (const scene::PlacedObject* stem : of_class(layout, ObjectClass::Stem)) {
        EXPECT_FALSE(arc.overlaps(stem->shapes.shape));
    }
}

}  // namespace
}  // namespace stavel_layout
