// What a playback refresh asks of the application's frozen audio, which is kept above playback: whether a
// restore of an opened session still holds rebuilds back, the frozen audio each part plays in a new engine, the
// freezes a reshaped performance no longer matches, and the frozen parts a new engine must be given again.
#pragma once

#include <optional>
#include <vector>

#include "quova/app/playback/audio_hosts.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_playback {

class AppAudio;

/// For each part, the frozen audio it plays in place of its live voice, or none.
using FrozenSlots = std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>>;

class RefreshFreezes {
  public:
    virtual ~RefreshFreezes() = default;
    /// A restore still decoding or waiting: no refresh starts or installs until it is over.
    [[nodiscard]] virtual bool restore_pending() = 0;
    /// What each part of the document plays frozen now.
    [[nodiscard]] virtual FrozenSlots frozen_slots() = 0;
    /// The performance is shaped differently: every freeze goes and its parts play live again.
    virtual void drop_all_freezes() = 0;
    /// A new engine is installed: every frozen part it does not already play from `playing` is given its audio.
    virtual void reinstall(FrozenPartHost& audio, const FrozenSlots& playing) = 0;
    /// The coordinator being replaced gave up the frozen racks it played on `output` (none without an open
    /// output) with its callback size: those still current are carried for the next coordinator, the others go.
    virtual void carry_frozen_racks(std::vector<quova_audio::frozen_rack::FrozenRackArtifactSet> sets,
                                    const std::optional<quova_audio::backend::NegotiatedOutputConfig>& output,
                                    std::optional<std::uint64_t> block_frames) = 0;
    /// The carried frozen racks that no new coordinator will take are given up.
    virtual void flush_carried_frozen_racks() = 0;
    /// A new coordinator is installed: the carried frozen racks that are still current play in it.
    virtual void adopt_carried_frozen_racks(AppAudio& audio) = 0;
};

}  // namespace quova_app_playback
