/*
 * Solves a chord in stages, each taking the settled result of the ones before: heads are placed
 * voice by voice, moved apart where they overlap, and then given stems, flags, ledger lines,
 * accidentals and dots. Sorting the notes first fixes the order of everything after it, because
 * the heads are produced in that same order and later stages match notes and heads by index.
 * Coordinates are in staff spaces with y growing downwards, and x = 0 is where an unshifted head
 * stands. The finished ink is measured last, just before the lists are moved into the result.
 */
#include "stavel/layout/chords/chord_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "base/invariant.h"
#include "base/stable_sort.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/chords/accidental_stacking.h"
#include "stavel/layout/chords/augmentation_dots.h"
#include "stavel/layout/chords/ledger_lines.h"
#include "stavel/layout/chords/stems.h"
#include "stavel/layout/chords/voice_collisions.h"

namespace stavel_layout::chords {

namespace {

// Heights closer than this count as equal when looking for a unison, so rounding in y does not
// split one.
constexpr double kSameHeight = 1e-9;
// A parenthesis keeps this much air from its notehead's ink.
constexpr double kParenthesisGap = 0.1;
// Two voices on one staff stand a quarter of a head apart, the upper to the right.
constexpr double kVoiceShiftPerHead = 0.25;

// One staff position is half a space. Position 8 lies at y = 0, position 4 at y = 2 and position 0
// at y = 4.
double y_of(std::int32_t position) {
    return (8.0 - position) / 2.0;
}

// The first rule that applies wins: a direction written on a note of the group, then the voice
// number when the staff has several voices (even numbers down), then the voice's kept side, and
// last the pitch. Because the whole group shares the answer, the first note with a written
// direction decides for the others.
bool stem_down_of(const NoteGroup& group, std::size_t voices_on_staff) {
    for (const SimultaneousNoteInput* input : group.notes) {
        if (input->stem_direction) {
            return *input->stem_direction == StemDirection::Down;
        }
    }
    if (group.notes.empty()) {
        return true;
    }
    if (voices_on_staff >= 2) {
        return group.voice % 2 == 0;
    }
    // Alone at its onset, a voice of a shared staff keeps its side: the pitch rule would turn a lower voice's stem up
    // into the upper voice, which holds a note over it or rests there.
    if (const auto side = group.notes.front()->voice_side) {
        return *side == StemDirection::Down;
    }
    // The note farthest from the middle of the staff decides; a tie goes down.
    std::int32_t above = std::numeric_limits<std::int32_t>::min();
    // Both distances start at the lowest integer so that the first note replaces them even when
    // its distance is negative. With the middle at 4, positions 2 and 7 give above = 3 and below =
    // 2, so the stem goes down.
    std::int32_t below = std::numeric_limits<std::int32_t>::min();
    for (const SimultaneousNoteInput* input : group.notes) {
        const std::int32_t middle = attributes::middle_position(input->staff_lines);
        above = std::max(above, input->staff_position - middle);
        below = std::max(below, middle - input->staff_position);
    }
    return above >= below;
}

// Takes the larger of advance and ink width, so that a head moved across by this width clears its
// neighbour even where the ink is wider than the advance.
double head_width(const PreparedGlyph& glyph) {
    const shape::Bounds box = glyph.metrics.bounds();
    return std::max(glyph.metrics.advance_width, box.max_x - box.min_x);
}

// Two glyphs without a name count as the same, and a named one never equals an unnamed one.
bool same_name(const PreparedGlyph& a, const PreparedGlyph& b) {
    return a.name && b.name ? *a.name == *b.name : a.name == b.name;
}

// Dots that are not printed count as none, so a note with hidden dots can share a head with an
// undotted note.
std::uint8_t printed_dots(const SimultaneousNoteInput& input) {
    return input.note.print_dot ? input.note.written.dots : 0;
}

/// The head placed earlier that a note in unison is drawn with. Only heads that read alike are drawn once: the same
/// glyph, parentheses and dots, for the dot of a shared head would lengthen the undotted note too.
const ResolvedNotehead* shared_unison(std::span<const ResolvedNotehead> placed,
                                      std::span<const SimultaneousNoteInput> inputs, const SimultaneousNoteInput& input,
                                      double y) {
    // Searches in placement order, so the earliest match is returned. The x of a head plays no
    // part in the test: the later note is brought to the earlier one's x, whatever its voice's
    // shift would have been.
    for (const ResolvedNotehead& head : placed) {
        const auto placed_input = std::ranges::find(inputs, head.source, &SimultaneousNoteInput::source);
        if (head.staff == input.staff && head.display_pitch == input.display_pitch &&
            same_name(head.glyph, input.notehead) &&
            head.left_parenthesis.has_value() == (input.left_parenthesis != nullptr) &&
            head.right_parenthesis.has_value() == (input.right_parenthesis != nullptr) &&
            std::abs(head.y - y) <= kSameHeight && placed_input != inputs.end() &&
            printed_dots(*placed_input) == printed_dots(input)) {
            return &head;
        }
    }
    return nullptr;
}

// Appends one head per note of the group, in the group's order. `heads` must already hold the
// groups placed earlier, since unisons are looked up there.
void place_group(const NoteGroup& group, std::span<const SimultaneousNoteInput> inputs, std::size_t voices_on_staff,
                 bool aligned, std::vector<ResolvedNotehead>& heads) {
    const bool stem_down = stem_down_of(group, voices_on_staff);
    // The widest scaled head of the group sets the step for seconds and for the voice shift, so a
    // chord of mixed head sizes still has one common step.
    double width = 0.0;
    std::vector<std::int32_t> positions;
    for (const SimultaneousNoteInput* input : group.notes) {
        width = std::max(width, glyph_scale(input->note.kind, input->note.size) * head_width(input->notehead));
        positions.push_back(input->staff_position);
    }
    const std::vector<double> offsets = second_offsets(positions, stem_down, width);
    double voice_shift = 0.0;
    // The side follows the stem, not the voice number. With a width of 1.2 a stem-down group moves
    // to -0.3 and a stem-up group to 0.3; aligned voices stay at 0.
    if (!aligned && voices_on_staff >= 2) {
        voice_shift = (stem_down ? -kVoiceShiftPerHead : kVoiceShiftPerHead) * width;
    }
    for (std::size_t i = 0; i < group.notes.size(); ++i) {
        const SimultaneousNoteInput& input = *group.notes[i];
        ResolvedNotehead head;
        head.glyph = input.notehead;
        head.display_pitch = input.display_pitch;
        head.source = input.source;
        head.scale = glyph_scale(input.note.kind, input.note.size);
        head.y = y_of(input.staff_position);
        head.x = voice_shift + offsets[i];
        head.stem_down = stem_down;
        head.staff = input.staff;
        head.voice = input.voice;
        // The shared position has to be taken over before the ink is built, or the parentheses
        // below would be set around the place the head has left. The pointer reaches into `heads`,
        // so it is used up before the new head is appended.
        if (const ResolvedNotehead* unison = shared_unison(heads, inputs, input, head.y)) {
            head.x = unison->x;
            head.y = unison->y;
            head.unison_of = unison->source;
        }
        const auto ink = prepare::placed_glyph_shape(head.glyph, head.scale, {head.x, head.y});
        base::invariant(ink.has_value(), "prepared notehead");
        // Works back from ink to origin. With the head's ink starting at 0, scale 1 and a
        // parenthesis whose ink ends at 0.4, the origin is 0 - 0.4 - 0.1 = -0.5, which leaves the
        // parenthesis's right edge at -0.1.
        if (input.left_parenthesis) {
            const double x =
                ink->bounds().min_x - head.scale * input.left_parenthesis->metrics.bounds().max_x - kParenthesisGap;
            head.left_parenthesis = PlacedGlyph{*input.left_parenthesis, {x, head.y}};
        }
        if (input.right_parenthesis) {
            const double x =
                ink->bounds().max_x - head.scale * input.right_parenthesis->metrics.bounds().min_x + kParenthesisGap;
            head.right_parenthesis = PlacedGlyph{*input.right_parenthesis, {x, head.y}};
        }
        heads.push_back(std::move(head));
    }
}

/// The x range the chord's ink covers, from 0.
struct Extents {
    // Both ends start at 0, so the range includes the chord's origin even when all the ink lies to
    // one side of it, and neither extent can come out negative.
    double min = 0.0;
    double max = 0.0;

    void widen(const shape::Bounds& box) {
        // Empty or unbounded boxes are passed over, since one infinite edge would make the whole
        // chord's extent infinite.
        if (!std::isfinite(box.min_x) || !std::isfinite(box.max_x) || box.min_x > box.max_x) {
            return;
        }
        min = std::min(min, box.min_x);
        max = std::max(max, box.max_x);
    }
    // Adds half the thickness on the left and the right whatever the stroke's slope. The zero y
    // values are placeholders, as `widen` reads x alone.
    void widen_stroke(Point from, Point to, double thickness) {
        const double half = thickness / 2.0;
        widen({std::min(from.x, to.x) - half, 0.0, std::max(from.x, to.x) + half, 0.0});
    }
};

}  // namespace

// Walks the heads away from the one that carries the stem and counts along each run of seconds.
// Positions 4, 5, 6 with the stem up and a width of 1.2 give 0, 1.2, 0; with the stem down the
// walk is 6, 5, 4 and position 5 gets -1.2.
std::vector<double> second_offsets(std::span<const std::int32_t> positions, bool stem_down, double head_width) {
    std::vector<std::size_t> walk(positions.size());
    std::iota(walk.begin(), walk.end(), std::size_t{0});
    base::stable_sort(walk, [&](std::size_t a, std::size_t b) { return positions[a] < positions[b]; });
    if (stem_down) {
        std::ranges::reverse(walk);
    }
    std::vector<double> offsets(positions.size(), 0.0);
    const double across = stem_down ? -head_width : head_width;
    std::size_t in_run = 0;
    for (std::size_t t = 0; t < walk.size(); ++t) {
        // The difference is taken in 64 bits so that far-apart positions cannot overflow. A
        // repeated position differs by 0 and ends the run: for 4, 5, 5 the last head returns to
        // offset 0.
        const bool continues =
            t > 0 && std::abs(std::int64_t{positions[walk[t]]} - std::int64_t{positions[walk[t - 1]]}) == 1;
        in_run = continues ? in_run + 1 : 0;
        if (in_run % 2 == 1) {
            offsets[walk[t]] = across;
        }
    }
    return offsets;
}

PreparedSimultaneous solve_simultaneous(std::vector<SimultaneousNoteInput> inputs, const style::LayoutStyle& style,
                                        const metrics::EngravingDefaults& defaults, shape::DisplacementMemory* memory,
                                        LedgerCutMemory* ledger_cuts) {
    // Staff and voice come first here as they do in `grouped_notes`, which is what makes
    // `heads[i]` belong to `inputs[i]` in the stages below. The source breaks ties between equal
    // positions, so the order does not depend on how the notes arrived.
    base::stable_sort(inputs, [](const SimultaneousNoteInput& a, const SimultaneousNoteInput& b) {
        return std::tie(a.staff, a.voice, a.staff_position, a.source) <
               std::tie(b.staff, b.voice, b.staff_position, b.source);
    });
    const bool aligned = align_arpeggiated_voices(inputs);

    // Counts distinct voices per staff, which decides whether stems follow the voice number and
    // whether voices are shifted.
    std::map<std::uint8_t, std::set<std::uint8_t>> voices;
    for (const SimultaneousNoteInput& input : inputs) {
        voices[input.staff].insert(input.voice);
    }

    std::vector<ResolvedNotehead> heads;
    heads.reserve(inputs.size());
    for (const NoteGroup& group : grouped_notes(inputs)) {
        place_group(group, inputs, voices[group.staff].size(), aligned, heads);
    }

    // The heads must be final before the stems are solved: stems, ledger lines and accidentals all
    // read their positions, and a later move would leave those behind.
    resolve_chord_overlaps(heads);
    if (!aligned) {
        resolve_voice_overlaps(heads);
    }
    resolve_voice_furniture_overlaps(inputs, heads, aligned, style.stem_length, defaults.stem_thickness);

    auto stems = solve_stems(inputs, heads, style.stem_length, defaults.stem_thickness);
    auto flags = solve_flags(inputs, stems);
    auto ledgers = solve_ledger_lines(inputs, heads, defaults, ledger_cuts);
    auto accidentals = solve_accidentals(inputs, heads, stems, ledgers, style, memory);
    auto dots = place_augmentation_dots(inputs, {heads, stems, flags, accidentals.accidentals, ledgers}, style);

    // A flag or dot whose glyph gives no shape is passed over and does not widen the chord.
    Extents extents;
    for (const ResolvedNotehead& head : heads) {
        extents.widen(head.shape().bounds());
    }
    for (const ResolvedStem& stem : stems) {
        extents.widen_stroke(stem.start, stem.end, stem.thickness);
    }
    for (const ResolvedFlag& flag : flags) {
        if (const auto ink = prepare::placed_glyph_shape(flag.glyph, flag.scale, flag.origin)) {
            extents.widen(ink->bounds());
        }
    }
    for (const ResolvedDot& dot : dots) {
        if (const auto ink = prepare::placed_glyph_shape(dot.glyph, dot.scale, {dot.x, dot.y})) {
            extents.widen(ink->bounds());
        }
    }
    for (const ResolvedAccidental& accidental : accidentals.accidentals) {
        extents.widen(accidental_composite_shape(accidental).bounds());
    }
    for (const ResolvedLedgerSegment& ledger : ledgers) {
        extents.widen_stroke(ledger.start, ledger.end, ledger.thickness);
    }

    // The lists are moved from here on, so the measuring above has to be finished first.
    PreparedSimultaneous solved;
    solved.noteheads = shape::share(std::move(heads));
    solved.stems = shape::share(std::move(stems));
    solved.flags = shape::share(std::move(flags));
    solved.accidentals = shape::share(std::move(accidentals.accidentals));
    solved.dots = shape::share(std::move(dots));
    solved.ledger_segments = shape::share(std::move(ledgers));
    solved.accidental_fallbacks = shape::share(std::move(accidentals.fallbacks));
    // Turns the leftmost x into a distance, so -0.5 becomes 0.5. Subtracting from 0.0 gives a
    // plain zero when nothing reaches left, where negating would give -0.0.
    solved.left_extent = 0.0 - extents.min;
    solved.right_extent = extents.max;
    return solved;
}

}  // namespace stavel_layout::chords
