/*
 * Checks the horizontal room that key signatures, time signatures and the gap between clef and
 * time take in a measure. Expected values are built from the metrics of the Leland font and the
 * default style, so they follow the font instead of fixed numbers. The recurring pattern is that a
 * glyph followed by another counts its advance, while the last one counts its ink, and padding is
 * added after that. The helpers below supply those two measurements.
 */
#include "stavel/layout/spacing/attribute_widths.h"

#include <gtest/gtest.h>

#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::spacing {
namespace {

namespace music = stavel_model::music;
using testing::leland;

// A positive count of fifths means sharps and a negative one flats. The cancel argument carries
// the fifths of the key being cancelled and where its naturals stand.
music::KeySignature traditional(int fifths, std::optional<music::KeyCancel> cancel = std::nullopt) {
    return music::KeySignature{music::TraditionalKey{static_cast<std::int8_t>(fifths), cancel}, {}, {}};
}

// The right edge of the ink, measured from the glyph's origin. It is used for the last glyph of a
// row, which nothing follows.
double box_right(std::string_view glyph) {
    return leland().glyph(glyph)->north_east.x;
}
double advance(std::string_view glyph) {
    return leland().glyph(glyph)->advance_width;
}

TEST(KeySignatureWidth, MeasuresTheAccidentalsAsDrawn) {
    const style::LayoutStyle style;
    // A key with no accidentals takes no room at all, not even the quarter padding.
    EXPECT_EQ(key_signature_width(traditional(0), style, leland()), 0.0);
    EXPECT_DOUBLE_EQ(key_signature_width(traditional(1), style, leland()),
                     box_right("accidentalSharp") + 0.25 * style.segment_padding);
    // More than seven fifths still draw seven.
    EXPECT_DOUBLE_EQ(key_signature_width(traditional(9), style, leland()),
                     key_signature_width(traditional(7), style, leland()));
}

TEST(KeySignatureWidth, CancellingNaturalsStandWhereTheirLocationSays) {
    const style::LayoutStyle style;
    // Inside a signature an accidental moves the next one on by its advance plus a gap of 0.1.
    const double sharp = advance("accidentalSharp") + 0.1;
    const double natural = advance("accidentalNatural") + 0.1;
    const double quarter_padding = 0.25 * style.segment_padding;
    // Minus three fifths is a key of three flats, so three naturals are needed to cancel it.
    const auto cancel = [](music::CancelLocation at) { return music::KeyCancel{-3, at}; };
    // The naturals come first here, so three full natural steps and one sharp step precede the
    // last sharp, which counts by its ink.
    EXPECT_DOUBLE_EQ(key_signature_width(traditional(2, cancel(music::CancelLocation::Left)), style, leland()),
                     3 * natural + sharp + box_right("accidentalSharp") + quarter_padding);
    // With the naturals last, both sharps and two naturals count as steps and the third natural
    // counts by its ink.
    EXPECT_DOUBLE_EQ(key_signature_width(traditional(2, cancel(music::CancelLocation::Right)), style, leland()),
                     2 * sharp + 2 * natural + box_right("accidentalNatural") + quarter_padding);
    // Naturals placed before the barline lie outside this signature's room, so the width equals
    // that of the key without a cancel.
    EXPECT_DOUBLE_EQ(key_signature_width(traditional(2, cancel(music::CancelLocation::BeforeBarline)), style, leland()),
                     key_signature_width(traditional(2), style, leland()));
}

// The larger of advance and ink width, because a glyph's ink can be wider than the distance it
// moves the pen.
double glyph_width(std::string_view glyph) {
    const auto metrics = *leland().glyph(glyph);
    return std::max(metrics.advance_width, metrics.north_east.x - metrics.south_west.x);
}

TEST(TimeWidth, CoversDigitsSymbolsAndUnmeasuredTime) {
    const style::LayoutStyle style;
    const double digit = glyph_width("timeSig0");
    const double plus = glyph_width("timeSigPlus");
    const double half_padding = style.segment_padding / 2.0;
    // The style's time signature width is a minimum: a single digit narrower than that still gets
    // the full amount, and half a padding follows.
    EXPECT_DOUBLE_EQ(time_width(music::TimeSignature::simple(4, 4), style, leland()),
                     std::max(digit, style.time_sig_width) + half_padding);
    EXPECT_EQ(time_width(music::TimeSignature{music::SenzaMisura{}}, style, leland()), 0.0);
    EXPECT_DOUBLE_EQ(
        time_width(music::TimeSignature{music::MeasuredTime{{{{4}, 4}}, music::TimeSymbol::Common}}, style, leland()),
        std::max(glyph_width("timeSigCommon"), style.time_sig_width) + half_padding);
    // 3+2/8 beside 2/2: two digits and a plus, a plus and half a space between the groups, one digit.
    const music::TimeSignature additive{music::MeasuredTime{{{{3, 2}, 8}, {{2}, 2}}, music::TimeSymbol::Normal}};
    EXPECT_DOUBLE_EQ(time_width(additive, style, leland()),
                     std::max(2 * digit + plus + plus + 0.5 + digit, style.time_sig_width) + half_padding);
}

TEST(TimeWidth, KeepsHalfAPaddingBeyondTheInkOfDigitsWiderThanTheirRoom) {
    // Leland's 4 is wider than a zero: the last 4 of a row would touch the first note if only a zero's width were
    // counted per digit.
    const style::LayoutStyle style;
    const double four = advance("timeSig4");
    const auto additive = [](std::vector<std::uint32_t> beats, std::uint32_t beat_type) {
        return music::TimeSignature{music::MeasuredTime{{{std::move(beats), beat_type}}, music::TimeSymbol::Normal}};
    };
    // ink_right is where the ink of the wider row ends, and counted is the width from zero-sized
    // digits alone. In 3/64 the lower row is the wider one, so it is the 6 and 4 that decide.
    const struct {
        music::TimeSignature time;
        double ink_right;
        double counted;
    } cases[] = {
        {music::TimeSignature::simple(44, 4), four + box_right("timeSig4"), 2 * glyph_width("timeSig0")},
        {music::TimeSignature::simple(3, 64), advance("timeSig6") + box_right("timeSig4"), 2 * glyph_width("timeSig0")},
        {additive({4, 4}, 4), four + advance("timeSigPlus") + box_right("timeSig4"),
         2 * glyph_width("timeSig0") + glyph_width("timeSigPlus")},
    };
    for (const auto& c : cases) {
        // Guards the premise of the case: unless the ink passes both the counted width and the
        // style's minimum, the expectation below would not show that ink is considered.
        ASSERT_GT(c.ink_right, std::max(c.counted, style.time_sig_width));
        EXPECT_DOUBLE_EQ(time_width(c.time, style, leland()), c.ink_right + style.segment_padding / 2.0);
    }
    // Digits whose ink stays within their room keep the counted width.
    EXPECT_DOUBLE_EQ(time_width(music::TimeSignature::simple(16, 8), style, leland()),
                     2 * glyph_width("timeSig0") + style.segment_padding / 2.0);
}

TEST(TimeSignatureLeftInk, CentresTheNarrowerRowAndIgnoresSymbols) {
    // 3/4 centres its 3 over the wider 4, so the 4 holds the leftmost ink; 12/8 centres its 8 under the 12.
    const double three_in = (advance("timeSig4") - advance("timeSig3")) / 2.0;
    EXPECT_DOUBLE_EQ(
        time_signature_left_ink(music::TimeSignature::simple(3, 4), leland(), 2.2),
        std::min(leland().glyph("timeSig3")->south_west.x + three_in, leland().glyph("timeSig4")->south_west.x));
    const double eight_in = (advance("timeSig1") + advance("timeSig2") - advance("timeSig8")) / 2.0;
    EXPECT_DOUBLE_EQ(
        time_signature_left_ink(music::TimeSignature::simple(12, 8), leland(), 2.2),
        std::min(leland().glyph("timeSig1")->south_west.x, leland().glyph("timeSig8")->south_west.x + eight_in));
    // A cut symbol and unmeasured time draw no centred digit rows, so both report a left reach of
    // exactly 0.
    EXPECT_EQ(time_signature_left_ink(music::TimeSignature{music::MeasuredTime{{{{2}, 2}}, music::TimeSymbol::Cut}},
                                      leland(), 2.2),
              0.0);
    EXPECT_EQ(time_signature_left_ink(music::TimeSignature{music::SenzaMisura{"X"}}, leland(), 2.2), 0.0);
}

TEST(ClefTimeSpacing, NeedsOnlyWhatTheTimeSignatureInkLacks) {
    const style::LayoutStyle style;
    const auto four_four = music::TimeSignature::simple(4, 4);
    const double left_ink = time_signature_left_ink(four_four, leland(), style.time_sig_width);
    // A clef that draws nothing leaves only the quarter padding less the digits' own left reach.
    EXPECT_DOUBLE_EQ(clef_time_spacing(music::Clef{music::ClefSign::None}, four_four, style, leland(), 1.0),
                     std::max(0.25 * style.segment_padding - left_ink, 0.0));
    EXPECT_GE(clef_time_spacing(music::Clef{}, four_four, style, leland(), 0.8), 0.0);
    // An octave change of 5 has no clef glyph of its own and falls back to the plain clef, while
    // -1 selects the 8vb form. A clef without a sign has no name.
    EXPECT_EQ(clef_glyph_name(music::Clef{music::ClefSign::G, std::nullopt, 5}), "gClef");
    EXPECT_EQ(clef_glyph_name(music::Clef{music::ClefSign::C, std::nullopt, -1}), "cClef8vb");
    EXPECT_EQ(clef_glyph_name(music::Clef{music::ClefSign::None}), std::nullopt);
}

}  // namespace
}  // namespace stavel_layout::spacing
