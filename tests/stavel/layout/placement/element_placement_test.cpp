// Placing the elements of a few bars: the accidentals packed once for the score place the notes exactly as packing
// each measure's as it is placed does.
#include "stavel/layout/placement/element_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "../notation/scene_fixture.h"

namespace stavel_layout::placed {
namespace {

using stavel_layout::notation::testing::SceneFixture;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;

using ElementFields = std::tuple<std::size_t, std::size_t, double, double, std::uint8_t>;
using RecordFields = std::tuple<collision::ObjectId, collision::ObjectId, double, double, double, double>;

std::pair<std::vector<ElementFields>, std::vector<RecordFields>> fields_of(const PlacedElements& placed) {
    std::vector<ElementFields> elements;
    elements.reserve(placed.elements.size());
    for (const PlacedElement& e : placed.elements) {
        elements.emplace_back(e.kind.index(), e.part, e.x, e.y, e.staff);
    }
    std::vector<RecordFields> records;
    records.reserve(placed.collisions.size());
    for (const collision::CollisionRecord& r : placed.collisions) {
        records.emplace_back(r.first.id, r.second.id, r.required, r.separation, r.at.x, r.at.y);
    }
    return {elements, records};
}

// A cluster whose sharps stack in columns, then naturals cancelling them, in two parts.
TEST(ElementPlacement, AccidentalsPackedForTheScorePlaceTheNotesAsPackingEachMeasureDoes) {
    const std::string cluster =
        note("C#5", "half", 8) + chord_note("D#5", "half", 8) + chord_note("E#5", "half", 8) + note("G#4", "half", 8);
    const std::string cancelled = note("C5", "half", 8) + chord_note("D5", "half", 8) + note("Gb4", "half", 8);
    const SceneFixture fixture(score_of({{cluster, cancelled}, {cancelled, cluster}}));
    const ElementPlacementInput in_place{fixture.score,     fixture.measures, fixture.durations, *fixture.attributes,
                                         *fixture.prepared, fixture.style,    leland()};
    const PartAccidentals accidentals =
        prepare_part_accidentals({fixture.score, *fixture.attributes, *fixture.prepared, fixture.style, leland()});
    ASSERT_EQ(accidentals.size(), 2u);
    ASSERT_EQ(accidentals[0].size(), 2u);
    ASSERT_TRUE(accidentals[0][0].has_value());
    EXPECT_EQ(accidentals[0][0]->accidentals.size(), 4u);
    ElementPlacementInput prepared = in_place;
    prepared.accidentals = &accidentals;

    const auto placed = place_elements(prepared);
    EXPECT_FALSE(placed.collisions.empty());
    EXPECT_EQ(fields_of(placed), fields_of(place_elements(in_place)));
    // A second pass over the same score places from the same preparation alike.
    EXPECT_EQ(fields_of(place_elements(prepared)), fields_of(placed));
}

std::size_t rests_of(const PlacedElements& placed) {
    return static_cast<std::size_t>(std::ranges::count_if(
        placed.elements, [](const PlacedElement& e) { return std::holds_alternative<kind::Rest>(e.kind); }));
}

// A sound element written straight in the measure brings its tempo before its direction; the rest after it is
// music all the same, whether the sound opens the bar or stands within it.
TEST(ElementPlacement, ARestAfterABareSoundIsPlaced) {
    const std::string sound = "<sound tempo=\"90\"/>";
    const SceneFixture fixture(
        score_of({sound + rest("half", 8) + rest() + note("C5"), note("D5", "half", 8) + sound + rest() + note("B4")}));
    const ElementPlacementInput input{fixture.score,     fixture.measures, fixture.durations, *fixture.attributes,
                                      *fixture.prepared, fixture.style,    leland()};
    EXPECT_EQ(rests_of(place_elements(input)), 3u);
}

}  // namespace
}  // namespace stavel_layout::placed
