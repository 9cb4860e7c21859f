// Parked racks: instruments whose voices left the score, kept so that their plug-in and state come back with a
// voice of the same key. The list stays within its limits, every eviction is told to the musician, and voices
// that newly wait for their instrument are announced.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "quova/app/shell/state.h"

namespace quova_app_shell {

/// One voice waiting for its instrument: a waiting slot of a rack's bank.
struct WaitingVoice {
    std::string voice_key;
    quova_app_racks::RackId rack = 0;
    const quova_app_racks::InstrumentRack* rack_value = nullptr;
};
/// The waiting slots of the active racks, then of the parked racks, in order.
[[nodiscard]] std::vector<WaitingVoice> waiting_voices(std::span<const quova_app_racks::InstrumentRack> active,
                                                       std::span<const quova_app_racks::InstrumentRack> parked);

/// Evicts the oldest parked racks while the list is over its limits; the newest always stays.
void evict_parked_over_cap(ShellState& shell);
/// Evicts the oldest parked rack; false when none is parked.
bool evict_oldest_parked(ShellState& shell);
/// Each evicted rack loses its preset and identity and leaves one notice.
void note_parked_evictions(ShellState& shell, std::span<const quova_app_racks::InstrumentRack> evicted);
/// Announces every voice that waits in the new lists but did not wait in the shell's current ones.
void note_newly_waiting(ShellState& shell, std::span<const quova_app_racks::InstrumentRack> active,
                        std::span<const quova_app_racks::InstrumentRack> parked);

}  // namespace quova_app_shell
