// The accidentals, augmentation dots and ledger lines of one onset. They belong to the chord rather than to one
// voice, so their owners name none. Each accidental is checked against its chord's noteheads, ledger lines and
// other accidentals at the style's clearances, and every pair that does not keep it is recorded.
#include "base/invariant.h"
#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/transient_shape.h"
#include "stavel/layout/notation/accidental_clearance_memory.h"
#include "stavel/layout/notation/chord_scene.h"
#include "stavel/layout/prepare/stroke_memory.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {

namespace {

using scene::ContactReason;
using scene::PaintLayer;
using scene::RelationshipKind;

// Vertical extents must overlap by more than this for a clearance check.
constexpr double kVerticalOverlap = 1e-9;
// How far automatic placement may slide a dot sideways.
constexpr double kDotTravel = 12.0;

// The chord's marks are measured against each other through copies of their shapes, the same to the bit, so that the
// collision structures those questions build go with the chord instead of staying with the scene's shapes.
struct DrawnAccidental {
    shape::EngravingShape shape;
    ObjectId id = 0;
    // Where the accidental's glyph was placed; it goes into the record of each clearance the
    // accidental fails to keep.
    Point initial;
};

// A ledger line carries no starting point because in the checks it is the fixed shape, never the
// moving one.
struct DrawnLedger {
    shape::EngravingShape shape;
    ObjectId id = 0;
};

// Shapes that merely touch do not overlap: with a from 0 to 10 and b from 10 to 20, a's lower edge
// at 10 is not beyond 10 plus the tolerance, so the answer is false.
bool overlap_vertically(const shape::Bounds& a, const shape::Bounds& b) {
    return a.min_y < b.max_y - kVerticalOverlap && a.max_y > b.min_y + kVerticalOverlap;
}

// True when `moving` need not go further left to stand `clearance` away from `fixed`. The two are
// not interchangeable, since swapping them asks about moving the other shape.
bool keeps_clearance_leftwards(const shape::EngravingShape& moving, const shape::EngravingShape& fixed,
                               double clearance, AccidentalClearanceMemory* memory) {
    const auto measure = [&] {
        return !shape::needs_displacement(moving, fixed, shape::MoveDirection::Left, clearance);
    };
    // The memory gets the shapes, the clearance and the measurement as a function, so it decides
    // whether the measurement runs. Without a memory it runs each time.
    return memory != nullptr ? memory->keeps_clearance({moving, fixed, clearance}, measure) : measure();
}

// Draws each accidental together with its enclosures as one scene object, and returns copies of
// the shapes in the solver's order for the clearance checks that follow.
std::vector<DrawnAccidental> add_accidentals(scene::EngravingSceneBuilder& builder, const ChordOnset& chord) {
    std::vector<DrawnAccidental> drawn;
    if (!chord.solved.accidentals) {
        return drawn;
    }
    for (const chords::ResolvedAccidental& accidental : *chord.solved.accidentals) {
        const double s = accidental.scale;
        const Point origin = chord.at({accidental.x, accidental.y});
        std::vector<shape::EngravingShape> shapes;
        scene::LayeredPaint paint;
        // The call inside the check is what draws the glyph, filling both `shapes` and `paint`; it
        // must not be dropped along with the check.
        base::invariant(scene::append_glyph(accidental.glyph, PaintLayer::Glyph, shapes, paint, origin.x, origin.y, s),
                        "a prepared accidental places");
        // Either side may be missing on its own. An enclosure has its own origin but is drawn at
        // the accidental's scale.
        for (const auto* enclosure : {&accidental.left_enclosure, &accidental.right_enclosure}) {
            if (*enclosure) {
                const Point at = chord.at((*enclosure)->origin);
                base::invariant(
                    scene::append_glyph((*enclosure)->glyph, PaintLayer::Glyph, shapes, paint, at.x, at.y, s),
                    "a prepared accidental enclosure places");
            }
        }
        // With the enclosures merged in, the clearance checks measure from the outer edge of a
        // bracketed accidental and not from the sign inside it.
        const auto shape = shape::EngravingShape::combined(shapes);
        base::invariant(shape.has_value(), "an accidental has ink");
        const auto id = builder.insert_object(
            ObjectKey::source(with_component(accidental.source, ComponentKind::Accidental, accidental.source.ordinal)),
            ObjectClass::Accidental, chord.owner(std::nullopt), same_shapes(*shape), {}, fixed_placement());
        base::invariant(id.has_value(), "each accidental is drawn once");
        builder.replace_owned_paint(*id, paint);
        const chords::SimultaneousNoteInput* input = chord.input_of(accidental.source);
        const stavel_model::score::Note* note = input != nullptr ? &input->note : nullptr;
        // The colour set on the accidental itself is kept apart from the note's, and both are
        // handed on. If the chord has no input for this source, both are empty.
        const auto own =
            note != nullptr && note->accidental_presentation ? note->accidental_presentation->color : std::nullopt;
        colour_paint(builder, *id, colour_of(own, note));
        drawn.push_back({shape::unshared_copy(*shape), *id, origin});
    }
    return drawn;
}

// Moves nothing: a pair that stands too close is only appended to `provenance`, with the
// accidental as the moving side. The noteheads have to be in the scene already, as they are found
// there by their source.
void check_against_noteheads(const scene::EngravingSceneBuilder& builder, const ChordOnset& chord,
                             std::span<const DrawnAccidental> accidentals, double clearance,
                             std::vector<CollisionProvenance>& provenance) {
    if (accidentals.empty()) {
        return;
    }
    // The heads are copied once and reused for every accidental. A head with no object in the
    // scene has no id to record, so it is skipped.
    std::vector<std::pair<ObjectId, shape::EngravingShape>> heads;
    for (const chords::ResolvedNotehead& head : *chord.solved.noteheads) {
        if (const auto id = builder.object_id(ObjectKey::source(head.source))) {
            heads.emplace_back(*id, shape::passing_copy(builder.objects()[*id].shapes.shape));
        }
    }
    for (const DrawnAccidental& accidental : accidentals) {
        for (const auto& [id, shape] : heads) {
            // The cheap test on the bounds comes first. An accidental whose ink ends at y 10 is
            // never measured against a head that begins at y 12, however close they are sideways.
            if (overlap_vertically(accidental.shape.bounds(), shape.bounds()) &&
                !keeps_clearance_leftwards(accidental.shape, shape, clearance, chord.clearances)) {
                provenance.push_back({accidental.id, id, accidental.initial, ProvenanceKind::ChordClearance});
            }
        }
    }
}

// One dot may serve several notes, its owners. A dot without an owner has no source to be keyed by
// and nothing to attach to, so it is not drawn.
void add_dots(scene::EngravingSceneBuilder& builder, const ChordOnset& chord) {
    if (!chord.solved.dots) {
        return;
    }
    for (const chords::ResolvedDot& dot : *chord.solved.dots) {
        if (!dot.owners || dot.owners->empty()) {
            continue;
        }
        const Point origin = chord.at({dot.x, dot.y});
        const auto shape = prepare::placed_glyph_shape(dot.glyph, dot.scale, origin);
        base::invariant(shape.has_value(), "a prepared dot places");
        // The first owner and the dot's index form the key, so the order of the owners matters.
        // The two dots of a double-dotted note share the owner and differ by index, 0 and 1.
        const SourceId& first = dot.owners->front();
        scene::PlacementValues placement;
        // Unlike the accidentals and ledger lines, which are inserted with a fixed placement, a
        // dot may still be shifted, but only sideways and within this limit. A position given
        // explicitly is marked as authored.
        placement.max_horizontal_travel = kDotTravel;
        placement.movement = scene::Movement::HorizontalOnly;
        placement.authored = dot.explicit_position;
        const auto id =
            builder.insert_object(ObjectKey::source(with_component(first, ComponentKind::Dot, dot.index)),
                                  ObjectClass::Dot, chord.owner(std::nullopt), same_shapes(*shape), {}, placement);
        base::invariant(id.has_value(), "each dot is drawn once");
        builder.replace_owned_paint(
            *id, scene::LayeredPaint{{PaintLayer::Glyph, scene::Glyph{origin, dot.scale, dot.glyph.name}}});
        // The first owner with any colour decides, and its dot mark goes before its note. If the
        // first owner has neither, and the second is a red note with a blue dot mark, the dot
        // turns blue and no third owner is asked.
        for (const SourceId& owner : *dot.owners) {
            const chords::SimultaneousNoteInput* input = chord.input_of(owner);
            if (input == nullptr) {
                continue;
            }
            const auto& marks = input->note.dots;
            // The solved dot's index may lie beyond the marks this owner has; then only the note's
            // own colour can count.
            const auto own = dot.index < marks.size() ? marks[dot.index].color : std::nullopt;
            if (own || input->note.color) {
                colour_paint(builder, *id, own ? own : input->note.color);
                break;
            }
        }
        // The colour comes from one owner, but the attachment is made to every owner whose
        // notehead is in the scene.
        for (const SourceId& owner : *dot.owners) {
            if (const auto head = builder.object_id(ObjectKey::source(owner))) {
                relate(builder, RelationshipKind::AttachedTo, *id, *head);
            }
        }
    }
}

// Draws the ledger lines and relates them to the heads and stems of their staff. `ledger_count`
// belongs to the caller and runs on from call to call, which keeps the keys of different chords
// apart.
std::vector<DrawnLedger> add_ledgers(scene::EngravingSceneBuilder& builder, const ChordOnset& chord,
                                     std::uint64_t& ledger_count) {
    std::vector<DrawnLedger> drawn;
    if (!chord.solved.ledger_segments) {
        return drawn;
    }
    for (const chords::ResolvedLedgerSegment& ledger : *chord.solved.ledger_segments) {
        const Point start = chord.at(ledger.start);
        const Point end = chord.at(ledger.end);
        const auto shape = prepare::remembered_stroke_shape(start, end, ledger.thickness, chord.strokes);
        base::invariant(shape.has_value(), "a prepared ledger line has length");
        const scene::SyntheticRef key{saturated_u32(chord.onset.measure), 0, saturated_u32(chord.onset.part),
                                      saturated_u32(ledger_count), scene::SyntheticKind::LedgerLine};
        // The count goes up before the insertion is tried, so a line the scene refuses still uses
        // up its number and the next line gets a fresh one.
        ++ledger_count;
        const auto id = builder.insert_object(ObjectKey::synthetic(key), ObjectClass::LedgerLine,
                                              chord.owner(std::nullopt), same_shapes(*shape), {}, fixed_placement());
        if (!id) {
            continue;
        }
        builder.replace_owned_paint(
            *id, scene::LayeredPaint{{PaintLayer::StaffLines, scene::LineSegment{start, end, ledger.thickness}}});
        drawn.push_back({shape::unshared_copy(*shape), *id});
        for (const chords::ResolvedNotehead& head : *chord.solved.noteheads) {
            const shape::Bounds box = head.shape().bounds();
            // Staff and height decide, not x. The unplaced `ledger.start` is used because the
            // head's box is in the chord's own coordinates too. The edges count: a line at y 50
            // meets a head from 45 to 55 and one from 50 to 60, but not one from 55 to 65.
            if (head.staff != ledger.staff || !(box.min_y <= ledger.start.y && ledger.start.y <= box.max_y)) {
                continue;
            }
            if (const auto other = builder.object_id(ObjectKey::source(head.source))) {
                relate(builder, RelationshipKind::LedgerNotehead, *id, *other, ContactReason::LedgerNotehead);
            }
        }
        if (chord.solved.stems) {
            // No height is compared here: each stem on the ledger line's staff is related to it if
            // the scene holds an object for that stem.
            for (const chords::ResolvedStem& stem : *chord.solved.stems) {
                if (stem.staff != ledger.staff) {
                    continue;
                }
                if (const auto other = builder.first_object_for_source(stem.source, ObjectClass::Stem)) {
                    relate(builder, RelationshipKind::AttachedTo, *id, *other, ContactReason::LedgerStem);
                }
            }
        }
    }
    return drawn;
}

}  // namespace

// The order matters: noteheads must be in the scene beforehand, and the accidentals and ledger
// lines must both be drawn before they can be compared. The records follow as notehead, ledger
// line and accidental pairs. Dots are drawn here but not measured.
void add_accidentals_dots_and_ledgers(scene::EngravingSceneBuilder& builder, const ChordOnset& chord,
                                      const style::LayoutStyle& style, std::vector<CollisionProvenance>& provenance,
                                      std::uint64_t& ledger_count) {
    const auto accidentals = add_accidentals(builder, chord);
    check_against_noteheads(builder, chord, accidentals, style.accidental_notehead, provenance);
    add_dots(builder, chord);
    const auto ledgers = add_ledgers(builder, chord, ledger_count);
    for (const DrawnAccidental& accidental : accidentals) {
        for (const DrawnLedger& ledger : ledgers) {
            if (overlap_vertically(accidental.shape.bounds(), ledger.shape.bounds()) &&
                !keeps_clearance_leftwards(accidental.shape, ledger.shape, style.accidental_ledger, chord.clearances)) {
                provenance.push_back({accidental.id, ledger.id, accidental.initial, ProvenanceKind::ChordClearance});
            }
        }
    }
    for (std::size_t i = 0; i < accidentals.size(); ++i) {
        for (std::size_t j = i + 1; j < accidentals.size(); ++j) {
            // The accidental whose left edge is further left is the one that would give way, and
            // on a tie the earlier one. With left edges at 4 and 9, the one at 4 is asked whether
            // it must move, and its id and origin lead the record.
            const bool i_moves = accidentals[i].shape.bounds().min_x <= accidentals[j].shape.bounds().min_x;
            const DrawnAccidental& moving = i_moves ? accidentals[i] : accidentals[j];
            const DrawnAccidental& other = i_moves ? accidentals[j] : accidentals[i];
            // There is no test of vertical overlap before this one, so every pair of accidentals
            // goes to the clearance question, whatever their heights.
            if (!keeps_clearance_leftwards(moving.shape, other.shape, style.accidental_accidental, chord.clearances)) {
                provenance.push_back({moving.id, other.id, moving.initial, ProvenanceKind::ChordClearance});
            }
        }
    }
}

}  // namespace stavel_layout::notation
