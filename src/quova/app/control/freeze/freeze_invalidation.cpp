#include "quova/app/control/freeze/freeze_invalidation.h"

#include "quova/app/control/freeze/carried_frozen_racks.h"
#include "quova/audio/fx.h"

namespace quova_app_control_freeze {

namespace job = quova_app_freeze_job;
namespace retirement = quova_app_support::retirement;

void drop_all_freezes_on_apply(FreezeControl& control, FreezeContext& context) {
    std::optional<quova_app_freeze::RackFreezeToken> waiting_rack;
    if (control.slot) {
        if (const auto* waiting = std::get_if<job::WaitingForRack>(&*control.slot)) {
            waiting_rack = waiting->request->freeze_token;
        }
    }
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

std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freeze_save_inputs(
    const quova_app_freeze::FrozenRackStore& store) {
    std::vector<quova_app_session_file::SaveRackFreezeInput> inputs;
    for (const auto& [rack, entry] : store.entries()) {
        inputs.push_back({rack,
                          std::make_shared<const quova_audio::frozen_rack::FrozenRackArtifactSet>(entry.artifacts),
                          std::make_shared<const quova_app_freeze::RackFreezeStamp>(entry.stamp)});
    }
    return inputs;
}

}  // namespace quova_app_control_freeze
