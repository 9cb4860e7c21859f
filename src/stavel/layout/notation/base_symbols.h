// The ink of the symbols that stand on a staff by themselves: rests with their dots, multimeasure rests, measure
// and slash repeats, clefs with their octave digits, key signatures traditional and explicit, time signatures of
// every form and metronome marks. One placed element gives its paint, one shape around all of it, its class and
// its anchor; the scene, the beam pre-pass and the courtesy signs at system boundaries all draw from here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "stavel/layout/attributes/key_accidental_runs.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {

struct BaseSymbolGeometry {
    scene::LayeredPaint paint;  ///< in drawing order
    shape::EngravingShape shape;
    collision::ObjectClass object_class = collision::ObjectClass::Other;
    shape::Point anchor;  ///< the element's x and the symbol's reference y
};

/// What a base symbol is drawn against.
struct BaseSymbolContext {
    std::span<const LayoutMeasure> measures;
    std::span<const lanes::LayoutLane> lanes;
    const prepare::StaffProfiles& profiles;  ///< line counts, for tablature clefs and key signatures
    const metrics::EngravingMetrics& metrics;
    prepare::ShapeCache& cache;
};

/// The ink of a rest, repeat, clef, key, time or metronome element; none for any other kind or when nothing could
/// be drawn. `measure` names the layout measure the element lies in: a whole-measure rest is centred in it and a
/// tablature clef reads the line count there (at the first measure without one).
[[nodiscard]] std::optional<BaseSymbolGeometry> base_symbol_geometry(const placed::PlacedElement& element,
                                                                     std::optional<std::size_t> measure,
                                                                     const BaseSymbolContext& context);

/// Draws the run's accidentals with `glyph` from x, each at the place of its sharp or flat in a key signature,
/// placed by the clef or by an octave the key names for that place; returns the x where the next symbol may start.
double append_traditional_key_run(prepare::ShapeCache& cache, const metrics::EngravingMetrics& metrics,
                                  attributes::KeyAccidentalRun run, std::string_view glyph,
                                  const stavel_model::music::Clef& clef,
                                  std::span<const stavel_model::music::KeyOctave> octaves, double x, double staff_top,
                                  bool naturals, std::vector<shape::EngravingShape>& shapes,
                                  scene::LayeredPaint& paint);

/// How far below a staff's top line a step of an octave stands under the clef.
[[nodiscard]] double key_scene_step_y(stavel_model::music::Step step, int octave,
                                      const stavel_model::music::Clef& clef);
/// The octave, 0 to 9, that puts the step nearest the middle line; the lower one on a tie.
[[nodiscard]] int nearest_middle_octave(stavel_model::music::Step step, const stavel_model::music::Clef& clef);

/// The width of a number in time-signature digits.
[[nodiscard]] double time_number_width(prepare::ShapeCache& cache, const metrics::EngravingMetrics& metrics,
                                       std::uint64_t number);

}  // namespace stavel_layout::notation
