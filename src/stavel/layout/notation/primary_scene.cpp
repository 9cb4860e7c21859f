/*
 * Builds the notation scene by running the section functions one after another on a single
 * builder. The order carries data: later sections look up what earlier ones inserted, and the
 * builder is the state they share. Optional memories from the pass before are opened first, so
 * that the drawing can use them, and the finished builder is returned together with the findings
 * made on the way.
 */
#include "stavel/layout/notation/primary_scene.h"

#include "stavel/layout/annotations/articulation_scene.h"
#include "stavel/layout/annotations/expressive_scene.h"
#include "stavel/layout/lyrics/lyric_scene.h"
#include "stavel/layout/notation/arpeggios.h"
#include "stavel/layout/notation/base_symbol_scene.h"
#include "stavel/layout/notation/beam_scene.h"
#include "stavel/layout/notation/chord_scene.h"
#include "stavel/layout/notation/direction_lines.h"
#include "stavel/layout/notation/harmony_and_figured_bass.h"
#include "stavel/layout/notation/pitch_gestures.h"
#include "stavel/layout/notation/placed_fermatas.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/notation/score_credits.h"
#include "stavel/layout/notation/staff_contacts.h"
#include "stavel/layout/notation/staff_lines.h"
#include "stavel/layout/notation/technical_marks.h"
#include "stavel/layout/notation/tuplet_scene.h"
#include "stavel/layout/notation/two_note_tremolos.h"
#include "stavel/layout/notation/wavy_lines.h"

namespace stavel_layout::notation {

PrimaryScene build_primary_scene(const PrimarySceneInput& input) {
    // The builder is told each measure's system at the start, one entry per measure in order; the
    // list of findings starts empty.
    PrimaryScene scene{scene::EngravingSceneBuilder::with_measure_systems(measure_systems(input.measures)), {}};
    // A null memory is allowed and simply skipped. Those present must be opened before the first
    // section draws, as the sections receive them through the input.
    if (input.strokes != nullptr) {
        input.strokes->open_pass();
    }
    if (input.accidental_clearances != nullptr) {
        input.accidental_clearances->open_pass();
    }
    if (input.notehead_edges != nullptr) {
        input.notehead_edges->open_pass();
    }
    add_staff_scene(scene.builder, input);
    add_base_symbol_scene(scene.builder, input);
    // Takes the whole scene, not just the builder, so it can reach the provenance list as well.
    add_chord_scene(scene, input);
    add_two_note_tremolo_scene(scene.builder, input);
    add_beam_scene(scene.builder, input);
    annotations::add_articulation_scene(scene.builder, input.prepared.onsets, input.measures, input.lanes,
                                        input.metrics);
    add_wavy_line_scene(scene.builder, input.prepared.onsets, input.measures, input.lanes, input.metrics);
    // Needs the noteheads of the chord scene: a gesture finds its note by the head's key, and a
    // note without one gets no gesture.
    add_pitch_gesture_scene(scene.builder, input.prepared.onsets, input.measures, input.lanes, input.metrics);
    add_technical_scene(scene.builder, input.prepared.onsets, input.measures, input.lanes, input.metrics);
    // Must follow the articulations, whose glyphs it reads to avoid drawing the same fermata
    // twice.
    add_placed_fermata_scene(scene.builder, input.score, input.elements, input.measures, input.lanes, input.metrics);
    add_tuplet_scene(scene.builder, input);
    annotations::add_expressive_scene(
        scene.builder,
        {input.score, input.prepared.word_owners, input.measures, input.lanes, input.style.below_staff_text_offset,
         input.style.staff_height, input.metrics, input.final_words, input.printable_right});
    add_direction_line_scene(scene.builder, input.score, input.measures, input.lanes, input.style, input.metrics);
    add_harmony_scene(scene.builder, input.score, input.measures, input.lanes, input.style, input.metrics);
    add_figured_bass_scene(scene.builder, input.score, input.measures, input.lanes, input.metrics);
    lyrics::add_lyric_scene(scene.builder,
                            {input.score, input.elements, input.measures, input.lanes, input.prepared.lyric_anchors,
                             input.style.notehead_width, input.style.lyrics_auto_melisma, input.metrics, input.style});
    // A layout without measures gets no credits here, nor does one whose pages draw them.
    if (!input.credits_placed_elsewhere && !input.measures.empty()) {
        add_score_credit_scene(scene.builder, input.score, input.measures, input.metrics);
    }
    add_arpeggio_scene(scene.builder, input.prepared.onsets, input.measures, input.lanes, input.metrics);
    // Comes last, when the objects of all sections are in the builder; a section added below it
    // would go unregistered.
    register_staff_contacts(scene.builder, input.style, input.staff_contacts);
    return scene;
}

}  // namespace stavel_layout::notation
