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

CurveObstacleGathering gather_curve_obstacles(const scene::EngravingSceneBuilder& builder, const CurveObstacleQuery& q,
                                              const CurveSparseSceneIndex* index) {
    const auto& objects = builder.objects();
    const std::optional<double> limit = staff_limit(builder, q, index);
    const bool one_staff_tie = !q.is_slur && q.staves.size() == 1;
    const bool tie_start_piece = one_staff_tie && q.first_piece;
    const bool tie_end_piece = one_staff_tie && q.last_piece;
    const auto head_group = [&](const CurveSceneNode* node) -> std::optional<CurveObstacleGroup> {
        if (node == nullptr || node->head >= objects.size()) {
            return std::nullopt;
        }
        return curve_obstacle_group(node->head, objects[node->head].owner);
    };
    const std::optional<CurveObstacleGroup> start_group = head_group(&q.start);
    const std::optional<CurveObstacleGroup> end_group = head_group(q.end);
    const bool start_chord = q.start.chord_heads && q.start.chord_heads->size() >= 2;
    const bool end_chord = q.end != nullptr && q.end->chord_heads && q.end->chord_heads->size() >= 2;
    const CurveSceneNode* incoming_end = q.incoming ? q.end : nullptr;

    CurveObstacleGathering out;
    for (ObjectId id : candidate_ids(builder, q, index)) {
        const PlacedObject& o = objects[id];
        const Bounds& box = o.shapes.clearance_shape.bounds();
        const auto component = component_of(o);
        if (o.owner.system != q.system || o.owner.lane != q.part || !q.staves.contains(o.owner.staff) ||
            o.object_class == ObjectClass::Staff) {
            continue;
        }
        if (component == ComponentKind::DirectionLine && q.excluded_direction_lines.contains(*o.key.source_id())) {
            continue;
        }
        if (limit) {
            if (component == ComponentKind::Expression && box.min_y >= *limit - 0.5 * q.style.staff_height) {
                continue;
            }
            if ((o.object_class == ObjectClass::Dynamic || o.object_class == ObjectClass::Hairpin ||
                 o.object_class == ObjectClass::Lyric) &&
                box.min_y >= *limit) {
                continue;
            }
        }
        if (o.object_class == ObjectClass::Barline) {
            continue;
        }
        if (id != q.allowed_object && (id == q.start_tie_curve || id == q.end_tie_curve)) {
            continue;
        }
        if (!(box.max_x >= q.left && box.min_x <= q.right)) {
            continue;
        }

        const CurveObstacleGroup group = curve_obstacle_group(id, o.owner);
        const bool start_equal = start_group && *start_group == group;
        const bool end_equal = end_group && *end_group == group;
        const ObjectClass cls = o.object_class;
        const bool is_end_flag = q.last_piece && component == ComponentKind::Flag && q.end_flag == id;
        const bool own_dot = tie_start_piece && cls == ObjectClass::Dot && names_note(o, q.input.start.reference);
        const bool own_ledger = tie_start_piece && cls == ObjectClass::LedgerLine && q.start.ledger_lines &&
                                std::ranges::find(*q.start.ledger_lines, id) != q.start.ledger_lines->end();
        const bool chord_head =
            cls == ObjectClass::Notehead && ((start_chord && start_equal) || (end_chord && end_equal));

        // What the music's structure alone makes of the object.
        Routing structural = Routing::Floor;
        if (is_end_flag) {
            structural = Routing::EndSide;
        } else if (own_dot || own_ledger) {
            structural = Routing::StartSide;
        } else if (!q.is_slur && (cls == ObjectClass::Dot || cls == ObjectClass::LedgerLine)) {
            structural = Routing::Corridor;
        } else if (tie_start_piece && cls == ObjectClass::Notehead && column_match(group, start_group) &&
                   id != q.start.head && o.owner.voice && *o.owner.voice != q.start.voice) {
            structural = Routing::StartSide;
        } else if (tie_end_piece && cls == ObjectClass::Notehead && q.end != nullptr &&
                   column_match(group, end_group) && id != q.end->head && o.owner.voice &&
                   *o.owner.voice != q.end->voice) {
            structural = Routing::EndSide;
        } else if (!q.is_slur && cls == ObjectClass::Stem && start_equal &&
                   (start_chord || (tie_start_piece && q.start.stem == id))) {
            structural = Routing::StartSide;
        } else if (!q.is_slur && cls == ObjectClass::Stem && end_equal &&
                   (end_chord || (tie_end_piece && q.end != nullptr && q.end->stem == id))) {
            structural = Routing::EndSide;
        } else if (one_staff_tie && cls == ObjectClass::Beam) {
            structural = (tie_start_piece && is_beam_of(q.start, id)) ||
                                 (tie_end_piece && q.end != nullptr && is_beam_of(*q.end, id))
                             ? Routing::Local
                             : Routing::Floor;
        } else if (one_staff_tie && (cls == ObjectClass::Articulation || cls == ObjectClass::Tuplet) &&
                   tie_start_piece && start_equal) {
            structural = Routing::Local;
        } else if (one_staff_tie && (cls == ObjectClass::Articulation || cls == ObjectClass::Tuplet) && tie_end_piece &&
                   end_group) {
            structural = end_equal ? Routing::Local : Routing::Floor;
        } else if (q.is_slur) {
            structural = Routing::Floor;
        } else if (cls == ObjectClass::Tie || cls == ObjectClass::Slur) {
            structural = Routing::Local;
        } else if (cls == ObjectClass::Notehead) {
            structural = chord_head ? Routing::Local : Routing::Floor;
        }

        // An articulation at the end of an incoming tie keeps its routing only when it is the end note's own.
        const bool own_end_mark = incoming_end != nullptr && end_group && o.owner.staff == incoming_end->staff &&
                                  o.owner.voice == incoming_end->voice && group == *end_group &&
                                  (component == ComponentKind::Articulation || component == ComponentKind::Ornament) &&
                                  names_note(o, incoming_end->source);
        Routing retry = structural;
        if (q.last_of_broken && cls == ObjectClass::Articulation && !own_end_mark) {
            retry = Routing::Floor;
        }

        // The corridor rules: local first only when the standard tie passes the object on its away side.
        const auto tie_corridor = [&] {
            return tie_endpoint_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style);
        };
        const auto incoming_corridor = [&] {
            return incoming_tie_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style);
        };
        bool corridor = false;
        bool incoming_stem_corridor = false;
        if (q.incoming_end_stem == id && incoming_corridor()) {
            corridor = true;
            incoming_stem_corridor = true;
        } else if (incoming_end != nullptr && cls == ObjectClass::Articulation && own_end_mark && incoming_corridor()) {
            corridor = true;
        } else if (tie_start_piece && start_equal && cls == ObjectClass::Articulation && q.start.articulation_key &&
                   q.start.articulation_key->side == (q.above ? 1 : 0) && q.start.articulation_key->key == o.key &&
                   tie_corridor()) {
            corridor = true;
        } else if (tie_start_piece && tie_end_piece && cls == ObjectClass::Beam && q.end != nullptr &&
                   stem_on_curve_side(q.start, q.above) && stem_on_curve_side(*q.end, q.above) &&
                   q.start.source.part == q.end->source.part && q.start.head < objects.size() &&
                   q.end->head < objects.size() &&
                   common_primary_beam_owner(o, id, objects[q.start.head], curve_side_beam(q.start, q.above),
                                             objects[q.end->head], curve_side_beam(*q.end, q.above), q.identity_part) &&
                   tie_corridor()) {
            corridor = true;
        } else if (one_staff_tie && cls == ObjectClass::Beam &&
                   // A beam of either note, joining the other or not, that the standard tie passes beyond.
                   ((tie_start_piece && is_beam_of(q.start, id)) ||
                    (tie_end_piece && q.end != nullptr && is_beam_of(*q.end, id))) &&
                   tie_corridor()) {
            corridor = true;
        }

        Routing first = Routing::Floor;
        if (q.routed_obstacle == id) {
            first = Routing::Routed;
        } else if (corridor) {
            first = Routing::Local;
        } else if (is_end_flag) {
            first = Routing::EndSide;
        } else if (own_dot) {
            first = Routing::StartSide;
        } else if (q.is_slur) {
            first = Routing::Floor;
        } else if (cls == ObjectClass::Dot || cls == ObjectClass::LedgerLine) {
            first = Routing::Corridor;
        } else if (cls == ObjectClass::Stem && start_equal &&
                   (start_chord || (tie_start_piece && q.start.stem == id && stem_on_curve_side(q.start, q.above)))) {
            first = Routing::StartSide;
        } else if (cls == ObjectClass::Stem && (end_chord || (tie_end_piece && q.end != nullptr && q.end->stem == id &&
                                                              stem_on_curve_side(*q.end, q.above)))) {
            first = end_equal ? Routing::EndSide : Routing::Floor;
        } else if (cls == ObjectClass::Tie || cls == ObjectClass::Slur) {
            first = Routing::Local;
        } else if (cls == ObjectClass::Notehead) {
            first = chord_head ? Routing::Local : Routing::Floor;
        }

        // Text or a tuplet in the tie's own columns, last of all.
        if (tie_start_piece && tie_end_piece && start_group && end_group && !start_group->is_single() &&
            !end_group->is_single() && start_group->staff == o.owner.staff && end_group->staff == o.owner.staff &&
            o.key.source_id() != nullptr && o.key.source_id()->part == q.identity_part &&
            (cls == ObjectClass::Text ||
             (cls == ObjectClass::Tuplet && component == ComponentKind::Tuplet && (start_equal || end_equal))) &&
            tie_corridor()) {
            first = Routing::Local;
            retry = Routing::Local;
        }
        // A slur likewise passes beneath a text over its notes, or a mark of its own end notes, that stands clear
        // above it, rather than arching over it; placement moves the text clear of the slur afterwards.
        if (q.is_slur && q.routed_obstacle != id &&
            ((cls == ObjectClass::Text && o.key.source_id() != nullptr && o.key.source_id()->part == q.identity_part) ||
             (cls == ObjectClass::Articulation && ((q.first_piece && start_equal) || (q.last_piece && end_equal)))) &&
            slur_has_local_corridor(q.input, o.shapes.clearance_shape, q.defaults, q.style)) {
            first = Routing::Local;
            retry = Routing::Local;
        }

        out.obstacles.push_back({.group = group, .shape = o.shapes.clearance_shape, .owner = id, .routing = first});
        if (first != retry && q.routed_obstacle != id && !incoming_stem_corridor) {
            out.retry.emplace_back(id, retry);
        }
    }
    return out;
}

}  // namespace stavel_layout::curves
