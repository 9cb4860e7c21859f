// Joins the bundles of the metadata, controller and note passes into the one event list the file is written
// from, without the controller, patch and pedal bundles that repeat an earlier one exactly.
#pragma once

#include "base/result.h"
#include "stavel/midi/metadata/smf_metadata.h"
#include "stavel/midi/prepare/controls.h"
#include "stavel/midi/routing/routing.h"

namespace stavel_midi::merge {

struct MergedMidiEvents {
    lower::SharedList<smf::PreparedMidiEvent> events;
    lower::ScoreRevisionId revision;
    lower::PerformancePlanId plan;
    std::uint64_t end_tick = 0;
    std::uint16_t ticks_per_quarter = 0;
};

[[nodiscard]] base::Result<MergedMidiEvents, prepare::MidiPreparationError> merge_prepared_midi_events(
    const metadata::PreparedSmfMetadata& metadata, const prepare::PreparedMidiControls& controls,
    const routing::PreparedMidiNotes& notes);

}  // namespace stavel_midi::merge
