/*
 * Keeps rack members on their instruments when the part list is replaced. reconcile_by_voice_key
 * turns each active member into a candidate for a new part, sorts the candidates by how strong the
 * evidence is, and lets each part be claimed once. Members left without a part become unplaced
 * slots of their bank or park their rack; then active banks, and after them parked racks, try to
 * take the parts still free. The claimed set runs through all these steps and is what keeps two
 * members off one part, so the steps must stay in this order.
 */
#include "quova/app/racks/reattachment.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>

#include "quova/app/racks/bank_numbering.h"

namespace quova_app_racks {

namespace {

using voice_keys::KeyList;

// Candidate priorities: a member that still sits on its old part's key is placed through the part map first;
// then members found again by their key (10 plus the key's own priority); ambiguous keys last, in place.
constexpr std::uint8_t kByPartMap = 0;
// The key's own priority is added to this, so 10 + 3 = 13 still sorts before the in-place guesses
// at 14, while a key priority of 4 would tie with them.
constexpr std::uint8_t kByKey = 10;
constexpr std::uint8_t kInPlace = 14;

// rack and member are indexes into the active list, filled in by the caller. An empty part means
// there is nothing to claim and the member counts as departed.
struct Candidate {
    std::uint8_t priority = 0;
    std::size_t rack = 0;
    std::size_t member = 0;
    std::optional<std::size_t> part;
};

std::optional<std::size_t> in_place(std::size_t part_index, const KeyList& new_keys) {
    if (part_index < new_keys.size()) {
        return part_index;
    }
    return std::nullopt;
}

// Null covers both an index past the list and a part without a key. The pointer leads into the
// list, so it is good only while the list is unchanged.
const std::string* key_at(const KeyList& keys, std::size_t index) {
    if (index < keys.size() && keys[index]) {
        return &*keys[index];
    }
    return nullptr;
}

Candidate candidate_for(RackMemberRoute& member, const KeyList& old_keys, const KeyList& new_keys,
                        const std::optional<std::vector<std::optional<std::size_t>>>& map, bool single_default) {
    // A member without a key first adopts the key its part had in the old list. This changes the
    // member itself, so the key is still there if it ends up parked or unplaced.
    const std::string* old_key = key_at(old_keys, member.part_index);
    if (!member.voice_key && old_key) {
        member.voice_key = *old_key;
    }
    // The member's key agrees with its old part, so the part map decides, even when it says the
    // part is gone. A member whose key differs from its old part's is looked up by key instead.
    if (map && old_key && member.voice_key == *old_key) {
        return {kByPartMap, 0, 0, (*map)[member.part_index]};
    }
    if (!member.voice_key) {
        if (map && member.part_index < map->size()) {
            return {kByPartMap, 0, 0, (*map)[member.part_index]};
        }
        if (map) {
            return {kInPlace, 0, 0, std::nullopt};  // a part index the old list never named
        }
        // With neither a key nor a part map, the index is all there is, and it is kept if the new
        // list is long enough.
        return {kInPlace, 0, 0, in_place(member.part_index, new_keys)};
    }
    voice_keys::KeyResolution found = voice_keys::resolve_key(*member.voice_key, new_keys, single_default);
    if (const auto* matched = std::get_if<voice_keys::Matched>(&found)) {
        return {static_cast<std::uint8_t>(kByKey + matched->priority), 0, 0, matched->index};
    }
    if (std::holds_alternative<voice_keys::Ambiguous>(found)) {
        return {kInPlace, 0, 0, in_place(member.part_index, new_keys)};
    }
    return {kByKey, 0, 0, std::nullopt};
}

UnplacedSlot slot_of(const RackMemberRoute& member) {
    // The key is dereferenced, so the member must have one; unplace checks that first.
    return UnplacedSlot{*member.voice_key, member.instrument_label, member.event_bus, member.midi, member.output};
}

// A departed member of a shared rack keeps its route in the bank while there is room and a key to find it by.
void unplace(InstrumentRack& rack, RackMemberRoute& member) {
    // Without a bank, a non-empty key or room below kMaxUnplacedSlots the route is not kept.
    if (member.voice_key && !member.voice_key->empty() && rack.bank && rack.bank->unplaced.size() < kMaxUnplacedSlots) {
        rack.bank->unplaced.push_back(slot_of(member));
    }
}

bool route_is_free(const InstrumentRack& rack, const UnplacedSlot& slot) {
    // Only explicit channels and numbered buses can collide; other kinds of route are not
    // compared. A slot on channel 2 is refused as soon as one member is on channel 2, whatever
    // their buses.
    const auto* channel = std::get_if<RackMidiRoute::Explicit>(&slot.midi.value);
    const auto* bus = std::get_if<RackMemberOutput::Bus>(&slot.output.value);
    for (const RackMemberRoute& member : rack.members) {
        const auto* their_channel = std::get_if<RackMidiRoute::Explicit>(&member.midi.value);
        if (channel && their_channel && their_channel->channel == channel->channel) {
            return false;
        }
        const auto* their_bus = std::get_if<RackMemberOutput::Bus>(&member.output.value);
        if (bus && their_bus && their_bus->output_bus == bus->output_bus) {
            return false;
        }
    }
    if (bus) {
        const bool shared_main = rack.bank && rack.bank->output_mode == BankOutputMode::SharedMain;
        for (const RackReturnRoute& ret : rack.returns) {
            // The main return of a shared-output bank carries every member on bus 0.
            if (ret.output_bus == bus->output_bus && !(shared_main && ret.output_bus == 0)) {
                return false;
            }
        }
    }
    return true;
}

// A parked dedicated instrument comes back when its one member's key names an unclaimed part again.
bool revive_dedicated(InstrumentRack& rack, const KeyList& new_keys, bool single_default,
                      std::set<std::size_t>& claimed) {
    // The caller must pass a rack with exactly one member. On failure neither the rack nor the
    // claimed set is changed.
    RackMemberRoute& member = rack.members.front();
    if (!member.voice_key) {
        return false;
    }
    voice_keys::KeyResolution found = voice_keys::resolve_key(*member.voice_key, new_keys, single_default);
    const auto* matched = std::get_if<voice_keys::Matched>(&found);
    if (matched == nullptr || claimed.contains(matched->index)) {
        return false;
    }
    claimed.insert(matched->index);
    member.part_index = matched->index;
    member.voice_key = *new_keys[matched->index];
    return true;
}

}  // namespace

bool stamp_voice_keys(std::vector<InstrumentRack>& racks, const KeyList& keys) {
    bool changed = false;
    for (InstrumentRack& rack : racks) {
        for (RackMemberRoute& member : rack.members) {
            const std::string* key = key_at(keys, member.part_index);
            // A part without a key leaves the member's earlier key in place, so an incomplete list
            // does not erase what is known.
            if (key && member.voice_key != *key) {
                member.voice_key = *key;
                changed = true;
            }
        }
    }
    return changed;
}

void restore_unplaced(InstrumentRack& rack, const KeyList& new_keys, bool single_default,
                      std::set<std::size_t>& claimed) {
    if (!rack.bank || rack.bank->unplaced.empty()) {
        return;
    }
    std::vector<UnplacedSlot> kept;
    for (UnplacedSlot& slot : rack.bank->unplaced) {
        voice_keys::KeyResolution found = voice_keys::resolve_key(slot.voice_key, new_keys, single_default);
        const auto* matched = std::get_if<voice_keys::Matched>(&found);
        // Refused slots stay in their old order for a later attempt. The route is tested against
        // the members as they now stand, including slots re-attached earlier in this loop, so of
        // two slots on one channel the earlier wins.
        if (matched == nullptr || !route_is_free(rack, slot) || claimed.contains(matched->index)) {
            kept.push_back(std::move(slot));
            continue;
        }
        claimed.insert(matched->index);
        rack.members.push_back(RackMemberRoute{.instrument_label = std::move(slot.instrument_label),
                                               .part_index = matched->index,
                                               .voice_key = new_keys[matched->index],
                                               .event_bus = slot.event_bus,
                                               .midi = slot.midi,
                                               .output = slot.output});
    }
    rack.bank->unplaced = std::move(kept);
}

bool reconcile_by_voice_key(std::vector<InstrumentRack>& active, std::vector<InstrumentRack>& parked,
                            const KeyList& old_keys, const KeyList& new_keys) {
    // Past this point new_keys is dereferenced without further checks, which relies on every part
    // having a key.
    if (new_keys.empty() || std::ranges::any_of(new_keys, [](const auto& key) { return !key; })) {
        return false;
    }
    // These copies are taken before normalization, so a change made by normalize_bank_meta alone
    // also makes the answer true.
    const std::vector<InstrumentRack> active_before = active;
    const std::vector<InstrumentRack> parked_before = parked;
    normalize_bank_meta(active, parked, plain_admission);
    const bool single_default = voice_keys::single_default(old_keys);
    const auto map = voice_keys::part_index_map(old_keys, new_keys);

    std::vector<Candidate> candidates;
    for (std::size_t r = 0; r < active.size(); ++r) {
        for (std::size_t m = 0; m < active[r].members.size(); ++m) {
            Candidate c = candidate_for(active[r].members[m], old_keys, new_keys, map, single_default);
            c.rack = r;
            c.member = m;
            candidates.push_back(c);
        }
    }
    // Rack and member order settle equal priorities, which makes the outcome depend only on the
    // input lists.
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        return std::tie(a.priority, a.rack, a.member) < std::tie(b.priority, b.rack, b.member);
    });
    std::set<std::size_t> claimed;
    std::vector<std::vector<std::optional<std::size_t>>> placement(active.size());
    for (std::size_t r = 0; r < active.size(); ++r) {
        placement[r].resize(active[r].members.size());
    }
    for (const Candidate& c : candidates) {
        // The first candidate to name a part gets it. If a mapped member and one found by key both
        // want part 2, the mapped one, at priority 0, wins and the other is handled as departed.
        if (c.part && claimed.insert(*c.part).second) {
            placement[c.rack][c.member] = c.part;
        }
    }

    std::vector<InstrumentRack> still_active;
    for (std::size_t r = 0; r < active.size(); ++r) {
        InstrumentRack& rack = active[r];
        const bool dedicated = rack.has_dedicated_shape();
        bool lost = false;
        std::vector<RackMemberRoute> members;
        for (std::size_t m = 0; m < rack.members.size(); ++m) {
            RackMemberRoute& member = rack.members[m];
            if (const auto& part = placement[r][m]) {
                member.part_index = *part;
                member.voice_key = *new_keys[*part];
                members.push_back(std::move(member));
            } else if (dedicated) {
                // A dedicated rack keeps its member when it is parked, because that member's key
                // is what revive_dedicated searches by later.
                lost = true;
                members.push_back(std::move(member));
            } else {
                unplace(rack, member);
            }
        }
        rack.members = std::move(members);
        if (!lost && (dedicated || !rack.members.empty())) {
            still_active.push_back(std::move(rack));
        } else {
            parked.push_back(std::move(rack));
        }
    }
    active = std::move(still_active);

    // Active banks choose before parked racks do. Slots that were unplaced just above are tried
    // here as well, so a member that lost its part can still land on a free one that its key
    // matches.
    for (InstrumentRack& rack : active) {
        restore_unplaced(rack, new_keys, single_default, claimed);
    }
    std::vector<InstrumentRack> still_parked;
    // The list includes racks parked a moment ago in this call, which gives them another try by
    // key. A revived rack goes to the end of the active list.
    for (InstrumentRack& rack : parked) {
        bool revived = false;
        if (!rack.bank && rack.members.size() == 1) {
            revived = revive_dedicated(rack, new_keys, single_default, claimed);
        } else {
            restore_unplaced(rack, new_keys, single_default, claimed);
            revived = !rack.members.empty();
        }
        (revived ? active : still_parked).push_back(std::move(rack));
    }
    parked = std::move(still_parked);
    return active != active_before || parked != parked_before;
}

}  // namespace quova_app_racks
