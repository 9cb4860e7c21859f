// The state row "effects": the master chain and one chain a part, each slot with its component, names, state
// and bypass flag, held to the session's limits on slots, parts and plug-in state sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quova/app/session_file/rack_rows.h"
#include "quova/audio/fx.h"

namespace quova_app_session_file::fx_session {

/// The damaged-file error carrying `message`.
[[nodiscard]] SessionError corrupt(std::string message);

/// The sum of the slots' state lengths, after the graph rules and the session's own.
[[nodiscard]] SessionResult<std::uint64_t> validate(const quova_audio::fx::EffectGraphConfig& graph);
/// `validate`, with the session's other plug-in states counted into the shared 96 MiB.
[[nodiscard]] SessionResult<void> validate_aggregate(const quova_audio::fx::EffectGraphConfig& graph,
                                                     std::uint64_t other_states);
/// Compact JSON, or none for a graph without any slot.
[[nodiscard]] SessionResult<std::optional<std::string>> encode(const quova_audio::fx::EffectGraphConfig& graph);
[[nodiscard]] SessionResult<quova_audio::fx::EffectGraphConfig> decode(std::string_view text);
/// An effect's component; Audio Units of any type are accepted.
[[nodiscard]] SessionResult<quova_audio::instrument_component::InstrumentComponent> component(
    const InstrumentComponentRow& row);

}  // namespace quova_app_session_file::fx_session
