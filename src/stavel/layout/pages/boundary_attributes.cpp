/*
 * Plans and draws the clefs, keys and time signatures that stand where one system ends and the
 * next begins. BoundaryAttributePlan::derive comes first: for each system after the first it
 * collects the staves' values and widths through staff_boundary, then settles one start width for
 * all those systems and how far each one's changes reach past it. add_boundary_attribute_scene
 * reads the finished plan and adds staff lines and symbols, left of the new system for the start
 * and right of the previous one for the courtesy. Both halves use the same widths and gaps, so a
 * change in one must be matched in the other.
 */
#include "stavel/layout/pages/boundary_attributes.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/notation/base_symbols.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/spacing/attribute_widths.h"

namespace stavel_layout::boundary_attrs {

namespace music = stavel_model::music;
using stavel_model::ratio::Ratio;

namespace {

// Room between the values of one staff, and at either end of the boundary's region.
constexpr double kValueGap = 0.45;
// Added once to a whole region's width, not once per value; the pen's first step, kPenStart, uses
// up half of it.
constexpr double kRegionPadding = 1.1;

// A clef without a glyph name gets no value at a system's start and takes no room there.
bool draws_clef(const music::Clef& clef) {
    return spacing::clef_glyph_name(clef).has_value();
}

// The order is the position of the type in the variant, so reordering the variant's alternatives
// reorders the symbols on the page.
int kind_order(const BoundaryAttribute& attribute) {
    return static_cast<int>(attribute.index());
}

/// What one staff shows at one boundary, with its widths.
struct StaffBoundary {
    // Filled as clef, then key, then time; entries with changed_here set are the ones counted in
    // changed_start_width alone.
    std::vector<BoundaryAttributeValue> start;
    std::vector<BoundaryAttributeValue> courtesy;
    // Covers the clef and a key that merely continues, without the region's padding.
    double start_width = 0.0;
    /// The start with the key and time changed where the system starts, which may reach past the room that
    /// every later system keeps for its start.
    double changed_start_width = 0.0;
    // Also without padding, which derive adds once for the widest staff; zero means that this
    // staff has no courtesy.
    double courtesy_width = 0.0;
};

// Staff numbers count from 1 here while the values store an index from 0, so a staff_number of 0
// would wrap to 255. The caller must also make sure that the part has this measure, since it is
// indexed unchecked.
StaffBoundary staff_boundary(const stavel_model::score::Part& part, std::size_t part_index, std::uint8_t staff_number,
                             std::size_t measure, const attributes::AttrMaps& attributes,
                             const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    StaffBoundary out;
    const std::uint8_t staff_index = static_cast<std::uint8_t>(staff_number - 1);
    const Ratio zero;
    bool key_change = false;
    std::vector<const stavel_model::score::Event*> changes;
    for (const auto* event : part.measures[measure].sorted_events()) {
        // Changes later in the measure do not belong to the boundary, so an event counts when it
        // is on this staff and exactly at the measure's start.
        if (event->staff != staff_number || !(event->offset == zero)) {
            continue;
        }
        if (std::holds_alternative<music::KeySignature>(event->kind)) {
            // Set even when the event repeats the key already in force; that key is then drawn
            // through the change below instead of as the continuing key.
            key_change = true;
            changes.push_back(event);
        } else if (std::holds_alternative<music::TimeSignature>(event->kind)) {
            changes.push_back(event);
        }
    }
    // The clef in force opens the system, a clef changed at its first barline included: that change itself is drawn
    // small at the end of the system before, ahead of its closing barline, and needs no courtesy clef here.
    const music::Clef clef = attributes.clef_at(part_index, staff_number, measure, zero);
    if (draws_clef(clef)) {
        BoundaryAttributeValue value{clef, part_index, BoundaryRole::Start, staff_index};
        // The width has to be read before the value is moved into the list on the next line.
        out.start_width = value.width(style, metrics);
        out.start.push_back(std::move(value));
    }
    // A value without width is dropped and adds no gap. Otherwise the gap is added only after
    // something already counted: a clef of 2.6 and a key of 3.0 give 2.6 + 0.45 + 3.0 = 6.05.
    // Which total the caller passed, compared by address, decides changed_here, so the argument
    // must be one of the two fields of out and not a copy.
    const auto add_start = [&](BoundaryAttribute attribute, double width, double& start_width) {
        if (width > 0.0) {
            out.start.push_back({std::move(attribute), part_index, BoundaryRole::Start, staff_index,
                                 &start_width == &out.changed_start_width});
            start_width = (start_width > 0.0 ? start_width + kValueGap : 0.0) + width;
        }
    };
    // Skipped when a key event stands here, or the staff would open with two keys.
    if (!key_change) {
        music::KeySignature key = attributes.key_at(part_index, staff_number, measure, zero);
        // The naturals of a cancelled key belong to the change itself, not to every later system's start.
        if (auto* traditional = std::get_if<music::TraditionalKey>(&key.kind)) {
            traditional->cancel.reset();
        }
        // Measured in a statement of its own, because the arguments of one call have no fixed
        // order and the key could be moved away before it was measured.
        const double width = spacing::key_signature_width(key, style, metrics);
        add_start(std::move(key), width, out.start_width);
    }
    // Has to stand between the continuing values and the changes, as the changes add to this
    // total. With 6.05 so far, a time change of 1.5 makes it 6.05 + 0.45 + 1.5 = 8.0, while
    // start_width stays at 6.05.
    out.changed_start_width = out.start_width;
    // A key or time changed where the system starts stands after its clef, as the key of any other system does,
    // with the naturals of the key it cancels (naturals set before the barline stand in the courtesy at the end of
    // the system before). A later change of one kind at the same moment replaces an earlier one, as in a measure.
    const music::KeySignature* changed_key = nullptr;
    const music::TimeSignature* changed_time = nullptr;
    for (const auto* event : changes) {
        if (const auto* key = std::get_if<music::KeySignature>(&event->kind)) {
            changed_key = key;
        } else if (const auto* time = std::get_if<music::TimeSignature>(&event->kind)) {
            changed_time = time;
        }
    }
    if (changed_key != nullptr) {
        music::KeySignature shown = attributes.key_for_display(part_index, staff_number, measure, zero, *changed_key);
        if (auto* traditional = std::get_if<music::TraditionalKey>(&shown.kind);
            traditional != nullptr && traditional->cancel &&
            traditional->cancel->location == music::CancelLocation::BeforeBarline) {
            traditional->cancel.reset();
        }
        // Measured after the naturals are dropped, so that the room matches what is drawn.
        const double width = spacing::key_signature_width(shown, style, metrics);
        add_start(std::move(shown), width, out.changed_start_width);
    }
    if (changed_time != nullptr) {
        // The digits may reach left of their own position; that lead is counted here because draw
        // moves the pen by it before placing a time that follows another value.
        const BoundaryAttributeValue time{*changed_time, part_index, BoundaryRole::Start, staff_index};
        add_start(*changed_time, time.lead(style, metrics) + time.width(style, metrics), out.changed_start_width);
    }
    // Tells whether a gap is due: the first courtesy value adds its width alone, each later one
    // kValueGap as well.
    bool first_key_time = true;
    for (const auto* event : changes) {
        std::visit(base::overloaded{
                       [&](const music::KeySignature& key) {
                           // With no earlier key to compare against, the key counts as a change
                           // and gets its courtesy.
                           const auto before = attributes.key_before(part_index, staff_number, measure, zero);
                           if (before && *before == key) {
                               return;
                           }
                           // Unlike the start above, the courtesy keeps naturals marked as
                           // standing before the barline, so they appear once, at the end of the
                           // previous system.
                           const auto shown = attributes.key_for_display(part_index, staff_number, measure, zero, key);
                           const double width = spacing::key_signature_width(shown, style, metrics);
                           if (width <= 0.0) {
                               return;
                           }
                           out.courtesy_width += (first_key_time ? 0.0 : kValueGap) + width;
                           first_key_time = false;
                           out.courtesy.push_back({shown, part_index, BoundaryRole::Courtesy, staff_index});
                       },
                       [&](const music::TimeSignature& time) {
                           // A time signature that restates the one in force gives no warning at
                           // the end of the system before, though it is still drawn at the new
                           // system's start.
                           if (attributes.time_before(part_index, staff_number, measure, zero) == time) {
                               return;
                           }
                           const double width = spacing::time_width(time, style, metrics);
                           if (width <= 0.0) {
                               return;
                           }
                           out.courtesy_width += (first_key_time ? 0.0 : kValueGap) + width;
                           first_key_time = false;
                           out.courtesy.push_back({time, part_index, BoundaryRole::Courtesy, staff_index});
                       },
                       [](const auto&) {},
                   },
                   event->kind);
    }
    return out;
}

}  // namespace

// Takes the larger of the advance and the inked width, so that ink wider than its advance does not
// run into the next value: an advance of 2.5 with ink from -0.1 to 2.6 gives 2.7. The style's
// width stands in when the clef has no glyph name or the font lacks the glyph.
double clef_width(const music::Clef& clef, const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    if (const auto name = spacing::clef_glyph_name(clef)) {
        if (const auto glyph = metrics.glyph(*name)) {
            return std::max(glyph->advance_width, glyph->north_east.x - glyph->south_west.x);
        }
    }
    return style.clef_width;
}

double BoundaryAttributeValue::lead(const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) const {
    const auto* time = std::get_if<music::TimeSignature>(&attribute);
    return time == nullptr ? 0.0
                           : std::max(-spacing::time_signature_left_ink(*time, metrics, style.time_sig_width), 0.0);
}

// The visitor has no catch-all, so a new kind of attribute needs a width here before the code
// compiles. The lead of a time signature is not included.
double BoundaryAttributeValue::width(const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) const {
    return std::visit(
        base::overloaded{
            [&](const music::Clef& clef) { return clef_width(clef, style, metrics); },
            [&](const music::KeySignature& key) { return spacing::key_signature_width(key, style, metrics); },
            [&](const music::TimeSignature& time) { return spacing::time_width(time, style, metrics); },
        },
        attribute);
}

// Expects system_starts to hold the first measure of each system in order. Entries are appended by
// rising system number, which entry_for_system needs for its binary search.
BoundaryAttributePlan BoundaryAttributePlan::derive(const stavel_model::score::Score& score,
                                                    std::span<const std::size_t> system_starts,
                                                    const attributes::AttrMaps& attributes,
                                                    const style::LayoutStyle& style,
                                                    const metrics::EngravingMetrics& metrics, style::SystemMode mode) {
    BoundaryAttributePlan plan;
    // An empty plan leaves the drawing pass with no entries to go through.
    if (system_starts.size() < 2 || mode.is_continuous() || !style.show_system_boundary_attributes) {
        return plan;
    }
    // The first system has no system before it, so its opening is not part of the plan.
    for (std::size_t s = 1; s < system_starts.size(); ++s) {
        const std::size_t m = system_starts[s];
        BoundaryEntry entry;
        entry.system = static_cast<std::uint32_t>(s);
        entry.first_measure = m;
        double start = 0.0;
        double changed_start = 0.0;
        double courtesy = 0.0;
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            const auto& part = score.parts[p];
            // Parts may have fewer measures than the score's longest one; such a part adds nothing
            // to this boundary.
            if (m >= part.measures.size()) {
                continue;
            }
            const std::uint8_t staves = std::max<std::uint8_t>(1, part.staves);
            // With 255 staves the 8-bit counter wraps to 0 after the last one, where `staff <=
            // staves` would hold forever; the test against 0 ends the loop.
            for (std::uint8_t staff = 1; staff <= staves && staff != 0; ++staff) {
                StaffBoundary boundary = staff_boundary(part, p, staff, m, attributes, style, metrics);
                // Stable, so values of one kind keep the order in which staff_boundary met them.
                std::ranges::stable_sort(boundary.courtesy, {},
                                         [](const BoundaryAttributeValue& v) { return kind_order(v.attribute); });
                // Staves share one horizontal region, so the widest decides and the widths are not
                // added up: 4.0 and 5.5 need 5.5.
                start = std::max(start, boundary.start_width);
                changed_start = std::max(changed_start, boundary.changed_start_width);
                courtesy = std::max(courtesy, boundary.courtesy_width);
                for (auto& value : boundary.start) {
                    entry.values.push_back(std::move(value));
                }
                for (auto& value : boundary.courtesy) {
                    entry.values.push_back(std::move(value));
                }
            }
        }
        // Zero is kept as zero, without padding, because courtesy_pass takes it to mean that there
        // is nothing to draw.
        entry.courtesy_width = courtesy > 0.0 ? courtesy + kRegionPadding : 0.0;
        entry.changed_start_width = changed_start;
        if (start > 0.0) {
            // One width serves all later systems. A start of 6.05 asks for 7.15; another system
            // that asks for 6.1 leaves it at 7.15.
            plan.start_width = std::max(plan.start_width, start + kRegionPadding);
        }
        plan.entries.push_back(std::move(entry));
    }
    // The changes that open a system reach past the room every later system keeps by what they need beyond it; a
    // barline or ending written at the first measure's left edge starts after them.
    for (BoundaryEntry& entry : plan.entries) {
        // Needs a second loop, since the shared start width is final only after every system has
        // been measured.
        entry.start_overflow = plan.overflow_past_start(entry.changed_start_width);
        // If no staff at any boundary has a clef or continuing key to show, there is no start
        // region and start_pass draws nothing. The changed values are then removed, so the entry
        // does not list symbols that will not appear.
        entry.draws_start_changes = plan.start_width > 0.0;
        if (!entry.draws_start_changes) {
            std::erase_if(entry.values, [](const BoundaryAttributeValue& v) { return v.changed_here; });
        }
    }
    return plan;
}

// With a shared start of 7.15, changes totalling 8.0 overflow by 8.0 + 1.1 - 7.15 = 1.95; changes
// totalling 4.0 fit and give 0. The argument comes without padding.
double BoundaryAttributePlan::overflow_past_start(double changed_start_width) const {
    return start_width > 0.0 ? std::max(changed_start_width + kRegionPadding - start_width, 0.0) : 0.0;
}

// Null when the measure opens no planned system or when that system's changes are not drawn. The
// pointer refers into entries and lasts no longer than they do unchanged.
const BoundaryEntry* BoundaryAttributePlan::opening_with_start_changes(std::size_t measure) const {
    const auto it = std::ranges::find(entries, measure, &BoundaryEntry::first_measure);
    return it != entries.end() && it->draws_start_changes ? &*it : nullptr;
}

// The lower bound is the first entry at or after the system, so the number is checked again;
// system 0 and systems past the last entry give null.
const BoundaryEntry* BoundaryAttributePlan::entry_for_system(std::size_t system) const {
    const auto it = std::ranges::lower_bound(entries, system, {},
                                             [](const BoundaryEntry& e) { return static_cast<std::size_t>(e.system); });
    return it != entries.end() && it->system == system ? &*it : nullptr;
}

}  // namespace stavel_layout::boundary_attrs

namespace stavel_layout::pipeline {

namespace music = stavel_model::music;
using boundary_attrs::BoundaryAttributeValue;
using boundary_attrs::BoundaryRole;

namespace {

// Half of kRegionPadding, which leaves the same 0.55 free after the last value of the widest
// staff.
constexpr double kPenStart = 0.55;
// Must equal kValueGap, the gap counted when the room was measured, or the symbols drift out of
// the region reserved for them.
constexpr double kPenGap = 0.45;

// The two-number form stores each number in 8 bits and has one beat count, so 6/8 takes it, while
// 3+2/8, a number of 256 or more, or a special symbol goes through the general form.
placed::PlacedKind time_kind(const music::TimeSignature& time) {
    if (const auto* measured = std::get_if<music::MeasuredTime>(&time.form)) {
        if (measured->symbol == music::TimeSymbol::Normal && measured->components.size() == 1 &&
            measured->components[0].beats.size() == 1 && measured->components[0].beats[0] < 256 &&
            measured->components[0].beat_type < 256) {
            return placed::kind::TwoNumberTime{static_cast<std::uint8_t>(measured->components[0].beats[0]),
                                               static_cast<std::uint8_t>(measured->components[0].beat_type)};
        }
        return placed::kind::TimeSignature{time, measured->symbol};
    }
    return placed::kind::TimeSignature{time, music::TimeSymbol::Normal};
}

/// The value as the element base symbols are drawn from, at x on its staff of `lines` lines.
placed::PlacedElement element_of(const BoundaryAttributeValue& value, const music::Clef& clef_in_force, double x,
                                 std::uint8_t lines) {
    return std::visit(
        base::overloaded{
            [&](const music::Clef& clef) {
                return placed::PlacedElement{placed::kind::Clef{1.0, clef}, value.part, x,
                                             attributes::clef_y(clef, lines), value.staff};
            },
            [&](const music::KeySignature& key) {
                const auto* traditional = std::get_if<music::TraditionalKey>(&key.kind);
                // A plain run of accidentals is described by its clef and fifths alone; cancelled
                // naturals or octave settings would be lost in that form, so such keys are passed
                // whole.
                if (traditional != nullptr && !traditional->cancel && key.octaves.empty()) {
                    return placed::PlacedElement{placed::kind::KeyRun{clef_in_force, traditional->fifths}, value.part,
                                                 x, 0.0, value.staff};
                }
                return placed::PlacedElement{placed::kind::KeySignature{key, clef_in_force}, value.part, x, 0.0,
                                             value.staff};
            },
            [&](const music::TimeSignature& time) {
                return placed::PlacedElement{time_kind(time), value.part, x, attributes::middle_y(lines), value.staff};
            },
        },
        value.attribute);
}

// Draws a finished plan. It keeps references to the builder and the input, so both must outlive
// it.
class BoundaryWriter {
  public:
    BoundaryWriter(scene::EngravingSceneBuilder& builder, const BoundaryAttributeSceneInput& input)
        : builder_(builder), in_(input), index_(input.placements, input.visibilities) {}

    // Each entry touches two systems: its start belongs to its own system, its courtesy to the one
    // before. A middle system therefore receives objects from two entries.
    void run() {
        for (const boundary_attrs::BoundaryEntry& entry : in_.plan.entries) {
            start_pass(entry);
            courtesy_pass(entry);
        }
    }

  private:
    // The system and measure are those that the drawn objects belong to; for a courtesy they lie
    // before the boundary, unlike first_measure.
    struct Region {
        std::uint32_t system = 0;
        std::uint32_t measure = 0;
        double start = 0.0;
        double end = 0.0;
        std::size_t first_measure = 0;  ///< the boundary's, whose clefs and line counts hold
    };
    using Groups = std::map<std::pair<std::size_t, std::uint8_t>, std::vector<const BoundaryAttributeValue*>>;

    // A staff with no placement in the system counts as hidden.
    bool visible(std::uint32_t system, std::size_t part, std::uint8_t staff) const {
        const auto* p = index_.find(system, static_cast<std::uint32_t>(part), staff);
        return p != nullptr && p->visible;
    }

    // Gives every visible staff a group, empty if need be, so that its lines run through the
    // region even where it shows no symbol. Groups already filled keep their values.
    void add_visible_staves(Groups& groups, std::uint32_t system) const {
        for (const SystemStaffPlacement& p : in_.placements) {
            if (p.system == system && p.visible) {
                groups.try_emplace({p.lane, p.staff});
            }
        }
    }

    // The region ends at the system's origin and reaches left by the shared width: an origin of 20
    // and a width of 7.15 give 12.85 to 20.
    void start_pass(const boundary_attrs::BoundaryEntry& entry) {
        if (entry.system >= in_.systems.size() || in_.plan.start_width <= 0.0) {
            return;
        }
        const LayoutSystem& system = in_.systems[entry.system];
        Groups groups;
        add_visible_staves(groups, entry.system);
        for (const BoundaryAttributeValue& value : entry.values) {
            if (value.role == BoundaryRole::Start && visible(entry.system, value.part, value.staff)) {
                // The groups point into the plan's entry, which must stay unchanged until draw
                // returns.
                groups[{value.part, value.staff}].push_back(&value);
            }
        }
        draw(entry,
             {entry.system, base::saturating_cast<std::uint32_t>(entry.first_measure),
              system.x_origin - in_.plan.start_width, system.x_origin, entry.first_measure},
             groups);
    }

    void courtesy_pass(const boundary_attrs::BoundaryEntry& entry) {
        if (entry.system == 0 || entry.system >= in_.systems.size() || entry.courtesy_width <= 0.0) {
            return;
        }
        const std::uint32_t previous = entry.system - 1;
        const LayoutSystem& system = in_.systems[previous];
        Groups groups;
        bool any = false;
        for (const BoundaryAttributeValue& value : entry.values) {
            // A courtesy needs its staff in both systems: hidden before, it has no lines to stand
            // on; hidden after, it would announce a change that the reader does not see.
            if (value.role == BoundaryRole::Courtesy && visible(previous, value.part, value.staff) &&
                visible(entry.system, value.part, value.staff)) {
                groups[{value.part, value.staff}].push_back(&value);
                any = true;
            }
        }
        // Without a courtesy left to show, the groups stay empty and the previous system's staves
        // are not extended.
        if (any) {
            add_visible_staves(groups, previous);
        }
        const std::uint32_t measure =
            entry.first_measure == 0 ? 0 : base::saturating_cast<std::uint32_t>(entry.first_measure - 1);
        draw(entry, {previous, measure, system.x_end, system.x_end + entry.courtesy_width, entry.first_measure},
             groups);
    }

    void draw(const boundary_attrs::BoundaryEntry& entry, const Region& region, Groups& groups) {
        for (auto& [key, values] : groups) {
            const auto [part, staff] = key;
            if (part >= in_.score.parts.size() ||
                !index_.shown_in_measure(region.system, static_cast<std::uint32_t>(part), staff, region.measure)) {
                continue;
            }
            const auto lane = static_cast<std::uint32_t>(part);
            // Inserted before the symbols, so the strip takes the lower ordinal of the lane's
            // keys.
            insert_boundary_staff_strip(entry, region, lane, staff);
            std::ranges::stable_sort(values, {}, [](const BoundaryAttributeValue* v) { return v->attribute.index(); });
            // In a region from 12.85 to 20 the pen starts at 13.4; a clef of 2.6 moves it to
            // 16.45, and a key of 3.0 ends at 19.45, which leaves 0.55.
            double pen = region.start + kPenStart;
            for (const BoundaryAttributeValue* value : values) {
                // A time signature changed where the system starts keeps its digits clear of the clef or key
                // before it.
                if (value->role == BoundaryRole::Start && value != values.front()) {
                    // Courtesies skip this step, as their measured width does not count the lead
                    // either.
                    pen += value->lead(in_.style, in_.metrics);
                }
                // A symbol that could not be drawn takes no room, and the next one stands in its
                // place.
                if (symbol(region, *value, pen)) {
                    pen += value->width(in_.style, in_.metrics) + kPenGap;
                }
            }
        }
    }

    // Numbers the objects of one system and lane 0, 1, 2 and so on across both passes, which keeps
    // their keys apart. At the largest 32-bit value the counter stays put instead of wrapping to
    // 0.
    scene::ObjectKey next_key(const Region& region, std::uint32_t lane) {
        std::uint32_t& counter = counters_[{region.system, lane}];
        const std::uint32_t ordinal = counter;
        if (counter != std::numeric_limits<std::uint32_t>::max()) {
            ++counter;
        }
        return scene::ObjectKey::synthetic(
            {region.measure, region.system, lane, ordinal, scene::SyntheticKind::BoundaryAttribute});
    }

    collision::ObjectOwner owner_of(const Region& region, std::uint32_t lane, std::uint8_t staff) const {
        collision::ObjectOwner owner;
        owner.measure = region.measure;
        owner.system = region.system;
        owner.lane = lane;
        owner.staff = staff;
        return owner;
    }

    // The staff's distance below its lane's top: an offset of 12 in a lane with top 2 gives 10. An
    // unknown staff index falls back to 0; the lane itself must be valid, which the caller checks.
    double staff_top(std::uint32_t lane, std::uint8_t staff) const {
        const auto& l = in_.lanes[lane];
        return staff < l.staff_offsets.size() ? l.staff_offsets[staff] - l.top : 0.0;
    }

    void insert_boundary_staff_strip(const boundary_attrs::BoundaryEntry& entry, const Region& region,
                                     std::uint32_t lane, std::uint8_t staff) {
        if (lane >= in_.lanes.size()) {
            return;
        }
        // Back to a number counted from 1; 255 is held, as adding 1 would wrap to 0 in 8 bits.
        const std::uint8_t number = staff == 255 ? 255 : static_cast<std::uint8_t>(staff + 1);
        const std::uint8_t lines = in_.profiles.staff_line_count_at(lane, number, entry.first_measure);
        const double top = staff_top(lane, staff);
        const double t = in_.metrics.engraving_defaults().staff_line_thickness;
        std::vector<shape::EngravingShape> shapes;
        std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>> paint;
        for (std::uint8_t i = 0; i < lines; ++i) {
            const double y = top + attributes::staff_line_y(lines, i);
            const shape::Point from{region.start, y};
            const shape::Point to{region.end, y};
            auto line = prepare::stroke_shape(from, to, t);
            // One line that cannot be shaped drops the whole strip, so a staff does not appear
            // with some of its lines absent.
            if (!line) {
                return;
            }
            shapes.push_back(std::move(*line));
            paint.push_back({scene::PaintLayer::StaffLines, scene::LineSegment{from, to, t}});
        }
        auto combined = shape::EngravingShape::combined(shapes);
        if (!combined) {
            return;
        }
        const scene::Attachment anchor{
            {region.start, top}, scene::AnchorRole::Reference, scene::AnchorSource::Automatic};
        const auto id =
            builder_.insert_object(next_key(region, lane), collision::ObjectClass::Staff, owner_of(region, lane, staff),
                                   {*combined, *combined}, shape::share<scene::Attachment>({anchor}), {});
        // The paint needs the id of the inserted object; when the builder gives none, the strip is
        // left unpainted.
        if (id) {
            builder_.replace_owned_paint(*id, paint);
        }
    }

    // Returns whether the symbol entered the scene, which tells draw whether to move the pen.
    bool symbol(const Region& region, const BoundaryAttributeValue& value, double pen) {
        const auto lane = static_cast<std::uint32_t>(value.part);
        const auto number = static_cast<std::uint8_t>(value.staff == 255 ? 255 : value.staff + 1);
        // A key is drawn for the clef in force where the new system starts.
        const music::Clef clef = in_.attributes.clef_at(value.part, number, region.first_measure, Ratio());
        // Line count and clef are read at the boundary's first measure, while the geometry below
        // is asked for in region.measure; for a courtesy these are two different measures.
        const std::uint8_t lines = in_.profiles.staff_line_count_at(value.part, number, region.first_measure);
        const notation::BaseSymbolContext context{in_.measures, in_.lanes, in_.profiles, in_.metrics, cache_};
        const auto geometry =
            notation::base_symbol_geometry(element_of(value, clef, pen, lines), region.measure, context);
        if (!geometry) {
            return false;
        }
        const scene::Attachment anchor{geometry->anchor, scene::AnchorRole::Reference, scene::AnchorSource::Automatic};
        const auto id =
            builder_.insert_object(next_key(region, lane), geometry->object_class, owner_of(region, lane, value.staff),
                                   {geometry->shape, geometry->shape}, shape::share<scene::Attachment>({anchor}), {});
        if (!id) {
            return false;
        }
        builder_.replace_owned_paint(*id, geometry->paint);
        return true;
    }

    scene::EngravingSceneBuilder& builder_;
    const BoundaryAttributeSceneInput& in_;
    pages::PlacementIndex index_;
    prepare::ShapeCache cache_;
    // Keyed by system and lane, a new pair starting at 0. It must last for the whole run, because
    // the start and the courtesy of one system come from different entries.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> counters_;
};

}  // namespace

// The writer is gone when the call returns, so the input needs to live no longer than the call.
// The plan must already be derived, and the systems already have their horizontal positions.
void add_boundary_attribute_scene(scene::EngravingSceneBuilder& builder, const BoundaryAttributeSceneInput& input) {
    BoundaryWriter(builder, input).run();
}

}  // namespace stavel_layout::pipeline
