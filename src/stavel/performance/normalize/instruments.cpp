/*
 * Builds a part's instruments from its labels and changes their MIDI addresses as playback actions
 * are applied. `initial_instruments` makes the list, `InstrumentLookup` indexes it by id, and
 * `apply_action` uses that index to find which entry to change. The lookup stores positions, so
 * the list must keep its order while the lookup is in use.
 */
#include "stavel/performance/normalize/instruments.h"

#include <algorithm>

#include "base/checked.h"

namespace stavel_performance::normalize {

namespace playback = stavel_model::playback;

std::vector<NormalizedInstrument> initial_instruments(const stavel_model::score::Part& part, std::uint32_t part_index,
                                                      std::uint64_t budget) {
    std::vector<NormalizedInstrument> instruments;
    const auto& labels = part.labels.instruments;
    if (labels.empty()) {
        if (budget > 0) {
            // The default instrument has no id, so the lookup cannot find it; only a device action
            // without an id reaches it.
            instruments.push_back({std::nullopt, 0, part_index, {}, std::nullopt});
        }
        return instruments;
    }
    for (std::size_t i = 0; i < labels.size() && i < budget; ++i) {
        std::optional<std::uint8_t> key;
        // Written numbers run from 1 to 128 and keys from 0 to 127, so 36 becomes 35. A number
        // outside the range leaves the instrument without a key.
        if (labels[i].unpitched && *labels[i].unpitched >= 1 && *labels[i].unpitched <= 128) {
            key = static_cast<std::uint8_t>(*labels[i].unpitched - 1);
        }
        instruments.push_back({labels[i].id, i, part_index, {}, key});
    }
    return instruments;
}

InstrumentLookup InstrumentLookup::build(const std::vector<NormalizedInstrument>& instruments) {
    InstrumentLookup lookup;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        if (instruments[i].score_instrument_id) {
            // The lookup holds views and does not own the text, so the ids must outlive it.
            lookup.by_id_.emplace_back(*instruments[i].score_instrument_id, base::saturating_cast<std::uint32_t>(i));
        }
    }
    // `find` does a binary search and depends on this order.
    std::ranges::sort(lookup.by_id_, {}, &std::pair<std::string_view, std::uint32_t>::first);
    return lookup;
}

std::optional<std::uint32_t> InstrumentLookup::find(std::string_view id) const {
    const auto found = std::ranges::lower_bound(by_id_, id, {}, &std::pair<std::string_view, std::uint32_t>::first);
    // The search stops at the first id not below the wanted one, which may be a different id:
    // looking for "b" among "a" and "c" stops at "c".
    if (found == by_id_.end() || found->first != id) {
        return std::nullopt;
    }
    return found->second;
}

namespace {

NormalizedInstrument* target(std::vector<NormalizedInstrument>& instruments, const InstrumentLookup& lookup,
                             std::string_view id) {
    const auto position = lookup.find(id);
    return position && *position < instruments.size() ? &instruments[*position] : nullptr;
}

template <class T>
bool in_range(const std::optional<T>& value, int low, int high) {
    return value && *value >= low && *value <= high;
}

}  // namespace

void apply_action(const playback::PlaybackAction& action, std::vector<NormalizedInstrument>& instruments,
                  const InstrumentLookup& lookup) {
    if (const auto* device = std::get_if<playback::MidiDevice>(&action)) {
        // Only a port that is given and out of range rejects the action. A missing port passes and
        // clears the port below.
        if (device->port && !in_range(device->port, 1, 16)) {
            return;
        }
        const std::optional<std::uint8_t> port =
            device->port ? std::optional<std::uint8_t>(*device->port - 1) : std::nullopt;
        // A device without an id addresses the whole part.
        if (!device->id) {
            for (NormalizedInstrument& instrument : instruments) {
                instrument.wire.port = port;
            }
        } else if (NormalizedInstrument* instrument = target(instruments, lookup, *device->id)) {
            instrument->wire.port = port;
        }
        return;
    }
    if (const auto* midi = std::get_if<playback::MidiInstrument>(&action)) {
        NormalizedInstrument* instrument = target(instruments, lookup, midi->id);
        if (instrument == nullptr) {
            return;
        }
        // Each field is tested alone and lowered by one, so a bad channel does not stop a good
        // program. Bank 16384 becomes 16383, the largest 14-bit value.
        if (in_range(midi->midi_channel, 1, 16)) {
            instrument->wire.channel = static_cast<std::uint8_t>(*midi->midi_channel - 1);
        }
        if (in_range(midi->midi_bank, 1, 16384)) {
            instrument->wire.bank = static_cast<std::uint16_t>(*midi->midi_bank - 1);
        }
        if (in_range(midi->midi_program, 1, 128)) {
            instrument->wire.program = static_cast<std::uint8_t>(*midi->midi_program - 1);
        }
        if (in_range(midi->midi_unpitched, 1, 128)) {
            instrument->unpitched_key = static_cast<std::uint8_t>(*midi->midi_unpitched - 1);
        }
    }
}

}  // namespace stavel_performance::normalize
