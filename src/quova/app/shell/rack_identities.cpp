/*
 * Keeps what is known about each rack's instrument tied to the exact plug-in, state and lifecycle
 * generation it was read from, and lets an editor write a state back only while its token still
 * fits the rack. An identity carries an envelope made from those values, and changes to the rack
 * are found by building a fresh envelope and comparing. A rack needs a lifecycle generation before
 * it can give out a token or accept a read result. The identity map is shared and constant, so
 * each change builds a new map and swaps the pointer.
 */
#include "quova/app/shell/rack_identities.h"

#include <algorithm>

#include "kavlo/vst3/id.h"
#include "quova/app/shell/part_instruments.h"

namespace quova_app_shell {

namespace {

namespace racks = quova_app_racks;
using racks::InstrumentRack;

// Active racks first, then parked.
const InstrumentRack* find_anywhere(const ShellState& shell, racks::RackId id) {
    if (const auto* rack = racks::rack_with_id(*shell.racks, id)) {
        return rack;
    }
    return racks::rack_with_id(*shell.parked_racks, id);
}

// Unplaced bank slots count as well as members, so a part that has left the score is still found
// in the rack that waits for it.
bool carries_voice_key(const InstrumentRack& rack, const std::string& key) {
    for (const auto& m : rack.members) {
        if (m.voice_key == key) {
            return true;
        }
    }
    if (rack.bank) {
        for (const auto& slot : rack.bank->unplaced) {
            if (slot.voice_key == key) {
                return true;
            }
        }
    }
    return false;
}

void set_identities(ShellState& shell, RackIdentities identities) {
    shell.rack_identities = std::make_shared<const RackIdentities>(std::move(identities));
}

// The early return avoids replacing the shared map when there is nothing to remove.
void remove_identity(ShellState& shell, racks::RackId id) {
    if (!shell.rack_identities->contains(id)) {
        return;
    }
    auto copy = *shell.rack_identities;
    copy.erase(id);
    set_identities(shell, std::move(copy));
}

void store_identity(ShellState& shell, racks::RackId id, racks::RackInstrumentIdentity identity) {
    auto copy = *shell.rack_identities;
    copy.insert_or_assign(id, std::move(identity));
    set_identities(shell, std::move(copy));
}

// A failed read is stored too, with its reason and envelope, so that it can be compared with the
// rack later just like a successful one.
racks::RackInstrumentIdentity failed_read(racks::SharedIdentityEnvelope envelope, std::uint8_t reason) {
    racks::RackInstrumentIdentity identity;
    identity.status = racks::identity_status::Unavailable{reason};
    identity.envelope = std::move(envelope);
    return identity;
}

}  // namespace

std::optional<std::uint64_t> rack_lifecycle_generation(const ShellState& shell, racks::RackId rack) {
    const auto found = shell.rack_lifecycle_generations.find(rack);
    if (found == shell.rack_lifecycle_generations.end()) {
        return std::nullopt;
    }
    return found->second;
}

void set_rack_lifecycle_generation(ShellState& shell, racks::RackId rack, std::uint64_t generation) {
    const auto previous = rack_lifecycle_generation(shell, rack);
    shell.rack_lifecycle_generations.insert_or_assign(rack, generation);
    // The first generation set for a rack counts as a change, since an empty optional differs from
    // any number.
    if (previous != generation) {
        refresh_rack_instrument_identity(shell, rack);
    }
}

std::optional<RackEditorToken> rack_editor_token(const ShellState& shell, racks::RackId rack_id, std::size_t part,
                                                 std::optional<std::string> voice_key) {
    const auto generation = rack_lifecycle_generation(shell, rack_id);
    const auto* rack = find_anywhere(shell, rack_id);
    if (!generation || !rack) {
        return std::nullopt;
    }
    return RackEditorToken{
        std::string(rack->uid.text()), rack->path, std::move(voice_key), rack_id, rack->state.weak(), *generation, part,
        rack->editor_signature()};
}

// Only active racks are searched, and the first one with the part is used. Its member's voice key
// goes into the token, so the token can follow the part if its index changes.
std::optional<RackEditorToken> rack_editor_token_for_part(const ShellState& shell, std::size_t part) {
    for (const auto& rack : *shell.racks) {
        for (const auto& m : rack.members) {
            if (m.part_index == part) {
                return rack_editor_token(shell, rack.id, part, m.voice_key);
            }
        }
    }
    return std::nullopt;
}

bool rack_editor_token_is_current(const ShellState& shell, const RackEditorToken& token) {
    // A rack without a generation gives an empty optional here, which never equals the token's
    // number, so its token is not current.
    if (rack_lifecycle_generation(shell, token.rack) != token.lifecycle_generation) {
        return false;
    }
    const auto* rack = find_anywhere(shell, token.rack);
    if (!rack) {
        return false;
    }
    // The voice key takes precedence over the index: a token made for part 2 still fits after that
    // part has moved to index 3, as long as the rack carries its key. The index decides only when
    // the token has no key.
    const bool member_still_there =
        token.voice_key ? carries_voice_key(*rack, *token.voice_key)
                        : std::any_of(rack->members.begin(), rack->members.end(),
                                      [&](const racks::RackMemberRoute& m) { return m.part_index == token.part; });
    // The state must be the very value the editor began with: an equal copy means someone else wrote it.
    return member_still_there && rack->uid.text() == token.uid && rack->path == token.path &&
           rack->editor_signature() == token.editor_signature && rack->state.is(token.state);
}

// On refusal the new state goes back to the caller unused. On success the result is the part
// instrument as it was before the write, which is empty if the rack projects to none.
base::Result<std::optional<racks::PartInstrument>, racks::SharedPluginState> replace_rack_state_if_current(
    ShellState& shell, const RackEditorToken& token, racks::SharedPluginState state) {
    if (!rack_editor_token_is_current(shell, token)) {
        return base::fail(std::move(state));
    }
    const bool active = racks::rack_with_id(*shell.racks, token.rack) != nullptr;
    auto& shared = active ? shell.racks : shell.parked_racks;
    RackList list = *shared;
    // The search cannot miss: a current token means the rack is in one of the two lists, and
    // `active` has picked the right one.
    auto& rack = *std::find_if(list.begin(), list.end(), [&](const InstrumentRack& r) { return r.id == token.rack; });
    std::optional<racks::PartInstrument> before = rack.project_part_instrument();
    rack.state = std::move(state);
    // `shared` refers to the shell's own pointer, so this line installs the list. It must come
    // before the projection and the refresh below, which read the racks from the shell.
    shared = std::make_shared<const RackList>(std::move(list));
    if (active) {
        shell.part_instruments = std::make_shared<const PartInstruments>(project_instrument_racks(*shell.racks));
        refresh_rack_instrument_identity(shell, token.rack);
    }
    ++shell.rack_generation;
    shell.changed = true;
    return before;
}

// Empty when the rack's uid does not resolve to a class id or the envelope cannot be created from
// these values. Callers treat both as a rack that can have no identity.
std::optional<racks::PluginIdentityEnvelope> rack_identity_envelope(const InstrumentRack& rack,
                                                                    std::uint64_t lifecycle_generation) {
    const auto class_id = rack.uid.resolve_explicit();
    if (!class_id) {
        return std::nullopt;
    }
    auto envelope =
        racks::PluginIdentityEnvelope::create(rack.path, class_id->words, std::nullopt, std::nullopt, std::nullopt,
                                              rack.id, lifecycle_generation, rack.state.content_hash());
    if (!envelope) {
        return std::nullopt;
    }
    return std::move(*envelope);
}

// Only updates an identity that is already stored and never creates one.
void refresh_rack_instrument_identity(ShellState& shell, racks::RackId id) {
    const auto stored = shell.rack_identities->find(id);
    if (stored == shell.rack_identities->end()) {
        return;
    }
    const auto* active = racks::rack_with_id(*shell.racks, id);
    if (!active) {
        // A parked rack keeps its identity for when it comes back; a rack that is gone loses it.
        if (!racks::rack_with_id(*shell.parked_racks, id)) {
            remove_identity(shell, id);
        }
        return;
    }
    const auto generation = rack_lifecycle_generation(shell, id);
    if (!generation) {
        return;
    }
    const auto envelope = rack_identity_envelope(*active, *generation);
    if (!envelope) {
        remove_identity(shell, id);
        return;
    }
    // The identity's own session epoch and revision are passed back in, so only the envelope can
    // bring a difference. The reference points into the current map and stays good because the new
    // identity is computed before `store_identity` swaps that map.
    const auto& identity = stored->second;
    store_identity(shell, id,
                   identity.invalidate_against(*envelope, identity.native_session_epoch, identity.native_revision));
}

void refresh_rack_instrument_identities(ShellState& shell) {
    // The ids are collected first because each refresh may replace the map, which would pull it
    // away from under a loop running over it.
    std::vector<racks::RackId> ids;
    for (const auto& [id, _] : *shell.rack_identities) {
        ids.push_back(id);
    }
    for (const auto id : ids) {
        refresh_rack_instrument_identity(shell, id);
    }
}

// The identity belongs to the rack, so every part that shares the rack loses it.
void invalidate_part_identity_for_editor(ShellState& shell, std::size_t part) {
    if (const auto* rack = rack_routing_part(shell, part)) {
        remove_identity(shell, rack->id);
    }
}

bool apply_rack_instrument_identity_result(ShellState& shell, racks::RackId id, std::uint64_t generation,
                                           std::uint64_t state_hash, const ProgramReadResult& result) {
    const auto* rack = racks::rack_with_id(*shell.racks, id);
    // Turns away a late answer: a read begun at generation 4 is dropped once the rack is at 5, and
    // so is one whose state has been changed since.
    if (rack_lifecycle_generation(shell, id) != generation || !rack || rack->state.content_hash() != state_hash) {
        return false;
    }
    auto envelope = rack_identity_envelope(*rack, generation);
    if (!envelope) {
        return false;
    }
    auto shared = std::make_shared<const racks::PluginIdentityEnvelope>(std::move(*envelope));
    auto identity =
        result ? racks::identity_from_program_snapshots(shared, *result) : failed_read(shared, result.error());
    // Checked once more against the rack as it stands now.
    const auto now = rack_identity_envelope(*rack, generation);
    if (!now) {
        remove_identity(shell, id);
        return false;
    }
    if (identity.stale_reason_against(*now, identity.native_session_epoch, identity.native_revision)) {
        return false;
    }
    store_identity(shell, id, std::move(identity));
    return true;
}

bool apply_dedicated_instrument_identity_result(ShellState& shell, std::size_t part, std::uint64_t generation,
                                                std::uint64_t state_hash, const ProgramReadResult& result) {
    const auto* rack = rack_routing_part(shell, part);
    // Checked before the generation is set below, so an answer for another state does not change
    // the rack's generation.
    if (!rack || !is_dedicated_rack(*rack) || rack->state.content_hash() != state_hash) {
        return false;
    }
    const auto id = rack->id;
    // Must come before the call below, which accepts a result only for the rack's current
    // generation. The generation stays set even if that call then refuses the result.
    set_rack_lifecycle_generation(shell, id, generation);
    return apply_rack_instrument_identity_result(shell, id, generation, state_hash, result);
}

void install_persisted_rack_instrument_identities(
    ShellState& shell, std::vector<std::pair<racks::RackId, racks::PersistedVerifiedInstrumentIdentity>> records) {
    // Replaces the whole map: identities stored before are dropped, and of two matching records
    // for one rack the later wins.
    RackIdentities kept;
    for (auto& [id, record] : records) {
        auto identity = racks::RackInstrumentIdentity::from_persisted_verified(std::move(record));
        const auto* rack = find_anywhere(shell, id);
        if (!identity || !identity->envelope || !rack) {
            continue;
        }
        const auto& envelope = *identity->envelope;
        const auto class_id = rack->uid.resolve_explicit();
        // The path is compared component by component, so "a/b" and "a//b" name the same bundle.
        if (!class_id || class_id->words != envelope.class_id_words || envelope.rack_generation != id ||
            !std::ranges::equal(envelope.bundle_path, rack->path) ||
            envelope.component_state_hash != rack->state.content_hash()) {
            // One record that does not fit its rack is skipped without affecting the others. The
            // lifecycle generation is not among the values compared.
            continue;
        }
        kept.insert_or_assign(id, std::move(*identity));
    }
    set_identities(shell, std::move(kept));
}

// The pointer leads into the shared map, so use it before anything stores or removes an identity,
// as that may free the map.
const racks::RackInstrumentIdentity* part_instrument_identity(const ShellState& shell, std::size_t part) {
    const auto* rack = rack_routing_part(shell, part);
    if (!rack) {
        return nullptr;
    }
    const auto found = shell.rack_identities->find(rack->id);
    return found == shell.rack_identities->end() ? nullptr : &found->second;
}

}  // namespace quova_app_shell
