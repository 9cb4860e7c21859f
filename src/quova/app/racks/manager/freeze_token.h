// The grant under which one rack is frozen, and the values a frozen render is checked against.
#pragma once

#include <cstdint>
#include <optional>

#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/frozen_rack.h"

namespace quova_app_racks_manager {

using quova_app_freeze::RackFreezeToken;

/// The words of a freeze grant: the rack id, then the phase generation, route signature and state hash the
/// freeze began under.
enum FreezeTokenWord : std::size_t { kFreezeRack = 0, kFreezeGeneration, kFreezeRouteSignature, kFreezeStateHash };

[[nodiscard]] constexpr RackFreezeToken make_freeze_token(quova_app_racks::RackId rack, std::uint64_t generation,
                                                          std::uint64_t route_signature, std::uint64_t state_hash) {
    return {rack, generation, route_signature, state_hash};
}

/// What the application plays now, compared with what a frozen render was made from.
struct FrozenRenderInputs {
    std::uint64_t document_generation = 0;
    std::uint64_t source_revision = 0;  // 0 without a source
    std::uint64_t output_generation = 0;
    quova_performer::style::PlaybackStyle style = quova_performer::style::PlaybackStyle::Default;
    std::uint8_t swing_percent = 0;
    std::uint8_t expression_percent = 0;
    quova_performer::interpretation::InterpretationLayers layers;
};

/// A frozen render that could not be installed, handed back to the caller (none only when the engine lost it).
struct FrozenInstallRefused {
    std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet> artifacts;
};

/// What the engine did with a frozen render offered to it.
struct FrozenRenderReplaced {
    std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet> previous;
};
using FrozenReplacement = std::variant<FrozenRenderReplaced, FrozenInstallRefused>;

}  // namespace quova_app_racks_manager
