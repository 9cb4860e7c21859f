// The points of a plan's timeline besides notes and controls: tempo, meter and key changes, markers and
// expression pauses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "stavel/model/attributes.h"
#include "stavel/model/navigation.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/model/time_signature.h"
#include "stavel/performance/shared_list.h"

namespace stavel_performance::plan {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// Ordered by (qstamp, occurrence).
struct TempoPoint {
    std::uint32_t occurrence = 0;
    std::optional<SourceId> source;  ///< the direction, component Tempo
    Ratio qstamp;
    Ratio tempo;  ///< quarter notes per minute; never negative

    friend constexpr bool operator==(const TempoPoint&, const TempoPoint&) = default;
};

/// Ordered by (qstamp, occurrence).
struct MeterPoint {
    std::uint32_t occurrence = 0;
    SourceId source;  ///< the time-signature event, component TimeSignature
    Ratio qstamp;
    stavel_model::music::TimeSignature time_signature;

    friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

/// Ordered by (qstamp, occurrence, part, source).
struct KeyPoint {
    std::uint32_t part = 0;
    std::uint32_t occurrence = 0;
    SourceId source;  ///< the key-signature event, component KeySignature
    Ratio qstamp;
    std::shared_ptr<const stavel_model::music::KeySignature> key_signature;

    friend bool operator==(const KeyPoint& a, const KeyPoint& b) {
        const bool same_key = a.key_signature == b.key_signature ||
                              (a.key_signature && b.key_signature && *a.key_signature == *b.key_signature);
        return same_key && a.part == b.part && a.occurrence == b.occurrence && a.source == b.source &&
               a.qstamp == b.qstamp;
    }
};

namespace marker_kind {
struct Rehearsal {
    SharedText text;
    friend bool operator==(const Rehearsal&, const Rehearsal&) = default;
};
/// An expression text written as words.
struct Expression {
    SharedText text;
    friend bool operator==(const Expression&, const Expression&) = default;
};
struct Navigation {
    stavel_model::score::NavigationAction action;
    friend bool operator==(const Navigation&, const Navigation&) = default;
};
}  // namespace marker_kind

using PerformanceMarkerKind = std::variant<marker_kind::Rehearsal, marker_kind::Expression, marker_kind::Navigation>;

/// Ordered by (qstamp, occurrence, lane name, part, event, ordinal).
struct PerformanceMarker {
    std::uint32_t occurrence = 0;
    SourceId source;  ///< component Rehearsal, Expression or Other
    Ratio qstamp;
    PerformanceMarkerKind kind;

    friend bool operator==(const PerformanceMarker&, const PerformanceMarker&) = default;
};

/// The clock stops for `length` quarter notes at `qstamp`. Ordered by qstamp, at most one per qstamp.
struct PerformancePause {
    std::uint32_t occurrence = 0;  ///< the first occurrence whose closed range holds the qstamp
    SourceId source;
    Ratio qstamp;
    Ratio length;
    /// A fermata offered it: note ends and pedal releases at the qstamp wait for the pause to end.
    bool holds_release = false;

    friend constexpr bool operator==(const PerformancePause&, const PerformancePause&) = default;
};

}  // namespace stavel_performance::plan
