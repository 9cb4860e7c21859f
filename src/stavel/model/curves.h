// The drawn curves of a note: tied arcs and slurs, each one end written on its note, with authored control points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stavel/model/common_values.h"
#include "stavel/model/position.h"
#include "stavel/model/ratio.h"

namespace stavel_model::notation {

enum class CurveOrientation : std::uint8_t { Over, Under };

/// One authored curve control; exists only when at least one of its values is present.
struct BezierControl {
    std::optional<double> x;             ///< staff spaces
    std::optional<double> y;             ///< staff spaces, growing downward
    std::optional<ratio::Ratio> offset;  ///< a time offset in whole notes

    friend bool operator==(const BezierControl&, const BezierControl&) = default;
};

struct BezierControls {
    std::optional<BezierControl> first;   ///< bezier-x, bezier-y, bezier-offset
    std::optional<BezierControl> second;  ///< the "2" attributes; only on a slur that continues

    friend bool operator==(const BezierControls&, const BezierControls&) = default;
};

/// One drawn tie end.
struct TiedMark {
    score::LifecyclePhase phase = score::LifecyclePhase::Start;
    std::uint8_t number = 1;  ///< 1 when not written; a written 0 stays 0
    std::optional<Placement> placement;
    std::optional<CurveOrientation> orientation;
    LineStyle line;
    ManualPosition position;
    BezierControls bezier;
    std::optional<std::string> id;

    friend bool operator==(const TiedMark&, const TiedMark&) = default;
};

/// One slur end.
struct SlurMark {
    SpannerPhase phase = SpannerPhase::Start;
    std::uint8_t number = 1;
    std::optional<Placement> placement;
    std::optional<CurveOrientation> orientation;
    LineStyle line;
    ManualPosition position;
    BezierControls bezier;
    std::optional<std::string> id;

    friend bool operator==(const SlurMark&, const SlurMark&) = default;
};

}  // namespace stavel_model::notation
