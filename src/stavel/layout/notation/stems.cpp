// The stems and flags of one onset, then each note's grace slash and single-note tremolo marks on its stem. A
// stem or flag whose font anchor is missing is drawn all the same, its attachment marked as a stand-in, and the
// scene says which glyph lacked it.
#include <string>

#include "base/invariant.h"
#include "stavel/layout/chords/stems.h"
#include "stavel/layout/notation/chord_scene.h"
#include "stavel/layout/prepare/stroke_memory.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {

namespace {

using chords::StemDirection;
using scene::AnchorRole;
using scene::AnchorSource;
using scene::Attachment;
using scene::ContactReason;
using scene::PaintLayer;
using scene::RelationshipKind;
using stavel_model::notation::Placement;
using stavel_model::notation::TremoloType;

// The grace slash is keyed apart from every other mark of its note.
constexpr std::uint64_t kGraceSlashOrdinal = 60000;
// A tremolo mark without a position sits this far from the middle of its stem, towards its placement.
constexpr double kTremoloOffset = 0.35;

// Hands on the colour written on the note's stem, or none, together with the note itself. A null
// note is allowed here and goes through as null.
std::optional<scene::Rgba> stem_colour(const stavel_model::score::Note* note) {
    return colour_of(note != nullptr && note->stem ? note->stem->color : std::nullopt, note);
}

// Inserts the stem, paints it as a rule and then relates it to the noteheads it may touch. Paint,
// colour and relations all need the id, so the insertion has to come first.
void add_stem(scene::EngravingSceneBuilder& builder, const ChordOnset& chord, const chords::ResolvedStem& stem,
              std::size_t i) {
    const Point start = chord.at(stem.start);
    const Point end = chord.at(stem.end);
    const auto shape = prepare::remembered_stroke_shape(start, end, stem.thickness, chord.strokes);
    base::invariant(shape.has_value(), "a prepared stem has length");
    const chords::SimultaneousNoteInput* input = chord.input_of(stem.source);
    const auto& glyph = input != nullptr ? std::optional(input->notehead) : std::nullopt;
    // An up stem needs the head's stem_up_se anchor and a down stem its stem_down_nw; a stem whose
    // source has no input counts as unanchored. The resolved ends are used either way, and only
    // the marking of the attachment and the diagnostic differ.
    const bool anchored = glyph && (stem.direction == StemDirection::Up ? glyph->stem_up_se.has_value()
                                                                        : glyph->stem_down_nw.has_value());
    // The stem's index is its ordinal. Flags and tremolo marks rebuild this key from the same
    // index to find the stem, so the three places must change together.
    const SourceId key = with_component(stem.source, ComponentKind::Stem, i);
    // The grace slash later reads these two attachments back by role to find the middle of the
    // stem.
    const auto id = builder.insert_object(
        ObjectKey::source(key), ObjectClass::Stem, chord.owner(stem.voice), same_shapes(*shape),
        shape::share(std::vector<Attachment>{
            {start, AnchorRole::StemBase, anchored ? AnchorSource::FontAnchor : AnchorSource::FontFallback},
            {end, AnchorRole::StemEnd, AnchorSource::Automatic}}),
        fixed_placement());
    base::invariant(id.has_value(), "each stem is drawn once");
    if (!anchored) {
        builder.push_diagnostic(scene::finding::FontAnchorMissing{key, glyph ? *glyph->name : std::string("notehead"),
                                                                  scene::MissingAnchor::NoteheadStem});
    }
    builder.replace_owned_paint(
        *id, scene::LayeredPaint{{PaintLayer::Rule, scene::LineSegment{start, end, stem.thickness}}});
    colour_paint(builder, *id, stem_colour(input != nullptr ? &input->note : nullptr));
    // Read without a check, so an onset with stems must carry its solved noteheads as well.
    const auto& heads = *chord.solved.noteheads;
    for (const chords::ResolvedNotehead& head : heads) {
        if (head.staff != stem.staff || head.voice != stem.voice) {
            continue;
        }
        const auto own = builder.object_id(ObjectKey::source(head.source));
        if (!own) {
            continue;
        }
        relate(builder, RelationshipKind::StemNotehead, *id, *own, ContactReason::StemOwnNotehead);
        // The unison link may be held by either head, so both directions are tried. If head B of
        // voice 2 names head A of voice 1, the stem of voice 1 owns A and finds B as partner, and
        // the stem of voice 2 owns B and finds A. The partner's voice is not tested, but it must
        // be on the stem's staff.
        for (const chords::ResolvedNotehead& other : heads) {
            const bool shared = (other.unison_of && *other.unison_of == head.source) ||
                                (head.unison_of && *head.unison_of == other.source);
            if (&other == &head || other.staff != stem.staff || !shared) {
                continue;
            }
            if (const auto partner = builder.object_id(ObjectKey::source(other.source))) {
                relate(builder, RelationshipKind::StemNotehead, *id, *partner, ContactReason::StemPartnerNotehead);
            }
        }
    }
}

// Draws a flag at its resolved origin and ties it to the stem it names, which is found by its
// object key. If that stem is not in the scene, the flag is still drawn, but it is marked as a
// fallback and gets no relation.
void add_flag(scene::EngravingSceneBuilder& builder, const ChordOnset& chord, const chords::ResolvedFlag& flag,
              std::size_t i) {
    const Point origin = chord.at(flag.origin);
    const auto shape = prepare::placed_glyph_shape(flag.glyph, flag.scale, origin);
    base::invariant(shape.has_value(), "a prepared flag glyph places");
    // This matches the key made in add_stem only if flag.stem is the stem's index in the onset's
    // list and both carry the same source.
    const SourceId stem_key = with_component(flag.source, ComponentKind::Stem, flag.stem);
    const auto stem = builder.object_id(ObjectKey::source(stem_key));
    const bool anchored = stem && (flag.direction == StemDirection::Up ? flag.glyph.stem_up_nw.has_value()
                                                                       : flag.glyph.stem_down_sw.has_value());
    const SourceId key = with_component(flag.source, ComponentKind::Flag, i);
    const auto id = builder.insert_object(
        ObjectKey::source(key), ObjectClass::Other, chord.owner(flag.voice), same_shapes(*shape),
        shape::share(std::vector<Attachment>{
            {origin, AnchorRole::StemEnd, anchored ? AnchorSource::FontAnchor : AnchorSource::FontFallback}}),
        fixed_placement());
    base::invariant(id.has_value(), "each flag is drawn once");
    if (!anchored) {
        builder.push_diagnostic(
            scene::finding::FontAnchorMissing{key, *flag.glyph.name, scene::MissingAnchor::FlagAttachment});
    }
    builder.replace_owned_paint(
        *id, scene::LayeredPaint{{PaintLayer::Glyph, scene::Glyph{origin, flag.scale, flag.glyph.name}}});
    const chords::SimultaneousNoteInput* input = chord.input_of(flag.source);
    colour_paint(builder, *id, stem_colour(input != nullptr ? &input->note : nullptr));
    if (stem) {
        relate(builder, RelationshipKind::FlagStem, *id, *stem, ContactReason::FlagStem);
    }
}

// The glyph's box centred on the point, at the scale.
Point centred_origin(const prepare::PreparedGlyph& glyph, double scale, Point centre) {
    // Subtracts the scaled middle of the box, since a glyph's origin need not be the middle of its
    // ink. For a box from 0 to 2, a scale of 0.5 and a centre at 10, the origin is 9.5 and the ink
    // runs from 9.5 to 10.5.
    const shape::Bounds box = glyph.metrics.bounds();
    return {centre.x - scale * (box.min_x + box.max_x) / 2.0, centre.y - scale * (box.min_y + box.max_y) / 2.0};
}

std::optional<Point> attachment_point(const scene::PlacedObject& object, AnchorRole role) {
    if (object.attachments) {
        for (const Attachment& attachment : *object.attachments) {
            if (attachment.role == role) {
                return attachment.point;
            }
        }
    }
    return std::nullopt;
}

// Component and ordinal are not compared, so the source of a note and that of something belonging
// to it, such as its flag, count as the same note.
bool same_note(const SourceId& a, const SourceId& b) {
    return a.part == b.part && a.measure == b.measure && a.event == b.event && a.member == b.member;
}

// The slash crosses the flag of its stem as it crosses the stem.
void relate_slash_to_flags(scene::EngravingSceneBuilder& builder, const ChordOnset& chord, const SourceId& note,
                           ObjectId slash) {
    if (!chord.solved.flags) {
        return;
    }
    // The index runs over all flags, not just the matching ones, because add_flag used it as the
    // ordinal of the key.
    for (std::size_t i = 0; i < chord.solved.flags->size(); ++i) {
        const chords::ResolvedFlag& flag = (*chord.solved.flags)[i];
        if (!same_note(flag.source, note)) {
            continue;
        }
        if (const auto id = builder.object_id(ObjectKey::source(with_component(flag.source, ComponentKind::Flag, i)))) {
            relate(builder, RelationshipKind::AttachedTo, slash, *id, ContactReason::GraceSlashStem);
        }
    }
}

// A grace note's slash, centred on the middle of its own stem.
void add_grace_slash(scene::EngravingSceneBuilder& builder, const ChordOnset& chord,
                     const chords::SimultaneousNoteInput& input) {
    // The stem is looked up under this note's own source, so a note with no stem object of its own
    // gets no slash.
    const auto stem = builder.first_object_for_source(input.source, ObjectClass::Stem);
    if (!input.grace_slash || !stem) {
        return;
    }
    const scene::PlacedObject& stem_object = builder.objects()[*stem];
    const auto base = attachment_point(stem_object, AnchorRole::StemBase);
    const auto tip = attachment_point(stem_object, AnchorRole::StemEnd);
    if (!base || !tip) {
        return;
    }
    // Halfway between base and tip: for a stem from (4, 10) to (4, 6.5) the centre is (4, 8.25).
    const Point centre{(base->x + tip->x) / 2.0, (base->y + tip->y) / 2.0};
    const double g = chords::glyph_scale(input.note.kind, input.note.size);
    const Point origin = centred_origin(*input.grace_slash, g, centre);
    const auto shape = prepare::placed_glyph_shape(*input.grace_slash, g, origin);
    if (!shape) {
        return;
    }
    const auto id = builder.insert_object(
        ObjectKey::source(with_component(input.source, ComponentKind::Other, kGraceSlashOrdinal)), ObjectClass::Other,
        chord.owner(std::optional<std::uint8_t>(input.voice)), same_shapes(*shape),
        shape::share(std::vector<Attachment>{{centre, AnchorRole::StemBase, AnchorSource::Automatic}}),
        fixed_placement());
    if (id) {
        builder.replace_owned_paint(
            *id, scene::LayeredPaint{{PaintLayer::Glyph, scene::Glyph{origin, g, input.grace_slash->name}}});
        relate(builder, RelationshipKind::AttachedTo, *id, *stem, ContactReason::GraceSlashStem);
        relate_slash_to_flags(builder, chord, input.source, *id);
    }
}

// A note's single-note tremolo marks, on the stem it hangs on: a chord's marks may be written on any of its notes.
void add_tremolo_marks(scene::EngravingSceneBuilder& builder, const ChordOnset& chord,
                       const chords::SimultaneousNoteInput& input) {
    if (!input.tremolos || input.tremolos->empty() || !chord.solved.stems || !chord.solved.noteheads) {
        return;
    }
    const auto& stems = *chord.solved.stems;
    const chords::ResolvedStem* resolved = chords::stem_of_note(stems, input);
    if (resolved == nullptr) {
        return;
    }
    // The stem's ordinal is recovered from the pointer, which requires stem_of_note to answer with
    // an element of this very list.
    const auto index = static_cast<std::size_t>(resolved - stems.data());
    const auto stem =
        builder.object_id(ObjectKey::source(with_component(resolved->source, ComponentKind::Stem, index)));
    if (!stem) {
        return;
    }
    const auto flags = chord.solved.flags ? std::span<const chords::ResolvedFlag>(*chord.solved.flags)
                                          : std::span<const chords::ResolvedFlag>();
    const Point centre = chord.at(chords::tremolo_stroke_centre(*resolved, *chord.solved.noteheads, flags));
    const double g = chords::glyph_scale(input.note.kind, input.note.size);
    for (const chords::PreparedTremolo& tremolo : *input.tremolos) {
        const auto& mark = tremolo.mark;
        // Start and Stop belong to a tremolo between two notes, not to marks on a single stem.
        if (mark.tremolo_type == TremoloType::Start || mark.tremolo_type == TremoloType::Stop) {
            continue;
        }
        const auto& position = mark.position;
        double x = centre.x;
        // A written default_x replaces the centre and is measured from the notehead's reference
        // point, or from the onset's origin if the head has no object or no such point.
        if (position.default_x) {
            const auto head = builder.object_id(ObjectKey::source(input.source));
            const auto reference =
                head ? attachment_point(builder.objects()[*head], AnchorRole::Reference) : std::nullopt;
            x = *position.default_x + (reference ? reference->x : chord.place.origin.x);
        }
        x += position.relative_x.value_or(0.0);
        double y = centre.y;
        // A written default_y wins over the placement, which shifts the mark only when no height
        // is given. As y grows downwards, Above subtracts: a centre at 5 becomes 4.65, and a
        // relative_y of 0.2 then makes it 4.85.
        if (position.default_y) {
            y = chord.place.origin.y + *position.default_y;
        } else if (mark.placement) {
            y += *mark.placement == Placement::Above ? -kTremoloOffset : kTremoloOffset;
        }
        y += position.relative_y.value_or(0.0);
        // Any one of the four offsets makes the position authored; a placement alone does not.
        const bool authored = position.default_x || position.default_y || position.relative_x || position.relative_y;
        const Point origin = centred_origin(tremolo.glyph, g, {x, y});
        const auto shape = prepare::placed_glyph_shape(tremolo.glyph, g, origin);
        base::invariant(shape.has_value(), "a prepared tremolo glyph places");
        // Keyed by the note the mark is written on, not by the note that holds the stem, so marks
        // on several notes of a chord stay apart.
        const auto id = builder.insert_object(
            ObjectKey::source(with_component(input.source, ComponentKind::Tremolo, tremolo.index)),
            ObjectClass::Tremolo, chord.owner(std::optional<std::uint8_t>(input.voice)), same_shapes(*shape),
            shape::share(std::vector<Attachment>{
                {{x, y}, AnchorRole::StemBase, authored ? AnchorSource::Authored : AnchorSource::Automatic}}),
            fixed_placement());
        if (id) {
            builder.replace_owned_paint(
                *id, scene::LayeredPaint{{PaintLayer::Glyph, scene::Glyph{origin, g, tremolo.glyph.name}}});
            relate(builder, RelationshipKind::TremoloStem, *id, *stem, ContactReason::TremoloStem);
        }
    }
}

}  // namespace

// Stems go in first, then flags, then the marks of each note, because flags look up their stem by
// key and a slash looks up both. The noteheads have to be in the scene before the call, or the
// stems get no relations to them. Lists the onset lacks are skipped.
void add_stems_and_flags(scene::EngravingSceneBuilder& builder, const ChordOnset& chord) {
    if (chord.solved.stems) {
        for (std::size_t i = 0; i < chord.solved.stems->size(); ++i) {
            add_stem(builder, chord, (*chord.solved.stems)[i], i);
        }
    }
    if (chord.solved.flags) {
        for (std::size_t i = 0; i < chord.solved.flags->size(); ++i) {
            add_flag(builder, chord, (*chord.solved.flags)[i], i);
        }
    }
    if (chord.onset.inputs) {
        for (const chords::SimultaneousNoteInput& input : *chord.onset.inputs) {
            add_grace_slash(builder, chord, input);
            add_tremolo_marks(builder, chord, input);
        }
    }
}

}  // namespace stavel_layout::notation
