/*
 * Sorts a layout's paint primitives and placed elements into lists by lane and measure, so that a
 * measure column can be painted without walking the whole scene. The build first records what the
 * scene's objects draw in each lane, then files the primitives, then files the placed elements
 * that the scene does not draw; the last step reads the facts of the first, so the order matters.
 * Entries are positions in the scene's own lists and mean nothing for another layout. An item
 * whose extent is unknown is listed for every measure, so that no column misses it.
 */
#include "stavel/paint/paint/work_index.h"

#include <algorithm>
#include <cmath>

#include "base/overloaded.h"
#include "stavel/layout/prepare/plain_notehead.h"
#include "stavel/paint/font/font_context.h"
#include "stavel/paint/smufl/glyphs.h"

namespace stavel_paint::paint {

namespace placed = stavel_layout::placed;
namespace scene = stavel_layout::scene;
using stavel_layout::collision::ObjectClass;

namespace {

// The enumerator's value is the bit's position, so value 3 gives 8. Values must stay below 32 to
// fit the mask.
constexpr std::uint32_t class_bit(ObjectClass c) {
    return 1u << static_cast<unsigned>(c);
}

/// The score components of the first six kinds mark which base symbols a lane's scene draws per staff.
constexpr std::size_t kStaffComponentKinds = 6;

// A symbol with the ordinal kPartOwnSymbol is not a group mark; note_object records it as the
// part's symbol instead. Barlines of a group count whatever their ordinal.
bool is_group_mark(const scene::SyntheticRef& ref) {
    return (ref.kind == scene::SyntheticKind::GroupSymbol && ref.ordinal != scene::kPartOwnSymbol) ||
           ref.kind == scene::SyntheticKind::GroupBarline;
}

/// Records one scene object of the lane in the facts.
void note_object(const scene::PlacedObject& object, std::vector<std::uint8_t>& staff_components,
                 std::uint32_t& scene_classes, bool& staff_lines, bool& part_symbol) {
    // Classes are gathered for the whole lane, while the component bits below are kept per staff.
    scene_classes |= class_bit(object.object_class);
    if (const scene::SourceId* source = object.key.source_id()) {
        const auto kind = static_cast<std::size_t>(source->component.kind());
        // Kinds from the seventh on have no bit, and a staff beyond the lane's list is ignored
        // rather than growing it. Kind 2 sets bit value 4, which must agree with StaffComponentBit
        // because staff_bit tests against those values.
        if (kind < kStaffComponentKinds && object.owner.staff < staff_components.size()) {
            staff_components[object.owner.staff] |= static_cast<std::uint8_t>(1u << kind);
        }
    } else if (const scene::SyntheticRef* ref = object.key.synthetic_ref()) {
        // The flags only ever turn on, so one matching object is enough and the order of the
        // objects does not matter.
        staff_lines = staff_lines || ref->kind == scene::SyntheticKind::StaffLines;
        part_symbol =
            part_symbol || (ref->kind == scene::SyntheticKind::GroupSymbol && ref->ordinal == scene::kPartOwnSymbol);
    }
}

// A staff outside the list reads as having no bit, so its elements count as not drawn by the scene
// and are kept for painting.
bool staff_bit(std::span<const std::uint8_t> components, std::uint8_t staff, StaffComponentBit bit) {
    return staff < components.size() && (components[staff] & static_cast<std::uint8_t>(bit)) != 0;
}

/// The x range a placed element's drawing may reach, when it is known.
std::optional<std::pair<double, double>> semantic_x_range(const font::FontContext& font,
                                                          const placed::PlacedElement& element) {
    // Four kinds report a range; for the others the empty result makes
    // push_to_intersecting_measures list the element for every measure. A slur, hairpin or tuplet
    // whose end lies left of its start ends up there too, since a reversed range is treated as
    // unknown.
    return std::visit(base::overloaded{
                          [&](const placed::kind::Note&) { return notehead_ink_x_bounds(font, element); },
                          [](const placed::kind::Slur& k) {
                              return std::optional<std::pair<double, double>>({k.start_x, k.end_x});
                          },
                          [](const placed::kind::Hairpin& k) {
                              return std::optional<std::pair<double, double>>({k.start_x, k.end_x});
                          },
                          [](const placed::kind::Tuplet& k) {
                              return std::optional<std::pair<double, double>>({k.start_x, k.end_x});
                          },
                          [](const auto&) { return std::optional<std::pair<double, double>>(); },
                      },
                      element.kind);
}

}  // namespace

// Joins the measure's own items with those listed everywhere, in rising order, so that painting
// follows the scene's order: {2, 7} and {4} give {2, 4, 7}. The merge needs both lists sorted,
// which holds as long as values are pushed in rising order, as the build does. A measure beyond
// the lists gets only the items listed everywhere.
std::vector<std::size_t> MeasureLists::items(std::size_t measure) const {
    if (measure >= by_measure_.size()) {
        return everywhere_;
    }
    const std::vector<std::size_t>& own = by_measure_[measure];
    std::vector<std::size_t> merged;
    merged.reserve(own.size() + everywhere_.size());
    std::ranges::merge(own, everywhere_, std::back_inserter(merged));
    return merged;
}

LaneSceneFacts lane_scene_facts(const stavel_layout::LayoutScore& layout, std::size_t lane) {
    LaneSceneFacts facts;
    if (lane < layout.lanes.size()) {
        // The list must have its size before the scan, since note_object skips staves beyond it. A
        // lane out of range leaves it empty.
        facts.staff_components.assign(layout.lanes[lane].staff_offsets.size(), 0);
    }
    if (!layout.scene.objects) {
        return facts;
    }
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        // Tested before the lane filter because group marks are a fact of the whole layout: a mark
        // owned by another lane counts as well.
        if (const scene::SyntheticRef* ref = object.key.synthetic_ref(); ref != nullptr && is_group_mark(*ref)) {
            facts.group_marks_in_scene = true;
        }
        if (object.owner.lane != lane) {
            continue;
        }
        note_object(object, facts.staff_components, facts.scene_classes, facts.staff_lines_in_scene,
                    facts.part_symbol_in_scene);
    }
    return facts;
}

PaintWorkIndex PaintWorkIndex::build(const stavel_layout::LayoutScore& layout, const font::FontContext& font,
                                     bool include_semantic) {
    // Lanes are added in layout order, so a lane's position in the layout is also its position in
    // the index, and the owner lanes and parts below can be used directly as subscripts.
    PaintWorkIndex index;
    const std::size_t measure_count = layout.measures.size();
    index.lanes.reserve(layout.lanes.size());
    for (const stavel_layout::lanes::LayoutLane& lane : layout.lanes) {
        LanePaintWork work;
        work.scene_by_measure = MeasureLists(measure_count);
        work.semantic_by_measure = MeasureLists(measure_count);
        work.staff_components.assign(lane.staff_offsets.size(), 0);
        index.lanes.push_back(std::move(work));
    }
    const std::vector<scene::PlacedObject> no_objects;
    const auto& objects = layout.scene.objects ? *layout.scene.objects : no_objects;
    for (const scene::PlacedObject& object : objects) {
        // As in lane_scene_facts, this comes before the lane check, so a group mark counts even
        // when its owner lane is out of range.
        if (const scene::SyntheticRef* ref = object.key.synthetic_ref(); ref != nullptr && is_group_mark(*ref)) {
            index.group_marks_in_scene = true;
        }
        if (object.owner.lane >= index.lanes.size()) {
            continue;
        }
        LanePaintWork& work = index.lanes[object.owner.lane];
        note_object(object, work.staff_components, work.scene_classes, work.staff_lines_in_scene,
                    work.part_symbol_in_scene);
    }
    // With no scene objects, the list is empty and the owner check drops every primitive.
    if (layout.scene.paint) {
        const auto& paint = *layout.scene.paint;
        for (std::size_t i = 0; i < paint.size(); ++i) {
            if (paint[i].owner >= objects.size()) {
                continue;
            }
            const scene::PlacedObject& object = objects[paint[i].owner];
            if (object.owner.lane >= index.lanes.size()) {
                continue;
            }
            std::optional<std::pair<double, double>> range;
            std::optional<std::size_t> home;
            // The range is that of the owning object, not of the single primitive, so all
            // primitives of one object land in the same measures and none is parted from the rest.
            // An object without a measure passes no range and is listed everywhere.
            if (object.owner.measure) {
                const auto& bounds = object.shapes.shape.bounds();
                range = {bounds.min_x, bounds.max_x};
                // The home measure matters only when the bounds meet no measure at all.
                home = *object.owner.measure;
            }
            push_to_intersecting_measures(index.lanes[object.owner.lane].scene_by_measure, layout.measures, range, home,
                                          i);
        }
    }
    if (include_semantic && layout.scene.placed_elements) {
        const auto& elements = *layout.scene.placed_elements;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const placed::PlacedElement& element = elements[i];
            if (element.part >= index.lanes.size()) {
                continue;
            }
            LanePaintWork& work = index.lanes[element.part];
            // Needs the lane's facts complete, which is why the objects are walked in full
            // beforehand. An element the scene draws is left out here, or it would be painted
            // twice.
            if (semantic_is_migrated_with(element.kind, element.staff, element.part, work.staff_components,
                                          work.scene_classes, work.part_symbol_in_scene, layout.part_groups)) {
                continue;
            }
            // The element's position is stored, not a copy, and it has no home measure to fall
            // back on.
            push_to_intersecting_measures(work.semantic_by_measure, layout.measures, semantic_x_range(font, element),
                                          std::nullopt, i);
        }
    }
    return index;
}

void push_to_intersecting_measures(MeasureLists& lists, std::span<const stavel_layout::LayoutMeasure> measures,
                                   std::optional<std::pair<double, double>> range, std::optional<std::size_t> home,
                                   std::size_t value) {
    // A missing, infinite, NaN or reversed range tells nothing about where the item lies, so it
    // goes to every measure instead of being lost in a bisection on bad numbers.
    if (!range || !std::isfinite(range->first) || !std::isfinite(range->second) || range->first > range->second) {
        lists.push_everywhere(value);
        return;
    }
    const auto [low, high] = *range;
    // The measures run left to right: those ending before `low` come first, those starting after `high` last.
    const auto first = static_cast<std::size_t>(
        std::ranges::partition_point(measures, [&](const auto& m) { return m.x + m.width < low; }) - measures.begin());
    const auto end = static_cast<std::size_t>(
        std::ranges::partition_point(measures, [&](const auto& m) { return m.x <= high; }) - measures.begin());
    // Touching an edge counts as meeting the measure. With measures [0, 10], [10, 20] and [20,
    // 30], the range 8 to 20 gives first 0 and end 3, so all three receive the value, while 12 to
    // 15 gives 1 and 2, the middle one alone.
    if (first < end) {
        for (std::size_t m = first; m < end && m < lists.measure_count(); ++m) {
            lists.push(m, value);
        }
        return;
    }
    // Reached when the range falls outside the measures or into a gap between them; a range left
    // of the first measure, for instance, gives end 0. The value then goes to its home measure,
    // and without a valid home it is listed nowhere.
    if (home && *home < lists.measure_count()) {
        lists.push(*home, value);
    }
}

bool semantic_is_migrated_with(const placed::PlacedKind& kind, std::uint8_t staff, std::size_t lane,
                               std::span<const std::uint8_t> staff_components, std::uint32_t scene_classes,
                               bool part_symbol_in_scene,
                               std::span<const stavel_layout::lanes::LayoutPartGroup> part_groups) {
    // This test covers the whole lane: one notehead in the scene on any of its staves makes the
    // answer true for the notes of all its staves. The test below looks at the element's own staff
    // only, so a clef in the scene on staff 0 leaves staff 1's clef to the painter.
    auto has = [&](ObjectClass c) { return (scene_classes & class_bit(c)) != 0; };
    auto bit = [&](StaffComponentBit b) { return staff_bit(staff_components, staff, b); };
    // There is no catch-all case, so a newly added kind does not compile until someone decides
    // here who draws it.
    return std::visit(base::overloaded{
                          [&](const placed::kind::Note&) { return has(ObjectClass::Notehead); },
                          [&](const placed::kind::Rest&) { return bit(StaffComponentBit::Rest); },
                          [&](const placed::kind::MultiMeasureRest&) { return bit(StaffComponentBit::MeasureStyle); },
                          [&](const placed::kind::MeasureRepeat&) { return bit(StaffComponentBit::MeasureStyle); },
                          [&](const placed::kind::SlashRepeat&) { return bit(StaffComponentBit::MeasureStyle); },
                          [&](const placed::kind::Staccato&) { return has(ObjectClass::Articulation); },
                          [&](const placed::kind::Accent&) { return has(ObjectClass::Articulation); },
                          [&](const placed::kind::Fermata&) { return has(ObjectClass::Articulation); },
                          [](const placed::kind::Tie&) { return true; },
                          [&](const placed::kind::Slur&) { return has(ObjectClass::Slur); },
                          [&](const placed::kind::Hairpin&) { return has(ObjectClass::Hairpin); },
                          [&](const placed::kind::Tuplet&) { return has(ObjectClass::Tuplet); },
                          [&](const placed::kind::Arpeggio&) { return has(ObjectClass::Arpeggio); },
                          [&](const placed::kind::Brace&) { return part_symbol_in_scene; },
                          [&](const placed::kind::Clef&) { return bit(StaffComponentBit::Clef); },
                          [&](const placed::kind::KeyRun&) { return bit(StaffComponentBit::KeySignature); },
                          [&](const placed::kind::KeySignature&) { return bit(StaffComponentBit::KeySignature); },
                          [&](const placed::kind::TwoNumberTime&) { return bit(StaffComponentBit::TimeSignature); },
                          [&](const placed::kind::TimeSignature&) { return bit(StaffComponentBit::TimeSignature); },
                          [&](const placed::kind::Barline&) {
                              // A group whose barlines run between its lanes only draws them itself.
                              const bool between_lanes = std::ranges::any_of(part_groups, [&](const auto& group) {
                                  // Both ends are included: a group from part 1 to part 3 covers
                                  // lanes 1, 2 and 3. For those lanes the answer is true even if
                                  // the scene holds no barline.
                                  return group.barline == stavel_model::score::GroupBarline::Mensurstrich &&
                                         group.first_part <= lane && lane <= group.last_part;
                              });
                              return between_lanes || has(ObjectClass::Barline);
                          },
                          [&](const placed::kind::Lyric&) { return has(ObjectClass::Lyric); },
                          [&](const placed::kind::Dynamic&) { return has(ObjectClass::Dynamic); },
                          [&](const placed::kind::Text&) { return has(ObjectClass::Text); },
                          [&](const placed::kind::NoteEquals&) { return bit(StaffComponentBit::Tempo); },
                      },
                      kind);
}

// Starts from the head's box and widens it by the ledger lines, the accidental and the dots. If a
// glyph is missing or a bound is unusable, the whole result is empty rather than too narrow,
// because a narrow range would leave the note out of a measure its ink reaches, while an empty one
// lists it everywhere.
std::optional<std::pair<double, double>> notehead_ink_x_bounds(const font::FontContext& font,
                                                               const placed::PlacedElement& element) {
    const auto* note = std::get_if<placed::kind::Note>(&element.kind);
    if (note == nullptr) {
        return std::nullopt;
    }
    const auto head = font.glyph(stavel_layout::prepare::plain_notehead(note->duration_type));
    if (!head) {
        return std::nullopt;
    }
    const auto box = head->bounds();
    // Glyph boxes are relative to the glyph's origin, so the element's x is added: a box from 0 to
    // 1.2 at x 10 covers 10 to 11.2.
    const double x = element.x;
    double low = x + box.min_x;
    double high = x + box.max_x;
    const auto ledgers = placed::PlacedElement::ledger_line_bounds(note->ledger_lines, note->staff_lines,
                                                                   font.engraving_defaults(), x, box.max_x - box.min_x);
    if (!ledgers) {
        return std::nullopt;
    }
    auto widen = [&](double a, double b) {
        // Written as a negated comparison so that NaN fails as well, which `a > b` would let
        // through. On failure low and high stay untouched.
        if (!(a <= b) || !std::isfinite(a) || !std::isfinite(b)) {
            return false;
        }
        low = std::min(low, a);
        high = std::max(high, b);
        return true;
    };
    for (const auto& ledger : *ledgers) {
        if (!widen(ledger.min_x, ledger.max_x)) {
            return std::nullopt;
        }
    }
    if (note->accidental) {
        const auto glyph = font.glyph(smufl::accidental_group(*note->accidental));
        if (!glyph) {
            return std::nullopt;
        }
        // Without a placed x, the accidental's advance ends 0.15 left of the head's origin: at x
        // 10 with an advance of 1, it starts at 8.85. Its box is then taken from that origin, so
        // ink beyond the advance still counts.
        const double origin = note->accidental_x ? *note->accidental_x : x - 0.15 - glyph->advance_width;
        const auto a = glyph->bounds();
        if (!widen(origin + a.min_x, origin + a.max_x)) {
            return std::nullopt;
        }
    }
    if (note->dots > 0) {
        const auto dot = font.glyph("augmentationDot");
        if (!dot) {
            return std::nullopt;
        }
        const auto d = dot->bounds();
        for (unsigned i = 0; i < note->dots; ++i) {
            // Dots stand 0.6 apart from the first: with dot_x 12, two dots lie at 12 and 12.6.
            const double at = note->dot_x + 0.6 * i;
            if (!widen(at + d.min_x, at + d.max_x)) {
                return std::nullopt;
            }
        }
    }
    return std::pair{low, high};
}

}  // namespace stavel_paint::paint
