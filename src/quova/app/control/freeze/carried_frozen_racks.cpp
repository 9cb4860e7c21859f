/*
 * Moves frozen rack audio from one audio coordinator to the next, or gives it up together with the
 * records that refer to it. Sets detached from an old coordinator enter through
 * carry_detached_frozen_racks, wait in control.carried_racks, and leave by adoption, by a flush or
 * with the document. Each of these paths gathers the audio it gives up in a local list and hands
 * that list to the background cleanup at its end. Whether a set is still current is tested when it
 * is carried and again when it is adopted, because settings can change in between. Without a rack
 * side there is no manager to ask, so nothing is kept.
 */
#include "quova/app/control/freeze/carried_frozen_racks.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "quova/app/playback/performance_midi.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_control_freeze {

namespace frozen = quova_audio::frozen_rack;
using quova_app_playback::CarriedFrozenRack;

namespace {

// Members past the end of the flag list and parts that are not frozen are skipped, so
// set_part_frozen runs only for a real change.
void clear_frozen_flags(quova_app_shell::ShellState& shell, const frozen::FrozenRackArtifactSet& set) {
    for (std::size_t part : set.members()) {
        if (part < shell.part_frozen.size() && shell.part_frozen[part]) {
            quova_app_shell::set_part_frozen(shell, part, false);
        }
    }
}

/// A frozen rack record for a set the engine gave back, under the authority the rack manager holds for it.
CarriedFrozenRack record_of(frozen::FrozenRackArtifactSet set, quova_app_freeze::FrozenRackAuthority authority,
                            std::optional<std::uint64_t> block_frames) {
    // An unknown callback size is stored as 0, and carried_matches_stamp then accepts the record
    // only for a stamp whose block_frames is 0 too.
    return CarriedFrozenRack{std::move(set), std::move(authority), block_frames.value_or(0)};
}

}  // namespace

void retire_frozen_racks_off_ui(ArtifactSets sets) {
    // No thread is started for an empty list, so callers pass their list without checking it.
    if (sets.empty()) {
        return;
    }
    auto held = std::make_shared<ArtifactSets>(std::move(sets));
    quova_app_support::background_cleanup::detach("quova-frozen-rack-retire", [held]() mutable { held.reset(); });
}

RackHostRef::RackHostRef(quova_app_playback::AppAudio* audio) {
    if (audio == nullptr) {
        // The spare belongs to this object, so in this case the reference from get() must not
        // outlive the RackHostRef.
        spare_ = quova_app_playback::AppAudio::pending_rebuild();
        audio = spare_.get();
    }
    host_ = audio;
}

quova_app_racks_manager::FrozenRenderInputs current_render_inputs(const FreezeContext& context,
                                                                  const RackFreezeSide& side) {
    const auto& shell = context.shell;
    // The style, percents and layers are the ones humanization_of derives, not the shell's raw
    // fields, so a render has to be compared with derived values as well.
    const auto humanization = quova_app_playback::humanization_of(shell.playback_style, shell.swing_percent,
                                                                  shell.expression_percent, shell.interpretation);
    quova_app_racks_manager::FrozenRenderInputs inputs;
    inputs.document_generation = context.document_generation;
    inputs.source_revision = context.source_revision;
    inputs.output_generation = side.output_generation;
    inputs.style = humanization.style;
    inputs.swing_percent = humanization.swing_percent;
    inputs.expression_percent = humanization.expression_percent;
    inputs.layers = humanization.layers;
    return inputs;
}

bool carried_matches_stamp(const CarriedFrozenRack& carried, const quova_app_freeze::RackFreezeStamp& stamp) {
    // Element 0 of a freeze token is the rack's id. The output is compared by rate, channels and
    // device, and the callback size through the record's own block_frames.
    const auto& a = carried.authority;
    return carried.set.rack_id() == stamp.freeze_token[0] && a.freeze_token == stamp.freeze_token &&
           a.document_generation == stamp.document_generation && a.source_revision == stamp.source_revision &&
           a.output_generation == stamp.output_generation && a.style == stamp.style &&
           a.swing_percent == stamp.swing_percent && a.expression_percent == stamp.expression_percent &&
           a.layers == stamp.layers && a.output.sample_rate == stamp.output.sample_rate &&
           a.output.channels == stamp.output.channels && a.output.device_id == stamp.output.device_id &&
           a.output.device_name == stamp.output.device_name && carried.block_frames == stamp.block_frames &&
           a.rack == stamp.rack;
}

std::optional<CarriedFrozenRack> take_matching_carried(std::vector<CarriedFrozenRack>& carried,
                                                       const quova_app_freeze::RackFreezeStamp& stamp) {
    const auto found = std::find_if(carried.begin(), carried.end(),
                                    [&](const CarriedFrozenRack& c) { return carried_matches_stamp(c, stamp); });
    if (found == carried.end()) {
        return std::nullopt;
    }
    // The record is moved out before the last entry fills its slot, so the list's order is not
    // kept: taking B from A, B, C, D leaves A, D, C.
    CarriedFrozenRack taken = std::move(*found);
    // When the match is the last entry there is nothing to fill, and the test avoids moving an
    // element onto itself.
    if (found != carried.end() - 1) {
        *found = std::move(carried.back());
    }
    carried.pop_back();
    return taken;
}

void reject_carried_frozen_rack(FreezeContext& context, RackFreezeSide& side, CarriedFrozenRack carried,
                                ArtifactSets& sets) {
    const auto rack = carried.authority.freeze_token[0];
    // The store may hold a different freeze of the same rack by now. Its entry and the parts'
    // flags go only when the entry belongs to this very authority and set; the authority is
    // released in either case.
    if (context.racks.matches_owner(rack, carried.authority, carried.set)) {
        if (auto entry = context.racks.remove(rack)) {
            clear_frozen_flags(context.shell, entry->artifacts);
            sets.push_back(std::move(entry->artifacts));
        }
    }
    (void)side.manager.release_frozen_authority(carried.authority);
    // Moved last, because matches_owner above still reads the set.
    sets.push_back(std::move(carried.set));
}

void carry_detached_frozen_racks(FreezeControl& control, FreezeContext& context, ArtifactSets sets,
                                 const std::optional<quova_audio::backend::NegotiatedOutputConfig>& output,
                                 std::optional<std::uint64_t> block_frames) {
    if (context.rack_side == nullptr) {
        retire_frozen_racks_off_ui(std::move(sets));
        return;
    }
    auto& side = *context.rack_side;
    const auto current = current_render_inputs(context, side);
    ArtifactSets retire;
    for (auto& set : sets) {
        // A set the manager holds no authority for cannot become a record, so only its audio is
        // retired.
        auto authority = side.manager.frozen_authority(set.rack_id());
        if (!authority) {
            retire.push_back(std::move(set));
            continue;
        }
        // Decided before the set and its authority are moved into the record below. The test of
        // `output` comes first because the next term dereferences it.
        const bool keep = output && authority->output == *output &&
                          context.racks.matches_owner(set.rack_id(), *authority, set) &&
                          side.manager.frozen_authority_is_current(*authority, side.document, current);
        auto record = record_of(std::move(set), std::move(*authority), block_frames);
        if (!keep) {
            reject_carried_frozen_rack(context, side, std::move(record), retire);
            continue;
        }
        auto& carried = control.carried_racks;
        // A record for the same rack that is already waiting makes way for the new one, so the
        // next coordinator is not offered both.
        const auto older = std::find_if(carried.begin(), carried.end(), [&](const CarriedFrozenRack& c) {
            return c.authority.freeze_token[0] == record.authority.freeze_token[0];
        });
        if (older != carried.end()) {
            // Erasing destroys the element, so the older record is moved out first; its audio and
            // authority are still needed to give it up.
            CarriedFrozenRack replaced = std::move(*older);
            carried.erase(older);
            reject_carried_frozen_rack(context, side, std::move(replaced), retire);
        }
        carried.push_back(std::move(record));
    }
    retire_frozen_racks_off_ui(std::move(retire));
}

void flush_carried_frozen_racks(FreezeControl& control, FreezeContext& context) {
    // The list is emptied before any record is given up, so control never shows records whose
    // audio has been moved away.
    auto carried = std::exchange(control.carried_racks, {});
    if (carried.empty()) {
        return;
    }
    ArtifactSets retire;
    // With no manager to release an authority, only the audio goes here;
    // drop_rack_freezes_on_apply empties the store itself in that case.
    if (context.rack_side == nullptr) {
        for (auto& record : carried) {
            retire.push_back(std::move(record.set));
        }
    } else {
        for (auto& record : carried) {
            reject_carried_frozen_rack(context, *context.rack_side, std::move(record), retire);
        }
    }
    retire_frozen_racks_off_ui(std::move(retire));
}

void rebind_carried_return_mixes(FreezeControl& control, const quova_app_racks::InstrumentRack& rack) {
    // Mixes, route signature and state hash are taken once from the same rack, and every record is
    // measured against them.
    const auto mixes = quova_app_racks::return_mixes(rack);
    const std::uint64_t routes = rack.lifecycle_route_signature();
    const std::uint64_t states = rack.state.content_hash();
    for (auto& carried : control.carried_racks) {
        auto& rendered = carried.authority.rack;
        // Only the returns may differ. New mixes cannot make audio from other routes or plug-in
        // states match the rack, so such a record keeps its old authority and is judged at
        // adoption.
        if (carried.set.rack_id() != rack.id || rendered.id != rack.id ||
            rendered.lifecycle_route_signature() != routes || rendered.state.content_hash() != states) {
            continue;
        }
        // The rack manager takes the new returns into the render's authority whatever the audio answers, so the
        // carried authority follows it even when the set refuses the mixes (and keeps its own).
        (void)carried.set.rebind_return_mixes(mixes);
        rendered = rack;
    }
}

void adopt_carried_frozen_racks(FreezeControl& control, FreezeContext& context, quova_app_playback::AppAudio& audio) {
    if (context.rack_side == nullptr) {
        flush_carried_frozen_racks(control, context);
        return;
    }
    auto& side = *context.rack_side;
    const auto current = current_render_inputs(context, side);
    ArtifactSets retire;
    std::vector<CarriedFrozenRack> adopting;
    // The exchanged list lives as a temporary for the whole loop while control.carried_racks is
    // already empty. Records restored with a session have not been through
    // carry_detached_frozen_racks, so this may be their first check.
    for (auto& record : std::exchange(control.carried_racks, {})) {
        const auto rack = record.authority.freeze_token[0];
        if (side.manager.frozen_authority_is_current(record.authority, side.document, current) &&
            context.racks.matches_owner(rack, record.authority, record.set)) {
            adopting.push_back(std::move(record));
        } else {
            reject_carried_frozen_rack(context, side, std::move(record), retire);
        }
    }
    // The coordinator returns the records it does not take, and they go the same way as the
    // outdated ones.
    for (auto& refused : audio.adopt_frozen_racks(std::move(adopting))) {
        reject_carried_frozen_rack(context, side, std::move(refused), retire);
    }
    retire_frozen_racks_off_ui(std::move(retire));
}

void drop_rack_freezes_on_apply(FreezeControl& control, FreezeContext& context,
                                const std::optional<quova_app_freeze::RackFreezeToken>& waiting_token) {
    if (context.rack_side == nullptr) {
        // The carried racks go first, then the store's entries; both lose only audio and flags, as
        // no manager is there to release authorities.
        flush_carried_frozen_racks(control, context);
        ArtifactSets retire;
        for (auto& entry : context.racks.take_all()) {
            clear_frozen_flags(context.shell, entry.artifacts);
            retire.push_back(std::move(entry.artifacts));
        }
        retire_frozen_racks_off_ui(std::move(retire));
        return;
    }
    auto& side = *context.rack_side;
    if (waiting_token) {
        (void)side.manager.finish_freeze_failed(side.document, *waiting_token);
    }
    // The manager's invalidation needs a host even while no audio is installed.
    RackHostRef host(context.audio);
    ArtifactSets retire;
    for (auto& entry : context.racks.take_all()) {
        const auto authority = entry.stamp.authority();
        clear_frozen_flags(context.shell, entry.artifacts);
        // One store entry can retire up to three sets: the one the engine gives back, the carried
        // one with the same stamp, and the entry's own.
        if (auto played = side.manager.invalidate_frozen_authority(host.get(), authority)) {
            retire.push_back(std::move(*played));
        }
        // Taken out of the list here, the matching record is not met again by the loop below,
        // which releases the authorities of those left over.
        if (auto carried = take_matching_carried(control.carried_racks, entry.stamp)) {
            retire.push_back(std::move(carried->set));
        }
        retire.push_back(std::move(entry.artifacts));
    }
    for (auto& carried : std::exchange(control.carried_racks, {})) {
        (void)side.manager.release_frozen_authority(carried.authority);
        retire.push_back(std::move(carried.set));
    }
    retire_frozen_racks_off_ui(std::move(retire));
}

}  // namespace quova_app_control_freeze
