/*
 * Drops frozen audio that the document has outgrown, and turns the part and rack stores into the
 * lists that an engine rebuild or a session save works from. Each kind of save list is built in
 * two stages: one overload lists the whole store, and the other erases the entries that the
 * current shell or rack manager no longer backs. Once a save has written its files, the results
 * come back through the install step, which compares them with the store as it stands by then.
 */
#include "quova/app/control/freeze/freeze_invalidation.h"

#include <algorithm>

#include "quova/app/control/freeze/carried_frozen_racks.h"
#include "quova/audio/fx.h"

namespace quova_app_control_freeze {

namespace job = quova_app_freeze_job;
namespace retirement = quova_app_support::retirement;

void drop_all_freezes_on_apply(FreezeControl& control, FreezeContext& context) {
    // Read before the slot is passed to the part drop, because the rack drop further down still
    // needs the token. It stays empty unless the pending freeze is one that waits for its rack.
    std::optional<quova_app_freeze::RackFreezeToken> waiting_rack;
    if (control.slot) {
        if (const auto* waiting = std::get_if<job::WaitingForRack>(&*control.slot)) {
            waiting_rack = waiting->request->freeze_token;
        }
    }
    // The queued parts are copied out before the reset destroys the queue; without a batch the
    // list is simply empty.
    std::vector<std::size_t> batch;
    if (control.batch) {
        batch.assign(control.batch->queue.begin(), control.batch->queue.end());
    }
    control.batch.reset();
    auto previous = job::drop_freezes_on_apply(batch, control.slot, context.stems, context.shell, context.reopen);
    drop_rack_freezes_on_apply(control, context, waiting_rack);
    if (!previous.entries().empty()) {
        context.retire(retirement::RetiredLargeValue::unknown(std::move(previous)));
    }
}

void invalidate_effect_freezes(FreezeControl& control, FreezeContext& context) {
    const auto& parts = context.shell.effects->parts;
    const std::size_t part_count = context.shell.part_instruments->size();
    // The effect list may be shorter than the instrument list, and a part past its end counts as
    // having an empty chain. With four parts and two chains, parts 2 and 3 are compared with the
    // hash of an empty chain.
    for (std::size_t part = 0; part < part_count; ++part) {
        const auto* entry = context.stems.get(part);
        if (entry == nullptr) {
            continue;
        }
        const auto hash =
            quova_audio::fx::effect_chain_hash(part < parts.size() ? parts[part] : quova_audio::fx::EffectChain{});
        if (entry->stamp.effects_hash != hash) {
            unfreeze(control, context, part);
        }
    }
}

std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>> frozen_pcm_slots(
    const quova_app_freeze::FrozenStemStore& store, std::size_t part_count) {
    // The index is the part number, so the gaps matter: with a count of 3 and only part 1 frozen,
    // the result is none, audio, none. Store entries at or past the count are left out.
    std::vector<std::optional<quova_audio::shared_pcm::SharedPcm>> slots(part_count);
    for (std::size_t part = 0; part < part_count; ++part) {
        if (const auto* entry = store.get(part)) {
            slots[part] = entry->pcm;
        }
    }
    return slots;
}

std::vector<quova_app_session_file::SaveFreezeInput> part_freeze_save_inputs(
    const quova_app_freeze::FrozenStemStore& store) {
    std::vector<quova_app_session_file::SaveFreezeInput> inputs;
    for (const auto& [part, entry] : store.entries()) {
        inputs.push_back({part, entry.pcm, entry.stamp.sample_rate, entry.stamp.channels, entry.stamp});
    }
    return inputs;
}

std::vector<quova_app_session_file::SavedFreezeUpdate> install_saved_freezes(
    quova_app_freeze::FrozenStemStore& store, std::vector<quova_app_session_file::SavedFreezeUpdate> updates) {
    std::vector<quova_app_session_file::SavedFreezeUpdate> left;
    for (auto& update : updates) {
        const auto* entry = store.get(update.part);
        // A part unfrozen or frozen again while the file was written keeps what it has now.
        if (entry == nullptr || entry->stamp.ingredients() != update.stamp.ingredients()) {
            left.push_back(std::move(update));
            continue;
        }
        const std::size_t part = update.part;
        // Audio and stamp are passed without a move, so an update the store turns down is still
        // whole when it joins the list handed back.
        if (!store.install(part, update.pcm, update.stamp)) {
            left.push_back(std::move(update));
        }
    }
    return left;
}

std::vector<quova_app_session_file::SaveFreezeInput> part_freeze_save_inputs(
    const quova_app_freeze::FrozenStemStore& store, const quova_app_shell::ShellState& shell) {
    auto inputs = part_freeze_save_inputs(store);
    const auto& instruments = *shell.part_instruments;
    // The bounds tests come before the instrument lookup, which would otherwise read past the end
    // for a part the shell no longer has.
    std::erase_if(inputs, [&](const auto& in) {
        const bool frozen = in.part < shell.part_frozen.size() && shell.part_frozen[in.part];
        return !frozen || in.part >= shell.parts.size() || in.part >= instruments.size() ||
               !instruments[in.part].has_value();
    });
    return inputs;
}

std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freeze_save_inputs(
    const quova_app_freeze::FrozenRackStore& store) {
    std::vector<quova_app_session_file::SaveRackFreezeInput> inputs;
    for (const auto& [rack, entry] : store.entries()) {
        // Artifacts and stamp are copied into shared objects of their own, so an input stays
        // usable after the store drops the entry it came from.
        inputs.push_back({rack,
                          std::make_shared<const quova_audio::frozen_rack::FrozenRackArtifactSet>(entry.artifacts),
                          std::make_shared<const quova_app_freeze::RackFreezeStamp>(entry.stamp)});
    }
    return inputs;
}

std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freeze_save_inputs(
    const quova_app_freeze::FrozenRackStore& store, const FreezeContext& context) {
    if (context.rack_side == nullptr) {
        return {};
    }
    const auto& side = *context.rack_side;
    // Worked out once, so that all racks are judged against the same inputs.
    const auto current = current_render_inputs(context, side);
    const auto& frozen = context.shell.part_frozen;
    auto inputs = rack_freeze_save_inputs(store);
    std::erase_if(inputs, [&](const quova_app_session_file::SaveRackFreezeInput& in) {
        const auto authority = in.stamp->authority();
        // A rack without members passes this test, and one member that is out of range or live
        // fails it. The manager is asked last, only for racks whose token begins with their own id
        // and whose members are all frozen.
        const bool members_frozen = std::ranges::all_of(
            in.artifacts->members(), [&](std::size_t part) { return part < frozen.size() && frozen[part]; });
        return authority.freeze_token[0] != in.rack || !members_frozen ||
               !side.manager.frozen_authority_is_current(authority, side.document, current);
    });
    return inputs;
}

}  // namespace quova_app_control_freeze
