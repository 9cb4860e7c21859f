// Whether the part instruments of a score call for plug-in routing, and so for the real-time engine that plays
// plug-ins live.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "quova/app/racks/instrument_rack.h"

namespace quova_app_playback {

/// True when some part has an assigned instrument or receives the built-in piano; the part count is the number
/// of instruments given.
[[nodiscard]] bool assignments_would_build_realtime(
    std::string_view musicxml, std::span<const std::optional<quova_app_racks::PartInstrument>> instruments);

}  // namespace quova_app_playback
