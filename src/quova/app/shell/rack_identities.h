// Keeping late answers about racks honest. A rack's worker has a lifecycle generation; an open plug-in editor
// holds a token that must still match the rack, its worker and the very state value it started from before its
// state is written back; and a verified instrument identity stands only while it describes the rack's current
// plug-in, worker and state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/program_identity.h"
#include "quova/app/shell/state.h"

namespace quova_app_shell {

[[nodiscard]] std::optional<std::uint64_t> rack_lifecycle_generation(const ShellState& shell,
                                                                     quova_app_racks::RackId rack);
/// A new generation checks the rack's identity again.
void set_rack_lifecycle_generation(ShellState& shell, quova_app_racks::RackId rack, std::uint64_t generation);

/// What an open plug-in editor holds about the rack it edits.
struct RackEditorToken {
    std::string uid;
    std::filesystem::path path;
    std::optional<std::string> voice_key;
    quova_app_racks::RackId rack = 0;
    /// The exact state value the editor started from, without keeping it alive.
    std::weak_ptr<const quova_app_racks::SharedPluginState::Blob> state;
    std::uint64_t lifecycle_generation = 0;
    std::size_t part = 0;
    std::uint64_t editor_signature = 0;
};
/// None while the rack has no running worker (no lifecycle generation) or does not exist.
[[nodiscard]] std::optional<RackEditorToken> rack_editor_token(const ShellState& shell, quova_app_racks::RackId rack,
                                                               std::size_t part, std::optional<std::string> voice_key);
[[nodiscard]] std::optional<RackEditorToken> rack_editor_token_for_part(const ShellState& shell, std::size_t part);
[[nodiscard]] bool rack_editor_token_is_current(const ShellState& shell, const RackEditorToken& token);
/// Writes the editor's state into its rack while the token is current, answering the part instrument the rack
/// projected before; otherwise the state comes back untouched.
[[nodiscard]] base::Result<std::optional<quova_app_racks::PartInstrument>, quova_app_racks::SharedPluginState>
replace_rack_state_if_current(ShellState& shell, const RackEditorToken& token,
                              quova_app_racks::SharedPluginState state);

/// What an identity of the rack is observed against; none when the rack has no parseable class id.
[[nodiscard]] std::optional<quova_app_racks::PluginIdentityEnvelope> rack_identity_envelope(
    const quova_app_racks::InstrumentRack& rack, std::uint64_t lifecycle_generation);
void refresh_rack_instrument_identity(ShellState& shell, quova_app_racks::RackId rack);
void refresh_rack_instrument_identities(ShellState& shell);
/// The part's editor may have changed its instrument: its rack's identity is dropped.
void invalidate_part_identity_for_editor(ShellState& shell, std::size_t part);

/// The programs a worker read from the plug-in, or the reason it could not.
using ProgramReadResult = base::Result<std::vector<kavlo::program_identity::ProgramIdentitySnapshot>, std::uint8_t>;
/// Stores the identity read for this worker and state when both are still the rack's; true when stored.
bool apply_rack_instrument_identity_result(ShellState& shell, quova_app_racks::RackId rack, std::uint64_t generation,
                                           std::uint64_t state_hash, const ProgramReadResult& result);
/// The same for the part's dedicated rack, whose worker generation the result brings.
bool apply_dedicated_instrument_identity_result(ShellState& shell, std::size_t part, std::uint64_t generation,
                                                std::uint64_t state_hash, const ProgramReadResult& result);
/// The identities a session kept, each only while it still names its rack's plug-in, path and state.
void install_persisted_rack_instrument_identities(
    ShellState& shell,
    std::vector<std::pair<quova_app_racks::RackId, quova_app_racks::PersistedVerifiedInstrumentIdentity>> records);
[[nodiscard]] const quova_app_racks::RackInstrumentIdentity* part_instrument_identity(const ShellState& shell,
                                                                                      std::size_t part);

}  // namespace quova_app_shell
