/*
 * Draws what stands at the opening of each system: the part labels, the barline through several
 * parts, and the braces, brackets and lines of parts and part groups. Heights spanning several
 * lanes are gathered from `staff_y`, which is comparable across lanes, and then turned into the
 * owner lane's coordinates by subtracting `staff_y - staff_lane_y` of a staff in that lane.
 * add_opening_group_scene picks the places and hands each to the insert function for its symbol,
 * which gives no id when nothing could be drawn. Marks that meet are then joined so that their
 * contact is allowed, and the joins pass over a missing id.
 */
#include "stavel/layout/pages/system_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/checked.h"
#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/pages/system_marks.h"
#include "stavel/layout/placement/brace_glyph.h"
#include "stavel/layout/placement/part_symbol.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;
using scene::SyntheticKind;
using score::GroupSymbol;

namespace {

/// Where a running lowest or highest edge starts, before any staff is met.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Room between the right end of a label and the space reserved for the group symbols.
constexpr double kLabelGap = 0.5;
// Added to the middle of the staves; y grows downward, so the text is set below that middle.
constexpr double kLabelBaselineDrop = 0.5;
// How far to the left of the opening barline a part's own brace or bracket ends.
constexpr double kPartSymbolGap = 0.18;
// How far to the left of its arms' ends the upright of a square bracket stands.
constexpr double kSquareInset = 0.62;

// System, part and ordinal together make the key, so a group drawn in several lanes or systems has
// a separate key in each. A group number too large for 32 bits is held at the maximum and does not
// wrap round to a small group's number.
scene::ObjectKey group_key(const GroupSymbolPlace& place) {
    const std::uint32_t ordinal =
        place.group ? base::saturating_cast<std::uint32_t>(*place.group) : scene::kPartOwnSymbol;
    return scene::ObjectKey::synthetic({0u, place.system, place.part, ordinal, SyntheticKind::GroupSymbol});
}

// The owner's lane matters beyond bookkeeping: the symbol's y values are relative to it, and the
// object moves with that lane.
collision::ObjectOwner group_owner(const GroupSymbolPlace& place) {
    collision::ObjectOwner owner;
    owner.system = place.system;
    owner.lane = place.part;
    owner.staff = place.staff;
    return owner;
}

std::optional<ObjectId> insert_group_object(
    scene::EngravingSceneBuilder& builder, const GroupSymbolPlace& place, const shape::EngravingShape& shape,
    std::vector<scene::Attachment> attachments,
    const std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>>& paint) {
    // The same shape fills both shape slots of the object. The GroupSymbol key, not the class, is
    // what marks it as spanning several staves when ink is scaled or lanes are measured.
    const auto id = builder.insert_object(group_key(place), collision::ObjectClass::Other, group_owner(place),
                                          {shape, shape}, shape::share(std::move(attachments)), {});
    // The builder may return no id, and the paint can be attached only to an object that exists.
    if (id) {
        builder.replace_owned_paint(*id, paint);
    }
    return id;
}

// Only the bracket heeds `nested`. A symbol of None draws nothing and returns no id, as a failed
// insertion does.
std::optional<ObjectId> insert_symbol(scene::EngravingSceneBuilder& builder, prepare::ShapeCache& cache,
                                      const GroupSymbolPlace& place, GroupSymbol symbol, bool nested,
                                      const metrics::EngravingMetrics& metrics) {
    switch (symbol) {
        case GroupSymbol::Brace:
            return insert_brace_scene(builder, cache, place, metrics);
        case GroupSymbol::Bracket:
            return insert_bracket_scene(builder, cache, place, nested, metrics);
        case GroupSymbol::Line:
        case GroupSymbol::Square:
            return insert_linear_group_scene(builder, place, symbol, metrics);
        case GroupSymbol::None:
            break;
    }
    return std::nullopt;
}

// Adds up the advances of the shaped text runs: runs of 3.2 and 1.1 give 4.3. Other primitives and
// runs without shaping add nothing, and a label without primitives has width 0.
double label_width(const annotations::PreparedTextObject& label) {
    double width = 0.0;
    if (label.primitives) {
        for (const auto& primitive : *label.primitives) {
            if (const auto* run = std::get_if<annotations::PreparedRunPrimitive>(&primitive); run && run->run) {
                width += run->run->shaped ? run->run->shaped->advance_x : 0.0;
            }
        }
    }
    return width;
}

/// A relationship between two marks that meet by design at the opening of a system.
void join_at_opening(scene::EngravingSceneBuilder& builder, std::optional<ObjectId> a, std::optional<ObjectId> b) {
    // Callers pass on whatever their insertions returned, so a missing mark, or one mark given
    // twice, ends here without a relationship.
    if (!a || !b || *a == *b) {
        return;
    }
    // The allowance refers to the relationship, so it is added only when the builder has accepted
    // that.
    if (const auto joined = builder.push_relationship(scene::RelationshipKind::GroupBarline, *a, *b)) {
        builder.push_contact_allowance(*joined, scene::ContactReason::BarlineJoin);
    }
}

/// The barline that opens a system of several parts, from the top line of its first visible staff to the bottom
/// line of its last, whether or not a part group joins them: it tells the player which staves sound together. It
/// belongs to the lane of the first visible staff, in whose coordinates it reaches down through the others, and
/// takes the group barline kind, so that no lane counts it as its own ink.
std::optional<ObjectId> insert_systemic_barline(scene::EngravingSceneBuilder& builder,
                                                const pages::PlacementIndex& index, const OpeningGroupInput& input,
                                                const LayoutMeasure& measure, double opening_x) {
    const std::uint32_t s = measure.system;
    std::optional<std::uint32_t> first_lane;
    std::size_t lanes_shown = 0;
    const SystemStaffPlacement* first_staff = nullptr;
    double top = kUnbounded;
    double bottom = -kUnbounded;
    for (std::size_t p = 0; p < input.parts.size(); ++p) {
        const auto lane = static_cast<std::uint32_t>(p);
        const auto visible = pages::visible_staff_placements(index, s, lane, measure.index);
        if (visible.empty()) {
            continue;
        }
        // Counts lanes and not staves: one part with several staves does not get this barline,
        // since its own barline covers it.
        ++lanes_shown;
        if (!first_lane) {
            first_lane = lane;
            first_staff = visible.front();
        }
        for (const SystemStaffPlacement* staff : visible) {
            top = std::min(top, staff->staff_y);
            bottom = std::max(bottom, staff->staff_y + staff->staff_height);
        }
    }
    // At least two lanes must show a staff. The negated comparison also turns away a height of
    // zero or one that is not a number.
    if (lanes_shown < 2 || !(bottom > top)) {
        return std::nullopt;
    }
    double offset = *first_lane < input.lanes.size() ? input.lanes[*first_lane].top : 0.0;
    if (const auto* first = index.first_of_lane(s, *first_lane)) {
        // Gives the distance between system and lane coordinates. With `staff_y` 30 and
        // `staff_lane_y` 2 the offset is 28, so a barline from 30 to 60 runs from 2 to 32 in the
        // first lane.
        offset = first->staff_y - first->staff_lane_y;
    }
    return pages::insert_barline_scene(builder, s, *first_lane, first_staff->staff, measure.index,
                                       scene::kPartOwnSymbol, score::BarStyle::Regular, false, opening_x, top - offset,
                                       bottom - offset, input.metrics, SyntheticKind::GroupBarline);
}

}  // namespace

void add_system_label_scene(scene::EngravingSceneBuilder& builder,
                            std::span<const prepare::PreparedOpeningLabel> labels,
                            std::span<const LayoutMeasure> measures, std::span<const LayoutSystem> systems,
                            std::span<const SystemOpeningLayout> openings,
                            std::span<const SystemStaffPlacement> placements) {
    // No visibility records are passed, so labels depend on the placements alone and not on what
    // is cut away in single measures.
    const pages::PlacementIndex index(placements, {});
    for (const LayoutSystem& system : systems) {
        // The index of the system and its first measure are used as positions below, so a system
        // lacking an opening or a measure gets no label.
        if (system.index >= openings.size() || system.first_measure >= measures.size()) {
            continue;
        }
        const SystemOpeningLayout& opening = openings[system.index];
        // The first system carries full names and the later ones abbreviations; a part without a
        // label of the wanted kind stays unlabelled there.
        const auto wanted =
            system.index == 0 ? prepare::OpeningLabelKind::FullName : prepare::OpeningLabelKind::Abbreviation;
        // Labels end flush right at this x. A measure at 20 with a boundary width of 1, a reserve
        // of 2 and the gap of 0.5 gives 16.5.
        const double right =
            measures[system.first_measure].x - opening.boundary_width - opening.symbol_reserve - kLabelGap;
        for (const prepare::PreparedOpeningLabel& label : labels) {
            if (label.kind != wanted || !label.text) {
                continue;
            }
            std::vector<const SystemStaffPlacement*> staves;
            // Asks for `visible` alone, so unlike visible_staff_placements it also takes drawn
            // staves that claim no room.
            for (const SystemStaffPlacement* p : index.of_lane(system.index, static_cast<std::uint32_t>(label.part))) {
                if (p->visible) {
                    staves.push_back(p);
                }
            }
            if (staves.empty()) {
                continue;
            }
            // Ordered by height on the page, because the middle is taken between the topmost and
            // the lowest staff, whatever their numbers. strong_order ranks every double, so the
            // sort has a valid order even for values that are not numbers.
            std::ranges::stable_sort(staves, [](const SystemStaffPlacement* a, const SystemStaffPlacement* b) {
                return std::strong_order(a->staff_y, b->staff_y) < 0;
            });
            // From the top of the first staff to the bottom of the last: lane positions 0 and 10
            // with a last height of 4 give 7.
            const double middle =
                (staves.front()->staff_lane_y + staves.back()->staff_lane_y + staves.back()->staff_height) / 2;
            // The shift is the right edge less the width, so 16.5 and a width of 6 move the text
            // by 10.5. A failed move skips this label only.
            auto moved = annotations::translate_text_object(*label.text, right - label_width(*label.text),
                                                            middle + kLabelBaselineDrop);
            if (!moved) {
                continue;
            }
            // The owner is the staff with the lowest number, which need not be the topmost one
            // found by the sort above.
            const std::uint8_t first_staff = std::ranges::min(staves, {}, &SystemStaffPlacement::staff)->staff;
            moved->owner.system = system.index;
            moved->owner.measure = system.first_measure;
            moved->owner.lane = static_cast<std::uint32_t>(label.part);
            moved->owner.staff = first_staff;
            scene::ObjectKey key = moved->key;
            // The same prepared label is inserted again in each later system. Writing the system's
            // index into the key's measure field keeps those copies apart; keys of another type
            // are left alone.
            if (auto* source = std::get_if<stavel_model::identity::SourceId>(&key.value)) {
                source->measure = system.index;
            }
            (void)annotations::insert_prepared_text_scene_keyed(builder, key, *moved, collision::ObjectClass::Text, {},
                                                                scene::AnchorSource::Automatic);
        }
    }
}

void add_opening_group_scene(scene::EngravingSceneBuilder& builder, const OpeningGroupInput& input) {
    // The first measure is read below, so an empty list has to stop here.
    if (input.measures.empty()) {
        return;
    }
    const pages::PlacementIndex index(input.placements, input.visibilities);
    // One cache serves all systems, as the same brace and bracket glyphs come up at each opening.
    prepare::ShapeCache cache;
    const double first_x = input.measures.front().x;
    for (std::size_t k = 0; k < input.measures.size(); ++k) {
        const LayoutMeasure& measure = input.measures[k];
        // Goes on only with the first measure of each system, which relies on a system's measures
        // standing together: systems 0, 0, 1, 1 are handled at positions 0 and 2.
        if (k > 0 && input.measures[k - 1].system == measure.system) {
            continue;
        }
        const std::uint32_t s = measure.system;
        // The opening shift applies from the second system on; the first opens right at its
        // measure.
        const double opening_x = measure.x - (s == 0 ? 0.0 : input.opening_shift);
        std::optional<ObjectId> systemic;
        // Only the mode with both kinds of symbol draws the systemic barline. In the other modes
        // `systemic` stays empty and the joins with it do nothing.
        if (input.mode == OpeningGroups::PartAndGroupSymbols) {
            systemic = insert_systemic_barline(builder, index, input, measure, opening_x);
        }
        if (input.mode != OpeningGroups::GroupSymbolsOnly) {
            for (std::size_t p = 0; p < input.parts.size(); ++p) {
                const score::Part& part = input.parts[p];
                if (part.staves < 2) {
                    continue;
                }
                const auto lane = static_cast<std::uint32_t>(p);
                // Asked without a measure, so the part's symbol covers the staves shown in the
                // system even if one is cut away in the first measure. The barline below goes by
                // that measure.
                const auto visible = pages::visible_staff_placements(index, s, lane, std::nullopt);
                // A part reduced to a single shown staff needs neither a barline nor a symbol.
                if (visible.empty() || visible.front()->staff == visible.back()->staff) {
                    continue;
                }
                std::optional<ObjectId> barline;
                for (const pages::VisibleStaffSpan& span :
                     pages::visible_staff_spans(index, s, lane, measure.index, part.staves, input.lanes)) {
                    // The barline goes to the first stretch of at least two staves, and the search
                    // ends there. Staves 0, 2 and 3 split after staff 0 give a barline over 2 and
                    // 3.
                    if (span.first_staff != span.last_staff) {
                        barline = pages::insert_barline_scene(builder, s, lane, span.first_staff, measure.index,
                                                              std::numeric_limits<std::uint64_t>::max(),
                                                              score::BarStyle::Regular, false, opening_x, span.top,
                                                              span.bottom, input.metrics);
                        break;
                    }
                }
                // Having no group number makes group_key use the ordinal of a part's own symbol.
                // The heights are lane coordinates already, so no offset is taken off.
                const GroupSymbolPlace place{s,
                                             lane,
                                             visible.front()->staff,
                                             std::nullopt,
                                             opening_x - kPartSymbolGap,
                                             visible.front()->staff_lane_y,
                                             visible.back()->staff_lane_y + visible.back()->staff_height};
                const auto symbol =
                    insert_symbol(builder, cache, place, placed::own_group_symbol(part), false, input.metrics);
                // The brace or bracket stands against the opening barline by design, and the systemic barline
                // runs through both.
                join_at_opening(builder, barline, symbol);
                join_at_opening(builder, systemic, barline);
                join_at_opening(builder, systemic, symbol);
            }
        }
        if (input.mode == OpeningGroups::PartSymbolsOnly) {
            continue;
        }
        for (const lanes::LayoutPartGroup& group : input.part_groups) {
            if (!group.group || group.symbol == GroupSymbol::None) {
                continue;
            }
            // Nested means that another group covers this one and is strictly longer: parts 1 to 2
            // inside 0 to 3 are nested. Two groups over the same parts do not nest in each other,
            // so both keep the full bracket thickness.
            const bool nested = std::ranges::any_of(input.part_groups, [&](const lanes::LayoutPartGroup& other) {
                return other.group && *other.group != *group.group && other.first_part <= group.first_part &&
                       other.last_part >= group.last_part &&
                       other.last_part - other.first_part > group.last_part - group.first_part;
            });
            // Collected over all lanes of the group in system coordinates, from the staves shown
            // in this opening measure.
            double top = kUnbounded;
            double bottom = -kUnbounded;
            for (std::size_t p = group.first_part; p <= group.last_part; ++p) {
                for (const SystemStaffPlacement* staff :
                     pages::visible_staff_placements(index, s, static_cast<std::uint32_t>(p), measure.index)) {
                    top = std::min(top, staff->staff_y);
                    bottom = std::max(bottom, staff->staff_y + staff->staff_height);
                }
            }
            // The top is still infinite when no staff of the group shows here, and then nothing is
            // drawn.
            if (!std::isfinite(top)) {
                continue;
            }
            // `group.x` is laid out against the first measure of all, so its distance from there
            // is carried over to this opening. With `group.x` 12, a first x of 15 and an opening
            // at 8, the symbol stands at 5, again 3 to the left.
            const double x = opening_x + group.x - first_x;
            // Each lane of the group that shows a staff gets its own object over the group's full
            // height, expressed in that lane's coordinates. For a group from 30 to 60, a lane with
            // offset 28 holds 2 to 32 and one with offset 44 holds -14 to 16.
            for (std::size_t p = group.first_part; p <= group.last_part; ++p) {
                const auto lane = static_cast<std::uint32_t>(p);
                const auto visible = pages::visible_staff_placements(index, s, lane, std::nullopt);
                if (visible.empty()) {
                    continue;
                }
                double offset = p < input.lanes.size() ? input.lanes[p].top : 0.0;
                if (const auto* first = index.first_of_lane(s, lane)) {
                    offset = first->staff_y - first->staff_lane_y;
                }
                const GroupSymbolPlace place{s, lane,         visible.front()->staff, group.group,
                                             x, top - offset, bottom - offset};
                // A bracket's hooks reach over to the barline that opens the system: the two are one piece of
                // the system's furniture, as a part's own brace and its barline are.
                join_at_opening(builder, systemic,
                                insert_symbol(builder, cache, place, group.symbol, nested, input.metrics));
            }
        }
    }
}

std::optional<ObjectId> insert_brace_scene(scene::EngravingSceneBuilder& builder, prepare::ShapeCache& cache,
                                           const GroupSymbolPlace& place, const metrics::EngravingMetrics& metrics) {
    // The height chooses the glyph and its scale, so a place without a positive height cannot have
    // a brace.
    if (!(place.bottom > place.top)) {
        return std::nullopt;
    }
    const auto strategy = placed::brace_glyph_strategy(metrics, place.bottom - place.top);
    const auto glyph = cache.glyph(metrics, strategy.glyph);
    const auto& box = glyph.metrics;
    // A box without height or a glyph without an outline would leave a brace with nothing to draw.
    if (!(box.north_east.y - box.south_west.y > 0.0) || !glyph.geometry) {
        return std::nullopt;
    }
    const double sx = strategy.horizontal_scale;
    const double sy = strategy.vertical_scale;
    // Puts the box's right edge on `place.x` and its south-west y on `place.top`. The box is
    // scaled first: a right edge of 0.5 at scale 2 moves the origin 1 to the left.
    double tx = place.x - box.north_east.x * sx;
    const double ty = place.top - box.south_west.y * sy;
    const bool leipzig = metrics.engraving_face_name() == "leipzig";
    // For the Leipzig face the brace is moved by its scaled left bearing as well: a bearing of 0.1
    // at scale 2 moves it 0.2 to the left. Other faces get 0.
    const double correction = leipzig ? -box.south_west.x * sx : 0.0;
    tx += correction;
    auto shape = shape::EngravingShape::make(glyph.geometry, {sx, 0.0, 0.0, sy, tx, ty});
    if (!shape) {
        return std::nullopt;
    }
    const scene::Attachment anchor{{place.x, place.top}, scene::AnchorRole::Reference, scene::AnchorSource::FontAnchor};
    // The paint repeats the offsets and scales of the shape above. The two have to change
    // together, or the drawn brace would leave the outline used for layout.
    const auto id = insert_group_object(builder, place, *shape, {anchor},
                                        {{scene::PaintLayer::Rule, scene::ScaledGlyph{{tx, ty}, sx, sy, glyph.name}}});
    // Reported only for a brace that was really inserted, with the amount of its shift.
    if (id && leipzig) {
        builder.push_diagnostic(scene::finding::BraceFaceCorrection{correction, group_key(place)});
    }
    return id;
}

std::optional<ObjectId> insert_bracket_scene(scene::EngravingSceneBuilder& builder, prepare::ShapeCache& cache,
                                             const GroupSymbolPlace& place, bool nested,
                                             const metrics::EngravingMetrics& metrics) {
    const auto top_glyph = cache.glyph(metrics, "bracketTop");
    const auto bottom_glyph = cache.glyph(metrics, "bracketBottom");
    const auto& defaults = metrics.engraving_defaults();
    // A nested bracket gets the thinner or thicker stem that the font's defaults set for
    // sub-brackets; its hooks stay the same.
    const double t = nested ? defaults.sub_bracket_thickness : defaults.bracket_thickness;
    const auto width = [](const prepare::PreparedGlyph& g) { return g.metrics.north_east.x - g.metrics.south_west.x; };
    // Keeps room for the wider hook between the stem and `place.x`: at 10, widths of 1.8 and 1.9
    // put the left edge at 8.1. Both hooks start from that edge and so line up with each other.
    const double l = place.x - std::max(width(top_glyph), width(bottom_glyph));
    // The top hook meets `place.top` with the south-west y of its box, and the bottom hook meets
    // `place.bottom` with its north-east y.
    const shape::Point top_origin{l, place.top - top_glyph.metrics.south_west.y};
    const shape::Point bottom_origin{l, place.bottom - bottom_glyph.metrics.north_east.y};
    auto top = prepare::placed_glyph_shape(top_glyph, 1.0, top_origin);
    auto bottom = prepare::placed_glyph_shape(bottom_glyph, 1.0, bottom_origin);
    // A stroke spreads evenly about its line, so half the thickness is added to bring the stem's
    // left side, not its middle, to the hooks' left edge.
    const shape::Point from{l + t / 2, place.top};
    const shape::Point to{l + t / 2, place.bottom};
    auto line = prepare::stroke_shape(from, to, t);
    // A bracket lacking a hook or its stem is not drawn at all.
    if (!top || !bottom || !line) {
        return std::nullopt;
    }
    auto shape = shape::EngravingShape::combined({&*line, &*top, &*bottom});
    if (!shape) {
        return std::nullopt;
    }
    return insert_group_object(builder, place, *shape, {},
                               {{scene::PaintLayer::Rule, scene::LineSegment{from, to, t}},
                                {scene::PaintLayer::Rule, scene::Glyph{top_origin, 1.0, top_glyph.name}},
                                {scene::PaintLayer::Rule, scene::Glyph{bottom_origin, 1.0, bottom_glyph.name}}});
}

std::optional<ObjectId> insert_linear_group_scene(scene::EngravingSceneBuilder& builder, const GroupSymbolPlace& place,
                                                  GroupSymbol symbol, const metrics::EngravingMetrics& metrics) {
    const auto& defaults = metrics.engraving_defaults();
    const bool line = symbol == GroupSymbol::Line;
    // The plain line is as thick as a thin barline, while the square uses the thickness of a
    // sub-bracket for all its strokes.
    const double t = line ? defaults.thin_barline_thickness : defaults.sub_bracket_thickness;
    std::vector<scene::LineSegment> segments;
    if (line) {
        // Set back by half its thickness so that the right side touches `place.x`: at 10 with
        // thickness 0.16 the middle lies at 9.92.
        segments.push_back({{place.x - t / 2, place.top}, {place.x - t / 2, place.bottom}, t});
    } else {
        const double v = place.x - kSquareInset;
        // The upright is centred on the inset x, and two arms run from it to `place.x` at the top
        // and the bottom.
        segments.push_back({{v, place.top}, {v, place.bottom}, t});
        segments.push_back({{v, place.top}, {place.x, place.top}, t});
        segments.push_back({{v, place.bottom}, {place.x, place.bottom}, t});
    }
    std::vector<shape::EngravingShape> shapes;
    std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>> paint;
    // Shape and paint are made from the same segments, which keeps them equal. One stroke that
    // cannot be made drops the whole symbol, before anything has reached the builder.
    for (const scene::LineSegment& segment : segments) {
        auto made = prepare::stroke_shape(segment.from, segment.to, t);
        if (!made) {
            return std::nullopt;
        }
        shapes.push_back(std::move(*made));
        paint.push_back({scene::PaintLayer::Rule, segment});
    }
    auto shape = shape::EngravingShape::combined(shapes);
    if (!shape) {
        return std::nullopt;
    }
    return insert_group_object(builder, place, *shape, {}, paint);
}

// Lists each relationship of the kind under both of its ends, in the order given. One between 3
// and 7 appears under 3 and under 7, and an object without any has no entry, so look it up with
// `find` or expect it to be missing.
std::map<ObjectId, std::vector<scene::Relationship>> relationship_adjacency(
    std::span<const scene::Relationship> relationships, scene::RelationshipKind kind) {
    std::map<ObjectId, std::vector<scene::Relationship>> out;
    for (const scene::Relationship& r : relationships) {
        if (r.kind != kind) {
            continue;
        }
        out[r.first].push_back(r);
        // A relationship from an object to itself would otherwise be listed twice under the same
        // id.
        if (r.second != r.first) {
            out[r.second].push_back(r);
        }
    }
    return out;
}

}  // namespace stavel_layout::pipeline
