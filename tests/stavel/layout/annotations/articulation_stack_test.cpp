// Articulation stacks resolved into the glyphs to draw, in stacking order.
#include "stavel/layout/annotations/articulation_stack.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::annotations {
namespace {

namespace model = stavel_model::notation;

// Leaves the glyph name and position at their defaults, for a test to set itself. An empty
// placement leaves the side to the resolver: the stack's default, or above for a breath mark.
model::ArticulationMark mark(model::ArticulationKind kind, std::optional<model::Placement> placement = {},
                             model::SymbolSize size = model::SymbolSize::Full) {
    model::ArticulationMark m;
    m.kind = kind;
    m.placement = placement;
    m.size = size;
    return m;
}

// Keeps the resolver's order, so comparing the result with a list checks the stacking order as
// well as the glyphs.
std::vector<std::string> glyphs(const std::vector<ResolvedArticulation>& resolved) {
    std::vector<std::string> names;
    for (const auto& r : resolved) {
        names.push_back(*r.glyph);
    }
    return names;
}

// Stands in for a font that has every glyph but the listed ones; all_but({}) lacks none. The
// returned function owns the set, so a case table can store it and call it later. The transparent
// std::less<> lets contains take a string_view without building a string.
GlyphSupport all_but(std::set<std::string, std::less<>> missing) {
    return [missing = std::move(missing)](std::string_view name) { return !missing.contains(name); };
}

// Expected names list the nearest mark first, and where a case uses both sides, the marks below
// come before those above. The first two cases give the same pair in opposite orders, so the
// result cannot simply follow the input.
TEST(ArticulationStack, MarksAreSidedOrderedAndCombined) {
    using namespace model::articulation;
    const auto above = model::Placement::Above;
    const auto below = model::Placement::Below;
    struct Case {
        std::vector<model::ArticulationMark> marks;
        bool above_by_default;
        GlyphSupport support;
        std::vector<std::string> expected;
    };
    // Missing glyphs are replaced in steps: a pair splits into its two marks, a soft accent
    // becomes a plain accent. When a spiccato's substitute is missing too, its first choice is
    // kept, so the mark is not lost. A cue and a full-size staccato stay two glyphs. Three marks
    // can give two, as tenuto and staccato merge and the marcato stands outside them.
    const std::vector<Case> cases{
        // Stem up: the marks go below, the staccato nearest, merged when the font has the pair.
        {{mark(Staccato{}), mark(Accent{})}, false, all_but({}), {"articAccentStaccatoBelow"}},
        {{mark(Accent{}), mark(Staccato{})},
         false,
         all_but({"articAccentStaccatoBelow"}),
         {"articStaccatoBelow", "articAccentBelow"}},
        {{mark(Tenuto{}, above), mark(Staccato{}, below)},
         true,
         all_but({}),
         {"articStaccatoBelow", "articTenutoAbove"}},
        {{mark(Staccato{}, {}, model::SymbolSize::Cue), mark(Staccato{})},
         true,
         all_but({}),
         {"articStaccatoAbove", "articStaccatoAbove"}},
        {{mark(Accent{}), mark(Tenuto{})}, true, all_but({}), {"articTenutoAbove", "articAccentAbove"}},
        {{mark(SoftAccent{})}, true, all_but({"articSoftAccentAbove"}), {"articAccentAbove"}},
        {{mark(Caesura{model::CaesuraValue::Single})}, true, all_but({"caesuraSingleStroke"}), {"caesuraShort"}},
        {{mark(Spiccato{})},
         true,
         all_but({"articStaccatissimoWedgeAbove", "articStaccatissimoAbove"}),
         {"articStaccatissimoWedgeAbove"}},
        // A breath mark without placement stands above even when the stack goes below.
        {{mark(BreathMark{model::BreathMarkValue::Tick}), mark(Staccato{})},
         false,
         all_but({}),
         {"articStaccatoBelow", "breathMarkTick"}},
        {{mark(StrongAccent{}), mark(Tenuto{}), mark(Staccato{})},
         true,
         all_but({}),
         {"articTenutoStaccatoAbove", "articMarcatoAbove"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(glyphs(resolve_stack_with_support(cases[i].marks, cases[i].above_by_default, cases[i].support)),
                  cases[i].expected)
            << i;
    }
}

TEST(ArticulationStack, ExplicitGlyphsPositionsAndSizesAreKept) {
    auto written = mark(model::articulation::Accent{});
    // The name says above while the stack goes below, which tells a kept name from one rebuilt for
    // the side.
    written.smufl = "articAccentAbove";
    auto placed = mark(model::articulation::Staccato{}, {}, model::SymbolSize::Large);
    placed.position.relative_y = -1.0;
    // The accent is given first but comes out second, since the staccato stands nearest: index 0
    // is the placed mark, index 1 the written one.
    const auto resolved = resolve_stack_with_support(std::vector{written, placed}, false, all_but({}));
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(*resolved[0].glyph, "articStaccatoBelow");
    // A written position makes a mark authored; a written glyph name alone does not, as the accent
    // shows.
    EXPECT_TRUE(resolved[0].authored);
    EXPECT_DOUBLE_EQ(resolved[0].scale, 1.2);
    EXPECT_EQ(resolved[0].position.relative_y, -1.0);
    EXPECT_EQ(*resolved[1].glyph, "articAccentAbove");  // unchanged, though it stands below
    EXPECT_FALSE(resolved[1].above);
    EXPECT_FALSE(resolved[1].authored);
}

// The inverted flag decides the side, and the glyph's ending follows it. The curlew's name has no
// side, and an unknown shape such as "arch" falls back to the normal fermata on its side.
TEST(ArticulationStack, EachFermataShapeIsDrawnWithItsOwnGlyphOnItsSide) {
    struct Case {
        model::FermataShape shape;
        bool inverted;
        std::string_view glyph;
    };
    const std::vector<Case> cases{
        {model::NamedFermataShape::Normal, false, "fermataAbove"},
        {model::NamedFermataShape::Normal, true, "fermataBelow"},
        {model::NamedFermataShape::Angled, false, "fermataShortAbove"},
        {model::NamedFermataShape::Square, true, "fermataLongBelow"},
        {model::NamedFermataShape::DoubleAngled, false, "fermataVeryShortAbove"},
        {model::NamedFermataShape::DoubleSquare, false, "fermataVeryLongAbove"},
        {model::NamedFermataShape::DoubleDot, true, "fermataLongHenzeBelow"},
        {model::NamedFermataShape::HalfCurve, false, "fermataShortHenzeAbove"},
        {model::NamedFermataShape::Curlew, false, "curlewSign"},
        {model::OtherFermataShape{"arch"}, true, "fermataBelow"},
    };
    for (const Case& c : cases) {
        model::FermataMark mark;
        mark.shape = c.shape;
        mark.inverted = c.inverted;
        const auto fermata = resolved_fermata(mark, testing::leland());
        EXPECT_EQ(*fermata.glyph, c.glyph);
        EXPECT_EQ(fermata.above, !c.inverted) << c.glyph;
    }
    model::FermataMark named;
    named.smufl = "fermataShortAbove";
    EXPECT_EQ(*resolved_fermata(named, testing::leland()).glyph, "fermataShortAbove");
    // A name the font lacks gives way to the glyph for the mark's shape, here the default one,
    // upright.
    named.smufl = "noSuchGlyph";
    EXPECT_EQ(*resolved_fermata(named, testing::leland()).glyph, "fermataAbove");
}

}  // namespace
}  // namespace stavel_layout::annotations
