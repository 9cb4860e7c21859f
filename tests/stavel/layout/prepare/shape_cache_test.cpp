/*
 * Exercises the way a note becomes a drawable glyph: its base, notehead and fill select a name,
 * and the cache turns that name into metrics, geometry and stem anchors for one font. FilteredFont
 * wraps a real font so that a test can hide glyphs, break an outline or count questions, which
 * makes each fallback reachable. The tests go from plain caching through name selection to
 * substitutes for missing noteheads, and end with the choice of flags, which needs only the note,
 * the stem side and the font.
 */
#include "stavel/layout/prepare/shape_cache.h"

#include <gtest/gtest.h>

#include "stavel/layout/support/filtered_font.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::prepare {
namespace {

using stavel_layout::testing::FilteredFont;
using stavel_layout::testing::leland;
namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
using stavel_model::score::Note;

// Without a value the note has no notehead spec at all, so its glyph follows from the written base
// alone. The filled argument counts only together with a value; left out, it keeps the fill
// unstated, which is a different case from false.
Note note_of(music::NoteBase base, std::optional<notation::NoteheadValue> value = std::nullopt,
             std::optional<bool> filled = std::nullopt) {
    Note note;
    note.pitch = music::Pitch{};
    note.written.base = base;
    if (value) {
        note.notehead = notation::NoteheadSpec{*value, filled};
    }
    return note;
}

TEST(ShapeCache, PreparesEachGlyphOncePerFont) {
    FilteredFont font(leland());
    ShapeCache cache;
    const PreparedGlyph first = cache.glyph(font, "noteheadBlack");
    // The count is taken after the first request, so the later comparison shows whether the
    // repeated request reached the font again.
    const int asked = font.glyph_questions;
    const PreparedGlyph again = cache.glyph(font, "noteheadBlack");
    EXPECT_EQ(font.glyph_questions, asked) << "the second answer comes from the cache";
    // Both answers hold the same geometry object, not merely equal outlines.
    EXPECT_EQ(again.geometry, first.geometry);
    EXPECT_EQ(*first.name, "noteheadBlack");
    EXPECT_FALSE(first.fallback);
    EXPECT_TRUE(first.stem_up_se && first.stem_down_nw);

    FilteredFont other(leland());
    // The cache tells fonts apart by identity, so this font needs its own one even though it
    // offers the same glyphs; otherwise the question count below could stay at 0.
    other.identity = metrics::FontContextId{1, 2, 3, 4};
    (void)cache.glyph(other, "noteheadBlack");
    EXPECT_GT(other.glyph_questions, 0) << "another font context is another entry";
}

TEST(ShapeCache, AnOutlineThatDoesNotFlattenFallsBackToItsBox) {
    FilteredFont font(leland());
    // The path goes from a point to the same point and closes, so it encloses no area and cannot
    // be flattened into a usable shape.
    font.broken_outline = metrics::GlyphOutline{{metrics::MoveTo{{0, 0}}, metrics::LineTo{{0, 0}}, metrics::Close{}}};
    ShapeCache cache;
    const PreparedGlyph glyph = cache.glyph(font, "accidentalFlat");
    // The fallback text records why the real outline was not used. The glyph still keeps its
    // metrics, and its geometry covers the box that those metrics give.
    ASSERT_TRUE(glyph.fallback);
    EXPECT_EQ(*glyph.fallback, "invalid flattened outline");
    const auto box = glyph.metrics.bounds();
    EXPECT_NEAR(glyph.geometry->bounds().min_x, box.min_x, 1e-9);
    EXPECT_NEAR(glyph.geometry->bounds().max_y, box.max_y, 1e-9);

    FilteredFont lacking(leland());
    lacking.missing = {"accidentalFlat"};
    // A new cache keeps the entry made for the broken outline out of this case. A glyph missing
    // from the font still gives a result, marked with a different reason than a glyph that is
    // present but unusable.
    const PreparedGlyph stand_in = ShapeCache().glyph(lacking, "accidentalFlat");
    ASSERT_TRUE(stand_in.fallback);
    EXPECT_EQ(*stand_in.fallback, "ConservativeGeometry");
}

TEST(NoteheadGlyph, ChoosesByShapeFillAndNoteValue) {
    using music::NoteBase;
    using notation::NoteheadValue;
    // The whole note is held by value, so a case can carry fields that note_of does not set, such
    // as an explicit glyph name.
    struct Case {
        Note note;
        std::string glyph;
    };
    // An explicit glyph name wins over both the Normal shape and the quarter value, which together
    // would give noteheadBlack.
    Note named = note_of(NoteBase::Quarter, NoteheadValue::Normal);
    named.notehead->smufl = "noteheadSquareBlack";
    // An explicit fill overrides what the note value implies: a whole note with a Normal head is
    // noteheadWhole, but with filled set to true it becomes noteheadBlack. Not each shape follows
    // the note value in the same way: a whole note with an X head stays noteheadXBlack until
    // filled is false, while a half note with a diamond head is hollow by itself.
    const Case cases[] = {
        {note_of(NoteBase::Breve), "noteheadDoubleWhole"},
        {note_of(NoteBase::Half), "noteheadHalf"},
        {note_of(NoteBase::Sixteenth), "noteheadBlack"},
        {note_of(NoteBase::Whole, NoteheadValue::X), "noteheadXBlack"},
        {note_of(NoteBase::Whole, NoteheadValue::X, false), "noteheadXHalf"},
        {note_of(NoteBase::Half, NoteheadValue::Diamond), "noteheadDiamondHalf"},
        {note_of(NoteBase::Breve, NoteheadValue::Diamond), "noteheadDiamondDoubleWhole"},
        {note_of(NoteBase::Quarter, NoteheadValue::Diamond, false), "noteheadDiamondHalf"},
        {note_of(NoteBase::Whole, NoteheadValue::Normal), "noteheadWhole"},
        {note_of(NoteBase::Whole, NoteheadValue::Normal, true), "noteheadBlack"},
        {note_of(NoteBase::Quarter, NoteheadValue::Ti, false), "noteheadTriangleUpWhite"},
        {note_of(NoteBase::Quarter, NoteheadValue::Other), "noteheadBlack"},
        {note_of(NoteBase::Quarter, NoteheadValue::Slash), "noteheadSlashHorizontalEnds"},
        {named, "noteheadSquareBlack"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notehead_glyph(c.note), c.glyph);
    }
}

TEST(ShapeCache, NoteheadsTheFontLacksAreDrawn) {
    using notation::NoteheadValue;
    ShapeCache cache;
    FilteredFont font(leland());
    // The list is set before the first request, so no entry can have been made from the font's own
    // version of these glyphs.
    font.missing = {"noteheadSlashHorizontalEnds", "noteheadTriangleUpBlack", "noteheadTriangleUpWhite",
                    "noteheadSlashVerticalEnds", "noteheadCircleXHalf"};
    const auto slash = cache.notehead(font, note_of(music::NoteBase::Quarter, NoteheadValue::Slash));
    EXPECT_EQ(*slash.name, "stavelRhythmicSlash");
    // The drawn slash has to bring its own stem anchors, as there is no font glyph to supply them.
    // They sit at opposite corners: the up-stem at the right edge, x 1.4, which is also the
    // advance width, and the down-stem at x 0. The anchor it does not use stays empty.
    EXPECT_EQ(slash.stem_up_se, (Point{1.4, -0.65}));
    EXPECT_EQ(slash.stem_down_nw, (Point{0.0, 0.65}));
    EXPECT_FALSE(slash.stem_up_nw);
    EXPECT_EQ(*slash.fallback, "active font omits the dedicated rhythmic-slash notehead");
    EXPECT_EQ(slash.metrics.advance_width, 1.4);

    // One cache answers for both fonts here: the font that lacks the glyph gets the drawing, the
    // full one gets its own glyph.
    EXPECT_EQ(*cache.rhythmic_slash(font, "noteheadSlashHorizontalEnds").name, "stavelRhythmicSlash");
    EXPECT_EQ(*cache.rhythmic_slash(leland(), "noteheadSlashHorizontalEnds").name, "noteheadSlashHorizontalEnds");
    EXPECT_EQ(*cache.notehead(font, note_of(music::NoteBase::Quarter, NoteheadValue::Triangle)).name,
              "stavelTriangleBlackNotehead");
    const auto hollow = cache.notehead(font, note_of(music::NoteBase::Half, NoteheadValue::Triangle, false));
    EXPECT_EQ(*hollow.name, "stavelTriangleHollowNotehead");
    EXPECT_EQ(hollow.geometry->components().size(), 3u);
    EXPECT_EQ(*cache.notehead(font, note_of(music::NoteBase::Quarter, NoteheadValue::BackSlashed)).name,
              "stavelBackSlashNotehead");
    // Only the half variant is hidden, so the request moves to the font's other circled X and no
    // drawing is needed, even though the note asked for an unfilled head.
    EXPECT_EQ(*cache.notehead(font, note_of(music::NoteBase::Half, NoteheadValue::CircleX, false)).name,
              "noteheadCircleX");
    // A missing plain shape goes to the font's own stand-in, not to a drawing.
    font.missing.insert("noteheadSquareBlack");
    EXPECT_TRUE(cache.notehead(font, note_of(music::NoteBase::Quarter, NoteheadValue::Square)).fallback);
}

TEST(FlagGlyph, ByNoteValueAndStemWithShortFlagsForDottedNotes) {
    using music::NoteBase;
    // A quarter note has no flag on either stem side, and this shows as an absent value, not as an
    // empty name. The second argument selects the side: true gives the Down glyph.
    EXPECT_FALSE(flag_glyph(note_of(NoteBase::Quarter), false, leland()));
    EXPECT_FALSE(flag_glyph(note_of(NoteBase::Quarter), true, leland()));
    EXPECT_EQ(flag_glyph(note_of(NoteBase::Eighth), false, leland()), "flag8thUp");
    EXPECT_EQ(flag_glyph(note_of(NoteBase::Sixteenth), true, leland()), "flag16thDown");
    EXPECT_EQ(flag_glyph(note_of(NoteBase::OneThousandTwentyFourth), true, leland()), "flag1024thDown");

    FilteredFont font(leland());
    // Both sets offer a replacement for flag16thUp. The first names a glyph the font does not
    // have; the second borrows flag32ndUp, a real glyph whose name differs from the normal flag,
    // so the result shows which path was taken.
    font.sets = {{"flagsShort",
                  {{"flagMissingShort", "flag16thUp", 0xF000, std::nullopt}},
                  metrics::KnownGlyphSetType::FlagsShort,
                  std::nullopt},
                 {"flagsShortToo",
                  {{"flag32ndUp", "flag16thUp", 0xF001, std::nullopt}},
                  metrics::KnownGlyphSetType::FlagsShort,
                  std::nullopt}};
    Note dotted = note_of(NoteBase::Sixteenth);
    dotted.written.dots = 1;
    EXPECT_EQ(flag_glyph(dotted, false, font), "flag32ndUp") << "the first set whose member the font has";
    // The note still counts one dot, but a dot that is not printed needs no room, so the ordinary
    // flag comes back.
    dotted.print_dot = false;
    EXPECT_EQ(flag_glyph(dotted, false, font), "flag16thUp");
}

}  // namespace
}  // namespace stavel_layout::prepare
