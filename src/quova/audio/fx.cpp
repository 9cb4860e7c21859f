/*
 * Walks, checks and hashes the effect slots of a graph. One visitor fixes the order, part chains
 * first and the master chain last, and the slot list, the ID searches and the validation build on
 * it. The chain hash works on a single chain and does no validation of its own.
 */
#include "quova/audio/fx.h"

#include <algorithm>
#include <set>

#include "base/siphash.h"

namespace quova_audio::fx {

void EffectGraphConfig::for_each_slot(const std::function<void(const EffectSlot&)>& visit) const {
    for (const EffectChain& chain : parts) {
        for (const EffectSlot& slot : chain) {
            visit(slot);
        }
    }
    for (const EffectSlot& slot : master) {
        visit(slot);
    }
}

// The pointers lead into this config, so they hold only while it lives and its chains are not
// changed.
std::vector<const EffectSlot*> EffectGraphConfig::slots() const {
    std::vector<const EffectSlot*> all;
    for_each_slot([&all](const EffectSlot& slot) { all.push_back(&slot); });
    return all;
}

bool EffectGraphConfig::is_empty() const {
    if (!master.empty()) {
        return false;
    }
    for (const EffectChain& chain : parts) {
        if (!chain.empty()) {
            return false;
        }
    }
    return true;
}

// `start` is a floor and the answer for an empty graph: from 5, the IDs 3 and 9 give 9, while 3
// alone gives 5.
std::uint64_t largest_slot_id(const EffectGraphConfig& config, std::uint64_t start) {
    std::uint64_t largest = start;
    config.for_each_slot([&largest](const EffectSlot& slot) { largest = std::max(largest, slot.id); });
    return largest;
}

bool is_active_slot(const EffectGraphConfig& config, std::uint64_t id) {
    bool active = false;
    config.for_each_slot([&](const EffectSlot& slot) { active = active || (slot.id == id && !slot.bypass); });
    return active;
}

base::Result<void, FxError> validate_effect_graph(const EffectGraphConfig& config) {
    auto too_long = [](const EffectChain& chain) { return chain.size() > kMaxSlotsPerChain; };
    for (const EffectChain& chain : config.parts) {
        if (too_long(chain)) {
            return base::fail(FxError{"An effect chain exceeds eight slots"});
        }
    }
    if (too_long(config.master)) {
        return base::fail(FxError{"An effect chain exceeds eight slots"});
    }

    std::set<std::uint64_t> seen;
    std::uint64_t state_total = 0;
    for (const EffectSlot* slot : config.slots()) {
        if (slot->id == 0 || !seen.insert(slot->id).second) {
            return base::fail(FxError{"Effect slot IDs must be nonzero and unique"});
        }
        // Each slot has just added a new ID, so the set's size is the number of slots so far.
        if (seen.size() > kMaxSlotsPerGraph) {
            return base::fail(FxError{"The effect graph exceeds 32 slots"});
        }
        if (slot->state.size() > kMaxSlotStateBytes) {
            return base::fail(FxError{"Effect state exceeds the 64 MiB slot limit"});
        }
        state_total += slot->state.size();
        // Testing after each addition keeps the sum from growing far past the limit: two states of
        // 64 MiB just fit, and one more byte in a third slot is refused.
        if (state_total > kMaxGraphStateBytes) {
            return base::fail(FxError{"Effect state exceeds the 128 MiB graph limit"});
        }
    }
    return {};
}

std::uint64_t effect_chain_hash(const EffectChain& chain) {
    if (chain.empty()) {
        return 0;
    }
    base::SipHasher13 hasher(0, 0);
    for (const EffectSlot& slot : chain) {
        hasher.update_u64(slot.id);
        slot.component.feed(hasher);
        instrument_component::feed_text(hasher, slot.version);
        // The size goes in ahead of the bytes so that the end of the state can't be confused with
        // the fields that follow it.
        hasher.update_u64(slot.state.size());
        hasher.update(slot.state);
        std::uint8_t bypass = slot.bypass ? 1 : 0;
        hasher.update(std::span<const std::uint8_t>(&bypass, 1));
    }
    return hasher.finish();
}

}  // namespace quova_audio::fx
