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

/// Drops the batch, the pending freeze and every part freeze, giving the parts their live voices back; the stems
/// taken out go to retirement.
void drop_all_freezes_on_apply(FreezeControl& control, FreezeContext& context);

/// The output changed under frozen audio made for the old one: every freeze goes as when a document is applied,
/// and `output_generation` rises so that renders and plans made for the old output are known as stale.
void drop_freezes_for_output_change(FreezeControl& control, FreezeContext& context, std::uint64_t& output_generation);

/// Unfreezes each part whose frozen audio was rendered through another effect chain than the part has now.
void invalidate_effect_freezes(FreezeControl& control, FreezeContext& context);

/// For each part from 0 to `part_count`, the frozen audio a new engine plays in its place, or none.
[[nodiscard]] std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>> frozen_pcm_slots(
    const quova_app_freeze::FrozenStemStore& store, std::size_t part_count);

/// The frozen parts a save writes beside the session, in part order, sharing the store's audio.
[[nodiscard]] std::vector<quova_app_session_file::SaveFreezeInput> part_freeze_save_inputs(
    const quova_app_freeze::FrozenStemStore& store);

}  // namespace quova_app_control_freeze
