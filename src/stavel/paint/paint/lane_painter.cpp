/*
 * Draws one lane of a laid-out score onto a canvas, limited to a horizontal range. A call to
 * `paint` lays down staff lines and group marks unless the lane's scene facts say the scene holds
 * them, then the scene's own primitives, then the placed elements that have not migrated into the
 * scene. Notes and lyrics are first gathered into chords and verses, because stems, hyphens and
 * extender lines depend on several elements at once. The scene facts and the per-staff note list
 * are worked out on first use and kept, while a work index, if attached before painting, supplies
 * the facts and narrows the items offered for a measure.
 */
#include "stavel/paint/paint/lane_painter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "stavel/layout/result/bar_ends.h"
#include "stavel/paint/font/font_context.h"
#include "stavel/paint/smufl/glyphs.h"

namespace stavel_paint::paint {

namespace placed = stavel_layout::placed;
namespace scene = stavel_layout::scene;
namespace music = stavel_model::music;
using stavel_layout::collision::ObjectClass;
using stavel_layout::lanes::LayoutPartGroup;
using stavel_model::score::GroupBarline;
using stavel_model::score::GroupSymbol;

namespace {

/// Positions this close to a system or measure edge count as inside it.
constexpr double kEdgeTolerance = std::numeric_limits<double>::epsilon();

// The enumerator's value is the bit position in the mask, so a class with value 3 is tested
// against 8. This needs every class passed here to have a value below 32, as a larger shift of a
// 32-bit value is undefined.
bool has_class(std::uint32_t classes, ObjectClass c) {
    return (classes & (1u << static_cast<unsigned>(c))) != 0;
}

/// A five-line staff's lines lie 0 to 4 spaces below its top line.
constexpr int kStaffLines = 5;
// Added to a staff's top offset to reach its bottom line. It must stay one less than
// `kStaffLines`, since the lines are one space apart.
constexpr double kStaffHeight = 4.0;

/// Stems reach three and a half spaces beyond the outermost head.
constexpr double kStemLength = 3.5;

/// A square bracket's ticks are this long.
constexpr double kSquareTick = 0.62;

/// Barlines through a group are drawn for measures ending this close outside the range.
constexpr double kBarlineReach = 0.2;

/// A group symbol is drawn when its x lies this far left of the range, or this far right.
constexpr double kSymbolReachLeft = 3.0;
constexpr double kSymbolReachRight = 0.5;

/// Lyric hyphens need a gap wider than this between syllables; extender lines a wider one.
constexpr double kHyphenGap = 0.4;
// Must stay above 0.55, the sum of the insets `paint_lyrics` takes off both ends of an extender,
// or the line could get a negative width.
constexpr double kExtenderGap = 0.7;

/// The line a barline through the group continues down to from this lane: the lane's own connector, else the next
/// lane's first staff top.
std::optional<double> connector_y(const stavel_layout::LayoutScore& layout, std::size_t lane) {
    // The lane's first connector wins even when a next lane exists. An index past the last lane
    // falls through to the check below and yields no value.
    if (lane < layout.lanes.size() && !layout.lanes[lane].group_connectors.empty()) {
        return layout.lanes[lane].group_connectors.front();
    }
    // The last lane, or one followed by a lane without staves, has nothing to reach down to.
    // Callers must handle the empty result.
    if (lane + 1 >= layout.lanes.size() || layout.lanes[lane + 1].staff_offsets.empty()) {
        return std::nullopt;
    }
    return layout.lanes[lane + 1].staff_offsets.front();
}

}  // namespace

// Keeps plain pointers to the layout, one of its lanes and the font, so all of them must outlive
// the painter and the lane vector must not reallocate meanwhile. A null `lookup` is allowed: the
// painter then builds its own, while passing a shared one spares several painters of the same
// layout that work.
LanePainter::LanePainter(const stavel_layout::LayoutScore& layout, std::size_t lane_index,
                         const font::FontContext& font, std::shared_ptr<const LayoutLookup> lookup)
    : layout_(&layout), lane_index_(lane_index), font_(&font), lookup_(std::move(lookup)) {
    // Must come before the lane's address is taken, which would be out of bounds for a bad index.
    base::invariant(lane_index < layout.lanes.size(), "a lane painter paints a lane of its layout");
    lane_ = &layout.lanes[lane_index];
    if (!lookup_) {
        lookup_ = std::make_shared<LayoutLookup>(layout);
    }
}

// Fills the facts cache from the index, so `facts` no longer computes them, and keeps a pointer
// into `work`, which must therefore outlive the painter. If the index has no entry for this lane
// the painter stays as it was and goes on computing facts and scanning the full lists.
LanePainter& LanePainter::with_work(const PaintWorkIndex& work) {
    if (lane_index_ >= work.lanes.size()) {
        return *this;
    }
    const LanePaintWork& lane = work.lanes[lane_index_];
    facts_ = LaneSceneFacts{lane.staff_components, lane.scene_classes, lane.staff_lines_in_scene,
                            lane.part_symbol_in_scene, work.group_marks_in_scene};
    work_ = &lane;
    return *this;
}

// Computed at most once per painter, and not at all after `with_work` has supplied the values.
// Changes made to the layout after the first call are not seen here.
const LaneSceneFacts& LanePainter::facts() const {
    if (!facts_) {
        facts_ = lane_scene_facts(*layout_, lane_index_);
    }
    return *facts_;
}

// Turns a y relative to a staff's top into a canvas y. A staff number past the end uses the last
// staff: with offsets 10 and 22, staff 5 and y 1 give 23. A lane without staves falls back to the
// lane's own top.
double LanePainter::abs_y(std::uint8_t staff, double y) const {
    const auto& offsets = lane_->staff_offsets;
    if (offsets.empty()) {
        return y + lane_->top;
    }
    return y + offsets[std::min<std::size_t>(staff, offsets.size() - 1)];
}

// Checks the whole system first and then the single measure, so a staff hidden in its system stays
// hidden whatever the measure says. An x that belongs to no system, or to no measure, counts as
// visible.
bool LanePainter::semantic_staff_is_visible(std::uint8_t staff, double x) const {
    const auto system = lookup_->system_at_x(x, kEdgeTolerance);
    if (!system) {
        return true;
    }
    const auto lane = static_cast<std::uint32_t>(lane_index_);
    if (!lookup_->system_staff_visible(*system, lane, staff)) {
        return false;
    }
    // The painter's own `measure`, when set, takes precedence over the one found from x, so an
    // element lying on a barline is judged by the measure being painted.
    const auto in_measure = measure ? measure : lookup_->measure_at_x(x, kEdgeTolerance);
    if (!in_measure) {
        return true;
    }
    return lookup_->staff_measure_visible(*system, lane, staff, *in_measure);
}

// Tells whether an element counts as moved to the scene; `paint_semantic` skips such elements so
// that they are not painted again after `paint_scene`.
bool LanePainter::migrated(const placed::PlacedElement& element) const {
    const LaneSceneFacts& f = facts();
    return semantic_is_migrated_with(element.kind, element.staff, lane_index_, f.staff_components, f.scene_classes,
                                     f.part_symbol_in_scene, layout_->part_groups);
}

// Picks the em size at which capitals come out 1.8 spaces tall. With 1000 units per em and a cap
// height of 700 the size is about 2.57, and 2.57 × 700 / 1000 gives 1.8 back.
double LanePainter::text_size() const {
    const draw::Faces& faces = font_->faces();
    return static_cast<double>(faces.text().units_per_em()) * 1.8 / static_cast<double>(faces.text_cap_height());
}

// The order sets the layering, as later steps paint over earlier ones: staff lines lie under the
// scene, and the placed elements go on top.
void LanePainter::paint(draw::Canvas& canvas, double x_min, double x_max) const {
    if (!facts().staff_lines_in_scene) {
        paint_staff_lines(canvas, x_min, x_max);
    }
    if (!facts().group_marks_in_scene) {
        paint_part_groups(canvas, x_min, x_max);
    }
    paint_scene(canvas, x_min, x_max);
    // `paint_scene` leaves the canvas in the colour of its last primitive; without this reset the
    // placed elements would start out in that colour.
    canvas.color = canvas.base_color;
    paint_semantic(canvas, x_min, x_max);
}

// ---- Staff lines and part groups ----

void LanePainter::paint_staff_lines(draw::Canvas& canvas, double x_min, double x_max) const {
    // Lines never begin left of the first measure, even if the range does. Without measures the
    // range's own left edge is used.
    const double start = layout_->measures.empty() ? x_min : std::max(x_min, layout_->measures.front().x);
    const double t = font_->engraving_defaults().staff_line_thickness;
    for (const double top : lane_->staff_offsets) {
        for (int k = 0; k < kStaffLines; ++k) {
            // Half the thickness is taken off so that the line is centred on its y: with a top of
            // 10 and a thickness of 0.12, the fifth line fills 13.94 to 14.06.
            canvas.fill_rect(start, top + k - t / 2.0, x_max - start, t);
        }
    }
}

void LanePainter::paint_part_groups(draw::Canvas& canvas, double x_min, double x_max) const {
    for (const LayoutPartGroup& group : layout_->part_groups) {
        // `first_part` and `last_part` are both inclusive, so a group covering a single lane has
        // equal values.
        if (group.first_part > lane_index_ || lane_index_ > group.last_part) {
            continue;
        }
        // A group without a `group` value is skipped whole, its barlines included, when the lane's
        // part symbol is in the scene.
        if (!group.group && facts().part_symbol_in_scene) {
            continue;
        }
        if (x_min - kSymbolReachLeft <= group.x && group.x <= x_max + kSymbolReachRight) {
            paint_group_symbol(canvas, group);
        }
        // Outside the symbol's range test on purpose: the symbol sits at one x, but the barlines
        // recur along the score and may be in range when the symbol is not.
        paint_group_barlines(canvas, group, x_min, x_max);
    }
}

void LanePainter::paint_group_symbol(draw::Canvas& canvas, const LayoutPartGroup& group) const {
    const auto& defaults = font_->engraving_defaults();
    const double top = group.top;
    const double bottom = group.bottom;
    // A bracket nested in another group's symbol is drawn thinner.
    auto nested = [&] {
        // Only a group that has a symbol and covers strictly more lanes counts as the outer one.
        // Lanes 1 to 2 are nested inside 0 to 3, but two groups that both cover 1 to 2 do not nest
        // in each other.
        return std::ranges::any_of(layout_->part_groups, [&](const LayoutPartGroup& other) {
            return other.group != group.group && other.symbol != GroupSymbol::None &&
                   other.first_part <= group.first_part && other.last_part >= group.last_part &&
                   !(other.first_part == group.first_part && other.last_part == group.last_part);
        });
    };
    switch (group.symbol) {
        case GroupSymbol::None:
            return;
        case GroupSymbol::Brace: {
            const auto box = font_->resolve_required_geometry("brace").metrics.bounds();
            const double h = box.max_y - box.min_y;
            // Guards the division below and skips groups without a positive height.
            if (bottom > top && h > 0.0) {
                // One factor scales both axes, so a taller brace is also wider. The offsets then
                // put the glyph's right edge on `group.x` and its top on `top`: for a box from y
                // -4 to 0 and a group from 0 to 12, the factor is 3, the origin lands at y 12, and
                // the ink covers 0 to 12.
                const double s = (bottom - top) / h;
                draw_glyph(*font_, canvas, "brace", group.x - box.max_x * s, top - box.min_y * s, s);
            }
            return;
        }
        case GroupSymbol::Bracket: {
            if (!(bottom > top)) {
                return;
            }
            const double t = nested() ? defaults.sub_bracket_thickness : defaults.bracket_thickness;
            const auto top_box = font_->resolve_required_geometry("bracketTop").metrics.bounds();
            const auto bottom_box = font_->resolve_required_geometry("bracketBottom").metrics.bounds();
            const double w = std::max(top_box.max_x - top_box.min_x, bottom_box.max_x - bottom_box.min_x);
            const double left = group.x - w;
            // These origins place the outer edges of the two end glyphs exactly on the group's top
            // and bottom. The spine runs between the origins: with a top of 0, a bottom of 10 and
            // ends reaching 1.2 beyond their origins, it goes from 1.2 to 8.8.
            const double y_top = top - top_box.min_y;
            const double y_bottom = bottom - bottom_box.max_y;
            // Clamping keeps the spine within the group when it is shorter than its end glyphs.
            // With a height of 1 and ends of 1.2, the limits become 1 and 0, and the test below
            // drops the spine.
            const double spine_top = std::min(y_top, bottom);
            const double spine_bottom = std::max(y_bottom, top);
            if (spine_bottom > spine_top) {
                canvas.fill_rect(left, spine_top, t, spine_bottom - spine_top);
            }
            draw_glyph(*font_, canvas, "bracketTop", left, y_top, 1.0);
            draw_glyph(*font_, canvas, "bracketBottom", left, y_bottom, 1.0);
            return;
        }
        case GroupSymbol::Line: {
            const double t = defaults.sub_bracket_thickness;
            canvas.fill_rect(group.x - t, top, t, bottom - top);
            return;
        }
        case GroupSymbol::Square: {
            const double t = defaults.sub_bracket_thickness;
            // The spine is centred on the left end of the ticks, which run right as far as
            // `group.x`. The ticks are in turn centred on the group's top and bottom.
            const double x0 = group.x - kSquareTick;
            canvas.fill_rect(x0 - t / 2.0, top, t, bottom - top);
            canvas.fill_rect(x0, top - t / 2.0, kSquareTick, t);
            canvas.fill_rect(x0, bottom - t / 2.0, kSquareTick, t);
            return;
        }
    }
}

void LanePainter::paint_group_barlines(draw::Canvas& canvas, const LayoutPartGroup& group, double x_min,
                                       double x_max) const {
    if (group.barline == GroupBarline::No) {
        return;
    }
    const double w = font_->engraving_defaults().thin_barline_thickness;
    const auto& measures = layout_->measures;
    // Measures run left to right: start at the first whose right edge reaches the range.
    auto at =
        std::ranges::partition_point(measures, [&](const auto& m) { return m.x + m.width < x_min - kBarlineReach; });
    // Relies on right edges that do not decrease from measure to measure: the binary search above
    // needs that order, and so does stopping at the first edge beyond the range.
    for (; at != measures.end(); ++at) {
        const double bx = at->x + at->width;
        if (bx > x_max + kBarlineReach) {
            break;
        }
        if (bx < x_min - kBarlineReach) {
            continue;
        }
        // A multimeasure rest's bar ends after the last measure it counts.
        if (!stavel_layout::bar_ends_after(measures, static_cast<std::size_t>(at - measures.begin()))) {
            continue;
        }
        // Here the line fills only the gaps between lanes. Each pass draws from the bottom line of
        // a lane's last staff down to its connector, so the last lane of the group starts no line.
        // A last staff at 10 and a connector at 20 give a line from 14, 6 spaces long.
        if (group.barline == GroupBarline::Mensurstrich) {
            for (std::size_t i = group.first_part; i < group.last_part && i + 1 < layout_->lanes.size(); ++i) {
                const auto& offsets = layout_->lanes[i].staff_offsets;
                const auto connector = connector_y(*layout_, i);
                if (offsets.empty() || !connector) {
                    continue;
                }
                const double from = offsets.back() + kStaffHeight;
                canvas.fill_rect(bx - w / 2.0, from, w, *connector - from);
            }
        } else {
            // Other styles draw one unbroken line over the group's full height, through the staves
            // as well as the gaps.
            canvas.fill_rect(bx - w / 2.0, group.top, w, group.bottom - group.top);
        }
    }
}

// ---- Scene paint ----

void LanePainter::paint_scene(draw::Canvas& canvas, double x_min, double x_max) const {
    const auto& paint = layout_->scene.paint;
    const auto& objects = layout_->scene.objects;
    if (!paint || !objects) {
        return;
    }
    auto draw = [&](std::size_t index) {
        // Both index checks keep a primitive or owner number that does not fit the scene's lists
        // from being read; such an entry is left out silently.
        if (index >= paint->size()) {
            return;
        }
        const scene::PaintPrimitive& primitive = (*paint)[index];
        if (primitive.owner >= objects->size()) {
            return;
        }
        const scene::PlacedObject& object = (*objects)[primitive.owner];
        const auto& owner = object.owner;
        const auto lane = static_cast<std::uint32_t>(lane_index_);
        if (owner.lane != lane_index_ || !lookup_->system_staff_visible(owner.system, lane, owner.staff)) {
            return;
        }
        // The painter's measure replaces the owner's in the visibility test. A primitive with
        // neither is subject only to the system test above.
        if (measure || owner.measure) {
            const std::uint32_t m = measure ? *measure : *owner.measure;
            if (!lookup_->staff_measure_visible(owner.system, lane, owner.staff, m)) {
                return;
            }
        }
        const auto& bounds = object.shapes.shape.bounds();
        // Written as a negated overlap test so that bounds holding NaN fail it and are skipped.
        // Only x is compared; touching the range's edge counts as overlap.
        if (!(bounds.max_x >= x_min && bounds.min_x <= x_max)) {
            return;
        }
        // Set for each primitive, since otherwise one without a colour would take on that of the
        // primitive before it.
        canvas.color = primitive.colour ? draw::Colour::from_rgba(*primitive.colour) : canvas.base_color;
        paint_scene_primitive(canvas, primitive, object);
    };
    // The index only shortens the list: every candidate still passes through the checks in `draw`.
    // Without an index, without a measure, or with a measure the index does not cover, all
    // primitives are offered in list order.
    if (work_ != nullptr && measure && *measure < work_->scene_by_measure.measure_count()) {
        for (const std::size_t index : work_->scene_by_measure.items(*measure)) {
            draw(index);
        }
    } else {
        for (std::size_t index = 0; index < paint->size(); ++index) {
            draw(index);
        }
    }
}

void LanePainter::paint_scene_primitive(draw::Canvas& canvas, const scene::PaintPrimitive& primitive,
                                        const scene::PlacedObject& object) const {
    // Scene geometry is relative to the lane's top, so each kind of shape is moved down by this
    // amount and left unchanged in x. Glyph kinds without a name draw nothing.
    const double dy = lane_->top;
    std::visit(
        base::overloaded{
            [&](const scene::TransformedGlyph& g) {
                if (!g.name) {
                    return;
                }
                const auto outline = font_->resolve_required_outline(*g.name);
                stavel_layout::shape::ShapeTransform t = g.transform;
                t.ty = t.ty + dy;
                canvas.draw_glyph_transformed(outline.get_outline(), t);
            },
            [&](const scene::Glyph& g) {
                if (g.name) {
                    draw_named_glyph(*font_, canvas, *g.name, g.origin.x, g.origin.y + dy, g.size);
                }
            },
            [&](const scene::ScaledGlyph& g) {
                if (!g.name) {
                    return;
                }
                const auto outline = font_->resolve_required_outline(*g.name);
                canvas.draw_glyph_scaled(outline.get_outline(), g.origin.x, g.origin.y + dy, g.scale_x, g.scale_y);
            },
            [&](const stavel_layout::shape::Bounds& b) {
                canvas.fill_rect(b.min_x, b.min_y + dy, b.max_x - b.min_x, b.max_y - b.min_y);
            },
            [&](const stavel_layout::shape::SharedList<stavel_layout::shape::Point>& points) {
                if (!points) {
                    return;
                }
                // The point list is shared with the layout, so the shift is applied to a copy.
                // Shifting in place would move the shape again on each paint.
                std::vector<stavel_layout::shape::Point> moved(points->begin(), points->end());
                for (auto& p : moved) {
                    p.y += dy;
                }
                canvas.fill_polygon(moved);
            },
            [&](const scene::LineSegment& line) {
                // Only upright lines owned by a barline object are aligned to pixels. Slanted
                // ones, and upright lines of other classes, keep their exact position.
                const bool vertical_barline =
                    object.object_class == ObjectClass::Barline && std::fabs(line.from.x - line.to.x) <= kEdgeTolerance;
                if (vertical_barline) {
                    canvas.stroke_pixel_aligned_vertical_line(line.from.x, line.from.y + dy, line.to.y + dy,
                                                              line.thickness);
                } else {
                    canvas.stroke_line(line.from.x, line.from.y + dy, line.to.x, line.to.y + dy, line.thickness);
                }
            },
            [&](const scene::CubicRibbon& ribbon) {
                std::array<stavel_layout::shape::Point, 8> points = ribbon.points;
                for (auto& p : points) {
                    p.y += dy;
                }
                canvas.fill_cubic_ribbon(points);
            },
            [&](const scene::TextRun& run) {
                if (!run.glyphs) {
                    return;
                }
                canvas.draw_positioned_text(font_->faces(), *run.glyphs, dy, run.size, run.look);
            },
        },
        primitive.geometry);
}

// ---- Placed elements ----

void LanePainter::paint_semantic(draw::Canvas& canvas, double x_min, double x_max) const {
    if (!layout_->scene.placed_elements) {
        return;
    }
    const auto& elements = *layout_->scene.placed_elements;
    // Holds indices into `elements`, so that the passes below run over the same candidates in the
    // same order whether these come from the index or from a full scan.
    std::vector<std::size_t> offered;
    if (work_ != nullptr && measure && *measure < work_->semantic_by_measure.measure_count()) {
        offered = work_->semantic_by_measure.items(*measure);
    } else {
        offered.resize(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            offered[i] = i;
        }
    }
    auto passes = [&](const placed::PlacedElement& e) {
        return e.part == lane_index_ && semantic_staff_is_visible(e.staff, e.x) && !migrated(e);
    };

    // A chord's heads share a stem: they are the notes of one voice at one event x on one staff.
    std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint64_t>, std::vector<HeadInfo>> heads;
    // Grouped by staff and verse, so that each syllable's neighbour in `paint_lyrics` belongs to
    // the same line of text.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<LyricInfo>> lyrics;
    // Gathers without regard to the x range. A chord needs all its heads for the stem's length,
    // and a syllable just outside the range can still have a hyphen or extender inside it.
    for (const std::size_t i : offered) {
        if (i >= elements.size() || !passes(elements[i])) {
            continue;
        }
        const placed::PlacedElement& e = elements[i];
        if (const auto* note = std::get_if<placed::kind::Note>(&e.kind)) {
            // The bits of `event_x` serve as the key, giving exact matching and a proper order
            // even for NaN, which would break the map if compared as a double. Positions that
            // differ in the last bit form separate chords.
            heads[{e.staff, note->voice, std::bit_cast<std::uint64_t>(note->event_x)}].push_back(
                {note->chord_x, abs_y(e.staff, e.y), note->duration_type, note->stem_down});
        } else if (const auto* lyric = std::get_if<placed::kind::Lyric>(&e.kind)) {
            const bool extend = lyric->extend == stavel_model::score::LyricExtend::Start ||
                                lyric->extend == stavel_model::score::LyricExtend::Continue;
            lyrics[{e.staff, lyric->verse}].push_back({lyric->text, e.x, abs_y(e.staff, e.y), extend, lyric->syllabic});
        }
    }
    for (const std::size_t i : offered) {
        if (i >= elements.size() || !passes(elements[i])) {
            continue;
        }
        const placed::PlacedElement& e = elements[i];
        if (std::holds_alternative<placed::kind::Tuplet>(e.kind)) {
            continue;
        }
        if (std::holds_alternative<placed::kind::Note>(e.kind)) {
            // Tests the ink and not the anchor x, so a head that reaches into the range from
            // outside is still painted. A note whose ink bounds are unknown is painted anyway.
            const auto ink = notehead_ink_x_bounds(*font_, e);
            if (ink && (ink->second < x_min || ink->first > x_max)) {
                continue;
            }
        }
        paint_element(canvas, e);
    }
    for (const auto& [key, group] : heads) {
        paint_stems(canvas, group);
    }
    // Tuplets wait until the stems are down, and are left out altogether when the scene has its
    // own. This class test stands in for the `migrated` check that the other elements go through.
    if (!has_class(facts().scene_classes, ObjectClass::Tuplet)) {
        for (const std::size_t i : offered) {
            if (i >= elements.size()) {
                continue;
            }
            const placed::PlacedElement& e = elements[i];
            if (std::holds_alternative<placed::kind::Tuplet>(e.kind) && e.part == lane_index_ &&
                semantic_staff_is_visible(e.staff, e.x)) {
                paint_element(canvas, e);
            }
        }
    }
    for (auto& [key, group] : lyrics) {
        paint_lyrics(canvas, std::move(group), x_min, x_max);
    }
}

// Draws a single stem for the chord, plus a flag if its shortest value has one. The first
// remaining head decides the direction, the x and the glyph whose anchors are used.
void LanePainter::paint_stems(draw::Canvas& canvas, const std::vector<HeadInfo>& all_heads) const {
    std::vector<HeadInfo> heads;
    for (const HeadInfo& head : all_heads) {
        // `NoteBase` values grow as notes get shorter, so this drops values longer than a half
        // note, which have no stem. For the same reason `std::max` further down finds the shortest
        // value.
        if (head.duration >= music::NoteBase::Half) {
            heads.push_back(head);
        }
    }
    if (heads.empty()) {
        return;
    }
    const HeadInfo& first = heads.front();
    const std::string_view glyph = first.duration == music::NoteBase::Half ? "noteheadHalf" : "noteheadBlack";
    const auto box = font_->resolve_required_geometry(glyph).metrics.bounds();
    const auto up = font_->glyph_anchor(glyph, "stemUpSE");
    const auto down = font_->glyph_anchor(glyph, "stemDownNW");
    const double up_x = up ? up->x : box.max_x;
    const double down_x = down ? down->x : box.min_x;
    // The infinite starting values collapse to the chord's outermost heads. If every y is NaN they
    // remain, the height comes out negative, and no stem is filled.
    double y_top = std::numeric_limits<double>::infinity();
    double y_bottom = -y_top;
    music::NoteBase shortest = first.duration;
    for (const HeadInfo& head : heads) {
        if (!std::isnan(head.y)) {
            y_top = std::min(y_top, head.y);
            y_bottom = std::max(y_bottom, head.y);
        }
        shortest = std::max(shortest, head.duration);
    }
    const double thickness = font_->engraving_defaults().stem_thickness;
    double stem_x = 0.0;
    double start = 0.0;
    double end = 0.0;
    // A down stem has its left edge on the anchor, and an up stem its right edge, hence the
    // thickness subtracted there. Heads at y 12 and 14 give a down stem from 12 to 17.5 or an up
    // stem from 8.5 to 14.
    if (first.stem_down) {
        stem_x = first.x + down_x;
        start = y_top;
        end = y_bottom + kStemLength;
    } else {
        stem_x = first.x + up_x - thickness;
        start = y_top - kStemLength;
        end = y_bottom;
    }
    if (end - start > 0.0) {
        canvas.fill_rect(stem_x, start, thickness, end - start);
    }
    // The flag goes on the stem's free end: the bottom of a down stem, the top of an up stem.
    if (const auto flag = smufl::flag(shortest, first.stem_down)) {
        draw_glyph(*font_, canvas, *flag, stem_x, first.stem_down ? end : start, 1.0);
    }
}

void LanePainter::paint_lyrics(draw::Canvas& canvas, std::vector<LyricInfo> syllables, double x_min,
                               double x_max) const {
    const draw::Faces& faces = font_->faces();
    const double size = text_size();
    const auto head = font_->resolve_required_geometry("noteheadBlack").metrics.bounds();
    const double half_head = (head.max_x - head.min_x) / 2.0;
    const double hyphen_width = faces.measure_text("-", size);
    const double line = font_->engraving_defaults().lyric_line_thickness;
    // `std::strong_order` gives a total order even for NaN, which a plain less-than does not, so
    // the sort stays well defined. Syllables at the same x keep their original order.
    std::ranges::stable_sort(syllables,
                             [](const LyricInfo& a, const LyricInfo& b) { return std::strong_order(a.x, b.x) < 0; });
    struct Span {
        double low = 0.0;
        double high = 0.0;
    };
    std::vector<Span> spans;
    spans.reserve(syllables.size());
    for (const LyricInfo& s : syllables) {
        // Each syllable is centred under the middle of a black notehead placed at its x, whatever
        // the note's real head is.
        const double centre = s.x + half_head;
        const double w = faces.measure_text(s.text, size);
        spans.push_back({centre - w / 2.0, centre + w / 2.0});
    }
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        const LyricInfo& s = syllables[i];
        const Span& span = spans[i];
        if (span.low <= x_max && span.high >= x_min) {
            canvas.draw_text(faces, s.text, span.low, s.y, size);
        }
        // The last syllable has no right neighbour to measure a gap against, so neither a hyphen
        // nor an extender follows it.
        if (i + 1 >= syllables.size()) {
            continue;
        }
        const double gap = spans[i + 1].low - span.high;
        const bool word_continues =
            s.syllabic == stavel_model::score::Syllabic::Begin || s.syllabic == stavel_model::score::Syllabic::Middle;
        if (gap > kHyphenGap && word_continues) {
            // Centres the hyphen in the gap: for a syllable ending at 5, the next starting at 7
            // and a hyphen 0.5 wide, it runs from 5.75 to 6.25. Its range test is separate from
            // the syllable's, as either can be in view without the other.
            const double hx = span.high + (gap - hyphen_width) / 2.0;
            if (hx <= x_max && hx + hyphen_width >= x_min) {
                canvas.draw_text(faces, "-", hx, s.y, size);
            }
        }
        if (gap > kExtenderGap && s.extend) {
            // The line keeps clear of the text on both sides: in a gap from 5 to 7 it runs from
            // 5.25 to 6.7.
            const double x0 = span.high + 0.25;
            const double x1 = spans[i + 1].low - 0.3;
            if (x0 <= x_max && x1 >= x_min) {
                canvas.fill_rect(x0, s.y + 0.2 - line / 2.0, x1 - x0, line);
            }
        }
    }
}

// Lists this lane's notes per staff as x and canvas y, sorted by x. It is built on the first call
// and kept, takes in notes on hidden staves too, and has no entry for a staff without notes.
const std::map<std::uint8_t, std::vector<std::pair<double, double>>>& LanePainter::notes_by_staff() const {
    if (!notes_by_staff_) {
        std::map<std::uint8_t, std::vector<std::pair<double, double>>> notes;
        if (layout_->scene.placed_elements) {
            for (const placed::PlacedElement& e : *layout_->scene.placed_elements) {
                // Dropping infinite and NaN positions is what makes the less-than in the sort
                // below a valid ordering.
                if (e.part == lane_index_ && std::holds_alternative<placed::kind::Note>(e.kind) && std::isfinite(e.x)) {
                    notes[e.staff].emplace_back(e.x, abs_y(e.staff, e.y));
                }
            }
        }
        for (auto& [staff, list] : notes) {
            std::ranges::stable_sort(list, [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        notes_by_staff_ = std::move(notes);
    }
    return *notes_by_staff_;
}

}  // namespace stavel_paint::paint
