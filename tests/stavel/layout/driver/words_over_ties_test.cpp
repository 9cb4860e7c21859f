// Words over a tie's own notes through the whole layout pass: the tie keeps its height at the heads and the words
// rise clear of it, however low the words first stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "stavel/layout/autoplace/audit.h"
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

/// The one object of the class, and of the source component when one is named.
const scene::PlacedObject* only_of(const LayoutScore& layout, ObjectClass object_class,
                                   std::optional<ComponentKind> component = std::nullopt) {
    const scene::PlacedObject* found = nullptr;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const auto* source = object.key.source_id();
        if (object.object_class == object_class &&
            (!component || (source != nullptr && source->component.kind() == *component))) {
            EXPECT_EQ(found, nullptr) << "more than one object of the class";
            found = &object;
        }
    }
    return found;
}

TEST(WordsOverTies, ATieKeepsItsHeightUnderLowWordsAndTheWordsRiseClearOfIt) {
    // A G on the top space, stem down, tied over to an eighth with words over it: the tie bends up into the room the
    // words first take.
    const auto score = score_of(std::vector<std::string>{
        "<attributes><time><beats>6</beats><beat-type>8</beat-type></time><clef><sign>G</sign><line>2</line></clef>"
        "</attributes><direction placement=\"above\"><direction-type><words>Cd</words></direction-type></direction>" +
        note("G5", "quarter", 6, "<dot/><notations><tied type=\"start\"/></notations>") +
        note("G5", "eighth", 2, "<notations><tied type=\"stop\"/></notations>") + note("F5", "eighth", 2) +
        note("E5", "eighth", 2)});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    const scene::PlacedObject* tie = only_of(*layout, ObjectClass::Tie);
    const scene::PlacedObject* words = only_of(*layout, ObjectClass::Text, ComponentKind::Expression);
    ASSERT_NE(tie, nullptr);
    ASSERT_NE(words, nullptr);
    double head_top = 1e9;
    for (const scene::PlacedObject& object : *layout->scene.objects) {
        if (object.object_class == ObjectClass::Notehead) {
            head_top = std::min(head_top, object.shapes.shape.bounds().min_y);
        }
    }
    const auto& arc = tie->shapes.shape.bounds();
    // A tie of this span rises about a space over its heads; one that arches over the words climbs twice that.
    EXPECT_GT(arc.min_y, head_top - 1.5);
    EXPECT_FALSE(words->shapes.shape.overlaps(tie->shapes.shape));
    EXPECT_EQ(autoplace::unresolved_collisions(*layout->scene.collisions), 0u);
}

}  // namespace
}  // namespace stavel_layout
