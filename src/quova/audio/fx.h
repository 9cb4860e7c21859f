// The description of a document's effects: one chain of slots for every part and one for the master bus, their
// limits, and the chain hash that frozen parts are stamped with in session files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/audio/instrument_component.h"

namespace quova_audio::fx {

inline constexpr std::size_t kMaxSlotsPerChain = 8;
inline constexpr std::size_t kMaxSlotsPerGraph = 32;
inline constexpr std::uint64_t kMaxSlotStateBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxGraphStateBytes = 128ull << 20;

struct EffectSlot {
    std::uint64_t id = 0;  // never 0; unique across all chains of the graph
    instrument_component::InstrumentComponent component;
    std::string name;
    std::string version;              // the plug-in's version when the slot was made
    std::vector<std::uint8_t> state;  // restored when the effect opens; empty for none
    bool bypass = false;              // the output is the input

    friend bool operator==(const EffectSlot&, const EffectSlot&) = default;
};

using EffectChain = std::vector<EffectSlot>;

struct EffectGraphConfig {
    std::vector<EffectChain> parts;  // indexed by the part's index in the document
    EffectChain master;

    /// Calls `visit` for every slot: part 0's chain first to last, then part 1's, ..., then the master chain.
    void for_each_slot(const std::function<void(const EffectSlot&)>& visit) const;
    /// Every slot in the same order.
    [[nodiscard]] std::vector<const EffectSlot*> slots() const;
    [[nodiscard]] bool is_empty() const;

    friend bool operator==(const EffectGraphConfig&, const EffectGraphConfig&) = default;
};

struct FxError {
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
    friend bool operator==(const FxError&, const FxError&) = default;
};

/// The larger of `start` and every slot id in use, so that new slots can be numbered above them all.
[[nodiscard]] std::uint64_t largest_slot_id(const EffectGraphConfig& config, std::uint64_t start);

/// Whether a slot with this id exists and is not bypassed.
[[nodiscard]] bool is_active_slot(const EffectGraphConfig& config, std::uint64_t id);

/// The first limit the configuration breaks: chain lengths first, then ids, slot count and state sizes.
[[nodiscard]] base::Result<void, FxError> validate_effect_graph(const EffectGraphConfig& config);

/// The 64-bit content hash of one chain, stored with frozen parts; 0 for an empty chain. A slot's name is not
/// part of it, so renaming an effect keeps frozen audio current.
[[nodiscard]] std::uint64_t effect_chain_hash(const EffectChain& chain);

}  // namespace quova_audio::fx
