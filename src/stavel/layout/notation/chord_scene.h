// The chords of the primary scene: each prepared onset, in prepared order, becomes its noteheads, then its stems,
// flags, grace slashes and single-note tremolo marks, then its accidentals, dots and ledger lines, all where the
// chord solver put them, related to each other so that automatic placement knows what may touch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stavel/layout/notation/primary_scene.h"
#include "stavel/layout/notation/scene_frame.h"

namespace stavel_layout::notation {

/// Draws every onset's chord; the findings of accidentals that do not keep their clearance go to the provenance
/// list in the order they were made.
void add_chord_scene(PrimaryScene& scene, const PrimarySceneInput& input);

/// One onset as the chord section draws it.
struct ChordOnset {
    const prepare::PreparedOnset& onset;
    const chords::PreparedSimultaneous& solved;
    OnsetPlace place;
    /// The strokes the pass before drew, for the stems and ledger lines; none, they are made afresh.
    prepare::StrokeMemory* strokes = nullptr;
    /// What the pass before found of its accidentals' clearances; none, each is measured.
    AccidentalClearanceMemory* clearances = nullptr;
    /// Where the pass before found its noteheads' edges; none, each is found.
    NoteheadEdgeMemory* notehead_edges = nullptr;

    /// The prepared note of a solved element, by its note's identity.
    [[nodiscard]] const chords::SimultaneousNoteInput* input_of(const SourceId& note) const;
    /// The owner of the onset's ink: its measure, column, lane and staff.
    [[nodiscard]] ObjectOwner owner(std::optional<std::uint8_t> voice) const;
    /// A point of chord coordinates in the layout.
    [[nodiscard]] Point at(Point local) const { return {place.origin.x + local.x, place.origin.y + local.y}; }
};

void add_noteheads(scene::EngravingSceneBuilder& builder, const ChordOnset& chord);
void add_stems_and_flags(scene::EngravingSceneBuilder& builder, const ChordOnset& chord);
/// `ledger_count` numbers the ledger lines of the whole pass.
void add_accidentals_dots_and_ledgers(scene::EngravingSceneBuilder& builder, const ChordOnset& chord,
                                      const style::LayoutStyle& style, std::vector<CollisionProvenance>& provenance,
                                      std::uint64_t& ledger_count);

/// The colour a note's part is drawn in: its own, else the note's.
[[nodiscard]] std::optional<scene::Rgba> colour_of(const std::optional<scene::Rgba>& specific,
                                                   const stavel_model::score::Note* note);
/// Gives every paint primitive of the object the colour, when there is one.
void colour_paint(scene::EngravingSceneBuilder& builder, ObjectId object, const std::optional<scene::Rgba>& colour);

}  // namespace stavel_layout::notation
