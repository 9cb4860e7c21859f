// The beam pre-pass of each measure of each part, kept by value for the next pass over the same preparation. The
// groups of one part and measure are solved against the ink of that measure alone, so a pass that lays the measure
// out where the pass before did (the same x and the same x for each time, its staves at the same heights in their
// lane, the same base symbols to the bit) solves its beams to the same boxes, and takes them instead.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::beams {

/// One part's measure, the unit the pre-pass solves alone.
struct BeamPrepassUnit {
    std::size_t part = 0;
    std::size_t measure = 0;
    friend constexpr auto operator<=>(const BeamPrepassUnit&, const BeamPrepassUnit&) = default;
};

/// What a unit's solve reads of its pass, besides the prepared onsets, the style and the font, which every pass of
/// a layout shares.
struct BeamPrepassReading {
    const LayoutMeasure& measure;
    const lanes::LayoutLane& lane;
    /// The base symbols under the measure, in the order the pass lists them.
    std::span<const BaseSymbolObstacle* const> symbols;
};

class BeamPrepassMemory {
  public:
    /// Starts a pass: what the pass before kept may be taken, and only by a pass over the same preparation, style
    /// and font.
    void open_pass(const prepare::PreparedScore& prepared, const style::LayoutStyle& style,
                   const metrics::EngravingMetrics& metrics);
    /// The boxes the pass before gave the unit when it read the same to the bit, kept for the next pass as well;
    /// none otherwise.
    [[nodiscard]] const std::vector<BeamObstacleBox>* take(BeamPrepassUnit unit, const BeamPrepassReading& reading);
    /// Keeps the boxes this pass solved for the unit, for the next pass.
    void keep(BeamPrepassUnit unit, const BeamPrepassReading& reading, std::vector<BeamObstacleBox> boxes);

  private:
    struct SymbolValue {
        std::uint8_t staff = 0;
        shape::ShapeValue shape;
    };
    struct Kept {
        double measure_x = 0.0;
        std::vector<std::pair<Ratio, double>> anchors;
        std::vector<double> staff_offsets;  ///< each staff's top line below the top of its lane
        std::vector<SymbolValue> symbols;
        std::vector<BeamObstacleBox> boxes;

        [[nodiscard]] bool reads_as(const BeamPrepassReading& reading) const;
    };

    const prepare::PreparedScore* prepared_ = nullptr;
    const style::LayoutStyle* style_ = nullptr;
    const metrics::EngravingMetrics* metrics_ = nullptr;
    std::map<BeamPrepassUnit, Kept> last_pass_;
    std::map<BeamPrepassUnit, Kept> this_pass_;
};

}  // namespace stavel_layout::beams
