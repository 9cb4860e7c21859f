/*
 * Places staves vertically in three steps. The first sets them at the stacked lane offsets and
 * settles which are drawn and which take room. The second walks each system from the top down,
 * adding up the moves that the style's gaps and the probe's skylines ask for, then carries the
 * scene's objects and the collision records along by the same offsets. The last reads the
 * placements and the ink's bounds to give each system its top, bottom and height. Offsets are
 * keyed by system, lane and staff, and an object finds its own through its owner.
 */
#include "stavel/layout/pages/vertical_spacing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/checked.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/geometry/transient_shape.h"
#include "stavel/layout/pages/cross_staff.h"
#include "stavel/layout/pages/staff_gap_memory.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/prepare/staff_profiles.h"

namespace stavel_layout::pages {

namespace {

/// Where a running lowest or highest edge starts, before any staff is met.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Offsets up to this size count as no move, so rounding left over from the sums does not translate
// objects.
constexpr double kNoMove = 1e-12;
constexpr double kExtentPadding = 0.5;

// Staff indexes are kept in eight bits: one above 255 stays at 255 instead of wrapping round to a
// low staff.
std::uint8_t saturated_staff(std::size_t t) {
    return base::saturating_cast<std::uint8_t>(t);
}

/// The first skyline of the staff's side that has ink.
const collision::Skyline* first_skyline(const scene::EngravingSceneBuilder& probe, std::uint32_t system,
                                        std::uint32_t lane, std::uint8_t staff, collision::SkylineSide side) {
    // Skylines without entries are passed over, so null means the staff has no ink on this side
    // and the gap rests on the style alone.
    for (const collision::Skyline& skyline : probe.skylines()) {
        if (skyline.key.system == system && skyline.key.lane == lane && skyline.key.staff == staff &&
            skyline.key.side == side && !skyline.entries->empty()) {
            return &skyline;
        }
    }
    return nullptr;
}

/// The skyline with every entry that has built no collision structures asked through a copy of its shape: each side
/// of a staff is measured for one gap only, so the sweeps that the measuring builds go once the gap is known
/// instead of staying with the probe's shapes through the rest of staff spacing.
collision::Skyline measured_once(const collision::Skyline& skyline) {
    // The list is copied before its shapes are replaced, because the probe's entries are shared
    // and must stay as they are.
    std::vector<collision::SkylineEntry> entries = *skyline.entries;
    for (collision::SkylineEntry& entry : entries) {
        entry.shape = shape::passing_copy(entry.shape);
    }
    return {skyline.key, shape::share(std::move(entries))};
}

/// Whether two skylines hold the same ink: the same objects, collected for the same staves, with the same shapes.
/// The two sides of one staff do, sharing their entries, so that the side measured against the staff above can be
/// measured again, through the same copy, against the staff below.
bool same_ink(const collision::Skyline& a, const collision::Skyline& b) {
    if (a.entries == b.entries) {
        return true;
    }
    // Entries are compared pairwise in stored order, so the same objects in another order are
    // simply measured afresh. The keys are left out, which lets an Above side match a Below side.
    return std::ranges::equal(
        *a.entries, *b.entries, [](const collision::SkylineEntry& x, const collision::SkylineEntry& y) {
            const shape::ShapeTransform& s = x.shape.transform();
            const shape::ShapeTransform& t = y.shape.transform();
            return x.participant == y.participant && x.staff == y.staff && x.shape.geometry() == y.shape.geometry() &&
                   shape::same_bits(s.xx, t.xx) && shape::same_bits(s.xy, t.xy) && shape::same_bits(s.yx, t.yx) &&
                   shape::same_bits(s.yy, t.yy) && shape::same_bits(s.tx, t.tx) && shape::same_bits(s.ty, t.ty);
        });
}

/// A side of a staff as the last gap measured it: the skyline read, and the copy its questions were asked through.
struct MeasuredSide {
    // Points into the probe's skylines, so the probe must outlive it and keep them in place.
    const collision::Skyline* skyline = nullptr;
    collision::Skyline copy;
};

}  // namespace

double profile_scale(const prepare::StaffProfile& profile, const style::LayoutStyle& style) {
    // The clamp covers the style's size as well as the profile's own: a profile scale of 3 gives
    // 2, and an ossia scale of 0.1 gives 0.25.
    const double scale = profile.scale ? *profile.scale : profile.is_reduced() ? style.ossia_staff_scale : 1.0;
    return std::clamp(scale, 0.25, 2.0);
}

std::vector<SystemStaffPlacement> baseline_system_staff_placements(const stavel_model::score::Score& score,
                                                                   std::span<const LayoutSystem> systems,
                                                                   std::span<const lanes::LayoutLane> lanes,
                                                                   const prepare::StaffProfiles& profiles,
                                                                   const StaffContentIndex& content,
                                                                   const style::LayoutStyle& style) {
    std::vector<SystemStaffPlacement> out;
    for (const LayoutSystem& system : systems) {
        const std::size_t system_begin = out.size();
        for (std::size_t i = 0; i < lanes.size() && i < score.parts.size(); ++i) {
            const lanes::LayoutLane& lane = lanes[i];
            for (std::size_t t = 0; t < lane.staff_offsets.size(); ++t) {
                const std::uint8_t staff = saturated_staff(t);
                // Profiles and content are asked by a number counted from one, while placements
                // keep the index counted from zero.
                const std::uint8_t number = saturated_staff(t + 1);
                // Scale and line count come from the system's first measure and hold for its whole
                // width; visibility below is gathered over all its measures.
                const auto profile = profiles.staff_profile_at(i, number, system.first_measure);
                const double scale = profile_scale(profile, style);
                const std::uint8_t lines = profiles.staff_line_count_at(i, number, system.first_measure);
                bool print_any = false;
                bool room_any = false;
                bool has_content = false;
                for (std::uint32_t m = system.first_measure; m < system.end_measure; ++m) {
                    const auto at = profiles.staff_profile_at(i, number, m);
                    print_any = print_any || at.visible;
                    room_any = room_any || at.visible || at.print_spacing;
                    has_content = has_content || content.has_content(i, m, number);
                }
                bool visible = false;
                bool spaced = false;
                // With hiding on, a staff needs content to be drawn or to take room. One that has
                // content but is printed in no measure still takes room if some measure asks for
                // print spacing.
                if (style.hide_empty_staves) {
                    visible = has_content && print_any;
                    spaced = visible || (room_any && has_content);
                } else if (print_any) {
                    // An empty staff that is cut away is not drawn but keeps its room, so the
                    // staves below it do not close up.
                    visible = has_content || !style.cutaway_empty_staves;
                    spaced = room_any;
                } else {
                    spaced = room_any;
                }
                SystemStaffPlacement p;
                p.system = system.index;
                p.lane = static_cast<std::uint32_t>(i);
                p.staff = staff;
                p.scale = scale;
                p.staff_height = scale * attributes::staff_extent(lines);
                p.staff_y = lane.staff_offsets[t];
                // The difference between these two values is the lane's origin, which the extents
                // recover later by subtracting them. Both must therefore move together.
                p.staff_lane_y = p.staff_y - lane.top;
                p.visible = visible;
                p.spaced = spaced;
                out.push_back(p);
            }
        }
        if (style.hide_empty_staves) {
            const auto begin = out.begin() + static_cast<std::ptrdiff_t>(system_begin);
            // When hiding would leave a system without a drawn staff, the first one that takes
            // room is shown. If none takes room, nothing changes.
            if (std::none_of(begin, out.end(), [](const SystemStaffPlacement& p) { return p.visible; })) {
                const auto first =
                    std::find_if(begin, out.end(), [](const SystemStaffPlacement& p) { return p.spaced; });
                if (first != out.end()) {
                    first->visible = true;
                }
            }
        }
    }
    return out;
}

StaffSpacing resolve_system_staff_spacing(
    scene::EngravingSceneBuilder& builder, const scene::EngravingSceneBuilder& probe,
    std::span<const LayoutSystem> systems, std::span<const lanes::LayoutLane> lanes,
    std::span<const SystemStaffPlacement> baseline, std::span<const lanes::LayoutPartGroup> part_groups,
    std::vector<collision::CollisionRecord>& collisions, const style::LayoutStyle& style,
    const metrics::EngravingMetrics& metrics, StaffGapMemory* gaps) {
    StaffSpacing out;
    const PlacementIndex index(baseline, {});
    struct ListedStaff {
        std::uint32_t lane = 0;
        std::uint8_t staff = 0;
        double top = 0.0;
    };
    // The lanes are flattened once, top to bottom, since every system walks the same staves from
    // the same stacked positions.
    std::vector<ListedStaff> staves;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        for (std::size_t t = 0; t < lanes[i].staff_offsets.size(); ++t) {
            staves.push_back({static_cast<std::uint32_t>(i), saturated_staff(t), lanes[i].staff_offsets[t]});
        }
    }
    // The last staff that took room, with its place before the move and its offset kept apart.
    struct Previous {
        std::uint32_t lane = 0;
        std::uint8_t staff = 0;
        double top = 0.0;
        double height = 0.0;
        double offset = 0.0;
        bool visible = false;
    };
    // A mark's box holds room its ink leaves open, so it keeps half the clearance of ink above ink from the boxes it
    // meets; and it meets what stands within that clearance beside it, where two marks read as one.
    const collision::MarkClearance mark_clearance{style.minimum_vertical_clearance * 0.5,
                                                  style.minimum_vertical_clearance};
    for (const LayoutSystem& system : systems) {
        std::optional<Previous> previous;
        // The lower side of the staff above, when its upper side was measured for the gap before.
        std::optional<MeasuredSide> kept;
        for (const ListedStaff& listed : staves) {
            std::optional<MeasuredSide> measured;
            // A staff without a baseline placement is taken as drawn, spaced, at full scale and of
            // the style's height.
            const SystemStaffPlacement* base = index.find(system.index, listed.lane, listed.staff);
            const double scale = base ? base->scale : 1.0;
            const double height = base ? base->staff_height : style.staff_height;
            const bool visible = base ? base->visible : true;
            const bool spaced = base ? base->spaced : true;
            double offset = 0.0;
            // For example, with the staff above at top 10, height 4 and offset 3, a staff listed
            // at 20 gets offset -3 and stands at 17, the bottom line above.
            if (previous && !spaced) {
                // A staff that takes no room sits on the bottom line of the staff above.
                offset = previous->offset + previous->top + previous->height - listed.top;
            } else if (previous) {
                StaffGapRecord record;
                record.system = system.index;
                record.upper_lane = previous->lane;
                record.lower_lane = listed.lane;
                record.upper_staff = previous->staff;
                record.lower_staff = listed.staff;
                if (previous->lane == listed.lane) {
                    record.gap_kind = StaffGapKind::WithinPart;
                    // Staves of one part may not stand wider by style than the braced limit, so
                    // the smaller value wins; the limit is also recorded with the gap.
                    record.style_gap = std::min(style.inter_staff_gap, style.max_braced_staff_gap);
                    record.part_gap_limit = style.max_braced_staff_gap;
                } else if (std::ranges::any_of(part_groups, [&](const lanes::LayoutPartGroup& g) {
                               return g.first_part <= previous->lane && g.last_part >= listed.lane;
                           })) {
                    record.gap_kind = StaffGapKind::Grouped;
                    record.style_gap = style.grouped_staff_gap;
                } else {
                    record.gap_kind = StaffGapKind::BetweenParts;
                    record.style_gap = style.inter_lane_gap;
                }
                // The move is reckoned as if the staff above had not moved. With that staff at top
                // 0 and height 4, a gap of 6 and this staff listed at 8, it is 2; listed at 12 it
                // is -2, which draws the staff up.
                double required = previous->top + previous->height + record.style_gap - listed.top;
                if (visible && previous->visible) {
                    // The names follow the sides, not the staves: `upper` is the upper side of the
                    // lower staff, and `lower` is the lower side of the staff above it.
                    const auto* upper =
                        first_skyline(probe, system.index, listed.lane, listed.staff, collision::SkylineSide::Above);
                    const auto* lower = first_skyline(probe, system.index, previous->lane, previous->staff,
                                                      collision::SkylineSide::Below);
                    if (upper != nullptr && lower != nullptr) {
                        const double clearance = style.minimum_vertical_clearance;
                        // The outer optional tells whether an answer is known, the inner one
                        // whether the ink asks for a shift. A remembered "no shift" is thus not
                        // measured again.
                        std::optional<std::optional<double>> raw =
                            gaps != nullptr ? gaps->recall(*upper, *lower, clearance) : std::nullopt;
                        if (!raw) {
                            // Moving the copy out is sound because this staff takes room, so
                            // `kept` is replaced at the end of the turn before it could be read
                            // again.
                            const collision::Skyline lower_side = kept && same_ink(*kept->skyline, *lower)
                                                                      ? std::move(kept->copy)
                                                                      : measured_once(*lower);
                            measured = MeasuredSide{upper, measured_once(*upper)};
                            raw = measured->copy.required_score_space_shift_below(lower_side, clearance);
                            // Marks are measured on the probe's own skylines, and the larger
                            // demand wins: an ink shift of 2.5 and a mark shift of 3 give 3.
                            // Without an ink shift the marks decide alone.
                            if (const auto marks = upper->required_mark_shift_below(*lower, mark_clearance)) {
                                *raw = *raw ? std::max(**raw, *marks) : *marks;
                            }
                        }
                        if (gaps != nullptr) {
                            gaps->note(*upper, *lower, clearance, *raw);
                        }
                        // The skylines are measured within their lanes; the lanes' origins bring them into
                        // one space.
                        if (*raw) {
                            // With a raw shift of 12 and lane origins at 10 and 2, the shift
                            // between the stacked places is 4. Within one lane the origins cancel
                            // out.
                            const double shift = **raw - (lanes[listed.lane].top - lanes[previous->lane].top);
                            required = std::max(required, shift);
                            // The distance from the bottom line above to this staff's top that the
                            // ink alone asks for: tops at 10 and 2, a height of 4 and a shift of 4
                            // give 8.
                            record.skyline_gap = listed.top - previous->top - previous->height + shift;
                        }
                    }
                }
                out.gaps.push_back(record);
                // Adding the offset of the staff above passes its move on, so a push near the top
                // carries down through the system.
                offset = previous->offset + required;
            }
            // Staves that are hidden or take no room get an offset too, so their objects follow
            // them.
            out.offsets[{system.index, listed.lane, listed.staff}] = offset;
            SystemStaffPlacement p;
            p.system = system.index;
            p.lane = listed.lane;
            p.staff = listed.staff;
            p.scale = scale;
            p.staff_height = height;
            p.visible = visible;
            p.spaced = spaced;
            p.staff_y = listed.top + offset;
            p.staff_lane_y = offset + listed.top - lanes[listed.lane].top;
            out.placements.push_back(p);
            // A staff without room is passed over here, so the next gap is measured from the last
            // staff that took some.
            if (spaced) {
                previous = Previous{listed.lane, listed.staff, listed.top, height, offset, visible};
                kept = std::move(measured);
            }
        }
    }
    const auto offset_of = [&](const collision::ObjectOwner& owner) {
        // An owner that matches no listed staff gets 0, so its object stays where it is.
        const auto it = out.offsets.find({owner.system, owner.lane, owner.staff});
        return it == out.offsets.end() ? 0.0 : it->second;
    };
    // Ink of several staves follows them first; every other object moves with its own staff.
    pipeline::CrossStaffMoves moves;
    // These steps record in `moves` what they have placed, and the loop below skips it; otherwise
    // such ink would be shifted a second time.
    pipeline::align_cross_staff_beam_groups(builder, out.offsets, moves);
    const auto arpeggios = pipeline::capture_cross_staff_arpeggios(builder, moves);
    pipeline::warp_cross_staff_compounds(builder, out.offsets, metrics, moves);
    const std::size_t count = builder.objects().size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto id = static_cast<ObjectId>(i);
        if (moves.moved_beams.contains(id) || moves.handled.contains(id) || moves.captured_arpeggios.contains(id)) {
            continue;
        }
        const double offset = offset_of(builder.objects()[i].owner);
        if (std::abs(offset) > kNoMove) {
            builder.translate_object(id, 0.0, offset);
        }
    }
    // Stems and arpeggios that join staves come after the loop, when the ordinary objects already
    // stand at their new places.
    pipeline::reconnect_cross_staff_beam_stems(builder);
    pipeline::rebuild_cross_staff_arpeggios(builder, arpeggios, metrics);
    // A record names more than one object's ink at a single point, and that point follows the
    // staff of the first.
    for (collision::CollisionRecord& record : collisions) {
        record.at.y += offset_of(record.first.owner);
    }
    return out;
}

void derive_system_vertical_extents(std::vector<LayoutSystem>& systems, std::span<const scene::PlacedObject> objects,
                                    std::span<const lanes::LayoutLane> lanes,
                                    std::span<const SystemStaffPlacement> placements, double fallback_height) {
    const double h = std::max(fallback_height, 1.0);
    const PlacementIndex index(placements, {});
    // The edges start inverted, so a system that meets neither staff nor ink stays infinite and is
    // caught by the finite test below.
    std::vector<double> lo(systems.size(), kUnbounded);
    std::vector<double> hi(systems.size(), -kUnbounded);
    for (const SystemStaffPlacement& p : placements) {
        // A staff that takes room counts even when it is not drawn, though its objects are left
        // out below.
        if (p.spaced && p.system < systems.size()) {
            lo[p.system] = std::min(lo[p.system], p.staff_y);
            hi[p.system] = std::max(hi[p.system], p.staff_y + p.staff_height);
        }
    }
    for (const scene::PlacedObject& object : objects) {
        const auto& owner = object.owner;
        if (owner.system >= systems.size()) {
            continue;
        }
        if (const auto* p = index.find(owner.system, owner.lane, owner.staff); p != nullptr && !p->visible) {
            continue;
        }
        // Bounds are measured within the lane, so the lane's origin is added: a staff at 17 that
        // lies 5 into its lane gives 12. A lane without placements falls back to its stacked top.
        double origin = 0.0;
        if (const auto* first = index.first_of_lane(owner.system, owner.lane)) {
            origin = first->staff_y - first->staff_lane_y;
        } else if (owner.lane < lanes.size()) {
            origin = lanes[owner.lane].top;
        }
        const shape::Bounds& b = object.shapes.shape.bounds();
        lo[owner.system] = std::min(lo[owner.system], origin + b.min_y);
        hi[owner.system] = std::max(hi[owner.system], origin + b.max_y);
    }
    for (std::size_t s = 0; s < systems.size(); ++s) {
        double top = -kExtentPadding;
        double lower = h;
        // Edges from -2 to 9 give top -2.5, bottom 9.5 and height 12. A system without usable
        // edges and a fallback of 4 runs from -0.5 to 4.5.
        if (std::isfinite(lo[s]) && std::isfinite(hi[s]) && hi[s] > lo[s]) {
            top = lo[s] - kExtentPadding;
            lower = hi[s];
        }
        systems[s].y_origin = top;
        systems[s].bottom = std::max(lower + kExtentPadding, top + 1.0);
        systems[s].height = systems[s].bottom - top;
    }
}

}  // namespace stavel_layout::pages
