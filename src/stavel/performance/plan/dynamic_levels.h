// Loudness as levels: a sound element's dynamics percentage, and the fixed levels of the eight standard written
// marks. A level is an exact value in [0, 1]; MIDI velocity is 127 times it.
#pragma once

#include <optional>
#include <string_view>

#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/performed_control.h"

namespace stavel_performance::plan {

/// Where nothing sets a level.
inline constexpr NormalizedValue kDefaultLevel{90, 127};

/// A dynamics percentage (100 is forte) as a level: 90/12700 of it, clamped to [0, 1]. A percentage above full
/// velocity is reported against `source`.
[[nodiscard]] NormalizedValue dynamic_velocity(Ratio percent, const SourceId& source, DiagnosticCollector& diagnostics);

/// The level of "ppp" to "fff" written exactly (white space around them aside); none for any other text.
[[nodiscard]] std::optional<NormalizedValue> standard_written_dynamic(std::string_view text);

/// A level clamped to [0, 1].
[[nodiscard]] NormalizedValue clamp_level(Ratio value);

}  // namespace stavel_performance::plan
