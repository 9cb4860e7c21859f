/*
 * Replaces the shell's racks and keeps what depends on them in step: the per-part projection, the
 * id counters, the generations, the identities and the presets. Changes to the racks are prepared
 * on separate lists, swapped in by pointer, and followed by one shared step that compares old with
 * new to decide which generations rise. Opening a session, a changed part list and a new
 * instrument for one part each prepare their list differently but end in that step. Taking
 * everything out does its own bookkeeping instead. The parked list has to be in place before the
 * active one is installed, because the id counters are raised from both.
 */
#include "quova/app/shell/part_instruments.h"

#include <algorithm>
#include <set>

#include "quova/app/racks/bank_numbering.h"
#include "quova/app/racks/reattachment.h"
#include "quova/app/shell/parked_racks.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/support/i18n.h"

namespace quova_app_shell {

namespace {

namespace i18n = quova_app_support::i18n;
using racks::InstrumentRack;

bool routes_part(const InstrumentRack& rack, std::size_t part) {
    return std::any_of(rack.members.begin(), rack.members.end(),
                       [part](const racks::RackMemberRoute& m) { return m.part_index == part; });
}

// A part past the end of the list counts as having no instrument, so projections of different
// lengths can be compared.
bool has_instrument(const PartInstruments& list, std::size_t part) {
    return part < list.size() && list[part].has_value();
}

// Exchanging one instrument for another is no loss; a part that had one and is now empty, or lies
// past the end of a shorter list, is.
bool lost_an_instrument(const PartInstruments& before, const PartInstruments& after) {
    for (std::size_t part = 0; part < before.size(); ++part) {
        if (before[part] && !has_instrument(after, part)) {
            return true;
        }
    }
    return false;
}

bool same_midi(const racks::RackMidiRoute& a, const racks::RackMidiRoute& b) {
    return a == b;
}

bool same_member_routing(const racks::RackMemberRoute& a, const racks::RackMemberRoute& b) {
    return a.voice_key == b.voice_key && a.part_index == b.part_index && a.event_bus == b.event_bus &&
           same_midi(a.midi, b.midi) && a.output == b.output;
}

// Members and returns are compared by position, so a mere reordering counts as different routing.
// The plug-in state is left out, so a change of state alone is not a routing change.
bool same_routing(const InstrumentRack& a, const InstrumentRack& b) {
    if (a.id != b.id || a.path != b.path || a.uid != b.uid || a.members.size() != b.members.size() ||
        a.returns.size() != b.returns.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.members.size(); ++i) {
        if (!same_member_routing(a.members[i], b.members[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.returns.size(); ++i) {
        if (a.returns[i].id != b.returns[i].id || a.returns[i].output_bus != b.returns[i].output_bus) {
            return false;
        }
    }
    return true;
}

// A key's position is its part index, so no row may be skipped here.
racks::voice_keys::KeyList voice_keys_of(const std::vector<PartRow>& rows) {
    racks::voice_keys::KeyList keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) {
        keys.push_back(row.voice_key);
    }
    return keys;
}

// Ids below the counter leave it alone. With next at 5 and ids 3, 7 and 6, it stays 5, rises to 8
// and stays 8.
template <class T>
T next_id_above(T next, std::span<const InstrumentRack> a, std::span<const InstrumentRack> b, auto ids_of) {
    // An exhausted counter stays exhausted.
    if (next == 0) {
        return 0;
    }
    for (auto list : {a, b}) {
        for (const auto& rack : list) {
            for (T id : ids_of(rack)) {
                if (id >= next) {
                    next = id + 1;
                }
            }
        }
    }
    return next;
}

std::vector<racks::RackId> rack_ids(const InstrumentRack& rack) {
    return {rack.id};
}

std::vector<racks::RackReturnId> return_ids(const InstrumentRack& rack) {
    std::vector<racks::RackReturnId> out;
    out.reserve(rack.returns.size());
    for (const auto& r : rack.returns) {
        out.push_back(r.id);
    }
    return out;
}

// Takes the active racks from the argument but the parked ones from the shell, so a new parked
// list must already be stored when this runs.
void raise_identity_counters(ShellState& shell, std::span<const InstrumentRack> active) {
    shell.next_rack_id = next_id_above(shell.next_rack_id, active, *shell.parked_racks, rack_ids);
    shell.next_return_id = next_id_above(shell.next_return_id, active, *shell.parked_racks, return_ids);
}

// Only active racks count as present: a rack that has been parked loses its entry too.
void keep_present_lifecycle_generations(ShellState& shell) {
    std::erase_if(shell.rack_lifecycle_generations, [&](const auto& entry) {
        return std::none_of(shell.racks->begin(), shell.racks->end(),
                            [&](const InstrumentRack& r) { return r.id == entry.first; });
    });
}

}  // namespace

PartInstruments project_instrument_racks(std::span<const InstrumentRack> list) {
    // The length follows the highest routed part, not the number of racks: members for parts 0 and
    // 3 give four entries, with 1 and 2 left empty.
    std::size_t length = 0;
    for (const auto& rack : list) {
        for (const auto& m : rack.members) {
            if (m.part_index < kMaxInstrumentParts) {
                length = std::max(length, m.part_index + 1);
            }
        }
    }
    PartInstruments out(length);
    for (const auto& rack : list) {
        for (const auto& m : rack.members) {
            // An entry that is already filled is kept, which is what makes the first rack in list
            // order win.
            if (m.part_index < kMaxInstrumentParts && !out[m.part_index]) {
                out[m.part_index] = rack.project_part_instrument();
            }
        }
    }
    return out;
}

bool same_rack_routing(std::span<const InstrumentRack> a, std::span<const InstrumentRack> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_routing);
}

// With 32-bit ids, two from 4294967294 succeed and leave 0 as the next id; three from there fail,
// because the third would be 0.
std::optional<std::pair<std::vector<racks::RackReturnId>, racks::RackReturnId>> reserve_return_ids(
    racks::RackReturnId first, std::size_t count) {
    std::vector<racks::RackReturnId> ids;
    ids.reserve(count);
    racks::RackReturnId id = first;
    for (std::size_t i = 0; i < count; ++i) {
        if (id == 0) {
            return std::nullopt;
        }
        ids.push_back(id++);
    }
    // The id after the run is stored as the next one; 0 there means the space is used up.
    return std::pair{std::move(ids), id};
}

// The pointer refers into the shell's current list, so do not keep it across a replacement of the
// racks.
const InstrumentRack* rack_routing_part(const ShellState& shell, std::size_t part) {
    for (const auto& rack : *shell.racks) {
        if (routes_part(rack, part)) {
            return &rack;
        }
    }
    return nullptr;
}

bool is_dedicated_rack(const InstrumentRack& rack) {
    return rack.members.size() == 1 && rack.has_dedicated_shape();
}

racks::RackDocumentView rack_document_view(const ShellState& shell) {
    return {*shell.racks, *shell.parked_racks, shell.routing_generation, shell.part_remap_generation};
}

// Call this after the new list is in the shell, passing the list it replaced; the projection still
// in the shell must be the old one, since it serves as the baseline for detecting a loss.
void racks_replaced(ShellState& shell, const SharedRacks& old_racks) {
    const auto old_projection = shell.part_instruments;
    shell.part_instruments = std::make_shared<const PartInstruments>(project_instrument_racks(*shell.racks));
    keep_present_lifecycle_generations(shell);
    ++shell.rack_generation;
    // New plug-in state raises just the rack generation, while a changed member, return or plug-in
    // raises the routing generation as well.
    if (!same_rack_routing(*old_racks, *shell.racks)) {
        ++shell.routing_generation;
    }
    if (lost_an_instrument(*old_projection, *shell.part_instruments)) {
        ++shell.instrument_loss_generation;
    }
    refresh_rack_instrument_identities(shell);
    prune_rack_presets(shell);
    shell.changed = true;
}

void install_instrument_racks(ShellState& shell, RackList list) {
    raise_identity_counters(shell, list);
    const auto old_racks = std::exchange(shell.racks, std::make_shared<const RackList>(std::move(list)));
    // Emptied before the refresh that follows, so that a new rack which happens to reuse an old
    // number does not inherit the earlier identity.
    shell.rack_identities = std::make_shared<const RackIdentities>();
    racks_replaced(shell, old_racks);
}

// Numbers are made unique first, then members are matched to parts, then both lists are installed.
// Active racks claim their numbers before parked ones, so in a clash it is the parked rack that
// changes.
void install_session_racks(ShellState& shell, RackList active, RackList parked) {
    std::set<racks::RackId> taken;
    // Starts from the highest number in use or already handed out. With next id 3, active racks 1
    // and 2 and parked racks 2 and 5, it reaches 5, and the parked rack 2 becomes 6.
    racks::RackId largest = shell.next_rack_id == 0 ? 0 : shell.next_rack_id - 1;
    for (const auto& rack : active) {
        taken.insert(rack.id);
        largest = std::max(largest, rack.id);
    }
    for (const auto& rack : parked) {
        largest = std::max(largest, rack.id);
    }
    for (auto& rack : parked) {
        if (taken.insert(rack.id).second) {
            continue;
        }
        rack.id = ++largest;
        taken.insert(rack.id);
        shell.rack_notices.push_back(
            i18n::tr_fmt("The parked instrument {} shared its number with another instrument and was renumbered.",
                         {racks::rack_notice_name(rack)}));
    }
    const auto keys = voice_keys_of(shell.parts);
    // Tried on copies, with the same keys as old and new because the part list itself does not
    // change here. If matching changes nothing or adds a fault, the racks are installed as they
    // were loaded.
    RackList reconciled_active = active;
    RackList reconciled_parked = parked;
    if (racks::reconcile_by_voice_key(reconciled_active, reconciled_parked, keys, keys) &&
        racks::new_rack_faults(active, reconciled_active).empty()) {
        active = std::move(reconciled_active);
        parked = std::move(reconciled_parked);
    }
    // Stored first because the next call reads the parked racks from the shell when it raises the
    // id counters.
    shell.parked_racks = std::make_shared<const RackList>(std::move(parked));
    install_instrument_racks(shell, std::move(active));
}

// The shell's rows must already be the new ones. A refusal leaves racks, parked racks and notices
// untouched.
std::optional<std::vector<std::optional<std::size_t>>> reconcile_rack_wiring(ShellState& shell,
                                                                             const std::vector<PartRow>& old_rows) {
    const auto old_keys = voice_keys_of(old_rows);
    const auto new_keys = voice_keys_of(shell.parts);
    // When no index map can be made, the remap is empty; that differs from the missing result that
    // signals a refusal.
    auto remap =
        racks::voice_keys::part_index_map(old_keys, new_keys).value_or(std::vector<std::optional<std::size_t>>{});
    RackList active = *shell.racks;
    RackList parked = *shell.parked_racks;
    if (!racks::reconcile_by_voice_key(active, parked, old_keys, new_keys)) {
        return remap;
    }
    if (!racks::new_rack_faults(*shell.racks, active).empty()) {
        return std::nullopt;
    }
    // Has to come before the swaps below, which would make the new waiters look as if they had
    // been waiting all along.
    note_newly_waiting(shell, active, parked);
    shell.parked_racks = std::make_shared<const RackList>(std::move(parked));
    const auto old_racks = std::exchange(shell.racks, std::make_shared<const RackList>(std::move(active)));
    racks_replaced(shell, old_racks);
    return remap;
}

// All refusals come before the first change and hand the offered instrument back. A rack that is
// not dedicated is refused, because replacing its instrument could affect more than this part.
base::Result<std::optional<racks::PartInstrument>, PartInstrumentAssignmentRefusal> try_replace_part_instrument(
    ShellState& shell, std::size_t part, std::optional<racks::PartInstrument> instrument) {
    using Reason = PartInstrumentAssignmentRefusal::Reason;
    if (part >= kMaxInstrumentParts) {
        return base::fail(PartInstrumentAssignmentRefusal{Reason::PartOutOfRange, 0, std::move(instrument)});
    }
    const InstrumentRack* current = rack_routing_part(shell, part);
    if (current && !is_dedicated_rack(*current)) {
        return base::fail(PartInstrumentAssignmentRefusal{Reason::SharedRack, current->id, std::move(instrument)});
    }
    std::optional<racks::PartInstrument> previous;
    if (has_instrument(*shell.part_instruments, part)) {
        previous = (*shell.part_instruments)[part];
    }
    const bool same_route = racks::same_instrument_route(previous, instrument);
    // A fresh id is needed just when a new rack will be made, so removal and a state update on the
    // same route still work with the counter exhausted.
    if (shell.next_rack_id == 0 && instrument && !(current && same_route)) {
        return base::fail(PartInstrumentAssignmentRefusal{Reason::RackIdsExhausted, 0, std::move(instrument)});
    }

    RackList list = *shell.racks;
    const auto at =
        std::find_if(list.begin(), list.end(), [part](const InstrumentRack& r) { return routes_part(r, part); });
    // Because of the check above, the rack found has a single member, so removing the part empties
    // and erases it. The iterator is invalid after that and must not be used again.
    auto remove_part = [&] {
        if (at == list.end()) {
            return;
        }
        std::erase_if(at->members, [part](const racks::RackMemberRoute& m) { return m.part_index == part; });
        if (at->members.empty()) {
            list.erase(at);
        }
    };
    if (!instrument) {
        remove_part();
    } else if (current && same_route) {
        // Updating the existing rack keeps its id and its other settings, so the instrument's
        // route is not treated as new.
        at->state = instrument->state;
    } else {
        remove_part();
        auto rack = InstrumentRack::dedicated_compatibility(shell.next_rack_id++, part, std::move(*instrument));
        // The part may lie beyond the current rows; the member then gets no voice key from here.
        if (part < shell.parts.size()) {
            rack.members.front().voice_key = shell.parts[part].voice_key;
        }
        list.push_back(std::move(rack));
    }
    const auto old_racks = std::exchange(shell.racks, std::make_shared<const RackList>(std::move(list)));
    racks_replaced(shell, old_racks);
    return previous;
}

// Whether anything is lost must be determined before the exchanges empty the lists. The id
// counters are not reset, so later racks do not start again from the first number.
TakenInstruments take_part_instruments(ShellState& shell) {
    ++shell.rack_generation;
    const bool had_instrument = std::any_of(shell.part_instruments->begin(), shell.part_instruments->end(),
                                            [](const auto& i) { return i.has_value(); });
    if (!shell.racks->empty() || had_instrument) {
        ++shell.routing_generation;
    }
    if (had_instrument) {
        ++shell.instrument_loss_generation;
    }
    TakenInstruments taken{std::exchange(shell.part_instruments, std::make_shared<const PartInstruments>()),
                           std::exchange(shell.racks, std::make_shared<const RackList>()),
                           std::exchange(shell.parked_racks, std::make_shared<const RackList>())};
    shell.rack_identities = std::make_shared<const RackIdentities>();
    shell.rack_presets = std::make_shared<const RackPresets>();
    shell.changed = true;
    return taken;
}

// The row is added before reconciling, which reads the shell's rows as the new ones. It stays in
// place even if the racks could not be re-attached.
std::size_t push_planner_part(ShellState& shell, PartRow row) {
    const auto old_rows = shell.parts;
    shell.parts.push_back(std::move(row));
    (void)reconcile_rack_wiring(shell, old_rows);
    return shell.parts.size() - 1;
}

}  // namespace quova_app_shell
