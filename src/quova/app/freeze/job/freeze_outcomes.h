// What a finished freeze, an unfreeze, a rebuilt audio engine and a newly applied document do to the document's
// frozen audio: the frozen store, the shell's frozen flags, the playing engine and the parts' live voices. PCM that
// leaves the store is handed back for large-data retirement, never dropped here. UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/freeze/freeze_store.h"
#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/playback/audio_hosts.h"
#include "quova/app/shell/state.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_freeze_job {

inline constexpr std::string_view kEffectTailNotice =
    "Freeze includes part effects; effect tails are capped at 30 seconds.";

/// Gives a part its live voice back, as the voice manager opens it from the current routing.
using ReopenLiveVoice = std::function<void(std::size_t part)>;

struct AppliedFreeze {
    std::optional<std::string> notice;
    std::optional<quova_audio::shared_pcm::SharedPcm> retire;  // for large-data retirement
};

/// A finished part freeze: a current, affordable render is installed and played; anything else gives the part its
/// live voice back, with "Freeze failed: {}" for failures and nothing for a render the document has moved past.
/// `audio` is null without a playing engine; `other_bytes` are those the frozen racks hold.
[[nodiscard]] AppliedFreeze apply_freeze_outcome_owned_with_other_bytes(
    std::size_t part, FreezeOutcome outcome, const std::optional<quova_app_freeze::FreezeIngredients>& current,
    quova_app_freeze::FrozenStemStore& store, quova_app_shell::ShellState& shell,
    quova_app_playback::FrozenPartHost* audio, const ReopenLiveVoice& reopen, std::size_t other_bytes);

/// Unfreezes a part whose flag is set: its audio leaves the store and the engine and its live voice returns. Gives
/// the PCM that was frozen.
[[nodiscard]] std::optional<quova_audio::shared_pcm::SharedPcm> apply_unfreeze_owned(
    std::size_t part, quova_app_freeze::FrozenStemStore& store, quova_app_shell::ShellState& shell,
    quova_app_playback::FrozenPartHost* audio, const ReopenLiveVoice& reopen);

/// After a rebuild: every frozen part whose very buffer the new engine does not already play is played again.
void reinstall_frozen_stems(const quova_app_freeze::FrozenStemStore& store,
                            const std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>>& playing,
                            quova_app_playback::FrozenPartHost* audio);

/// The parts Freeze All freezes, in ascending order: each assigned unfrozen part of its own, and each shared rack
/// once, through its first part, when none of its members is frozen. None while an export runs; the parts an
/// editor holds or is being handed are left out.
[[nodiscard]] std::vector<std::size_t> freeze_all_parts(const quova_app_shell::ShellState& shell,
                                                        std::size_t part_count, bool export_running,
                                                        std::optional<std::size_t> editor_part,
                                                        std::optional<std::size_t> handover_part);

/// A new document is applied: the batch and the pending freeze go, every frozen part gets its live voice back (a
/// part still waiting for its freeze first), and the store starts empty. Gives the previous store for retirement.
[[nodiscard]] quova_app_freeze::FrozenStemStore drop_freezes_on_apply(std::vector<std::size_t>& freeze_all_batch,
                                                                      FreezeSlot& slot,
                                                                      quova_app_freeze::FrozenStemStore& store,
                                                                      quova_app_shell::ShellState& shell,
                                                                      const ReopenLiveVoice& reopen);

}  // namespace quova_app_freeze_job
