// Every event the export produces travels in a bundle with its sort key: a channel message with the port event
// that must precede it, or a metadata event alone or with its source-identity text. The key decides the order of
// simultaneous events in the file.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/midi/lower/note_boundaries.h"
#include "stavel/midi/smf/prepared_event.h"

namespace stavel_midi::merge {

using lower::InstrumentId;
using lower::Ratio;
using lower::SourceId;

/// How events at one tick and one exact time follow each other.
enum class BundleClass : std::uint8_t {
    Metadata = 1,
    PatchAndPort = 2,
    PedalRelease = 3,
    NoteOff = 4,
    Controller = 5,  ///< controller changes and the setup of a note
    NoteOn = 6,
    Marker = 7,
};

inline constexpr std::uint8_t kNoPort = 255;
inline constexpr std::uint8_t kNoChannel = 255;

/// Compared field by field in this order.
struct PreparedBundleKey {
    std::uint64_t tick = 0;
    Ratio time;
    BundleClass bundle_class = BundleClass::Metadata;
    std::uint32_t part = 0;
    std::uint8_t port = kNoPort;
    std::uint8_t channel = kNoChannel;
    std::optional<InstrumentId> instrument;
    std::optional<SourceId> source;
    std::uint64_t ordinal = 0;

    friend auto operator<=>(const PreparedBundleKey&, const PreparedBundleKey&) = default;
};

struct PreparedEventBundle {
    PreparedBundleKey key;
    smf::PreparedMidiEvent first;
    std::optional<smf::PreparedMidiEvent> second;

    /// MidiPort(port) followed by the channel message, both on the part's track at the key's tick.
    [[nodiscard]] static PreparedEventBundle port_and_channel(const PreparedBundleKey& key, std::uint32_t part,
                                                              std::uint8_t port, smf::PreparedMessage message);
};

/// The channel, when it is one; anything else is a broken invariant.
[[nodiscard]] std::uint8_t channel(std::uint8_t value);

/// For each bundle in order, its first event and then its second.
[[nodiscard]] std::vector<smf::PreparedMidiEvent> flatten_bundles(std::span<const PreparedEventBundle> bundles);

void sort_bundles(std::vector<PreparedEventBundle>& bundles);

}  // namespace stavel_midi::merge
