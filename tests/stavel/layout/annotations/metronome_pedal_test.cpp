// Metronome marks and pedal marks engraved from a few bars: the pieces of a mark left to right, and the signs,
// hooks and notches of pedal lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::annotations {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::leland;
using testing::note;
using testing::score_of;

// Each string holds the content of one measure. The layout runs in paged mode, so a long enough
// score is broken into several systems, which the system break test relies on.
LayoutScore laid_out(const std::vector<std::string>& measures) {
    style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(measures), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

// The pointers refer to objects held by the layout's scene, so the layout must outlive the
// returned list.
std::vector<const scene::PlacedObject*> objects_of(const LayoutScore& layout, ComponentKind kind) {
    std::vector<const scene::PlacedObject*> found;
    for (const auto& object : *layout.scene.objects) {
        // An object may have no source, in which case source_id gives null. That has to be tested
        // before the kind is read.
        if (const auto* source = object.key.source_id(); source != nullptr && source->component.kind() == kind) {
            found.push_back(&object);
        }
    }
    return found;
}

/// The paint of an object, left to right as it was laid: glyph names, "box", "line", "tie" and "text".
std::vector<std::string> pieces_of(const LayoutScore& layout, collision::ObjectId id) {
    std::vector<std::pair<double, std::string>> pieces;
    for (const auto& paint : *layout.scene.paint) {
        // The scene keeps the paint of all its objects in one list, so the pieces of a single
        // object are picked out by owner.
        if (paint.owner != id) {
            continue;
        }
        std::visit(
            [&](const auto& g) {
                using T = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<T, scene::Glyph>) {
                    pieces.emplace_back(g.origin.x, *g.name);
                } else if constexpr (std::is_same_v<T, shape::Bounds>) {
                    pieces.emplace_back(g.min_x, "box");
                } else if constexpr (std::is_same_v<T, scene::LineSegment>) {
                    // A segment may be drawn in either direction, so its smaller x counts as its
                    // left end: one from 12 to 4 is placed at 4.
                    pieces.emplace_back(std::min(g.from.x, g.to.x), "line");
                } else if constexpr (std::is_same_v<T, scene::CubicRibbon>) {
                    pieces.emplace_back(g.points[0].x, "tie");
                } else if constexpr (std::is_same_v<T, scene::TextRun>) {
                    // A text run is placed by its first glyph. An empty run has none, so it gets
                    // 0.0 instead of a read from an empty list.
                    pieces.emplace_back(g.glyphs->empty() ? 0.0 : g.glyphs->front().origin.x, "text");
                } else {
                    // Other geometry still leaves an entry, so unexpected paint makes a comparison
                    // fail and does not go unnoticed.
                    pieces.emplace_back(0.0, "other");
                }
            },
            paint.geometry);
    }
    // The sort looks at x alone and is stable, so pieces that share an x, as a hook and the line
    // it joins may, keep the order in which they were painted.
    std::ranges::stable_sort(pieces, {}, &std::pair<double, std::string>::first);
    std::vector<std::string> names;
    for (auto& [x, name] : pieces) {
        names.push_back(std::move(name));
    }
    return names;
}

// The attributes are joined straight onto the tag name, so a value that isn't empty must bring its
// own leading space, as the parentheses case does.
std::string metronome(std::string_view content, std::string_view attributes = "") {
    return "<direction placement=\"above\"><direction-type><metronome" + std::string(attributes) + ">" +
           std::string(content) + "</metronome></direction-type></direction>";
}

TEST(MetronomeMarks, PiecesStandLeftToRight) {
    struct Case {
        std::string mark;
        std::vector<std::string> pieces;
    };
    // Parentheses add one text piece at each end, so the second mark has four texts where the
    // others have two. The tied eighth brings a notehead and box of its own, and its flag follows
    // them.
    const std::vector<Case> cases{
        {metronome("<beat-unit>quarter</beat-unit><per-minute>120</per-minute>"),
         {"noteheadBlack", "box", "text", "text"}},
        {metronome("<beat-unit>half</beat-unit><beat-unit-dot/><per-minute>60</per-minute>", " parentheses=\"yes\""),
         {"text", "noteheadHalf", "box", "augmentationDot", "text", "text", "text"}},
        {metronome("<beat-unit>quarter</beat-unit><beat-unit-tied><beat-unit>eighth</beat-unit></beat-unit-tied>"
                   "<per-minute>60</per-minute>"),
         {"noteheadBlack", "box", "tie", "noteheadBlack", "box", "flag8thUp", "text", "text"}},
    };
    for (const Case& c : cases) {
        const auto layout = laid_out({c.mark + note("C5", "whole", 16)});
        const auto marks = objects_of(layout, ComponentKind::Tempo);
        // The whole mark must be one object, however many pieces it has. ASSERT stops the test
        // here, because front() on an empty list would be undefined.
        ASSERT_EQ(marks.size(), 1u) << c.mark;
        EXPECT_EQ(marks.front()->object_class, ObjectClass::Text);
        EXPECT_EQ(pieces_of(layout, marks.front()->id), c.pieces) << c.mark;
    }
}

// The space before the attributes is already supplied here, unlike in metronome.
std::string pedal(std::string_view type, std::string_view attributes) {
    return "<direction placement=\"below\"><direction-type><pedal type=\"" + std::string(type) + "\" " +
           std::string(attributes) + "/></direction-type></direction>";
}

TEST(PedalMarks, LinesBeginAndEndWithTheirSignsHooksAndNotches) {
    struct Case {
        std::string name;
        std::vector<std::string> measure;
        std::vector<std::vector<std::string>> pieces;  ///< of each pedal object in order
    };
    // Hooks and notches are painted as plain lines, so they are told apart by count. A line hooked
    // at both ends gives three. In the change case the first object has a hook, the line and two
    // strokes for the notch, and the second has its line and the closing hook.
    const std::vector<Case> cases{
        {"signs at both ends",
         {pedal("start", "line=\"yes\" sign=\"yes\"") + note("C5", "half", 8) +
          pedal("stop", "line=\"yes\" sign=\"yes\"") + note("C5", "half", 8)},
         {{"keyboardPedalPed", "line", "keyboardPedalUp"}}},
        {"hooks at both ends",
         {pedal("start", "line=\"yes\"") + note("C5", "half", 8) + pedal("stop", "line=\"yes\"") +
          note("C5", "half", 8)},
         {{"line", "line", "line"}}},
        {"a change notch, then a bare second line",
         {pedal("start", "line=\"yes\"") + note("C5") + pedal("change", "line=\"yes\"") + note("C5") +
          pedal("stop", "line=\"yes\"") + note("C5", "half", 8)},
         {{"line", "line", "line", "line"}, {"line", "line"}}},
        {"a release sign with no line open",
         {note("C5", "half", 8) + pedal("stop", "sign=\"yes\"") + note("C5", "half", 8)},
         {{"keyboardPedalUp"}}},
    };
    for (const Case& c : cases) {
        const auto layout = laid_out(c.measure);
        std::vector<std::vector<std::string>> pieces;
        // Pedal objects are gathered by class in scene order, since one case can give more than
        // one. Comparing the nested lists checks the number of objects as well as the pieces of
        // each.
        for (const auto& object : *layout.scene.objects) {
            if (object.object_class == ObjectClass::Pedal) {
                pieces.push_back(pieces_of(layout, object.id));
            }
        }
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}

TEST(PedalMarks, ALineOverASystemBreakIsCutAndLinked) {
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    // Twenty-four bars of four notes are meant to need at least three systems, which the
    // assertions below confirm.
    std::vector<std::string> measures(24, bar);
    measures[0] = pedal("start", "line=\"yes\"") + bar;
    // The stop stands before the notes of the last bar, so the line has to reach into the last
    // system. With the start in the first bar, the pedal then touches every system, and that is
    // why pieces and systems can be equal in number.
    measures[23] = pedal("stop", "line=\"yes\"") + bar;
    const auto layout = laid_out(measures);
    std::vector<collision::ObjectId> pieces;
    for (const auto& object : *layout.scene.objects) {
        if (object.object_class == ObjectClass::Pedal) {
            pieces.push_back(object.id);
        }
    }
    // One piece a system: a hook and a line first, bare lines between, a line and a hook last, each linked to the
    // one before.
    ASSERT_EQ(pieces.size(), layout.systems.size());
    // With only two pieces, pieces[1] would be the last one and carry the closing hook, so the
    // check for a bare middle piece needs a third.
    ASSERT_GT(pieces.size(), 2u);
    EXPECT_EQ(pieces_of(layout, pieces.front()), (std::vector<std::string>{"line", "line"}));
    EXPECT_EQ(pieces_of(layout, pieces[1]), (std::vector<std::string>{"line"}));
    EXPECT_EQ(pieces_of(layout, pieces.back()), (std::vector<std::string>{"line", "line"}));
    // Counting starts at 1 so that each piece has one before it: n pieces need n - 1 links, with
    // the earlier piece as first and the later as second. Other relationships in the scene are
    // ignored.
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        EXPECT_TRUE(std::ranges::any_of(*layout.scene.relationships, [&](const scene::Relationship& r) {
            return r.kind == scene::RelationshipKind::PedalContinuation && r.first == pieces[k - 1] &&
                   r.second == pieces[k];
        }));
    }
}

}  // namespace
}  // namespace stavel_layout::annotations
