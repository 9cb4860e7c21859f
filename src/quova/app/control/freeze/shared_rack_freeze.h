// Freezing a shared rack: one plug-in instance plays several parts, so it is frozen whole, under a grant of the rack
// manager that takes its live worker out of play. The grant is given back on every path but a frozen render that
// installs, so that the rack plays live again. UI thread only; rendered audio not installed is dropped off it.
#pragma once

#include <cstddef>
#include <optional>

#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/freeze/job/rack_freeze_job.h"

namespace quova_app_control_freeze {

inline constexpr std::string_view kRackNeedsExactClass =
    "Freeze failed: a shared rack requires an exact VST3 class ID.";
inline constexpr std::string_view kRackNothingToFreeze = "This rack has nothing to freeze yet.";
inline constexpr std::string_view kMixerChangedWhileRendering =
    "Freeze discarded: a part of this shared-output bank was muted or soloed while it rendered. Freeze again.";

/// The first rack of the shell that has a member playing the part, when it is shared rather than the part's own.
[[nodiscard]] const quova_app_racks::InstrumentRack* shared_rack_of(const quova_app_shell::ShellState& shell,
                                                                    std::size_t part);

/// Freezes the rack the part plays on, or notes why it cannot; `from_batch` only when Freeze All asks.
void begin_shared_rack_freeze(FreezeControl& control, FreezeContext& context, quova_app_racks::InstrumentRack rack,
                              std::size_t part, bool from_batch);

/// The frame step for a rack freeze in the slot: a waiting one starts once the rack manager released the rack, a
/// running one whose document, rack or grant moved on is told to stop, and a finished one is applied. Gives
/// whether the slot changed.
bool tick_rack_freeze_slot(FreezeControl& control, FreezeContext& context);

/// Installs a finished rack freeze through the rack freeze transaction when its stamp still fits the rack, the
/// document, the playback settings and the output; otherwise the grant is given back and the audio retired.
void apply_rack_freeze_outcome(FreezeControl& control, FreezeContext& context, quova_app_freeze_job::RackFreezeJob job,
                               quova_app_freeze_job::RackFreezeOutcome outcome);

/// The rack goes back to playing live: its render leaves the engine, the carried racks and the store.
void unfreeze_shared_rack(FreezeControl& control, FreezeContext& context, quova_app_racks::RackId rack);

}  // namespace quova_app_control_freeze
