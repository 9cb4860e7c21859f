// Placement: the step between horizontal spacing and the scene. Once every measure is solved and cast off into
// systems, the whole score is walked part by part, measure by measure, event by event in musical order, and
// reduced to the flat list of placed elements, with each part's lane room, the findings of the measures' accidental
// packing and the index from score identities to elements.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/measure_accidentals.h"
#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/displacement_memory.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/placement/post_passes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::placed {

/// The accidentals of every measure of every part, by part and then measure, as placement packs them; absent where a
/// measure's cannot be packed. They read the score, its attributes, the prepared stem directions, the style and the
/// font, nothing that a pass lays out, so the passes over one score share them.
using PartAccidentals = std::vector<std::vector<std::optional<chords::PreparedMeasureAccidentals>>>;

struct AccidentalPreparationInput {
    const stavel_model::score::Score& score;
    const attributes::AttrMaps& attributes;
    const prepare::PreparedScore& prepared;  ///< its stem directions
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    /// The clearances that packing the accidentals of earlier measures measured.
    shape::DisplacementMemory* clearances = nullptr;
};

[[nodiscard]] PartAccidentals prepare_part_accidentals(const AccidentalPreparationInput& input);

/// An event of the score: its part, its measure and its place among the measure's events.
struct EventPlace {
    std::size_t part = 0;
    std::size_t measure = 0;
    std::size_t event = 0;

    friend constexpr auto operator<=>(const EventPlace&, const EventPlace&) = default;
};

struct ElementPlacementInput {
    const stavel_model::score::Score& score;
    std::span<const LayoutMeasure> measures;  ///< one per measure of the score, in measure order
    /// Each measure's duration, as the anchors of its solved columns use it.
    std::span<const stavel_model::ratio::Ratio> measure_durations;
    const attributes::AttrMaps& attributes;
    const prepare::PreparedScore& prepared;  ///< its stem directions and score-wide word owners
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    /// Prepared for the score by `prepare_part_accidentals`; absent, placement prepares them first.
    const PartAccidentals* accidentals = nullptr;
    /// The measures, ascending, that open a line whose opening draws their key and time changes after its clef.
    std::span<const std::size_t> changes_drawn_by_opening;
    /// Rests left undrawn, ascending: those that the pieces of a bar cut into lines hold for a part resting through
    /// it, in the pieces that open no line. A player reads the part's rest once on each line, not in every piece.
    std::span<const EventPlace> rests_left_out;
};

struct PlacedElements {
    std::vector<PlacedElement> elements;
    std::vector<LaneFlags> lanes;                        ///< one per part, in part order
    std::vector<collision::CollisionRecord> collisions;  ///< of every measure's accidental packing, in order
    SourceIndex sources;
};

/// Pure: reads its inputs and the font.
[[nodiscard]] PlacedElements place_elements(const ElementPlacementInput& input);

}  // namespace stavel_layout::placed
