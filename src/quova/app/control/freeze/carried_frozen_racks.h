// Frozen racks across a coordinator's replacement and a document's end: those the old coordinator played are
// carried when they were made for the same output and still describe the rack, the document and the playback
// settings, and the new coordinator adopts them; every other is given up with its store entry, its parts' frozen
// flags and its authority. Audio is dropped on a thread of its own, never on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/control/freeze/rack_freeze_transaction.h"
#include "quova/app/playback/app_audio.h"

namespace quova_app_control_freeze {

/// Drops the sets on "quova-frozen-rack-retire"; an empty list at once.
void retire_frozen_racks_off_ui(ArtifactSets sets);

/// The coordinator the rack manager works on: the application's, or one without an engine while there is none.
class RackHostRef {
  public:
    explicit RackHostRef(quova_app_playback::AppAudio* audio);
    [[nodiscard]] quova_app_racks_manager::RackHost& get() { return *host_; }

  private:
    std::unique_ptr<quova_app_playback::AppAudio> spare_;
    quova_app_racks_manager::RackHost* host_ = nullptr;
};

/// What a frozen render is checked against now: the document, its source, the output generation and the shell's
/// playback settings.
[[nodiscard]] quova_app_racks_manager::FrozenRenderInputs current_render_inputs(const FreezeContext& context,
                                                                                const RackFreezeSide& side);

/// Whether the carried rack is the very render of the stamp: rack, token, counters, playback, output and rack.
[[nodiscard]] bool carried_matches_stamp(const quova_app_playback::CarriedFrozenRack& carried,
                                         const quova_app_freeze::RackFreezeStamp& stamp);
/// Takes the first carried rack that is the stamp's render out of the list (the last entry takes its place).
std::optional<quova_app_playback::CarriedFrozenRack> take_matching_carried(
    std::vector<quova_app_playback::CarriedFrozenRack>& carried, const quova_app_freeze::RackFreezeStamp& stamp);

/// Gives the carried rack up: when the store's entry for its rack is its own, the entry goes with its parts'
/// frozen flags; its authority is released; its audio and the entry's join `sets`.
void reject_carried_frozen_rack(FreezeContext& context, RackFreezeSide& side,
                                quova_app_playback::CarriedFrozenRack carried, ArtifactSets& sets);

/// The frozen racks a replaced coordinator gave up, rendered on `output` with `block_frames`: each is carried when
/// its rack's frozen authority was made for that output, the store still names it as its entry's owner and the
/// authority is current; the others are given up. Without an output every one is given up.
void carry_detached_frozen_racks(FreezeControl& control, FreezeContext& context, ArtifactSets sets,
                                 const std::optional<quova_audio::backend::NegotiatedOutputConfig>& output,
                                 std::optional<std::uint64_t> block_frames);

/// The carried frozen racks no coordinator will take are given up.
void flush_carried_frozen_racks(FreezeControl& control, FreezeContext& context);

/// A return strip of `rack` changed: each carried render of the rack made from the same routes and plug-in states
/// takes the new return mixes, and its authority the rack as it now stands, as the rack manager's does, so that
/// the next coordinator still adopts it and plays the returns as the strips show.
void rebind_carried_return_mixes(FreezeControl& control, const quova_app_racks::InstrumentRack& rack);

/// A new coordinator is installed: each carried rack whose authority is current and that still owns its store
/// entry is offered to it; every other, and every one it refuses, is given up.
void adopt_carried_frozen_racks(FreezeControl& control, FreezeContext& context, quova_app_playback::AppAudio& audio);

/// Every rack freeze goes with the document: the token of a rack freeze that was still waiting is released, each
/// store entry leaves the engine with its parts' frozen flags and its authority, and the carried racks are drained.
void drop_rack_freezes_on_apply(FreezeControl& control, FreezeContext& context,
                                const std::optional<quova_app_freeze::RackFreezeToken>& waiting_token);

}  // namespace quova_app_control_freeze
