/*
 * Finds dynamics and words whose ink runs into a barline, and either moves them or reports what
 * they would need. The barlines are first grouped by system, lane and measure, so a mark is tested
 * only against those of one measure. Dynamics at a measure's start are tested against the previous
 * measure's barlines and shifted in the builder, with the hairpins they lead into shortened to
 * match. Words are tested against the barlines that close their own measure; the two word passes
 * change nothing and split the words by whether they begin before the measure's last segment time.
 */
#include "stavel/layout/autoplace/barline_marks.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "base/invariant.h"
#include "stavel/layout/annotations/bar_end_words.h"
#include "stavel/layout/annotations/hairpin_shortening.h"

namespace stavel_layout::autoplace {

namespace {

namespace score = stavel_model::score;
using collision::ObjectClass;
using collision::ObjectId;
using scene::AnchorRole;
using scene::PlacedObject;
using scene::SyntheticKind;
using stavel_model::identity::ComponentKind;

// Absorbs floating-point rounding when a barline's right edge is compared with the sum of a
// measure's x and width.
constexpr double kTolerance = 1e-9;
// A moved dynamic, and the hairpin it leads into, keep half a staff space from the barline.
constexpr double kBarlineGap = 0.5;

using MeasureKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // system, part, measure

/// The barlines of each measure of each part and system; group barlines too when `with_groups`.
std::map<MeasureKey, std::vector<const PlacedObject*>> barline_groups(std::span<const PlacedObject> objects,
                                                                      bool with_groups) {
    // The groups hold pointers into `objects`, so they are good only while that storage stays put;
    // a caller that edits the scene has to copy what it needs first.
    std::map<MeasureKey, std::vector<const PlacedObject*>> groups;
    for (const PlacedObject& object : objects) {
        const auto* ref = object.key.synthetic_ref();
        if (ref == nullptr || !ref->measure) {
            continue;
        }
        if (ref->kind == SyntheticKind::Barline || (with_groups && ref->kind == SyntheticKind::GroupBarline)) {
            groups[{object.owner.system, object.owner.lane, *ref->measure}].push_back(&object);
        }
    }
    return groups;
}

// A staff listed twice keeps the scale of its last placement, whereas first_placement returns the
// earliest one.
std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, double> staff_scales(
    std::span<const SystemStaffPlacement> placements) {
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, double> scales;
    for (const SystemStaffPlacement& p : placements) {
        scales[{p.system, p.lane, p.staff}] = p.scale;
    }
    return scales;
}

const SystemStaffPlacement* first_placement(std::span<const SystemStaffPlacement> placements, std::uint32_t system,
                                            std::uint32_t lane, std::uint8_t staff) {
    const auto found = std::ranges::find_if(placements, [&](const SystemStaffPlacement& p) {
        return p.system == system && p.lane == lane && p.staff == staff;
    });
    return found == placements.end() ? nullptr : &*found;
}

// Null covers both an object without attachments and one that has none in this role, so callers
// need a single test.
const scene::Attachment* first_anchor(const PlacedObject& object, AnchorRole role) {
    if (!object.attachments) {
        return nullptr;
    }
    const auto found = std::ranges::find(*object.attachments, role, &scene::Attachment::role);
    return found == object.attachments->end() ? nullptr : &*found;
}

// The three index tests run left to right, each guarding the lookup in the next, so a stale source
// stops at the invariant instead of reading past a vector.
const score::Event& event_of(const score::Score& score, const SourceId& source) {
    base::invariant(source.part < score.parts.size() && source.measure < score.parts[source.part].measures.size() &&
                        source.event < score.parts[source.part].measures[source.measure].events.size(),
                    "scene source addresses a score event");
    return score.parts[source.part].measures[source.measure].events[source.event];
}

/// The words component the source addresses, when it is one.
const score::direction::Words* words_of(const score::Event& event, const SourceId& source) {
    const auto* mark = std::get_if<score::DirectionMark>(&event.kind);
    if (mark == nullptr || source.ordinal >= mark->components.size()) {
        return nullptr;
    }
    return std::get_if<score::direction::Words>(&mark->components[source.ordinal]);
}

// True only for objects that carry a source id, which is why callers may dereference source_id()
// after this test without checking it again.
bool is_expression(const PlacedObject& object) {
    const auto* source = object.key.source_id();
    return source != nullptr && source->component.kind() == ComponentKind::Expression;
}

const LayoutMeasure& measure_at(std::span<const LayoutMeasure> measures, std::uint32_t m) {
    base::invariant(m < measures.size(), "scene source addresses a layout measure");
    return measures[m];
}

/// The barlines of the word's measure that close it and that the word's ink touches.
std::vector<const PlacedObject*> closing_barlines(const std::vector<const PlacedObject*>& group,
                                                  const LayoutMeasure& measure, const PlacedObject& word) {
    std::vector<const PlacedObject*> found;
    for (const PlacedObject* barline : group) {
        // The right edge tells a closing barline from one at the measure's start: with x 10 and
        // width 20, a barline ending at 30 qualifies and one ending at 10.2 does not.
        if (barline->shapes.shape.bounds().max_x >= measure.x + measure.width - kTolerance &&
            barline->shapes.shape.overlaps(word.shapes.shape)) {
            found.push_back(barline);
        }
    }
    return found;
}

bool has_anchor_at(const LayoutMeasure& measure, const Ratio& offset) {
    return std::ranges::any_of(measure.anchors, [&](const auto& anchor) { return anchor.first == offset; });
}

}  // namespace

// Works in two phases: it gathers the barline shapes, hairpin links and onset dynamics, then moves
// the dynamics one by one. A dynamic stays where it is if any hairpin it leads into would become
// too short. Returns whether anything moved.
bool clear_onset_dynamics(scene::EngravingSceneBuilder& builder, const scene::EngravingSceneBuilder* probe,
                          const score::Score& score, std::span<const SystemStaffPlacement> placements,
                          const metrics::EngravingMetrics& metrics) {
    // The barlines are copied: moving a dynamic of the real scene must not change what the next one is tested by.
    std::map<MeasureKey, std::vector<shape::EngravingShape>> barlines;
    // With a probe, the barlines come from it while dynamics and hairpins still come from the
    // builder, so both scenes must share coordinates and system and lane numbering.
    for (const auto& [key, group] : barline_groups((probe != nullptr ? *probe : builder).objects(), true)) {
        for (const PlacedObject* barline : group) {
            barlines[key].push_back(barline->shapes.shape);
        }
    }
    const auto& objects = builder.objects();
    std::map<ObjectId, std::vector<ObjectId>> chained;
    for (const scene::Relationship& r : builder.relationships()) {
        // Object ids double as indices into the object list. Only links from a dynamic to a
        // hairpin count; a hairpin leading up to the dynamic is not touched by the shift.
        if (r.kind == scene::RelationshipKind::ChainLink && objects.at(r.first).object_class == ObjectClass::Dynamic &&
            objects.at(r.second).object_class == ObjectClass::Hairpin) {
            chained[r.first].push_back(r.second);
        }
    }
    const auto scales = staff_scales(placements);
    // Ids are collected before any edit, so the loop that changes the scene does not walk the
    // object list at the same time.
    std::vector<std::pair<ObjectId, std::uint32_t>> onsets;
    for (const PlacedObject& object : objects) {
        const auto* source = object.key.source_id();
        // Measure 0 has no predecessor, and the unsigned `m - 1` below would wrap around.
        if (source == nullptr || source->component.kind() != ComponentKind::Dynamic || source->measure == 0) {
            continue;
        }
        if (event_of(score, *source).offset == Ratio(0, 1)) {
            onsets.emplace_back(object.id, source->measure);
        }
    }
    bool moved = false;
    for (const auto& [id, m] : onsets) {
        const PlacedObject& dynamic = builder.objects()[id];
        const auto scale = scales.find({dynamic.owner.system, dynamic.owner.lane, dynamic.owner.staff});
        if (scale == scales.end()) {
            continue;
        }
        const double s = scale->second;
        // The key takes the dynamic's own system, so a dynamic that opens a system finds no group
        // here when the previous measure's barlines belong to the system before.
        const auto group = barlines.find({dynamic.owner.system, dynamic.owner.lane, m - 1});
        if (group == barlines.end()) {
            continue;
        }
        std::optional<double> required;
        for (const shape::EngravingShape& barline : group->second) {
            // Of several touched barlines the rightmost decides: at scale 1, right edges of 50.0
            // and 50.4 require x 50.9, and ink starting at 50.1 is shifted by 0.8.
            if (barline.overlaps(dynamic.shapes.shape)) {
                const double x = barline.bounds().max_x + kBarlineGap * s;
                required = required ? std::max(*required, x) : x;
            }
        }
        if (!required) {
            continue;
        }
        const shape::Bounds ink = dynamic.shapes.shape.bounds();
        const double shift = *required - ink.min_x;
        // Only a move to the right is made; the negated comparison also turns away a NaN.
        if (!(shift > 0.0)) {
            continue;
        }
        // Already includes the shift: ink ending at 52.0 and shifted by 0.8 puts the hairpin's
        // start at 53.3 at scale 1.
        const double hairpin_start = ink.max_x + shift + kBarlineGap * s;
        const auto hairpins = chained.find(id);
        const std::vector<ObjectId> none;
        const std::vector<ObjectId>& led = hairpins == chained.end() ? none : hairpins->second;
        // All hairpins are checked before the first is shortened, so a refusal leaves the scene
        // untouched. With no hairpins the test is true and the dynamic moves.
        const bool keeps_room = std::ranges::all_of(led, [&](ObjectId h) {
            const PlacedObject& hairpin = builder.objects()[h];
            const scene::Attachment* start = first_anchor(hairpin, AnchorRole::Start);
            const scene::Attachment* end = first_anchor(hairpin, AnchorRole::End);
            if (start == nullptr || end == nullptr) {
                return false;
            }
            // The anchor keeps its distance from the hairpin's left ink edge and is never taken
            // further left. With the start at 53.3, an anchor at 52.5 and ink from 52.4, the new
            // anchor is 53.4; an end at 54.2 leaves 0.8, less than one staff space at scale 1, so
            // the dynamic stays.
            const double new_start =
                std::max(hairpin_start + start->point.x - hairpin.shapes.shape.bounds().min_x, start->point.x);
            return end->point.x - new_start >= s;
        });
        if (!keeps_room) {
            continue;
        }
        for (const ObjectId h : led) {
            (void)annotations::shorten_chain_hairpin(builder, h, hairpin_start, std::nullopt, s, metrics);
        }
        // The call stands before `|| moved` because short-circuiting would otherwise skip each
        // translation after the first successful one.
        moved = builder.translate_object(id, shift, 0.0) || moved;
    }
    return moved;
}

// Measures, for words that begin before the last segment time and touch a closing barline, how
// much room they need between their onset and the measure's end. Words at either end of a
// continuation are left out.
std::vector<FinalWordRequirement> final_word_requirements(std::span<const PlacedObject> objects,
                                                          std::span<const scene::Relationship> relationships,
                                                          std::span<const LayoutMeasure> measures,
                                                          std::span<const SystemStaffPlacement> placements,
                                                          const score::Score& score) {
    const auto barlines = barline_groups(objects, true);
    std::set<ObjectId> continued;
    for (const scene::Relationship& r : relationships) {
        if (r.kind == scene::RelationshipKind::WordContinuation) {
            continued.insert(r.first);
            continued.insert(r.second);
        }
    }
    std::vector<FinalWordRequirement> requirements;
    for (const PlacedObject& word : objects) {
        if (!is_expression(word)) {
            continue;
        }
        const SourceId& source = *word.key.source_id();
        const score::Event& event = event_of(score, source);
        if (words_of(event, source) == nullptr) {
            continue;
        }
        const LayoutMeasure& measure = measure_at(measures, source.measure);
        const auto anchor = std::ranges::find(measure.anchors, event.offset, &std::pair<Ratio, double>::first);
        // The emptiness test must precede `segments.back()`. Words at or after the last segment's
        // time are left to final_end_word_targets, which applies the opposite test.
        if (anchor == measure.anchors.end() || event.offset < Ratio(0, 1) || measure.segments.empty() ||
            !(event.offset < measure.segments.back().time) || continued.contains(word.id)) {
            continue;
        }
        const auto group = barlines.find({word.owner.system, word.owner.lane, source.measure});
        if (group == barlines.end()) {
            continue;
        }
        const auto closing = closing_barlines(group->second, measure, word);
        if (closing.empty()) {
            continue;
        }
        const double word_right = word.shapes.shape.bounds().max_x;
        const double measure_end = measure.x + measure.width;
        double overshoot = -std::numeric_limits<double>::infinity();
        for (const PlacedObject* barline : closing) {
            // This is the distance from onset to measure end at which the word would just reach
            // the barline's left edge. With the onset at 125, the word ending at 141, the measure
            // at 140 and the barline starting at 139.5, it is 16 + 0.5 = 16.5, against 15 now. The
            // leftmost barline gives the largest value.
            overshoot = std::max(overshoot, (word_right - (measure.x + anchor->second)) + measure_end -
                                                barline->shapes.shape.bounds().min_x);
        }
        const scene::Attachment* reference = first_anchor(word, AnchorRole::Reference);
        const SystemStaffPlacement* placement =
            first_placement(placements, word.owner.system, word.owner.lane, word.owner.staff);
        if (reference == nullptr || placement == nullptr) {
            continue;
        }
        const double extent = word_right - reference->point.x;
        // The values are positional. The overshoot is split into the word's extent right of its
        // reference point and a remainder, and the extent is divided by the staff scale: 16.5 with
        // an extent of 15 leaves 1.5, and at scale 0.75 the extent is stored as 20.
        requirements.push_back(
            {event.offset, overshoot, overshoot - extent, extent / placement->scale, placement->scale, source});
    }
    return requirements;
}

// Collects words at or after the last segment time that touch a closing barline, provided the next
// measure has an anchor at its start and shows the same staff. Being a set, it lists a source once
// even if several objects carry it.
std::set<SourceId> final_end_word_targets(std::span<const PlacedObject> objects,
                                          std::span<const LayoutMeasure> measures,
                                          std::span<const SystemStaffPlacement> placements,
                                          std::span<const StaffMeasureVisibility> visibilities,
                                          const score::Score& score) {
    const auto barlines = barline_groups(objects, true);
    std::set<SourceId> targets;
    for (const PlacedObject& word : objects) {
        if (!is_expression(word)) {
            continue;
        }
        const SourceId& source = *word.key.source_id();
        const std::uint32_t m = source.measure;
        // The next measure must exist both in the layout and in this part of the score, so words
        // of the final measure drop out, and `measures[m + 1]` below is in range.
        if (source.part >= score.parts.size() || m + 1 >= measures.size() ||
            m + 1 >= score.parts[source.part].measures.size()) {
            continue;
        }
        const score::Event& event = event_of(score, source);
        const LayoutMeasure& measure = measure_at(measures, m);
        const LayoutMeasure& next = measures[m + 1];
        if (!has_anchor_at(next, Ratio(0, 1))) {
            continue;
        }
        const auto* mark = std::get_if<score::DirectionMark>(&event.kind);
        // The mark must consist of this one words component; a mark that combines words with
        // anything else is passed over.
        if (mark == nullptr || mark->components.size() != 1 ||
            !std::holds_alternative<score::direction::Words>(mark->components.front()) || measure.segments.empty() ||
            event.offset < measure.segments.back().time || annotations::ends_the_passage(mark->navigation)) {
            continue;
        }
        const std::uint8_t staff = word.owner.staff;
        // Placement and visibility are looked up in the next measure's system, which may differ
        // from the word's; the barlines below are looked up in the word's own.
        const SystemStaffPlacement* placement = first_placement(placements, next.system, source.part, staff);
        const bool shown = std::ranges::any_of(visibilities, [&](const StaffMeasureVisibility& v) {
            return v.system == next.system && v.lane == source.part && v.measure == m + 1 && v.staff == staff &&
                   v.visible;
        });
        if (placement == nullptr || !placement->visible || !shown) {
            continue;
        }
        const auto group = barlines.find({word.owner.system, source.part, m});
        if (group == barlines.end() || closing_barlines(group->second, measure, word).empty()) {
            continue;
        }
        targets.insert(source);
    }
    return targets;
}

}  // namespace stavel_layout::autoplace
