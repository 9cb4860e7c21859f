// The order of a plan's controls: position, then the order class, occurrence, part, instrument and source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/performance/plan/performed_control.h"

namespace stavel_performance::plan {

/// An absent instrument sorts before any present one.
using ControlKey = std::tuple<Ratio, std::uint8_t, std::uint32_t, std::uint32_t, std::optional<InstrumentId>, SourceId>;

[[nodiscard]] inline ControlKey control_key(const PerformedControl& control) {
    return {control.qstamp,     static_cast<std::uint8_t>(control.order_class),
            control.occurrence, control.part,
            control.instrument, control.source};
}

/// Every sort of controls is this stable sort.
inline void sort_controls(std::vector<PerformedControl>& controls) {
    std::ranges::stable_sort(
        controls, [](const PerformedControl& a, const PerformedControl& b) { return control_key(a) < control_key(b); });
}

/// The class a control's kind and value give it: sound changes first, pedal releases (values below 1/2) next,
/// every other control after note ends.
[[nodiscard]] EventOrderClass order_class_of(const PerformedControlKind& kind);

}  // namespace stavel_performance::plan
