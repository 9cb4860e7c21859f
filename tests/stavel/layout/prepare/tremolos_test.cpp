/*
 * Turns the tremolo marks of a note into prepared entries, each holding the mark, its place in the
 * source list and a glyph from the shape cache. Ornament tremolos take precedence over the note's
 * own list.
 */
#include "stavel/layout/prepare/tremolos.h"

#include <gtest/gtest.h>

#include "../beams/measure_fixture.h"

namespace stavel_layout::prepare {
namespace {

using stavel_model::notation::OrnamentMark;
using stavel_model::notation::TremoloMark;
using stavel_model::notation::TremoloType;

TEST(PreparedTremolos, NameTheirStrokeGlyphByTheStrokeCount) {
    ShapeCache cache;
    stavel_model::score::Note note;
    // Counts outside the range of stroke glyphs go to its nearest end: 0 gives tremolo1 and 7
    // gives tremolo5, while 3 is used as it is. An explicit glyph name replaces the count, so two
    // marks with buzzRoll do not become tremolo2.
    note.tremolos = {TremoloMark{.marks = 0}, TremoloMark{.marks = 3}, TremoloMark{.marks = 7},
                     TremoloMark{.marks = 2, .smufl = "buzzRoll"}};
    const auto tremolos = prepared_tremolos(note, cache, beam_testing::leland());
    ASSERT_EQ(tremolos.size(), 4u);
    EXPECT_EQ(*tremolos[0].glyph.name, "tremolo1");
    EXPECT_EQ(*tremolos[1].glyph.name, "tremolo3");
    EXPECT_EQ(*tremolos[2].glyph.name, "tremolo5");
    EXPECT_EQ(*tremolos[3].glyph.name, "buzzRoll");
    EXPECT_EQ(tremolos[3].index, 3u);
    EXPECT_TRUE(prepared_tremolos({}, cache, beam_testing::leland()).empty());
}

TEST(PreparedTremolos, OrnamentTremolosWinOverTheNotesOwnList) {
    ShapeCache cache;
    stavel_model::score::Note note;
    note.ornaments = {OrnamentMark{}, OrnamentMark{},
                      OrnamentMark{.kind = stavel_model::notation::ornament::Tremolo{
                                       .marks = 2, .tremolo_type = TremoloType::Start}}};
    note.tremolos = {TremoloMark{.marks = 4}};
    const auto tremolos = prepared_tremolos(note, cache, beam_testing::leland());
    ASSERT_EQ(tremolos.size(), 1u);
    // The index is the place among all ornaments, counting the two that are not tremolos, so it
    // can lead back to the source mark. The four-stroke entry in the note's own list adds nothing.
    EXPECT_EQ(tremolos[0].index, 2u);
    EXPECT_EQ(tremolos[0].mark.tremolo_type, TremoloType::Start);
    EXPECT_EQ(*tremolos[0].glyph.name, "tremolo2");
}

}  // namespace
}  // namespace stavel_layout::prepare
