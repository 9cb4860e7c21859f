// Frozen audio follows the document: every freeze goes when another document is applied or the output changes,
// a part frozen with an effect chain it no longer has is unfrozen, and a rebuilt engine is given the frozen audio
// of each part. UI thread only; what is dropped is handed to retirement, which keeps what it cannot take yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/session_file/freeze_sidecars.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_control_freeze {

/// Drops the batch, the pending freeze, every part freeze and every rack freeze, giving the parts and racks their
/// live voices back; the stems taken out go to retirement, the rack audio to a thread of its own.
void drop_all_freezes_on_apply(FreezeControl& control, FreezeContext& context);

/// Unfreezes each part whose frozen audio was rendered through another effect chain than the part has now.
void invalidate_effect_freezes(FreezeControl& control, FreezeContext& context);

/// For each part from 0 to `part_count`, the frozen audio a new engine plays in its place, or none.
[[nodiscard]] std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>> frozen_pcm_slots(
    const quova_app_freeze::FrozenStemStore& store, std::size_t part_count);

/// The frozen parts a save writes beside the session, in part order, sharing the store's audio.
[[nodiscard]] std::vector<quova_app_session_file::SaveFreezeInput> part_freeze_save_inputs(
    const quova_app_freeze::FrozenStemStore& store);
/// The same, limited to the parts the shell still shows frozen and gives an instrument.
[[nodiscard]] std::vector<quova_app_session_file::SaveFreezeInput> part_freeze_save_inputs(
    const quova_app_freeze::FrozenStemStore& store, const quova_app_shell::ShellState& shell);

/// Takes into the store each freeze a save wrote whose part is still frozen from the same ingredients, with the
/// scale and hash of its sidecar file, so that the part stands as saved; answers the others, which the caller
/// retires.
[[nodiscard]] std::vector<quova_app_session_file::SavedFreezeUpdate> install_saved_freezes(
    quova_app_freeze::FrozenStemStore& store, std::vector<quova_app_session_file::SavedFreezeUpdate> updates);

/// The frozen racks a save writes beside the session, in rack id order, sharing the store's audio.
[[nodiscard]] std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freeze_save_inputs(
    const quova_app_freeze::FrozenRackStore& store);
/// The same, limited to the racks whose render the rack manager still confirms for the current racks, document
/// and playback settings, and whose member parts are all still frozen; none without the rack manager.
[[nodiscard]] std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freeze_save_inputs(
    const quova_app_freeze::FrozenRackStore& store, const FreezeContext& context);

}  // namespace quova_app_control_freeze
