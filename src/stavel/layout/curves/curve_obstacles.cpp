#include "stavel/layout/curves/curve_obstacles.h"

#include <algorithm>
#include <cmath>

#include "stavel/layout/curves/endpoint_functions.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::curves {

namespace {

using collision::ObjectClass;
using Routing = CurveObstacleRouting;
using scene::PlacedObject;
using stavel_model::identity::ComponentKind;

std::optional<ComponentKind> component_of(const PlacedObject& o) {
    if (const SourceId* id = o.key.source_id()) {
        return id->component.kind();
    }
    return std::nullopt;
}

bool names_note(const PlacedObject& o, const SourceId& note) {
    const SourceId* id = o.key.source_id();
    return id != nullptr && id->part == note.part && id->measure == note.measure && id->event == note.event &&
           id->member == note.member;
}

bool column_match(const CurveObstacleGroup& a, const std::optional<CurveObstacleGroup>& b) {
    return b && a.variant == CurveObstacleGroup::Variant::MeasureColumn &&
           b->variant == CurveObstacleGroup::Variant::MeasureColumn && a.measure == b->measure && a.staff == b->staff &&
           a.segment == b->segment;
}

bool stem_on_curve_side(const CurveSceneNode& node, bool above) {
    return above != node.stem_down;
}

std::optional<CurveBeamEnd> curve_side_beam(const CurveSceneNode& node, bool above) {
    return above ? node.top_beam : node.bottom_beam;
}

bool is_beam_of(const CurveSceneNode& node, ObjectId id) {
    return (node.top_beam && node.top_beam->object == id) || (node.bottom_beam && node.bottom_beam->object == id);
}

// The primary beam joining a tie's two notes on the curve's side.
bool common_primary_beam_owner(const PlacedObject& object, ObjectId id, const PlacedObject& start_head,
                               std::optional<CurveBeamEnd> start_beam, const PlacedObject& end_head,
                               std::optional<CurveBeamEnd> end_beam, std::uint32_t identity_part) {
    const SourceId* key = object.key.source_id();
    if (key == nullptr || key->component.kind() != ComponentKind::Beam || key->component.level() != 1 ||
        key->part != identity_part || !object.owner.measure || !object.owner.voice) {
        return false;
    }
    for (const PlacedObject* head : {&start_head, &end_head}) {
        if (!head->owner.segment || !head->owner.measure) {
            return false;
        }
    }
    if (!start_beam || !end_beam || start_beam->object != id || end_beam->object != id) {
        return false;
    }
    for (const PlacedObject* head : {&start_head, &end_head}) {
        const auto& o = object.owner;
        const auto& h = head->owner;
        if (o.system != h.system || o.lane != h.lane || o.staff != h.staff || o.voice != h.voice ||
            o.measure != h.measure) {
            return false;
        }
    }
    return true;
}

// The ids the piece may meet: its staves' lists walked up to the window's right edge, else every object.
std::vector<ObjectId> candidate_ids(const scene::EngravingSceneBuilder& builder, const CurveObstacleQuery& q,
                                    const CurveSparseSceneIndex* index) {
    std::vector<ObjectId> ids;
    const bool usable =
        index != nullptr && index->complete && std::isfinite(q.left) && std::isfinite(q.right) && q.left <= q.right;
    if (!usable) {
        ids.resize(builder.objects().size());
        for (ObjectId id = 0; id < ids.size(); ++id) {
            ids[id] = id;
        }
        return ids;
    }
    for (std::uint8_t staff : q.staves) {
        for (const auto* lists : {&index->obstacle_lists, &index->curve_obstacle_lists}) {
            const auto it = lists->find({q.system, q.part, staff});
            if (it == lists->end()) {
                continue;
            }
            for (const CurveObstacleIndexEntry& e : it->second) {
                if (!(e.low <= q.right)) {
                    break;
                }
                if (e.high >= q.left) {
                    ids.push_back(e.object);
                }
            }
        }
    }
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::erase_if(ids, [&](ObjectId id) { return id >= builder.objects().size(); });
    return ids;
}

std::optional<double> staff_limit(const scene::EngravingSceneBuilder& builder, const CurveObstacleQuery& q,
                                  const CurveSparseSceneIndex* index) {
    std::optional<double> limit;
    const auto offer = [&](double y) {
        if (!std::isnan(y) && (!limit || shape::total_less(*limit, y))) {
            limit = y;
        }
    };
    for (std::uint8_t staff : q.staves) {
        if (index != nullptr) {
            if (const auto it = index->staff_bottoms.find({q.system, q.part, staff});
                it != index->staff_bottoms.end()) {
                offer(it->second);
            }
            continue;
        }
        for (const PlacedObject& o : builder.objects()) {
            if (o.object_class == ObjectClass::Staff && o.owner.system == q.system && o.owner.lane == q.part &&
                o.owner.staff == staff) {
                offer(o.shapes.clearance_shape.bounds().max_y);
            }
        }
    }
    return limit;
}

}  // namespace

CurveObstacleGroup curve_obstacle_group(ObjectId id, const collision::ObjectOwner& owner) {
    if (!owner.segment) {
        return CurveObstacleGroup::single(id);
    }
    return {.variant = owner.measure ? CurveObstacleGroup::Variant::MeasureColumn : CurveObstacleGroup::Variant::Column,
            .measure = owner.measure.value_or(0),
            .object = 0,
            .segment = *owner.segment,
            .voice = owner.voice,
            .staff = owner.staff};
}

namespace {

// What a query says once, for every object it meets.
struct GatherFrame {
    const CurveObstacleQuery& q;
    const std::vector<PlacedObject>& objects;
    std::optional<double> limit;  ///< the lowest staff bottom, below which lyrics and dynamics stay clear
    bool one_staff_tie = false;
    bool tie_start_piece = false;
    bool tie_end_piece = false;
    std::optional<CurveObstacleGroup> start_group;
    std::optional<CurveObstacleGroup> end_group;
    bool start_chord = false;
    bool end_chord = false;
    const CurveSceneNode* incoming_end = nullptr;  ///< the end note of a tie arriving at a system's first note
};

GatherFrame gather_frame(const scene::EngravingSceneBuilder& builder, const CurveObstacleQuery& q,
                         const CurveSparseSceneIndex* index) {
    const auto& objects = builder.objects();
    const auto head_group = [&](const CurveSceneNode* node) -> std::optional<CurveObstacleGroup> {
        if (node == nullptr || node->head >= objects.size()) {
            return std::nullopt;
        }
        return curve_obstacle_group(node->head, objects[node->head].owner);
    };
    const bool one_staff_tie = !q.is_slur && q.staves.size() == 1;
    return {.q = q,
            .objects = objects,
            .limit = staff_limit(builder, q, index),
            .one_staff_tie = one_staff_tie,
            .tie_start_piece = one_staff_tie && q.first_piece,
            .tie_end_piece = one_staff_tie && q.last_piece,
            .start_group = head_group(&q.start),
            .end_group = head_group(q.end),
            .start_chord = q.start.chord_heads && q.start.chord_heads->size() >= 2,
            .end_chord = q.end != nullptr && q.end->chord_heads && q.end->chord_heads->size() >= 2,
            .incoming_end = q.incoming ? q.end : nullptr};
}

// Hairpins, words, chord symbols, metronome marks and dynamics whose place the score does not give are stacked clear
// of the slurs and ties once these are drawn, so a curve keeps to its notes instead of arching over a mark that would
// then move anyway: a chord symbol or a metronome mark stands over the slur of its notes.
bool moves_clear_of_curves(const PlacedObject& o, std::optional<ComponentKind> component) {
    switch (o.object_class) {
        case ObjectClass::Hairpin:
            return true;
        case ObjectClass::Dynamic:
            return !o.placement_values.authored;
        case ObjectClass::Text:
            return component == ComponentKind::Expression || component == ComponentKind::Harmony ||
                   component == ComponentKind::Tempo;
        default:
            return false;
    }
}

// Objects a curve never meets: other staves and systems, the staff itself, barlines, excluded lines, its own
// shared ties, marks placed after the curves, and whatever lies outside the window.
bool left_out(const GatherFrame& f, ObjectId id, const PlacedObject& o) {
    const CurveObstacleQuery& q = f.q;
    const Bounds& box = o.shapes.clearance_shape.bounds();
    const auto component = component_of(o);
    if (o.owner.system != q.system || o.owner.lane != q.part || !q.staves.contains(o.owner.staff) ||
        o.object_class == ObjectClass::Staff) {
        return true;
    }
    if (component == ComponentKind::DirectionLine && q.excluded_direction_lines.contains(*o.key.source_id())) {
        return true;
    }
    if (f.limit) {
        if (component == ComponentKind::Expression && box.min_y >= *f.limit - 0.5 * q.style.staff_height) {
            return true;
        }
        if ((o.object_class == ObjectClass::Dynamic || o.object_class == ObjectClass::Hairpin ||
             o.object_class == ObjectClass::Lyric) &&
            box.min_y >= *f.limit) {
            return true;
        }
    }
    if (o.object_class == ObjectClass::Barline || moves_clear_of_curves(o, component)) {
        return true;
    }
    if (id != q.allowed_object && (id == q.start_tie_curve || id == q.end_tie_curve)) {
        return true;
    }
    return !(box.max_x >= q.left && box.min_x <= q.right);
}

// What an object in the window is to the curve.
struct ObjectFacts {
    ObjectId id = 0;
    const PlacedObject& o;
    std::optional<ComponentKind> component;
    CurveObstacleGroup group;
    ObjectClass cls = ObjectClass::Staff;
    bool start_equal = false;  ///< in the start note's column group
    bool end_equal = false;    ///< in the end note's column group
    bool is_end_flag = false;
    bool own_dot = false;
    bool own_ledger = false;
    bool chord_head = false;
    bool own_end_mark = false;  ///< an articulation or ornament of an incoming tie's own end note
};

ObjectFacts object_facts(const GatherFrame& f, ObjectId id, const PlacedObject& o) {
    const CurveObstacleQuery& q = f.q;
    ObjectFacts x{.id = id, .o = o, .component = component_of(o), .group = curve_obstacle_group(id, o.owner)};
    x.cls = o.object_class;
    x.start_equal = f.start_group && *f.start_group == x.group;
    x.end_equal = f.end_group && *f.end_group == x.group;
    x.is_end_flag = q.last_piece && x.component == ComponentKind::Flag && q.end_flag == id;
    x.own_dot = f.tie_start_piece && x.cls == ObjectClass::Dot && names_note(o, q.input.start.reference);
    x.own_ledger = f.tie_start_piece && x.cls == ObjectClass::LedgerLine && q.start.ledger_lines &&
                   std::ranges::find(*q.start.ledger_lines, id) != q.start.ledger_lines->end();
    x.chord_head = x.cls == ObjectClass::Notehead && ((f.start_chord && x.start_equal) || (f.end_chord && x.end_equal));
    const CurveSceneNode* incoming_end = f.incoming_end;
    x.own_end_mark = incoming_end != nullptr && f.end_group && o.owner.staff == incoming_end->staff &&
                     o.owner.voice == incoming_end->voice && x.group == *f.end_group &&
                     (x.component == ComponentKind::Articulation || x.component == ComponentKind::Ornament) &&
                     names_note(o, incoming_end->source);
    return x;
}

// An accidental in the column a tie ends on, of its own note or of another note of the chord (accidentals belong to
// no voice): a tie that lies whole on one staff stops short of it, as engravers end a tie before an accidental,
// rather than arching high over it. A tie continued from the system before has no room to stop short.
bool end_chord_accidental(const GatherFrame& f, const ObjectFacts& x) {
    return f.tie_start_piece && f.tie_end_piece && x.cls == ObjectClass::Accidental &&
           column_match(x.group, f.end_group);
}

// What the music's structure alone makes of the object.
Routing structural_routing(const GatherFrame& f, const ObjectFacts& x) {
    const CurveObstacleQuery& q = f.q;
    const ObjectClass cls = x.cls;
    const PlacedObject& o = x.o;
    if (x.is_end_flag || end_chord_accidental(f, x)) {
        return Routing::EndSide;
    }
    if (x.own_dot || x.own_ledger) {
        return Routing::StartSide;
    }
    if (!q.is_slur && (cls == ObjectClass::Dot || cls == ObjectClass::LedgerLine)) {
        return Routing::Corridor;
    }
    if (f.tie_start_piece && cls == ObjectClass::Notehead && column_match(x.group, f.start_group) &&
        x.id != q.start.head && o.owner.voice && *o.owner.voice != q.start.voice) {
        return Routing::StartSide;
    }
    if (f.tie_end_piece && cls == ObjectClass::Notehead && q.end != nullptr && column_match(x.group, f.end_group) &&
        x.id != q.end->head && o.owner.voice && *o.owner.voice != q.end->voice) {
        return Routing::EndSide;
    }
    if (!q.is_slur && cls == ObjectClass::Stem && x.start_equal &&
        (f.start_chord || (f.tie_start_piece && q.start.stem == x.id))) {
        return Routing::StartSide;
    }
    if (!q.is_slur && cls == ObjectClass::Stem && x.end_equal &&
        (f.end_chord || (f.tie_end_piece && q.end != nullptr && q.end->stem == x.id))) {
        return Routing::EndSide;
    }
    if (f.one_staff_tie && cls == ObjectClass::Beam) {
        return (f.tie_start_piece && is_beam_of(q.start, x.id)) ||
                       (f.tie_end_piece && q.end != nullptr && is_beam_of(*q.end, x.id))
                   ? Routing::Local
                   : Routing::Floor;
    }
    const bool mark = cls == ObjectClass::Articulation || cls == ObjectClass::Tuplet;
    if (f.one_staff_tie && mark && f.tie_start_piece && x.start_equal) {
        return Routing::Local;
    }
    if (f.one_staff_tie && mark && f.tie_end_piece && f.end_group) {
        return x.end_equal ? Routing::Local : Routing::Floor;
    }
    if (q.is_slur) {
        return Routing::Floor;
    }
    if (cls == ObjectClass::Tie || cls == ObjectClass::Slur) {
        return Routing::Local;
    }
    if (cls == ObjectClass::Notehead) {
        return x.chord_head ? Routing::Local : Routing::Floor;
    }
    return Routing::Floor;
}

// Whether the object is first passed locally: only when the standard tie passes it on its away side.
struct Corridor {
    bool local = false;
    bool incoming_stem = false;  ///< the end stem of an incoming tie, never retried
};

Corridor local_corridor(const GatherFrame& f, const ObjectFacts& x) {
    const CurveObstacleQuery& q = f.q;
    const auto& objects = f.objects;
    const ObjectClass cls = x.cls;
    const PlacedObject& o = x.o;
    const auto tie_corridor = [&] {
        return tie_endpoint_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style);
    };
    const auto incoming_corridor = [&] {
        return incoming_tie_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style);
    };
    if (q.incoming_end_stem == x.id && incoming_corridor()) {
        return {.local = true, .incoming_stem = true};
    }
    if (f.incoming_end != nullptr && cls == ObjectClass::Articulation && x.own_end_mark && incoming_corridor()) {
        return {.local = true};
    }
    // A fermata over a tie's first note, that the standard tie passes beneath, also where the tie is broken at the
    // system's end: the piece to the break keeps to the head under it instead of arching over it.
    if (f.tie_start_piece && x.start_equal && cls == ObjectClass::Articulation && q.start.articulation_key &&
        q.start.articulation_key->fermata == (q.above ? FermataSide::Above : FermataSide::Below) &&
        q.start.articulation_key->key == o.key &&
        (tie_corridor() || outgoing_tie_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style))) {
        return {.local = true};
    }
    // A mark of the note a tie starts on, a trill and its wavy line over it, that the standard tie passes beneath: the
    // tie keeps to its heads under it, as under the note's fermata, instead of rising off them over it.
    if (f.tie_start_piece && cls == ObjectClass::Articulation && names_note(o, q.start.source) &&
        (tie_corridor() || outgoing_tie_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style))) {
        return {.local = true};
    }
    // A mark of the note a tie ends on, a fermata or an accent over it, that the standard tie passes beneath: the
    // tie keeps to its heads under it, as it does under a fermata where it starts, instead of looping high over it.
    if (f.tie_end_piece && x.end_equal && cls == ObjectClass::Articulation && tie_corridor()) {
        return {.local = true};
    }
    if (f.tie_start_piece && f.tie_end_piece && cls == ObjectClass::Beam && q.end != nullptr &&
        stem_on_curve_side(q.start, q.above) && stem_on_curve_side(*q.end, q.above) &&
        q.start.source.part == q.end->source.part && q.start.head < objects.size() && q.end->head < objects.size() &&
        common_primary_beam_owner(o, x.id, objects[q.start.head], curve_side_beam(q.start, q.above),
                                  objects[q.end->head], curve_side_beam(*q.end, q.above), q.identity_part) &&
        tie_corridor()) {
        return {.local = true};
    }
    // A beam of either note, joining the other or not, that the standard tie passes beyond.
    if (f.one_staff_tie && cls == ObjectClass::Beam &&
        ((f.tie_start_piece && is_beam_of(q.start, x.id)) ||
         (f.tie_end_piece && q.end != nullptr && is_beam_of(*q.end, x.id))) &&
        tie_corridor()) {
        return {.local = true};
    }
    return {};
}

// The routing the search tries first.
Routing first_routing(const GatherFrame& f, const ObjectFacts& x, bool corridor) {
    const CurveObstacleQuery& q = f.q;
    const ObjectClass cls = x.cls;
    if (q.routed_obstacle == x.id) {
        return Routing::Routed;
    }
    if (corridor) {
        return Routing::Local;
    }
    if (x.is_end_flag || end_chord_accidental(f, x)) {
        return Routing::EndSide;
    }
    if (x.own_dot) {
        return Routing::StartSide;
    }
    if (q.is_slur) {
        return Routing::Floor;
    }
    if (cls == ObjectClass::Dot || cls == ObjectClass::LedgerLine) {
        return Routing::Corridor;
    }
    if (cls == ObjectClass::Stem && x.start_equal &&
        (f.start_chord || (f.tie_start_piece && q.start.stem == x.id && stem_on_curve_side(q.start, q.above)))) {
        return Routing::StartSide;
    }
    if (cls == ObjectClass::Stem && (f.end_chord || (f.tie_end_piece && q.end != nullptr && q.end->stem == x.id &&
                                                     stem_on_curve_side(*q.end, q.above)))) {
        return x.end_equal ? Routing::EndSide : Routing::Floor;
    }
    if (cls == ObjectClass::Tie || cls == ObjectClass::Slur) {
        return Routing::Local;
    }
    if (cls == ObjectClass::Notehead) {
        return x.chord_head ? Routing::Local : Routing::Floor;
    }
    return Routing::Floor;
}

// An object of the tie's own part and staff, while the tie joins two columns of that staff in one piece.
bool in_own_tie_columns(const GatherFrame& f, const ObjectFacts& x) {
    const PlacedObject& o = x.o;
    return f.tie_start_piece && f.tie_end_piece && f.start_group && f.end_group && !f.start_group->is_single() &&
           !f.end_group->is_single() && f.start_group->staff == o.owner.staff && f.end_group->staff == o.owner.staff &&
           o.key.source_id() != nullptr && o.key.source_id()->part == f.q.identity_part;
}

// Text or a tuplet in a tie's own columns, that the standard tie passes beneath: local on every try.
bool tie_passes_own_column_text(const GatherFrame& f, const ObjectFacts& x) {
    const CurveObstacleQuery& q = f.q;
    return in_own_tie_columns(f, x) &&
           (x.cls == ObjectClass::Text ||
            (x.cls == ObjectClass::Tuplet && x.component == ComponentKind::Tuplet && (x.start_equal || x.end_equal))) &&
           tie_endpoint_has_local_corridor(q.input, x.o.shapes.clearance_shape, q.defaults, q.style);
}

// Words over a tie's own notes are no obstacle to it even where they sit too low for its standard arc: the tie keeps
// its height at the heads, and placement lifts the words clear of it once the curves stand, as it lifts them off a
// slur. Arching over the words would loop the tie high above its notes, like a fermata.
bool tie_passes_beneath_lifted_words(const GatherFrame& f, const ObjectFacts& x) {
    return !f.q.is_slur && x.cls == ObjectClass::Text && x.component == ComponentKind::Expression &&
           in_own_tie_columns(f, x);
}

// A slur likewise passes beneath a text or a dynamic over its notes, or a mark of its own end notes, that stands clear
// above it, rather than arching over it; placement moves the text clear of the slur afterwards.
bool slur_passes_beneath(const GatherFrame& f, const ObjectFacts& x) {
    const CurveObstacleQuery& q = f.q;
    const PlacedObject& o = x.o;
    return q.is_slur && q.routed_obstacle != x.id &&
           (((x.cls == ObjectClass::Text || x.cls == ObjectClass::Dynamic) && o.key.source_id() != nullptr &&
             o.key.source_id()->part == q.identity_part) ||
            (x.cls == ObjectClass::Articulation &&
             ((q.first_piece && x.start_equal) || (q.last_piece && x.end_equal)))) &&
           slur_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style);
}

// A mark that is not notation itself: a text, a rehearsal or metronome mark, a dynamic the score places, a segno or
// coda, a direction's line. Pedal marks stay obstacles: they stand under the staff where placement never moves them.
bool is_mark(const ObjectFacts& x) {
    return x.cls == ObjectClass::Text || x.cls == ObjectClass::Dynamic ||
           (x.cls == ObjectClass::Other &&
            (x.component == ComponentKind::NavigationSymbol || x.component == ComponentKind::DirectionLine));
}

// A tie keeps to its heads whatever mark stands over them: arching over a rehearsal mark or a tempo would loop it
// high above its notes.
bool tie_ignores_mark(const GatherFrame& f, const ObjectFacts& x) {
    return !f.q.is_slur && is_mark(x);
}

// A mark that a slur's standard arc passes beneath is cleared from beneath only: the slur never climbs over a mark
// that it does not touch, which would lift it into the air.
bool slur_passes_beneath_mark(const GatherFrame& f, const ObjectFacts& x) {
    const CurveObstacleQuery& q = f.q;
    return q.is_slur && is_mark(x) && q.routed_obstacle != x.id &&
           slur_has_local_corridor(q.input, x.o.shapes.clearance_shape, q.defaults, q.style);
}

// A grace note's slur ends at its main note's head, never on that note's stem or beam: the beam of the main note,
// which the grace note does not share, is cleared by itself rather than passed on its far side, where it runs on
// under the grace note to the notes beside.
bool grace_slur_clears_main_note_beam(const GatherFrame& f, const ObjectFacts& x) {
    const CurveObstacleQuery& q = f.q;
    return q.is_slur && q.last_piece && q.end != nullptr && x.cls == ObjectClass::Beam && !q.start.full_size &&
           q.end->full_size && q.routed_obstacle != x.id && is_beam_of(*q.end, x.id) && !is_beam_of(q.start, x.id);
}

}  // namespace

CurveObstacleGathering gather_curve_obstacles(const scene::EngravingSceneBuilder& builder, const CurveObstacleQuery& q,
                                              const CurveSparseSceneIndex* index) {
    const GatherFrame f = gather_frame(builder, q, index);
    CurveObstacleGathering out;
    for (ObjectId id : candidate_ids(builder, q, index)) {
        const PlacedObject& o = f.objects[id];
        if (left_out(f, id, o)) {
            continue;
        }
        const ObjectFacts x = object_facts(f, id, o);
        if (tie_passes_beneath_lifted_words(f, x) || tie_ignores_mark(f, x)) {
            continue;
        }
        // The routing a retry uses; an articulation at the end of a broken curve keeps it only when it is the end
        // note's own.
        Routing retry = structural_routing(f, x);
        if (q.last_of_broken && x.cls == ObjectClass::Articulation && !x.own_end_mark) {
            retry = Routing::Floor;
        }
        const Corridor corridor = local_corridor(f, x);
        Routing first = first_routing(f, x, corridor.local);
        if (tie_passes_own_column_text(f, x) || slur_passes_beneath(f, x) || slur_passes_beneath_mark(f, x) ||
            grace_slur_clears_main_note_beam(f, x)) {
            first = Routing::Local;
            retry = Routing::Local;
        }
        out.obstacles.push_back({.group = x.group, .shape = o.shapes.clearance_shape, .owner = id, .routing = first});
        if (first != retry && q.routed_obstacle != id && !corridor.incoming_stem) {
            out.retry.emplace_back(id, retry);
        }
    }
    return out;
}

}  // namespace stavel_layout::curves
