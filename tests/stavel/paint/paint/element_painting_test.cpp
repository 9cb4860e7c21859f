/*
 * Checks how LanePainter paints single placed elements, mainly by comparing pixels with a drawing
 * made by hand. painted() puts the element first in a fixture layout and sends it through
 * paint_element, while expected() runs a lambda of direct canvas calls on a canvas of the same
 * size, scale and colour; the two byte buffers must then be equal. Element y counts from the staff
 * top at 2 but the lambdas use absolute y, so a staff y of 2 appears there as 4. The offsets in
 * the lambdas are thus the engraving rules under test, and a changed offset or glyph in the
 * painter has to be changed here too.
 */
#include <gtest/gtest.h>

#include "stavel/paint/paint/lane_painter.h"
#include "stavel/paint/smufl/glyphs.h"
#include "stavel/paint/support/layout_fixture.h"

namespace stavel_paint::paint {
namespace {

using namespace stavel_paint::testing;
namespace kind = stavel_layout::placed::kind;
namespace music = stavel_model::music;
using music::NoteBase;
using stavel_layout::collision::ObjectClass;

// At the scale of 10 used below, 300 by 200 pixels show 30 by 20 staff spaces. Ink beyond that is
// cut off and takes no part in a comparison, so coordinates in the tests have to stay inside.
constexpr std::uint32_t kWidth = 300;
constexpr std::uint32_t kHeight = 200;

/// A layout of two measures with one staff whose top line is at y 2, and the canvas to draw it on.
class ElementPainting : public ::testing::Test {
  protected:
    /// The pixels of one element painted alone, with others in the layout beside it.
    static std::vector<std::uint8_t> painted(placed::PlacedKind k, double x, double y,
                                             std::vector<placed::PlacedElement> others = {}) {
        LayoutFixture fixture;
        // A scene that holds a StaffLines object has its staff lines left to it by the painter,
        // and with zero bounds this one has no extent of its own.
        fixture.add(fixture.synthetic(scene::SyntheticKind::StaffLines), ObjectClass::Staff, {0, 0, 0, 0},
                    Bounds{0, 0, 0, 0});
        // The element under test must come first, because paint_element below is given
        // placed_elements->front(). The others are not painted themselves but stay in the layout
        // for the painter to consult, which the slur test relies on.
        others.insert(others.begin(), {std::move(k), 0, x, y, 0});
        const auto& layout = fixture.finish(std::move(others));
        auto pixmap = draw::Pixmap::create(kWidth, kHeight);
        // Scale, origin and colour must match the canvas in expected(), since the comparison is
        // byte for byte and has no tolerance.
        draw::Canvas canvas(*pixmap, 10.0f, 0.0f, 0.0f, draw::Colour::from_rgba({0, 0, 0, 255}));
        LanePainter painter(layout, 0, font());
        painter.paint_element(canvas, layout.scene.placed_elements->front());
        return pixmap->premultiplied_rgba();
    }

    /// The pixels of what `draw` paints by hand; it must ink something, so that equal pixels mean equal drawing.
    static std::vector<std::uint8_t> expected(auto&& draw, bool blank = false) {
        auto pixmap = draw::Pixmap::create(kWidth, kHeight);
        draw::Canvas canvas(*pixmap, 10.0f, 0.0f, 0.0f, draw::Colour::from_rgba({0, 0, 0, 255}));
        draw(canvas);
        auto pixels = pixmap->premultiplied_rgba();
        // The buffer is all zero exactly when nothing was inked, and that must agree with blank.
        // By default an empty drawing fails here, so a lambda that draws off the canvas cannot
        // match an element that was not painted either; blank = true is for elements that must
        // leave no ink.
        EXPECT_EQ(std::ranges::all_of(pixels, [](std::uint8_t b) { return b == 0; }), blank);
        return pixels;
    }

    static const font::FontContext& font() { return shared_painter().font(); }
    static void glyph(draw::Canvas& c, std::string_view name, double x, double y, double scale = 1.0) {
        LanePainter::draw_glyph(font(), c, name, x, y, scale);
    }
    static void named(draw::Canvas& c, std::string_view name, double x, double y, double scale = 1.0) {
        LanePainter::draw_named_glyph(font(), c, name, x, y, scale);
    }
    // The advance is in staff spaces at scale 1, so the tests can add it directly to an x
    // coordinate.
    static double advance(std::string_view name) {
        return font().resolve_required_geometry(name).metrics.advance_width;
    }
    // Gives the em size at which a capital letter stands 1.8 staff spaces high. With 1000 units
    // per em and a cap height of 720, for example, it is 1000 * 1.8 / 720 = 2.5.
    static double text_size() {
        const auto& faces = font().faces();
        return faces.text().units_per_em() * 1.8 / faces.text_cap_height();
    }

    static constexpr double kStaffTop = 2.0;
};

kind::Note note(NoteBase duration) {
    kind::Note n;
    n.duration_type = duration;
    return n;
}

// The staff lines lie at absolute y 2, 3, 4, 5 and 6. A head at staff y 2 is on the line at 4, so
// its dots move up half a space to 3.5; one at 2.5 is in a space at 4.5 and its dots keep that
// height. Dots start at dot_x and follow each other by 0.6, hence 7.0 and 7.6. No stem is
// expected, because paint_element draws none for a note.
TEST_F(ElementPainting, DotsOfAHeadOnALineSitInTheSpaceAbove) {
    auto dotted = note(NoteBase::Quarter);
    dotted.dots = 2;
    dotted.dot_x = 7.0;
    EXPECT_EQ(painted(dotted, 5, 2), expected([](draw::Canvas& c) {
                  glyph(c, "noteheadBlack", 5, 4);
                  glyph(c, "augmentationDot", 7.0, 3.5);
                  glyph(c, "augmentationDot", 7.6, 3.5);
              }));
    EXPECT_EQ(painted(dotted, 5, 2.5), expected([](draw::Canvas& c) {
                  glyph(c, "noteheadBlack", 5, 4.5);
                  glyph(c, "augmentationDot", 7.0, 4.5);
                  glyph(c, "augmentationDot", 7.6, 4.5);
              }));
}

// Microtonal accidentals fall back to a plain glyph here: the quarter sharp to accidentalSharp and
// the koron to accidentalFlat.
TEST_F(ElementPainting, AccidentalsAreDrawnAsTheirCommonGlyphLeftOfTheHead) {
    auto sharpish = note(NoteBase::Half);
    sharpish.accidental = stavel_model::notation::Accidental::QuarterSharp;
    // Without an accidental_x the glyph is set back from the head by its own advance plus a gap of
    // 0.15, so it ends at 7.85 before a head at 8.
    EXPECT_EQ(painted(sharpish, 8, 1), expected([](draw::Canvas& c) {
                  glyph(c, "accidentalSharp", 8 - 0.15 - advance("accidentalSharp"), 3);
                  glyph(c, "noteheadHalf", 8, 3);
              }));
    auto koron = note(NoteBase::Whole);
    koron.accidental = stavel_model::notation::Accidental::Koron;
    // A given accidental_x is taken as the absolute left x, and neither the advance nor the gap is
    // subtracted from it.
    koron.accidental_x = 4.0;
    EXPECT_EQ(painted(koron, 8, 1), expected([](draw::Canvas& c) {
                  glyph(c, "accidentalFlat", 4, 3);
                  glyph(c, "noteheadWhole", 8, 3);
              }));
}

TEST_F(ElementPainting, LedgerLinesAreFilledCentredOnTheirLines) {
    auto high = note(NoteBase::Quarter);
    high.ledger_lines = 2;
    const auto& defaults = font().engraving_defaults();
    const auto box = font().resolve_required_geometry("noteheadBlack").metrics.bounds();
    // Each ledger line covers the ink box of the head and sticks out by the extension on both
    // sides, which is why the extension counts twice here and the rectangles start one extension
    // left of x 5.
    const double width = box.max_x - box.min_x + 2 * defaults.leger_line_extension;
    const double t = defaults.leger_line_thickness;
    // Staff y -2 puts the head at absolute 0, two spaces above the staff, so the lines are centred
    // on y 1 and 0. fill_rect takes the top edge, hence the subtraction of half the thickness.
    EXPECT_EQ(painted(high, 5, -2), expected([&](draw::Canvas& c) {
                  c.fill_rect(5 - defaults.leger_line_extension, kStaffTop - 1 - t / 2, width, t);
                  c.fill_rect(5 - defaults.leger_line_extension, kStaffTop - 2 - t / 2, width, t);
                  glyph(c, "noteheadBlack", 5, 0);
              }));
}

TEST_F(ElementPainting, AWholeMeasureRestHangsCentredInItsMeasure) {
    kind::Rest rest;
    rest.measure_rest = true;
    // The duration and the dot are set to show that they are ignored: a measure rest takes
    // restWhole without a dot. Its x of 12 is ignored as well, since the centre is (11 + 19) / 2 =
    // 15, and it hangs from the line one space above the middle, at 3.
    rest.duration = NoteBase::Quarter;
    rest.dots = 1;
    // The second measure runs from 10 to 20 with content from 11 to 19.
    EXPECT_EQ(painted(rest, 12, 2),
              expected([](draw::Canvas& c) { glyph(c, "restWhole", 15 - advance("restWhole") / 2, 3); }));
    kind::Rest eighth;
    eighth.duration = NoteBase::Eighth;
    eighth.dots = 1;
    // An ordinary rest keeps its own x and the middle line at 4. Its dot stands 0.3 after the
    // glyph's advance and half a space higher, at 3.5, as for a head on a line.
    EXPECT_EQ(painted(eighth, 12, 2), expected([](draw::Canvas& c) {
                  glyph(c, "rest8th", 12, 4);
                  glyph(c, "augmentationDot", 12 + advance("rest8th") + 0.3, 3.5);
              }));
}

TEST_F(ElementPainting, MeasureRepeatsShowACountTheirGlyphCannot) {
    // Staff top at 2: the signs stand on the middle line at 4, their counts above the staff.
    const auto& faces = font().faces();
    // Two measures have a glyph that already says so, and no number is added.
    EXPECT_EQ(painted(kind::MeasureRepeat{2, 0}, 5, 2),
              expected([](draw::Canvas& c) { named(c, "repeat2Bars", 5, 4); }));
    // For three measures the one-bar sign is drawn with the count as text. The text stands at y
    // 1.4, that is 0.6 above the staff top, and the last argument is its size.
    EXPECT_EQ(painted(kind::MeasureRepeat{3, 0}, 5, 2), expected([&](draw::Canvas& c) {
                  named(c, "repeat1Bar", 5, 4);
                  c.draw_text(faces, "3", 5, 1.4, 1.4);
              }));
    EXPECT_EQ(painted(kind::SlashRepeat{false, 0}, 5, 2),
              expected([](draw::Canvas& c) { named(c, "repeatBarSlash", 5, 4); }));
    // The count of a multi-measure rest uses the same place but a size of 1.6 instead of 1.4.
    EXPECT_EQ(painted(kind::MultiMeasureRest{12}, 5, 2), expected([&](draw::Canvas& c) {
                  named(c, "restHBar", 5, 4);
                  c.draw_text(faces, "12", 5, 1.4, 1.6);
              }));
}

TEST_F(ElementPainting, TupletsShowTheirNumberInABrokenBracket) {
    // Staff top at 2: the element's y 1 is absolute 3, the closing y 1 likewise.
    const auto& faces = font().faces();
    const double size = 0.82 * text_size();
    const double w = faces.measure_text("5", size);
    const double t = font().engraving_defaults().tuplet_bracket_thickness;
    // The bracket setting is left empty here, and the expected drawing still has a bracket.
    kind::Tuplet five{2.0, 12.0, 1.0, 5, stavel_model::score::TupletShowNumber::Actual, std::nullopt, true};
    EXPECT_EQ(painted(five, 2.0, 1.0), expected([&](draw::Canvas& c) {
                  // The number is centred at x 7, midway between 2 and 12, and the line stops 0.28
                  // short of it on each side. A number 0.8 wide would give g = 0.68 and a gap from
                  // 6.32 to 7.68.
                  const double g = w / 2.0 + 0.28;
                  c.stroke_line(2, 3, 7 - g, 3, t);
                  c.stroke_line(7 + g, 3, 12, 3, t);
                  // The tuplet lies above the notes, so its hooks point down by 0.45, from 3 to
                  // 3.45; the one below the notes turns them up to 2.55.
                  c.stroke_line(2, 3, 2, 3.45, t);
                  c.stroke_line(12, 3, 12, 3.45, t);
                  // The baseline is lowered by 0.32 of the text size, which brings the digit about
                  // level with the bracket line instead of standing on it.
                  c.draw_text(faces, "5", 7 - w / 2.0, 3 + 0.32 * size, size);
              }));
    // Without a number the two halves of the line meet at 7 with no gap left for it.
    kind::Tuplet silent{2.0, 12.0, 1.0, 3, stavel_model::score::TupletShowNumber::None, true, false};
    EXPECT_EQ(painted(silent, 2.0, 1.0), expected([&](draw::Canvas& c) {
                  c.stroke_line(2, 3, 7, 3, t);
                  c.stroke_line(7, 3, 12, 3, t);
                  c.stroke_line(2, 3, 2, 2.55, t);
                  c.stroke_line(12, 3, 12, 2.55, t);
              }));
}

TEST_F(ElementPainting, ASlurClearsTheNotesItPassesOver) {
    kind::Slur slur{2.0, 12.0, 2.0, false};
    auto low = note(NoteBase::Quarter);
    // A note at staff y 9 (absolute 11) lies below the curve's controls.
    const auto pixels = painted(slur, 2.0, 2.0, {{low, 0, 7.0, 9.0, 0}});
    const auto& d = font().engraving_defaults();
    // The ends lie 0.45 below the slur's y of 4. The controls, 2.8 in from each end, are pushed to
    // 0.9 below the note at 11, so to 11.9.
    EXPECT_EQ(pixels, expected([&](draw::Canvas& c) {
                  const double y = 4.0 + 0.45;
                  const double pushed = 11.0 + 0.9;
                  // The eight points are two cubic edges joined into one outline: the lower edge
                  // from left to right, then the upper edge back from right to left. The upper
                  // edge is raised by the endpoint thickness at the ends and by the midpoint
                  // thickness at the controls, so the ribbon changes width along its length.
                  c.fill_cubic_ribbon(
                      {Point{2, y}, Point{2 + 2.8, pushed}, Point{12 - 2.8, pushed}, Point{12, y},
                       Point{12, y - d.slur_endpoint_thickness}, Point{12 - 2.8, pushed - d.slur_midpoint_thickness},
                       Point{2 + 2.8, pushed - d.slur_midpoint_thickness}, Point{2, y - d.slur_endpoint_thickness}});
              }));
}

TEST_F(ElementPainting, KeyAccidentalsStandWhereTheClefPutsThem) {
    const music::Clef treble{music::ClefSign::G, 2, 0};
    // Neighbouring accidentals in a key follow each other by the glyph's advance plus 0.1.
    const double sharp = advance("accidentalSharp") + 0.1;
    // Three sharps in treble are F, C and G, at 0, 1.5 and -0.5 from the top line; the G stands in
    // the space above the staff.
    EXPECT_EQ(painted(kind::KeyRun{treble, 3}, 5, 0), expected([&](draw::Canvas& c) {
                  glyph(c, "accidentalSharp", 5, kStaffTop + 0);
                  glyph(c, "accidentalSharp", 5 + sharp, kStaffTop + 1.5);
                  glyph(c, "accidentalSharp", 5 + 2 * sharp, kStaffTop - 0.5);
              }));
    // A key of more than seven fifths draws seven.
    EXPECT_EQ(painted(kind::KeyRun{treble, 9}, 5, 0), painted(kind::KeyRun{treble, 7}, 5, 0));
    // The limit holds for flats too, and -128 is the edge case, since its negation does not fit
    // into a signed byte.
    EXPECT_EQ(painted(kind::KeyRun{treble, -128}, 5, 0), painted(kind::KeyRun{treble, -7}, 5, 0));

    // This clef puts middle C on the fourth line from the bottom, 1 below the top line, so the B
    // just under it lies at 1.5.
    const music::Clef tenor{music::ClefSign::C, 4, 0};
    kind::KeySignature one_flat{{music::TraditionalKey{-1, std::nullopt}, {}, {}}, tenor};
    EXPECT_EQ(painted(one_flat, 5, 0),
              expected([&](draw::Canvas& c) { named(c, "accidentalFlat", 5, kStaffTop + 1.5); }));
}

TEST_F(ElementPainting, CancellingNaturalsGoBeforeOrAfterTheKey) {
    const music::Clef treble{music::ClefSign::G, 2, 0};
    const double natural = advance("accidentalNatural") + 0.1;
    const double flat = advance("accidentalFlat") + 0.1;
    // The new key is one flat and two fifths are cancelled. The expected naturals stand at 0 and
    // 1.5, where treble F and C sharp stood, so these cancel sharps.
    auto key = [&](music::CancelLocation where) {
        return kind::KeySignature{{music::TraditionalKey{-1, music::KeyCancel{2, where}}, {}, {}}, treble};
    };
    // With the naturals on the left, the flat starts after two natural steps.
    EXPECT_EQ(painted(key(music::CancelLocation::Left), 5, 0), expected([&](draw::Canvas& c) {
                  named(c, "accidentalNatural", 5, kStaffTop + 0);
                  named(c, "accidentalNatural", 5 + natural, kStaffTop + 1.5);
                  named(c, "accidentalFlat", 5 + 2 * natural, kStaffTop + 2);
              }));
    // On the right the order turns round, and the first natural is set off by the flat's advance,
    // not by its own.
    EXPECT_EQ(painted(key(music::CancelLocation::Right), 5, 0), expected([&](draw::Canvas& c) {
                  named(c, "accidentalFlat", 5, kStaffTop + 2);
                  named(c, "accidentalNatural", 5 + flat, kStaffTop + 0);
                  named(c, "accidentalNatural", 5 + flat + natural, kStaffTop + 1.5);
              }));
    // Naturals that belong before the barline are not drawn as part of this element, so the flat
    // stays at x 5.
    EXPECT_EQ(painted(key(music::CancelLocation::BeforeBarline), 5, 0),
              expected([&](draw::Canvas& c) { named(c, "accidentalFlat", 5, kStaffTop + 2); }));
}

TEST_F(ElementPainting, KeyStepsFindTheirOctaveNearTheMiddleLine) {
    const music::Clef treble{music::ClefSign::G, 2, 0};
    // The expected y counts down from the top staff line. An empty octave leaves the choice to
    // key_step_y.
    struct Case {
        music::Step step;
        std::optional<std::int8_t> octave;
        music::Clef clef;
        double y;
    };
    // In treble an E without an octave could lie at 0.5 or 4; the first is 1.5 from the middle
    // line at 2 and the other 2, so 0.5 wins. The F clef without a line is read as standing on the
    // fourth, which puts A at 3.5. The last clef sounds an octave lower, so its second line is G3
    // and G4 lies seven steps higher, at 3 - 3.5 = -0.5.
    for (const Case& c : {Case{music::Step::F, 5, treble, 0.0}, Case{music::Step::E, std::nullopt, treble, 0.5},
                          Case{music::Step::B, std::nullopt, treble, 2.0},
                          Case{music::Step::A, std::nullopt, {music::ClefSign::F, std::nullopt, 0}, 3.5},
                          Case{music::Step::C, 4, {music::ClefSign::C, 3, 0}, 2.0},
                          Case{music::Step::G, 4, {music::ClefSign::G, 2, -1}, -0.5}}) {
        EXPECT_DOUBLE_EQ(key_step_y(c.step, c.octave, c.clef), c.y) << static_cast<int>(c.step);
    }
    // An explicit key takes the alteration's own glyph and finds the octave itself.
    music::NonTraditionalKey explicit_key;
    explicit_key.alterations.push_back({music::Step::E, stavel_model::ratio::Ratio(-1, 1), std::nullopt});
    explicit_key.alterations.push_back({music::Step::F, stavel_model::ratio::Ratio(1, 2), std::nullopt});
    // The accidental given with this alteration decides the glyph, whatever the alteration of 5
    // would call for.
    explicit_key.alterations.push_back({music::Step::G, stavel_model::ratio::Ratio(5, 1),
                                        music::KeyAccidental{stavel_model::notation::Accidental::Sori, {}}});
    // The entry {2, 5, false} gives the second alteration, the F, octave 5 and so y 0; left to
    // itself it would lie nearer the middle line as F4 at 3.5. The first and third have no entry.
    EXPECT_EQ(painted(kind::KeySignature{{explicit_key, {}, {{2, 5, false}}}, treble}, 5, 0),
              expected([&](draw::Canvas& c) {
                  named(c, "accidentalFlat", 5, kStaffTop + 0.5);
                  const double second = 5 + advance("accidentalFlat") + 0.1;
                  named(c, "accidentalQuarterToneSharpStein", second, kStaffTop + 0.0);
                  named(c, "accidentalSori", second + advance("accidentalQuarterToneSharpStein") + 0.1,
                        kStaffTop + key_step_y(music::Step::G, std::nullopt, treble));
              }));
}

TEST_F(ElementPainting, TimeSignaturesSetDigitsByTheirAdvancesAndCentreTheirRows) {
    const double one = advance("timeSig1");
    const double twelve = one + advance("timeSig2");
    // The rows are centred one space above and below the middle line at 4. The narrower row is
    // moved right by half the difference in width, so the 8 stands under the middle of the 12.
    EXPECT_EQ(painted(kind::TwoNumberTime{12, 8}, 5, 2), expected([&](draw::Canvas& c) {
                  glyph(c, "timeSig1", 5, 3);
                  glyph(c, "timeSig2", 5 + one, 3);
                  glyph(c, "timeSig8", 5 + (twelve - advance("timeSig8")) / 2, 5);
              }));
    music::MeasuredTime additive{{{{3, 2}, 8}}, music::TimeSymbol::Normal};
    const double three = advance("timeSig3");
    const double two = advance("timeSig2");
    const auto plus = font().resolve_required_geometry("timeSigPlus").metrics;
    // The plus takes the larger of its advance and its ink width, so that the following digit
    // cannot run into ink that is wider than the advance.
    const double p = std::max(plus.advance_width, plus.north_east.x - plus.south_west.x);
    const double top = three + p + two;
    const double eight = advance("timeSig8");
    const double width = std::max(top, eight);
    EXPECT_EQ(painted(kind::TimeSignature{{additive}, music::TimeSymbol::Normal}, 5, 2), expected([&](draw::Canvas& c) {
                  // The block is as wide as its wider row, and each row is centred in it; the
                  // wider one gets an offset of zero.
                  const double left = 5 + (width - top) / 2;
                  LanePainter::paint_time_number(font(), c, 3, left, 3);
                  named(c, "timeSigPlus", left + three, 3);
                  LanePainter::paint_time_number(font(), c, 2, left + three + p, 3);
                  LanePainter::paint_time_number(font(), c, 8, 5 + (width - eight) / 2, 5);
              }));
    // A single number drops the 4 below it and stands on the middle line at 4.
    music::MeasuredTime single{{{{3}, 4}}, music::TimeSymbol::SingleNumber};
    EXPECT_EQ(painted(kind::TimeSignature{{single}, music::TimeSymbol::SingleNumber}, 5, 2),
              expected([&](draw::Canvas& c) { LanePainter::paint_time_number(font(), c, 3, 5, 4); }));
    EXPECT_EQ(LanePainter::time_number_width(font(), 12), advance("timeSig1") + advance("timeSig2"));
}

TEST_F(ElementPainting, BarlineStylesAreFilledRectangles) {
    const auto& d = font().engraving_defaults();
    const double t = d.thin_barline_thickness;
    const double k = d.thick_barline_thickness;
    using stavel_model::score::BarStyle;
    // The one staff runs from y 2 to 6.
    EXPECT_EQ(painted(kind::Barline{BarStyle::LightHeavy}, 10, 0), expected([&](draw::Canvas& c) {
                  c.fill_rect(10 - k, 2, k, 4);
                  c.fill_rect(10 - k - d.thin_thick_barline_separation - t, 2, t, 4);
              }));
    EXPECT_EQ(painted(kind::Barline{BarStyle::HeavyHeavy}, 10, 0), expected([&](draw::Canvas& c) {
                  c.fill_rect(10 - k, 2, k, 4);
                  c.fill_rect(10 - 3 * k - d.barline_separation, 2, k, 4);
              }));
    // A barline without a style is a single thin line, whereas the explicit style None below draws
    // nothing.
    EXPECT_EQ(painted(kind::Barline{std::nullopt}, 10, 0),
              expected([&](draw::Canvas& c) { c.fill_rect(10 - t, 2, t, 4); }));
    EXPECT_EQ(painted(kind::Barline{BarStyle::None}, 10, 0), expected([](draw::Canvas&) {}, true));
}

TEST_F(ElementPainting, RunsOfDotsDashesAndWavesStayBoundedOnAnyHeight) {
    // A staff a thousand billion spaces below the first: each run stops at 4096 pieces.
    LayoutFixture fixture;
    // The second offset stretches whatever runs through the lane's staves, and the arpeggio below
    // gets the same length of its own. Without a bound on the pieces the loops would go on far too
    // long, so reaching the end of this test is part of what it proves.
    fixture.layout.lanes[0].staff_offsets = {2.0, 1e15};
    fixture.add(fixture.synthetic(scene::SyntheticKind::StaffLines), ObjectClass::Staff, {0, 0, 0, 0},
                Bounds{0, 0, 0, 0});
    const auto& layout = fixture.finish({{kind::Barline{stavel_model::score::BarStyle::Dotted}, 0, 10, 0, 0},
                                         {kind::Barline{stavel_model::score::BarStyle::Dashed}, 0, 12, 0, 0},
                                         {kind::Arpeggio{1e15}, 0, 14, 0, 0}});
    auto pixmap = draw::Pixmap::create(kWidth, kHeight);
    draw::Canvas canvas(*pixmap, 10.0f, 0.0f, 0.0f, draw::Colour::from_rgba({0, 0, 0, 255}));
    LanePainter painter(layout, 0, font());
    for (const auto& e : *layout.scene.placed_elements) {
        painter.paint_element(canvas, e);
    }
    const auto pixels = pixmap->premultiplied_rgba();
    // Pixel (100, 20) is x 10 and y 2 at 10 pixels a space, the staff top on the dotted barline.
    EXPECT_GT(pixel(pixels, kWidth, 100, 20)[3], 0);  // the first dot stays at the top
}

TEST_F(ElementPainting, DynamicsUseTheFontsLigatureOrFallBackToText) {
    const std::vector<std::string> letters{"dynamicSforzando", "dynamicForte", "dynamicZ"};
    const auto* ligature = font().glyph_ligature_for_components(letters);
    // Whether the font has its own glyph for the whole mark decides which check can be made.
    const bool exact = ligature != nullptr && font().resolve_required_ligature(ligature->name).is_exact();
    const auto sfz = painted(kind::Dynamic{"sfz", false}, 5, 2);
    const double half = (advance("dynamicSforzando") + advance("dynamicForte") + advance("dynamicZ")) / 2;
    if (exact) {
        EXPECT_EQ(sfz, expected([&](draw::Canvas& c) {
                      // The ligature's optical centre goes to the middle of the width that the
                      // three separate letters would take. A font without that anchor uses half of
                      // the ligature's advance.
                      const auto anchor = font().glyph_anchor(ligature->name, "opticalCenter");
                      const double o = anchor ? anchor->x : advance(ligature->name) / 2;
                      named(c, ligature->name, 5 + half - o, 4);
                  }));
    } else {
        // Without an exact ligature the test settles for some ink, as the exact drawing then
        // depends on the font.
        EXPECT_NE(sfz, expected([](draw::Canvas&) {}, true));
    }
    // The full stop has no dynamic letter, so the whole string, including its f, is drawn as text.
    EXPECT_EQ(painted(kind::Dynamic{"f.", false}, 5, 2),
              expected([&](draw::Canvas& c) { c.draw_text(font().faces(), "f.", 5, 4, text_size()); }));
    EXPECT_EQ(stavel_paint::smufl::dynamic_letter('z'), (stavel_paint::smufl::Glyph{"dynamicZ", U'\uE525'}));
    EXPECT_FALSE(stavel_paint::smufl::dynamic_letter('q'));
}

TEST_F(ElementPainting, MetronomeValuesAreWholeOrOneDecimal) {
    const auto& faces = font().faces();
    const auto box = font().resolve_required_geometry("noteheadBlack").metrics.bounds();
    // The stem is flush with the right edge of the head, found from the width of the ink box, and
    // the text starts 0.6 after it.
    const double right = 5 + box.max_x - box.min_x;
    const double stem = font().engraving_defaults().stem_thickness;
    for (const auto& [bpm, text] : {std::pair{120.0, "= 120"}, std::pair{92.5, "= 92.5"}}) {
        EXPECT_EQ(painted(kind::NoteEquals{bpm, NoteBase::Quarter}, 5, 5), expected([&](draw::Canvas& c) {
                      glyph(c, "noteheadBlack", 5, 6.75);
                      // The text baseline is at 2 + 5 = 7 and the head is centred at 6.75; the
                      // stem runs from 4.25 down to 6.75, so it ends at the head's centre.
                      c.fill_rect(right - stem, 7 - 2.75, stem, 2.5);
                      c.draw_text(faces, text, right + 0.6, 7, text_size());
                  }));
    }
}

}  // namespace
}  // namespace stavel_paint::paint
