// Dynamics marks as runs of glyphs and text, and the dashes of hairpin edges.
#include "stavel/layout/annotations/dynamic_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stavel/layout/annotations/hairpin_profile.h"
#include "stavel/layout/support/filtered_font.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::annotations {
namespace {

namespace model = stavel_model::notation;
namespace score = stavel_model::score;
using testing::FilteredFont;
using testing::leland;

score::direction::Dynamics dynamics_of(std::vector<score::DynamicComponent> marks) {
    score::direction::Dynamics dynamics;
    dynamics.marks = std::move(marks);
    return dynamics;
}

score::direction::Dynamics standard(std::string name) {
    return dynamics_of({score::dynamic::Standard{std::move(name)}});
}

// Each piece as its glyph name, or its text in quotes.
std::vector<std::string> pieces_of(const ResolvedDynamicRun& run) {
    // The quotes tell a letter set as text from a glyph: "mpc" gives two glyph names and then 'c'.
    // A piece of neither kind would make std::get throw.
    std::vector<std::string> names;
    for (const RunPiece& piece : *run.pieces) {
        if (const auto* glyph = std::get_if<run_piece::Glyph>(&piece)) {
            names.push_back(*glyph->name);
        } else {
            names.push_back("'" + std::get<run_piece::Text>(piece).text.text + "'");
        }
    }
    return names;
}

TEST(DynamicRun, MarksBecomeCombinedGlyphsWhereTheFontHasThemAndLettersOtherwise) {
    // Leland with two combined glyphs hidden, to force the letter-by-letter path. The cases hold
    // pointers to their fonts, so this one must outlive the loop.
    FilteredFont without_combined(leland());
    without_combined.missing = {"dynamicMF", "dynamicSforzato"};
    struct Case {
        const metrics::EngravingMetrics* font;
        std::string mark;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases{
        {&leland(), "mf", {"dynamicMF"}},
        {&without_combined, "mf", {"dynamicMezzo", "dynamicForte"}},
        {&leland(), "sfz", {"dynamicSforzato"}},
        {&without_combined, "sfz", {"dynamicSforzando", "dynamicForte", "dynamicZ"}},
        {&leland(), "p", {"dynamicPiano"}},
        // A letter outside the table spoils the ligature and the combined glyph but keeps the other letters.
        {&leland(), "mpc", {"dynamicMezzo", "dynamicPiano", "'c'"}},
        {&leland(), "sfzz", {"dynamicSforzando", "dynamicForte", "dynamicZ", "dynamicZ"}},
    };
    for (const Case& c : cases) {
        const auto run = resolve_dynamic_run(standard(c.mark), *c.font);
        ASSERT_TRUE(run) << c.mark;
        EXPECT_EQ(pieces_of(*run), c.pieces) << c.mark;
    }
}

// Sizes are measured against a default of 2.49: XxLarge is 1.6 times that, 3.984, and 6.225 points
// is half of the 12.45 that count as normal. A size applies when the mark itself authored it; the
// inherited case sets no authored size and stays at 1.0 instead of about 0.48.
TEST(DynamicRun, TextSizeComesFromTheMarkStyleAndAnEmptySizeGivesNoRun) {
    auto unsized = standard("f");
    const auto run = resolve_dynamic_run(unsized, leland());
    ASSERT_TRUE(run);
    EXPECT_DOUBLE_EQ(run->text_size, 2.49);
    EXPECT_DOUBLE_EQ(run->relative_size, 1.0);
    EXPECT_DOUBLE_EQ(run->glyph_scale, 1.0);

    auto large = standard("f");
    large.text.style.authored.font_size = model::CssFontSize::XxLarge;
    large.text.style.resolved.font_size = model::CssFontSize::XxLarge;
    EXPECT_DOUBLE_EQ(resolve_dynamic_run(large, leland())->text_size, 3.984);

    auto points = standard("f");
    points.text.style.authored.font_size = model::PointSize{6.225};
    points.text.style.resolved.font_size = model::PointSize{6.225};
    EXPECT_DOUBLE_EQ(resolve_dynamic_run(points, leland())->relative_size, 0.5);

    // A size inherited from the score's word font sizes words, not the dynamic signs.
    auto inherited = standard("f");
    inherited.text.style.effective.font_size = model::PointSize{6.0};
    inherited.text.style.resolved.font_size = model::PointSize{6.0};
    EXPECT_DOUBLE_EQ(resolve_dynamic_run(inherited, leland())->relative_size, 1.0);

    auto zero = standard("f");
    zero.text.style.authored.font_size = model::PointSize{0.0};
    zero.text.style.resolved.font_size = model::PointSize{0.0};
    EXPECT_FALSE(resolve_dynamic_run(zero, leland()));

    // No marks still give a run, with an empty list of pieces, unlike a zero size, which gives no
    // run at all.
    EXPECT_TRUE(resolve_dynamic_run(dynamics_of({}), leland())->pieces->empty());
    EXPECT_DOUBLE_EQ(resolve_dynamic_run(unsized, leland(), model::SymbolSize::Cue)->glyph_scale, 0.75);
}

// When the dynamics ask for a frame, it goes on the run and the words lose their own, so they are
// not framed twice. The italics stay, as only the enclosure is cleared. Without a run frame the
// words keep their oval.
TEST(DynamicRun, OtherDynamicsKeepTheirStyleButTheRunFrameReplacesTheirOwn) {
    model::StyledText espressivo;
    espressivo.text = "espress.";
    espressivo.style.resolved.enclosure = model::TextEnclosure::Oval;
    espressivo.style.resolved.font_style = model::FontStyle::Italic;
    auto framed = dynamics_of({score::dynamic::Standard{"p"}, score::dynamic::Other{espressivo}});
    framed.text.style.resolved.enclosure = model::TextEnclosure::Rectangle;

    const auto run = resolve_dynamic_run(framed, leland());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->enclosure, model::TextEnclosure::Rectangle);
    // Piece 0 is the p, so the words are piece 1.
    const auto& text = std::get<run_piece::Text>(run->pieces->at(1));
    EXPECT_EQ(text.text.text, "espress.");
    EXPECT_FALSE(text.text.style.resolved.enclosure);
    EXPECT_EQ(text.text.style.resolved.font_style, model::FontStyle::Italic);

    auto unframed = framed;
    unframed.text.style.resolved.enclosure.reset();
    const auto kept = resolve_dynamic_run(unframed, leland());
    EXPECT_EQ(std::get<run_piece::Text>(kept->pieces->at(1)).text.style.resolved.enclosure, model::TextEnclosure::Oval);
}

// The (start, end) of each dash along a horizontal edge from x = 0.
std::vector<std::pair<double, double>> dash_spans(const std::vector<SharedList<Point>>& dashes) {
    // Points 0 and 1 of an outline are the two ends of one long side, so on a horizontal edge
    // drawn left to right their x values are the dash's start and end.
    std::vector<std::pair<double, double>> spans;
    for (const auto& dash : dashes) {
        spans.emplace_back((*dash)[0].x, (*dash)[1].x);
    }
    return spans;
}

// A failed ASSERT leaves this helper but not the calling test; it keeps the loop from indexing
// past the shorter list.
void expect_spans(const std::vector<std::pair<double, double>>& actual,
                  const std::vector<std::pair<double, double>>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-12) << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-12) << i;
    }
}

model::LineStyle line_of(model::LineType type, std::optional<double> dash = {}, std::optional<double> space = {}) {
    return {type, dash, space};
}

// The default dash is 0.8 long with a gap of 0.45, so the second starts at 1.25 and would end at
// 2.05, but is cut at the edge's end, 2.0. The dots here are 0.15 long and start every 0.5.
TEST(HairpinProfile, EdgesAreDashedByTheirLineStyle) {
    expect_spans(dash_spans(edge_profiles(line_of(model::LineType::Dashed), {0, 0}, {2, 0}, 0.1)),
                 {{0.0, 0.8}, {1.25, 2.0}});
    const auto dots = dash_spans(edge_profiles(line_of(model::LineType::Dotted), {0, 0}, {1.2, 0}, 0.15));
    expect_spans(dots, {{0.0, 0.15}, {0.5, 0.65}, {1.0, 1.15}});
    expect_spans(dash_spans(edge_profiles(line_of(model::LineType::Solid), {0, 0}, {3, 0}, 0.1)), {{0.0, 3.0}});
    // The outline is a closed band around the edge, half of the 0.1 thickness to either side, with
    // the +0.05 side first.
    const auto square = edge_profiles(line_of(model::LineType::Solid), {0, 0}, {3, 0}, 0.1);
    EXPECT_EQ(*square[0], (std::vector<Point>{{0, 0.05}, {3, 0.05}, {3, -0.05}, {0, -0.05}}));
}

TEST(HairpinProfile, ADashPatternWithoutAGapDrawsTheWholeEdge) {
    // A dash length on a solid line, or a dashed line with no space, must not leave the rest of the edge blank.
    expect_spans(dash_spans(edge_profiles(line_of(model::LineType::Solid, 0.3), {0, 0}, {3, 0}, 0.1)), {{0.0, 3.0}});
    expect_spans(dash_spans(edge_profiles(line_of(model::LineType::Dashed, 0.5, 0.0), {0, 0}, {3, 0}, 0.1)),
                 {{0.0, 3.0}});
}

// The two bounds allow the limit itself or one dash fewer, so the pattern has to be stretched
// about as little as the limit permits. The last dash must end within about 244 of the far end,
// which a pattern merely cut off at the limit would miss.
TEST(HairpinProfile, AnEdgeTooLongForItsPatternIsWidenedToTheDashLimit) {
    const auto dashes = edge_profiles(line_of(model::LineType::Dotted), {0, 0}, {1e6, 0}, 0.1);
    ASSERT_LE(dashes.size(), kMaximumDashesPerEdge);
    EXPECT_GT(dashes.size(), kMaximumDashesPerEdge - 2);
    // The widened pattern still runs to the end of the edge.
    EXPECT_GT((*dashes.back())[1].x, 1e6 - 1e6 / 4096.0);
}

// The opening is shared evenly about the line y = 5, so 2.0 at the end puts the edges at 4 and 6,
// with y growing downwards. The 0.05 is half the thickness; the edges slant, which makes that
// offset slightly smaller vertically, hence the looser tolerance of 1e-3.
TEST(HairpinProfile, HairpinsHaveAnUpperAndALowerEdgeOpeningApart) {
    const auto crescendo = hairpin_profiles(line_of(model::LineType::Solid), {0, 5}, {10, 5}, 0.0, 2.0, 0.1);
    ASSERT_EQ(crescendo.size(), 2u);
    EXPECT_NEAR((*crescendo[0])[1].y, 4.0 + 0.05, 1e-3);  // upper edge ends one space up
    EXPECT_NEAR((*crescendo[1])[1].y, 6.0 + 0.05, 1e-3);
    // A hairpin with no length, or with no thickness as in the next check, gives an empty list
    // rather than degenerate outlines.
    EXPECT_TRUE(hairpin_profiles(line_of(model::LineType::Solid), {10, 5}, {10, 5}, 0.0, 2.0, 0.1).empty());
    EXPECT_TRUE(hairpin_profiles(line_of(model::LineType::Solid), {0, 5}, {10, 5}, 0.0, 2.0, 0.0).empty());
    // An opening that is not a number still yields both edges, so the hairpin does not vanish.
    EXPECT_EQ(hairpin_profiles(line_of(model::LineType::Solid), {0, 5}, {10, 5}, NAN, 2.0, 0.1).size(), 2u);
}

}  // namespace
}  // namespace stavel_layout::annotations
