/*
 * Works out which voices wait for an instrument, trims the parked racks and turns both kinds of
 * change into notices. Lists and maps behind shared pointers are not edited in place: a change is
 * made on a copy that then replaces the pointer, so a holder of the old pointer keeps what it had.
 * Both evictions swap in the shorter list first, then clean up and announce through one common
 * function. Announcing new waiters compares against the shell's current lists, so it has to run
 * before they are replaced.
 */
#include "quova/app/shell/parked_racks.h"

#include <algorithm>

#include "quova/app/racks/bank_numbering.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/support/i18n.h"

namespace quova_app_shell {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;

// Hands back the same pointer when the id is absent, so nothing is copied for a rack without an
// entry.
template <class Map>
std::shared_ptr<const Map> without(const std::shared_ptr<const Map>& map, racks::RackId id) {
    if (!map->contains(id)) {
        return map;
    }
    auto copy = *map;
    copy.erase(id);
    return std::make_shared<const Map>(std::move(copy));
}

}  // namespace

// The results point into the lists passed in, so they must not outlive those lists.
std::vector<WaitingVoice> waiting_voices(std::span<const racks::InstrumentRack> active,
                                         std::span<const racks::InstrumentRack> parked) {
    std::vector<WaitingVoice> out;
    for (auto list : {active, parked}) {
        for (const auto& rack : list) {
            if (rack.bank) {
                for (const auto& slot : rack.bank->unplaced) {
                    out.push_back({slot.voice_key, rack.id, &rack});
                }
            }
        }
    }
    return out;
}

void evict_parked_over_cap(ShellState& shell) {
    if (shell.parked_racks->empty()) {
        return;
    }
    auto list = *shell.parked_racks;
    auto evicted = racks::evict_parked_over_cap(list);
    if (evicted.empty()) {
        return;
    }
    shell.parked_racks = std::make_shared<const RackList>(std::move(list));
    note_parked_evictions(shell, evicted);
}

bool evict_oldest_parked(ShellState& shell) {
    if (shell.parked_racks->empty()) {
        return false;
    }
    auto list = *shell.parked_racks;
    // Moved out before the erase because the rack's id and name are still needed for the clean-up
    // and the notice.
    const racks::InstrumentRack oldest = std::move(list.front());
    list.erase(list.begin());
    shell.parked_racks = std::make_shared<const RackList>(std::move(list));
    note_parked_evictions(shell, std::span(&oldest, 1));
    return true;
}

void note_parked_evictions(ShellState& shell, std::span<const racks::InstrumentRack> evicted) {
    for (const auto& rack : evicted) {
        shell.rack_presets = without(shell.rack_presets, rack.id);
        shell.rack_identities = without(shell.rack_identities, rack.id);
        shell.rack_notices.push_back(
            i18n::tr_fmt("Removed the parked instrument {} (oldest first) to stay within the parked-instrument limit.",
                         {racks::rack_notice_name(rack)}));
    }
}

// Key and rack must both match to count as already waiting: a key that waited at rack 3 and now
// waits at rack 5 is announced.
void note_newly_waiting(ShellState& shell, std::span<const racks::InstrumentRack> active,
                        std::span<const racks::InstrumentRack> parked) {
    const auto before = waiting_voices(*shell.racks, *shell.parked_racks);
    for (const auto& now : waiting_voices(active, parked)) {
        const bool waited = std::any_of(before.begin(), before.end(), [&](const WaitingVoice& w) {
            return w.voice_key == now.voice_key && w.rack == now.rack;
        });
        if (!waited) {
            shell.rack_notices.push_back(i18n::tr_fmt(
                "Voice {} left the score; its instrument {} is kept and reconnects when that voice returns.",
                {now.voice_key, racks::rack_notice_name(*now.rack_value)}));
        }
    }
}

}  // namespace quova_app_shell
