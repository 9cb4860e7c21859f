// The naturals of a key change, engraved end to end: each accidental the new key drops is cancelled once, and none
// that it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::attributes {
namespace {

using stavel_layout::testing::attributes;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;
using stavel_model::identity::ComponentKind;

std::string key(int fifths, std::string_view cancel = "") {
    return attributes("<key>" + std::string(cancel) + "<fifths>" + std::to_string(fifths) + "</fifths></key>");
}

/// The accidentals each measure's key signature draws, with the y of each under the treble clef, by measure.
std::map<std::uint32_t, std::vector<std::pair<std::string, double>>> key_ink(const std::vector<std::string>& measures) {
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(measures), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::continuous()});
    EXPECT_TRUE(layout) << layout.error().message();
    std::map<std::uint32_t, std::vector<std::pair<std::string, double>>> ink;
    if (!layout) {
        return ink;
    }
    const double staff_top = layout->staff_placements.front().staff_lane_y;
    for (const scene::PlacedObject& object : *layout->scene.objects) {
        const auto* source = object.key.source_id();
        if (source == nullptr || source->component.kind() != ComponentKind::KeySignature || !object.owner.measure) {
            continue;
        }
        for (const scene::PaintPrimitive& paint : *layout->scene.paint) {
            if (const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry); glyph && paint.owner == object.id) {
                ink[*object.owner.measure].emplace_back(*glyph->name, glyph->origin.y - staff_top);
            }
        }
    }
    return ink;
}

using Ink = std::vector<std::pair<std::string, double>>;

/// The accidentals as drawn, with each y rounded to the half space they stand on.
Ink on_half_spaces(const Ink& ink) {
    Ink rounded;
    for (const auto& [name, y] : ink) {
        rounded.emplace_back(name, std::round(y * 2.0) / 2.0);
    }
    return rounded;
}

TEST(KeyChangeNaturals, EachAccidentalTheNewKeyDropsIsCancelledAndNoneItKeeps) {
    const std::string bar = note("A4", "whole", 16);
    const auto drawn = key_ink({key(1) + bar, key(-1) + bar, key(2) + bar, key(1) + bar, key(1) + bar, key(3) + bar,
                                key(-1, "<cancel>-2</cancel>") + bar});
    std::map<std::uint32_t, Ink> ink;
    for (const auto& [measure, accidentals] : drawn) {
        ink[measure] = on_half_spaces(accidentals);
    }
    // G major to F major: the F sharp is cancelled (top line), then B flat (middle line).
    EXPECT_EQ(ink.at(1), (Ink{{"accidentalNatural", 0.0}, {"accidentalFlat", 2.0}}));
    // F major to D major: the B flat is cancelled before the two sharps.
    EXPECT_EQ(ink.at(2), (Ink{{"accidentalNatural", 2.0}, {"accidentalSharp", 0.0}, {"accidentalSharp", 1.5}}));
    // D major to G major: only the C sharp goes; the F sharp stays without a natural before it.
    EXPECT_EQ(ink.at(3), (Ink{{"accidentalNatural", 1.5}, {"accidentalSharp", 0.0}}));
    EXPECT_EQ(ink.at(4), (Ink{{"accidentalSharp", 0.0}})) << "a key written again is not cancelled";
    // G major to A major adds sharps and cancels nothing.
    EXPECT_EQ(ink.at(5), (Ink{{"accidentalSharp", 0.0}, {"accidentalSharp", 1.5}, {"accidentalSharp", -0.5}}));
    // A cancellation the score writes (two flats, to one flat) cancels only the E flat.
    EXPECT_EQ(ink.at(6), (Ink{{"accidentalNatural", 0.5}, {"accidentalFlat", 2.0}}));
}

}  // namespace
}  // namespace stavel_layout::attributes
