/*
 * Checks that the three passes describe the same export, then copies their bundles into one
 * vector, sorts it and flattens it into the final event list. Repeats are dropped before the sort,
 * so the survivor is the first one met in the order metadata, controls, notes, and it keeps its
 * own sort key.
 */
#include "stavel/midi/merge/merge.h"

#include <unordered_set>
#include <vector>

namespace stavel_midi::merge {

namespace {

using prepare::MidiPreparationError;

// Repeating a patch, pedal release or controller value changes nothing, but two equal note events
// can belong to two notes, so note bundles are all kept.
bool deduplicated(BundleClass c) {
    return c == BundleClass::PatchAndPort || c == BundleClass::PedalRelease || c == BundleClass::Controller;
}

// Looks at a bundle in place, so the input lists must outlive the set that holds these.
struct BundleEvents {
    const PreparedEventBundle* bundle = nullptr;

    // The rest of the sort key is ignored: bundles that differ only in source or ordinal still
    // count as repeats, while those at different exact times on one tick do not.
    friend bool operator==(const BundleEvents& a, const BundleEvents& b) {
        return a.bundle->key.time == b.bundle->key.time && a.bundle->first == b.bundle->first &&
               a.bundle->second == b.bundle->second;
    }
};

struct BundleEventsHash {
    std::size_t operator()(const BundleEvents& e) const {
        std::size_t h = smf::hash_of(e.bundle->first);
        if (e.bundle->second) {
            // The factor keeps two equal events from cancelling to zero under the xor.
            h ^= smf::hash_of(*e.bundle->second) * 31;
        }
        h ^=
            std::hash<std::int64_t>{}(e.bundle->key.time.num) * 131 + std::hash<std::int64_t>{}(e.bundle->key.time.den);
        return h;
    }
};

}  // namespace

base::Result<MergedMidiEvents, MidiPreparationError> merge_prepared_midi_events(
    const metadata::PreparedSmfMetadata& metadata, const prepare::PreparedMidiControls& controls,
    const routing::PreparedMidiNotes& notes) {
    if (metadata.revision != controls.revision || controls.revision != notes.revision) {
        return base::fail(MidiPreparationError::RevisionMismatch);
    }
    if (metadata.plan != controls.plan || controls.plan != notes.plan) {
        return base::fail(MidiPreparationError::PlanMismatch);
    }
    if (metadata.ticks_per_quarter != controls.ticks_per_quarter ||
        controls.ticks_per_quarter != notes.ticks_per_quarter) {
        return base::fail(MidiPreparationError::DivisionMismatch);
    }
    if (metadata.end_tick != controls.end_tick || controls.end_tick != notes.end_tick) {
        return base::fail(MidiPreparationError::EndTickMismatch);
    }
    // Two empty pointers or one shared table match at once; separate tables must have equal routed
    // contents.
    const bool same_routing =
        controls.routed_against == notes.tables ||
        (controls.routed_against && notes.tables && controls.routed_against->routed == notes.tables->routed);
    if (!same_routing) {
        return base::fail(MidiPreparationError::RoutedNotesMismatch);
    }

    std::vector<PreparedEventBundle> bundles;
    bundles.reserve(metadata.bundles.size() + controls.bundles.size() + notes.bundles.size());
    std::unordered_set<BundleEvents, BundleEventsHash> seen;
    const auto take = [&](const lower::SharedList<PreparedEventBundle>& list) {
        for (const auto& bundle : list) {
            // The class test comes first, so bundles of the other classes never enter the set.
            if (deduplicated(bundle.key.bundle_class) && !seen.insert(BundleEvents{&bundle}).second) {
                continue;
            }
            bundles.push_back(bundle);
        }
    };
    take(metadata.bundles);
    take(controls.bundles);
    take(notes.bundles);
    sort_bundles(bundles);

    MergedMidiEvents out;
    out.events = lower::SharedList<smf::PreparedMidiEvent>(flatten_bundles(bundles));
    out.revision = notes.revision;
    out.plan = notes.plan;
    out.end_tick = notes.end_tick;
    out.ticks_per_quarter = notes.ticks_per_quarter;
    return out;
}

}  // namespace stavel_midi::merge
