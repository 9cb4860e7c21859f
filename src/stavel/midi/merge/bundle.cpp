/*
 * Builds the port-plus-channel bundle and turns a list of bundles into the flat event order of the
 * file. Sorting moves whole bundles and flattening only walks the list, so the list must be sorted
 * before it is flattened; done in that order, the two events of a pair stay adjacent.
 */
#include "stavel/midi/merge/bundle.h"

#include <algorithm>

#include "base/invariant.h"

namespace stavel_midi::merge {

PreparedEventBundle PreparedEventBundle::port_and_channel(const PreparedBundleKey& key, std::uint32_t part,
                                                          std::uint8_t port, smf::PreparedMessage message) {
    const auto track = smf::PreparedTrack::musical(part);
    auto port_message = smf::PreparedMessage::midi_port(port);
    base::invariant(port_message.has_value(), "normalized MIDI ports fit seven bits");
    auto first = smf::PreparedMidiEvent::make(track, key.tick, *port_message);
    auto second = smf::PreparedMidiEvent::make(track, key.tick, std::move(message));
    base::invariant(first.has_value() && second.has_value(), "preparation constructs only valid track/message pairs");
    return {key, std::move(*first), std::move(*second)};
}

std::uint8_t channel(std::uint8_t value) {
    base::invariant(value < 16, "normalized MIDI channels are valid");
    return value;
}

std::vector<smf::PreparedMidiEvent> flatten_bundles(std::span<const PreparedEventBundle> bundles) {
    std::vector<smf::PreparedMidiEvent> out;
    // Two slots per bundle is the upper bound; a bundle without a second event leaves one unused.
    out.reserve(bundles.size() * 2);
    for (const auto& bundle : bundles) {
        out.push_back(bundle.first);
        if (bundle.second) {
            out.push_back(*bundle.second);
        }
    }
    return out;
}

void sort_bundles(std::vector<PreparedEventBundle>& bundles) {
    // Bundles with equal keys keep the order in which they were added.
    std::ranges::stable_sort(bundles, {}, &PreparedEventBundle::key);
}

}  // namespace stavel_midi::merge
