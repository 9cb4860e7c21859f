// Keyboard pedal marks: press and release signs, and pedal lines with their hooks, change notches and signs at the
// ends, cut at system breaks.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/lines/spanner_segments.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/direction.h"

namespace stavel_layout::annotations {

/// Which sign a pedal mark draws.
enum class PedalSign : std::uint8_t { Press, Sostenuto, Release };

/// What a pedal mark draws with.
struct PedalPen {
    prepare::ShapeCache& cache;
    const metrics::EngravingMetrics& metrics;
    std::optional<Rgba> colour;
};

/// A sign placed at a point: its shape, paint and right edge; the text "Sost." or "S" where the font lacks the
/// sostenuto sign.
struct PlacedPedalSign {
    std::vector<EngravingShape> shapes;
    std::vector<std::tuple<scene::PaintLayer, std::optional<Rgba>, scene::PaintGeometry>> paint;
    double right = 0.0;
    double advance = 0.0;  ///< of the glyph, or the width of the text that stands in for it
};

[[nodiscard]] std::optional<PlacedPedalSign> place_pedal_sign(const PedalPen& pen, PedalSign sign, bool abbreviated,
                                                              shape::Point at);

/// A started pedal line that no mark has closed yet.
struct OpenPedalScene {
    shape::Point start;
    std::size_t measure = 0;
    stavel_model::ratio::Ratio onset;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    bool sign = false;  ///< its first piece begins with the press or sostenuto sign
    bool abbreviated = false;
    bool sostenuto = false;
    bool hook = true;  ///< without a sign its first piece begins with a hook; a line reopened by a change has none
    bool authored = false;
    ObjectKey key;  ///< of the mark that opened it
};

/// How the mark that closes a line ends it.
struct PedalClose {
    stavel_model::score::PedalType type = stavel_model::score::PedalType::Stop;
    bool sign = false;
    bool abbreviated = false;
};

/// Everything a pedal line's pieces are inserted with.
struct PedalLine {
    const OpenPedalScene& open;
    shape::Point end;
    std::size_t end_measure = 0;
    PedalClose close;
    std::uint32_t part = 0;
    std::span<const LayoutMeasure> measures;
    std::span<const lines::SpannerSystemBounds> bounds;
    std::uint64_t* continuation_counter = nullptr;  ///< numbers the synthetic keys of later pieces
};

/// Draws the line piece by piece; the pieces inserted, in order.
std::vector<collision::ObjectId> insert_pedal_line_scene(scene::EngravingSceneBuilder& builder, const PedalPen& pen,
                                                         const PedalLine& line);

/// A sign on its own, as class `Pedal` with its reference anchor; none unless the mark asks for a sign.
std::optional<collision::ObjectId> insert_pedal_sign_scene(scene::EngravingSceneBuilder& builder, const PedalPen& pen,
                                                           const ObjectKey& key,
                                                           const stavel_model::score::direction::Pedal& pedal,
                                                           ObjectOwner owner, shape::Point at);

/// The sign a mark of this type draws.
[[nodiscard]] PedalSign pedal_sign_of(stavel_model::score::PedalType type);

}  // namespace stavel_layout::annotations
