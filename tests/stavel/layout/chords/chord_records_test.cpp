/*
 * Checks the small records and helpers that chord layout is built from, without solving a chord.
 * Heads and parentheses are plain boxes, so the expected bounds can be worked out by hand. The
 * tests share no state: each sets up its own input and reads the result straight back.
 */
#include <gtest/gtest.h>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"

namespace stavel_layout::chords {
namespace {

namespace note_kind = stavel_model::score::note_kind;
using stavel_model::notation::SymbolSize;

// The box starts at x 0 and is centred on y 0, and geometry and metrics describe the same
// rectangle. Placed at (x, y) with scale s, it covers x to x + s * width.
PreparedGlyph box_glyph(double width, double height) {
    PreparedGlyph glyph;
    glyph.geometry = std::make_shared<const shape::ShapeGeometry>(
        *shape::ShapeGeometry::from_bounds({0, -height / 2, width, height / 2}));
    glyph.metrics = {{0, -height / 2}, {width, height / 2}, width};
    return glyph;
}

TEST(GlyphScale, TheSmallerOfKindAndWrittenSize) {
    struct Case {
        stavel_model::score::NoteKind kind;
        SymbolSize size;
        double scale;
    };
    const Case cases[] = {
        {note_kind::Regular{}, SymbolSize::Large, 1.2}, {note_kind::Regular{}, SymbolSize::Full, 1.0},
        {note_kind::Grace{}, SymbolSize::Full, 0.7},    {note_kind::Cue{}, SymbolSize::Large, 0.75},
        {note_kind::GraceCue{}, SymbolSize::Full, 0.6}, {note_kind::Grace{}, SymbolSize::GraceCue, 0.6},
    };
    for (const Case& c : cases) {
        // The comparison is exact, so the scale has to be one of the table's values and not a
        // product of two.
        EXPECT_EQ(glyph_scale(c.kind, c.size), c.scale);
    }
}

TEST(GroupedNotes, GroupsByStaffThenVoiceKeepingTheGivenOrder) {
    std::vector<SimultaneousNoteInput> notes(3);
    notes[0].staff = 1, notes[0].voice = 2, notes[0].staff_position = 7;
    notes[1].staff = 0, notes[1].voice = 1;
    notes[2].staff = 1, notes[2].voice = 2, notes[2].staff_position = 3;
    // The staff 0 note is stored second yet its group comes first. Inside the other group 7 stays
    // before 3, so notes are not sorted by staff position.
    const auto groups = grouped_notes(notes);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].staff, 0);
    EXPECT_EQ(groups[1].voice, 2);
    ASSERT_EQ(groups[1].notes.size(), 2u);
    EXPECT_EQ(groups[1].notes[0]->staff_position, 7);
    EXPECT_EQ(groups[1].notes[1]->staff_position, 3);
}

TEST(LineEngravingShape, IsARectangleCentredOnTheStroke) {
    // A stroke without length has no direction to build a rectangle along, so no shape comes back.
    EXPECT_FALSE(line_engraving_shape({1, 1}, {1, 1}, 0.1));
    const auto line = line_engraving_shape({0, 0}, {2, 0}, 0.1);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->bounds().min_x, 0.0, 1e-12);
    EXPECT_NEAR(line->bounds().max_x, 2.0, 1e-12);
    EXPECT_NEAR(line->bounds().min_y, -0.05, 1e-12);
    EXPECT_NEAR(line->bounds().max_y, 0.05, 1e-12);
}

TEST(ResolvedNotehead, ShapeIncludesItsParenthesesAtTheirOrigins) {
    ResolvedNotehead head;
    head.glyph = box_glyph(1.2, 1.0);
    head.x = 3.0;
    head.y = 2.0;
    head.scale = 0.5;
    // At scale 0.5 the 1.2 wide box covers 0.6, from 3.0 to 3.6.
    EXPECT_NEAR(head.shape().bounds().min_x, 3.0, 1e-12);
    EXPECT_NEAR(head.shape().bounds().max_x, 3.6, 1e-12);

    head.left_parenthesis = PlacedGlyph{box_glyph(0.4, 1.0), {2.4, 2.0}};
    head.right_parenthesis = PlacedGlyph{box_glyph(0.4, 1.0), {3.7, 2.0}};
    const shape::Bounds bounds = head.shape().bounds();
    // The parentheses take the head's scale: the right one ends at 3.7 + 0.4 * 0.5 = 3.9, and the
    // boxes rise to 2.0 - 0.5 * 0.5 = 1.75.
    EXPECT_NEAR(bounds.min_x, 2.4, 1e-12);
    EXPECT_NEAR(bounds.max_x, 3.9, 1e-12);
    EXPECT_NEAR(bounds.min_y, 1.75, 1e-12);
}

TEST(ResolvedNotehead, AUnisonIsIdentifiedByTheHeadItCoincidesWith) {
    ResolvedNotehead head;
    head.source.event = 4;
    EXPECT_EQ(head.identity().event, 4u);
    head.unison_of = SourceId{.event = 2};
    EXPECT_EQ(head.identity().event, 2u);
}

}  // namespace
}  // namespace stavel_layout::chords
