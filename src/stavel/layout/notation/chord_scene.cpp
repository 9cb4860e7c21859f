/*
 * Walks the prepared onsets, skips those without a solution and hands each remaining one to three
 * drawing steps that share one scene builder. ChordOnset holds references into the input, so it is
 * built afresh for its turn of the loop. One ledger counter runs through all onsets.
 */
#include "stavel/layout/notation/chord_scene.h"

#include <algorithm>
#include <tuple>

#include "base/invariant.h"

namespace stavel_layout::notation {

const chords::SimultaneousNoteInput* ChordOnset::input_of(const SourceId& note) const {
    if (!onset.inputs) {
        return nullptr;
    }
    const auto found = std::ranges::find(*onset.inputs, note, &chords::SimultaneousNoteInput::source);
    // The pointer leads into the onset's inputs, so it lasts no longer than they do; null covers
    // both missing inputs and no match.
    return found == onset.inputs->end() ? nullptr : &*found;
}

ObjectOwner ChordOnset::owner(std::optional<std::uint8_t> voice) const {
    return measure_owner(onset.measure, place.segment, onset.part, voice, onset.staff);
}

std::optional<scene::Rgba> colour_of(const std::optional<scene::Rgba>& specific,
                                     const stavel_model::score::Note* note) {
    if (specific) {
        return specific;
    }
    return note != nullptr ? note->color : std::nullopt;
}

void colour_paint(scene::EngravingSceneBuilder& builder, ObjectId object, const std::optional<scene::Rgba>& colour) {
    // An id past the end is ignored, as is a missing colour, and the paint stays as it was.
    if (!colour || object >= builder.objects().size()) {
        return;
    }
    // The new paint is collected in full before the replacement, since the loop still reads the
    // object's present primitives.
    std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> paint;
    for (const scene::PaintPrimitive& primitive : builder.paint(object)) {
        paint.emplace_back(primitive.layer, colour, primitive.geometry);
    }
    builder.replace_owned_paint_styled(object, paint);
}

void add_chord_scene(PrimaryScene& scene, const PrimarySceneInput& input) {
    std::uint64_t ledger_count = 0;
    for (const prepare::PreparedOnset& onset : input.prepared.onsets) {
        if (!onset.solved) {
            continue;
        }
        const ChordOnset chord{onset,
                               *onset.solved,
                               place_onset(onset, input.measures, input.lanes),
                               input.strokes,
                               input.accidental_clearances,
                               input.notehead_edges};
        add_noteheads(scene.builder, chord);
        add_stems_and_flags(scene.builder, chord);
        add_accidentals_dots_and_ledgers(scene.builder, chord, input.style, scene.provenance, ledger_count);
    }
}

}  // namespace stavel_layout::notation
