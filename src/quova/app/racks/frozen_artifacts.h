// The rendered outputs of a frozen rack, gathered in the form the rack plays them: per output, or as the one
// shared output of a shared-output bank.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/frozen_rack.h"

namespace quova_app_racks {

/// A shared-output bank's render carries every member part, in member order; any other rack's outputs name
/// their own parts and returns.
[[nodiscard]] base::Result<quova_audio::frozen_rack::FrozenRackArtifactSet, quova_audio::rack_worker::RackPrepareError>
frozen_rack_artifacts(const InstrumentRack& rack, std::uint32_t sample_rate, std::uint16_t channels,
                      std::vector<quova_audio::frozen_rack::FrozenRackOutput> outputs);

}  // namespace quova_app_racks
