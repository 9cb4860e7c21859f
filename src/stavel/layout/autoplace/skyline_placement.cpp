#include "stavel/layout/autoplace/skyline_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <tuple>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/autoplace/chain_levelling.h"
#include "stavel/layout/autoplace/hairpin_trim.h"
#include "stavel/layout/autoplace/pair_measure.h"
#include "stavel/layout/autoplace/word_groups.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/geometry/transient_shape.h"
#include "stavel/layout/geometry/x_columns.h"

namespace stavel_layout::autoplace {

namespace {

// A dynamic under the staff clears the heads and ledger lines of the low notes that stand this near it sideways.
constexpr double kDynamicNeighbourReach = 1.5;

/// Ink that runs long or slanted across a mark's width, whose box says little about where it lies: a beam, a curve,
/// a tuplet bracket or a hairpin is cleared by its exact outline alone.
bool is_long_ink(collision::ObjectClass c) {
    using collision::ObjectClass;
    return c == ObjectClass::Beam || c == ObjectClass::Tie || c == ObjectClass::Slur || c == ObjectClass::Tuplet ||
           c == ObjectClass::Hairpin;
}

using collision::ObjectClass;
using collision::ObjectId;
using scene::PlacedObject;
using scene::RelationshipKind;
using shape::DisplacementQueryPolicy;
using shape::EngravingShape;
using shape::MoveDirection;
using stavel_model::identity::ComponentKind;
using Kind = SkylineEntryKind;

constexpr double kTolerance = 1e-9;

std::optional<ComponentKind> component_of(const PlacedObject& object) {
    const auto* source = object.key.source_id();
    if (source == nullptr) {
        return std::nullopt;
    }
    return source->component.kind();
}

bool is_words(const PlacedObject& object) {
    return object.object_class == ObjectClass::Text && component_of(object) == ComponentKind::Expression;
}

/// A chord symbol or a metronome mark: a text that stands over the slurs and ties of its staff.
bool stands_over_curves(const PlacedObject& object) {
    const auto component = component_of(object);
    return object.object_class == ObjectClass::Text &&
           (component == ComponentKind::Harmony || component == ComponentKind::Tempo);
}

// Note ink and what is drawn with the notes: ties, slurs, tuplets and arpeggios.
bool is_notation_class(ObjectClass c) {
    return is_note_ink(c) || c == ObjectClass::Tie || c == ObjectClass::Slur || c == ObjectClass::Tuplet ||
           c == ObjectClass::Arpeggio;
}

bool is_curve(ObjectClass c) {
    return c == ObjectClass::Tie || c == ObjectClass::Slur;
}

double centre_y(const shape::Bounds& b) {
    return (b.min_y + b.max_y) / 2.0;
}

/// How far `moving` must go up (above) or down to keep `clearance` from `obstacle`; none when it need not move.
std::optional<double> displacement(const EngravingShape& moving, const EngravingShape& obstacle, bool above,
                                   double clearance) {
    const auto found =
        moving.minimum_displacement_with_query_policy(obstacle, above ? MoveDirection::Up : MoveDirection::Down,
                                                      DisplacementQueryPolicy::WithApproximationError, clearance);
    if (!found || !std::isfinite(found->distance)) {
        return std::nullopt;
    }
    return found->distance;
}

/// Like `displacement`, but ink standing beside the obstacle within `side` also counts: a vertical query compares
/// only the columns where both shapes have ink, so a stem ending beside the raised hook of an f would otherwise stay
/// closer to it than any clearance. The obstacle is tried at sideways offsets of half `side`, which no ink of
/// engraving is too thin to be seen at.
std::optional<double> displacement_with_sides(const EngravingShape& moving, const EngravingShape& obstacle, bool above,
                                              double clearance, double side) {
    std::optional<double> best = displacement(moving, obstacle, above, clearance);
    if (!(side > 0.0)) {
        return best;
    }
    for (const double offset : {-side, -side / 2.0, side / 2.0, side}) {
        const auto beside = obstacle.translated(offset, 0.0);
        if (!beside) {
            continue;
        }
        if (const auto d = displacement(moving, *beside, above, clearance); d && (!best || *d > *best)) {
            best = d;
        }
    }
    return best;
}

/// The most `displacement_with_sides` could answer, read from the boxes: they hold every outline widened by its
/// approximation error, the query adds both errors to the clearance, and the sideways copies keep the obstacle's
/// heights. The slack lies far beyond the query's outward rounding.
double displacement_reach(const EngravingShape& moving, const EngravingShape& obstacle, bool above, double clearance) {
    const double near_edge = above ? moving.bounds().max_y : obstacle.bounds().max_y;
    const double far_edge = above ? obstacle.bounds().min_y : moving.bounds().min_y;
    const double errors = moving.approximation_error() + obstacle.approximation_error();
    const double slack = 1e-6 * (1.0 + std::fabs(near_edge) + std::fabs(far_edge) + std::fabs(clearance) + errors);
    return (near_edge - far_edge) + clearance + 2.0 * errors + slack;
}

bool demands_move(const EngravingShape& mark, const EngravingShape& obstacle) {
    const bool above = centre_y(mark.bounds()) <= centre_y(obstacle.bounds());
    const auto d = displacement(mark, obstacle, above, 0.0);
    return d && *d > 0.0;
}

/// Everything one run of skyline placement works from.
class SkylineRun {
  public:
    SkylineRun(scene::EngravingSceneBuilder& builder, const SkylinePlacementSettings& settings, SkylinePhase phase,
               const metrics::EngravingMetrics& metrics, SkylineShiftMemory* shifts, OverlapMemory* contacts)
        : builder_(builder),
          settings_(settings),
          final_(phase == SkylinePhase::AfterCurves),
          metrics_(metrics),
          shifts_(shifts),
          contacts_memory_(contacts) {}

    /// How far a mark must move for one entry beside it, measured once for the whole layout when it keeps a memory.
    std::optional<double> shift_from_entry(const SkylineShiftQuestion& question) const {
        if (shifts_ == nullptr) {
            return displacement_with_sides(question.mark, question.entry, question.above, question.clearance,
                                           question.side);
        }
        if (const auto kept = shifts_->recall(question)) {
            return *kept;
        }
        const auto shift =
            displacement_with_sides(question.mark, question.entry, question.above, question.clearance, question.side);
        shifts_->remember(question, shift);
        return shift;
    }

    void run() {
        if (!final_) {
            trim_hairpin_span(builder_, settings_.hairpin_word_gap, settings_.min_hairpin_length);
        }
        groups_ = word_continuation_groups(builder_);
        for (const auto& [head, members] : groups_) {
            for (const ObjectId member : members) {
                if (member != head) {
                    continuations_.insert(member);
                }
            }
        }
        if (final_) {
            for (const SystemStaffPlacement& p : settings_.staff_placements) {
                scales_[{p.system, p.lane, p.staff}] = p.scale;
            }
        }
        bands_ = staff_bands(builder_);
        if (!final_) {
            find_dynamic_columns();
        }
        find_curve_staves();
        find_direction_line_segments();
        if (!final_) {
            find_own_staff_contacts();
        }
        classify();
        const std::array<std::pair<Kind, double>, 4> stages{{{Kind::Dynamic, settings_.dynamic_clearance},
                                                             {Kind::Word, settings_.word_clearance},
                                                             {Kind::Hairpin, settings_.hairpin_clearance},
                                                             {Kind::LineOrWordGroup, settings_.word_clearance}}};
        for (const auto& [kind, clearance] : stages) {
            for (const Candidate& candidate : candidates_) {
                if (candidate.kind == kind) {
                    place(candidate, clearance);
                }
            }
            if (kind == Kind::Hairpin) {
                after_hairpins();
            }
        }
    }

  private:
    /// An object of a staff as finding its contacts asks it: the object in the scene, and the shapes it is asked
    /// through, its own until it has others: a word group's combined from its members, then copies for passing
    /// questions.
    struct StaffInk {
        const PlacedObject* object = nullptr;
        const scene::ShapePair* asked = nullptr;
        bool direction_mark = false;
        bool passing = false;
        [[nodiscard]] const scene::ShapePair& shapes() const { return *asked; }
    };

    struct Candidate {
        ObjectId id = 0;
        std::uint32_t system = 0;
        Kind kind = Kind::Notation;
        std::uint32_t part = 0;
    };

    [[nodiscard]] std::optional<bool> explicit_side(ObjectId id) const {
        const auto found = builder_.annotation_above().find(id);
        if (found == builder_.annotation_above().end()) {
            return std::nullopt;
        }
        return found->second;
    }

    [[nodiscard]] const shape::Bounds* band_of(const PlacedObject& object) const {
        const auto found = bands_.find(staff_key_of(object.owner));
        return found == bands_.end() ? nullptr : &found->second;
    }

    /// The placement kind of an object (taken through its word group), or none for ink the skylines ignore.
    [[nodiscard]] std::optional<Kind> kind_of(const PlacedObject& object) const {
        if (groups_.contains(object.id) || line_segments_.contains(object.id)) {
            return Kind::LineOrWordGroup;
        }
        const auto component = component_of(object);
        if (component == ComponentKind::Flag || is_notation_class(object.object_class)) {
            return Kind::Notation;
        }
        switch (object.object_class) {
            case ObjectClass::Dynamic:
                return Kind::Dynamic;
            case ObjectClass::Hairpin:
                return Kind::Hairpin;
            case ObjectClass::Lyric:
                return Kind::Lyric;
            case ObjectClass::Text:
                return component == ComponentKind::Expression ? Kind::Word : Kind::StandingMark;
            case ObjectClass::Staff:
            case ObjectClass::Barline:
            case ObjectClass::Pedal:
            case ObjectClass::Other:
                if (component == ComponentKind::DirectionLine) {
                    return Kind::LineOrWordGroup;
                }
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

    /// The object as the skylines see it: itself, or for the head of a word group the group's ink combined, kept
    /// until the store is rebuilt; none when that ink cannot be combined.
    [[nodiscard]] const PlacedObject* seen_as(const PlacedObject& object) {
        if (!groups_.contains(object.id)) {
            return &object;
        }
        auto combined = word_continuation_object(builder_, object.id, groups_);
        return combined ? &combined_heads_.emplace_back(std::move(*combined)) : nullptr;
    }

    /// The skylines of the object's lane, its waiting obstacles filed first when the lane is first asked for.
    LaneSkylines& lane_of(const PlacedObject& object) {
        const LaneKey lane{object.owner.system, object.owner.lane};
        const auto [skylines, added] = store_.try_emplace(lane);
        if (added) {
            if (const auto waiting = waiting_.find(lane); waiting != waiting_.end()) {
                for (const auto& [obstacle, kind] : waiting->second) {
                    file_into(skylines->second, *obstacle, kind);
                }
                waiting_.erase(waiting);
            }
        }
        return skylines->second;
    }

    /// The list's entries by column, brought up to date with the entries filed since the last look.
    const shape::XColumns<std::size_t>& indexed(const std::vector<StaffSkylineEntry>& entries) {
        EntryColumns& index = entry_columns_[&entries];
        for (; index.filed < entries.size(); ++index.filed) {
            const shape::Bounds& b = entries[index.filed].bounds;
            index.columns.add(index.filed, b.min_x, b.max_x);
        }
        return index.columns;
    }

    void file_into(LaneSkylines& skylines, const PlacedObject& object, Kind kind) const {
        const shape::Bounds& b = object.shapes.clearance_shape.bounds();
        insert_into_staffs(skylines, bands_, object.owner.system, object.owner.lane, object, kind, b.min_y, b.max_y);
    }

    /// Files an obstacle under its staves, or keeps it waiting while its lane has not been asked for: a run places
    /// marks on some lanes only, the run after the curves on a few. An obstacle stands still while it waits, since a
    /// run moves only the marks it places, each after its lane is filed, and anything else it moves rebuilds the
    /// store.
    void file_obstacle(const PlacedObject& object, Kind kind) {
        const LaneKey lane{object.owner.system, object.owner.lane};
        if (const auto filed = store_.find(lane); filed != store_.end()) {
            file_into(filed->second, object, kind);
            return;
        }
        waiting_[lane].push_back({&object, kind});
    }

    void file_at_own_staff(const PlacedObject& object, const EngravingShape& shape, Kind kind, bool above) {
        StaffSides& sides = lane_of(object)[object.owner.staff];
        (above ? sides.above : sides.below)
            .push_back(StaffSkylineEntry{shape.bounds(), shape, object.owner.staff, kind, false, object.object_class});
    }

    void find_dynamic_columns() {
        std::map<StaffKey, std::vector<shape::Bounds>> columns;
        const auto& objects = builder_.objects();
        for (const PlacedObject& object : objects) {
            if (object.object_class != ObjectClass::Dynamic || explicit_side(object.id) != true) {
                continue;
            }
            const shape::Bounds* band = band_of(object);
            const shape::Bounds& ink = object.shapes.shape.bounds();
            if (band != nullptr && ink.min_y < centre_y(*band)) {
                columns[staff_key_of(object.owner)].push_back(ink);
            }
        }
        for (const PlacedObject& object : objects) {
            if (!is_words(object) || object.placement_values.authored || explicit_side(object.id) != true) {
                continue;
            }
            const shape::Bounds* band = band_of(object);
            const shape::Bounds& ink = object.shapes.shape.bounds();
            if (band == nullptr || !(ink.min_y < centre_y(*band))) {
                continue;
            }
            const auto found = columns.find(staff_key_of(object.owner));
            if (found != columns.end() && std::ranges::any_of(found->second, [&](const shape::Bounds& d) {
                    return ink.min_x < d.max_x && d.min_x < ink.max_x;
                })) {
                dynamic_columns_.insert(object.id);
            }
        }
    }

    void find_curve_staves() {
        const auto& objects = builder_.objects();
        for (const scene::Relationship& r : builder_.relationships()) {
            const auto k = static_cast<std::uint8_t>(r.kind);
            if (k < static_cast<std::uint8_t>(RelationshipKind::CurveNotehead) ||
                k > static_cast<std::uint8_t>(RelationshipKind::CurveChordHead)) {
                continue;
            }
            const PlacedObject& a = objects.at(r.first);
            const PlacedObject& b = objects.at(r.second);
            if (a.owner.system != b.owner.system || a.owner.lane != b.owner.lane) {
                continue;
            }
            for (const PlacedObject* end : {&a, &b}) {
                if (is_curve(end->object_class)) {
                    auto& staves = curve_staves_[end->id];
                    staves.insert(a.owner.staff);
                    staves.insert(b.owner.staff);
                }
            }
        }
    }

    void find_direction_line_segments() {
        for (const PlacedObject& object : builder_.objects()) {
            if (component_of(object) == ComponentKind::DirectionLine) {
                line_segments_.insert(object.id);
            }
        }
        bool grew = true;
        while (grew) {
            grew = false;
            for (const scene::Relationship& r : builder_.relationships()) {
                if (r.kind == RelationshipKind::DirectionLineContinuation && line_segments_.contains(r.first) &&
                    line_segments_.insert(r.second).second) {
                    grew = true;
                }
            }
        }
    }

    void find_own_staff_contacts() {
        // Shapes an object is asked through besides its own; the collision structures that passing questions build
        // go with them.
        std::deque<scene::ShapePair> asked_shapes;
        std::map<StaffKey, std::vector<StaffInk>> by_staff;
        for (const PlacedObject& object : builder_.objects()) {
            if (continuations_.contains(object.id) || object.object_class == ObjectClass::Staff) {
                continue;
            }
            const auto kind = kind_of(object);
            if (!kind) {
                continue;
            }
            StaffInk ink{&object, &object.shapes, *kind >= Kind::Dynamic && *kind <= Kind::LineOrWordGroup, false};
            if (groups_.contains(object.id)) {
                auto seen = word_continuation_object(builder_, object.id, groups_);
                if (!seen) {
                    continue;
                }
                ink.asked = &asked_shapes.emplace_back(std::move(seen->shapes));
            }
            by_staff[staff_key_of(object.owner)].push_back(ink);
        }
        const auto dynamic_or_hairpin = [](const PlacedObject& o) {
            return o.object_class == ObjectClass::Dynamic || o.object_class == ObjectClass::Hairpin;
        };
        for (auto& [key, list] : by_staff) {
            std::ranges::stable_sort(list, [](const StaffInk& a, const StaffInk& b) {
                return shape::total_less(a.shapes().shape.bounds().min_x, b.shapes().shape.bounds().min_x);
            });
            // An object is copied for passing questions when it is first asked, as few of a staff's objects are
            // asked at all.
            const auto ask = [&](std::size_t k) {
                if (!list[k].passing) {
                    const scene::ShapePair& shapes = list[k].shapes();
                    list[k].asked = &asked_shapes.emplace_back(scene::ShapePair{
                        shape::passing_copy(shapes.shape), shape::passing_copy(shapes.clearance_shape)});
                    list[k].passing = true;
                }
            };
            for (std::size_t i = 0; i < list.size(); ++i) {
                const StaffInk& earlier = list[i];
                const PlacedObject& first = *earlier.object;
                const shape::Bounds e = earlier.shapes().shape.bounds();
                for (std::size_t j = i + 1; j < list.size() && list[j].shapes().shape.bounds().min_x <= e.max_x; ++j) {
                    const StaffInk& later = list[j];
                    const PlacedObject& second = *later.object;
                    if (dynamic_or_hairpin(first) && dynamic_or_hairpin(second)) {
                        continue;
                    }
                    const StaffInk* hairpin = nullptr;
                    const StaffInk* beam = nullptr;
                    if (first.object_class == ObjectClass::Hairpin && second.object_class == ObjectClass::Beam) {
                        hairpin = &earlier;
                        beam = &later;
                    } else if (second.object_class == ObjectClass::Hairpin && first.object_class == ObjectClass::Beam) {
                        hairpin = &later;
                        beam = &earlier;
                    }
                    if (hairpin != nullptr && explicit_side(hairpin->object->id) == true) {
                        ask(i);
                        ask(j);
                        const auto d = displacement(hairpin->shapes().clearance_shape, beam->shapes().clearance_shape,
                                                    true, settings_.hairpin_clearance);
                        if (d && *d > kTolerance && *d <= settings_.hairpin_clearance + kTolerance) {
                            contacts_.insert(first.id);
                            contacts_.insert(second.id);
                        }
                        continue;
                    }
                    if (!earlier.direction_mark && !later.direction_mark) {
                        continue;
                    }
                    const shape::Bounds& l = later.shapes().shape.bounds();
                    const bool boxes = std::min(e.max_x, l.max_x) - std::max(e.min_x, l.min_x) > kTolerance &&
                                       std::min(e.max_y, l.max_y) - std::max(e.min_y, l.min_y) > kTolerance;
                    if (!boxes) {
                        continue;
                    }
                    std::optional<bool> overlap;
                    if (contacts_memory_ != nullptr) {
                        overlap = contacts_memory_->recall(earlier.shapes().shape, later.shapes().shape);
                    }
                    if (!overlap) {
                        ask(i);
                        ask(j);
                        overlap = earlier.shapes().shape.overlaps(later.shapes().shape);
                        if (contacts_memory_ != nullptr) {
                            contacts_memory_->remember(earlier.shapes().shape, later.shapes().shape, *overlap);
                        }
                    }
                    if (*overlap) {
                        contacts_.insert(first.id);
                        contacts_.insert(second.id);
                    }
                }
            }
        }
    }

    /// Whether a word below its staff's centre has a tuplet of its staff in its way.
    [[nodiscard]] bool tuplet_demands(const PlacedObject& word, const shape::Bounds& band) const {
        if (word.shapes.clearance_shape.bounds().min_y < centre_y(band)) {
            return false;
        }
        const auto found = tuplets_.find(staff_key_of(word.owner));
        if (found == tuplets_.end()) {
            return false;
        }
        return std::ranges::any_of(found->second, [&](ObjectId t) {
            return demands_move(word.shapes.clearance_shape, builder_.objects()[t].shapes.clearance_shape);
        });
    }

    /// Words under the staff that the score did not place: they clear the notes, dots and marks above them as
    /// dynamics do, rather than print over whatever stands where they were put.
    [[nodiscard]] static bool below_unauthored(const PlacedObject& word, const shape::Bounds& band) {
        return !word.placement_values.authored && word.shapes.clearance_shape.bounds().min_y >= centre_y(band);
    }

    [[nodiscard]] bool meets_curve(const PlacedObject& mark, Kind kind) const {
        const auto found = curves_.find({mark.owner.system, mark.owner.lane});
        if (found == curves_.end()) {
            return false;
        }
        const auto& objects = builder_.objects();
        const EngravingShape& shape = mark.shapes.clearance_shape;
        const shape::Bounds* band = band_of(mark);
        const auto own_staff_curve_demands = [&] {
            return std::ranges::any_of(found->second, [&](ObjectId c) {
                return objects[c].owner.staff == mark.owner.staff &&
                       demands_move(shape, objects[c].shapes.clearance_shape);
            });
        };
        if (kind == Kind::Dynamic && band != nullptr && centre_y(shape.bounds()) < centre_y(*band) &&
            !groups_.contains(mark.id) && (mark.placement_values.authored || !own_staff_curve_demands())) {
            return false;
        }
        const bool hairpin = mark.object_class == ObjectClass::Hairpin;
        for (const ObjectId c : found->second) {
            const PlacedObject& curve = objects[c];
            bool relevant = curve.owner.staff == mark.owner.staff;
            if (!relevant && !hairpin) {
                const auto staves = curve_staves_.find(c);
                relevant = staves != curve_staves_.end() && staves->second.size() > 1 &&
                           staves->second.contains(mark.owner.staff);
            }
            if (relevant && demands_move(shape, curve.shapes.clearance_shape)) {
                return true;
            }
        }
        const bool word_or_hairpin = hairpin || is_words(mark);
        if (!(word_or_hairpin || mark.object_class == ObjectClass::Dynamic) || band == nullptr) {
            return false;
        }
        const auto scale = scales_.find(staff_key_of(mark.owner));
        if (scale == scales_.end()) {
            return false;
        }
        // A dynamic keeps its own clearance from a curve, as it does from the notes.
        const double curve_clearance =
            mark.object_class == ObjectClass::Dynamic ? settings_.dynamic_clearance : settings_.curve_clearance;
        const double clearance = curve_clearance * scale->second;
        if (!std::isfinite(scale->second) || !std::isfinite(clearance) || scale->second < 0.0 || clearance < 0.0) {
            return false;
        }
        // Below the staff a mark keeps its distance under a slur or a tie; above it, words keep theirs over a tie,
        // which passes beneath words over its own notes however close they stand.
        const bool below = shape.bounds().min_y >= centre_y(*band);
        if (!below && !is_words(mark)) {
            return false;
        }
        return std::ranges::any_of(found->second, [&](ObjectId c) {
            const PlacedObject& curve = objects[c];
            const bool kept_from = below || curve.object_class == ObjectClass::Tie;
            if (!kept_from || curve.owner.staff != mark.owner.staff || shape.overlaps(curve.shapes.clearance_shape)) {
                return false;
            }
            const auto d = displacement(shape, curve.shapes.clearance_shape, !below, clearance);
            return d && *d > 0.0 && *d <= clearance;
        });
    }

    /// Whether a slur or tie of the mark's staff comes within the curve clearance of a chord symbol or a metronome
    /// mark. The curves pass beneath these marks, which then rise over them as words do: a chord symbol or a
    /// metronome mark stands over the slurs of its notes.
    [[nodiscard]] bool standing_text_meets_curve(const PlacedObject& symbol) const {
        const auto found = curves_.find({symbol.owner.system, symbol.owner.lane});
        if (found == curves_.end()) {
            return false;
        }
        const auto scale = scales_.find(staff_key_of(symbol.owner));
        const double staff_scale =
            scale != scales_.end() && std::isfinite(scale->second) && scale->second > 0.0 ? scale->second : 1.0;
        const double clearance = settings_.curve_clearance * staff_scale;
        if (!std::isfinite(clearance) || clearance < 0.0) {
            return false;
        }
        const auto& objects = builder_.objects();
        const EngravingShape& shape = symbol.shapes.clearance_shape;
        return std::ranges::any_of(found->second, [&](ObjectId c) {
            const PlacedObject& curve = objects[c];
            bool relevant = curve.owner.staff == symbol.owner.staff;
            if (!relevant) {
                const auto staves = curve_staves_.find(c);
                relevant = staves != curve_staves_.end() && staves->second.size() > 1 &&
                           staves->second.contains(symbol.owner.staff);
            }
            if (!relevant) {
                return false;
            }
            const bool above = centre_y(shape.bounds()) <= centre_y(curve.shapes.clearance_shape.bounds());
            const auto d = displacement(shape, curve.shapes.clearance_shape, above, clearance);
            return d && *d > 0.0;
        });
    }

    void classify() {
        const auto& objects = builder_.objects();
        for (const PlacedObject& object : objects) {
            if (object.object_class == ObjectClass::Tuplet) {
                tuplets_[staff_key_of(object.owner)].push_back(object.id);
            }
            if (final_ && is_curve(object.object_class)) {
                curves_[{object.owner.system, object.owner.lane}].push_back(object.id);
            }
        }
        for (const PlacedObject& raw : objects) {
            if (continuations_.contains(raw.id)) {
                continue;
            }
            const PlacedObject* object = seen_as(raw);
            if (object == nullptr) {
                continue;
            }
            const auto kind = kind_of(*object);
            if (!kind) {
                continue;
            }
            const Candidate candidate{object->id, object->owner.system, *kind, object->owner.lane};
            if (final_ && *kind == Kind::StandingMark && stands_over_curves(*object) &&
                standing_text_meets_curve(*object)) {
                candidates_.push_back({object->id, object->owner.system, Kind::Word, object->owner.lane});
                continue;
            }
            if (*kind == Kind::Notation || *kind == Kind::StandingMark || *kind == Kind::Lyric) {
                file_obstacle(*object, *kind);
                continue;
            }
            if (final_) {
                if (meets_curve(*object, *kind)) {
                    candidates_.push_back(candidate);
                } else {
                    file_obstacle(*object, *kind == Kind::Dynamic ? Kind::Dynamic : Kind::StandingMark);
                }
                continue;
            }
            if (*kind != Kind::Word) {
                candidates_.push_back(candidate);
                continue;
            }
            const shape::Bounds* band = band_of(*object);
            if (contacts_.contains(object->id) || dynamic_columns_.contains(object->id) ||
                (band != nullptr && (tuplet_demands(*object, *band) || below_unauthored(*object, *band)))) {
                candidates_.push_back(candidate);
            } else {
                file_obstacle(*object, Kind::StandingMark);
            }
        }
    }

    [[nodiscard]] bool entry_takes_part(const StaffSkylineEntry& entry, const PlacedObject& object, Kind stage) const {
        const std::uint8_t own = object.owner.staff;
        switch (stage) {
            case Kind::Dynamic:
                if (entry.kind == Kind::Dynamic || entry.kind == Kind::Hairpin || entry.kind == Kind::Lyric) {
                    return false;
                }
                return !entry.own_staff_only || (entry.staff == own && contacts_.contains(object.id));
            case Kind::Hairpin:
                return entry.staff == own && entry.kind != Kind::Dynamic && entry.kind != Kind::Hairpin &&
                       entry.kind != Kind::Lyric;
            default:
                return entry.staff == own && entry.kind != Kind::Lyric;
        }
    }

    void place(const Candidate& candidate, double clearance) {
        const auto seen = word_continuation_object(builder_, candidate.id, groups_);
        if (!seen) {
            return;
        }
        const PlacedObject& object = *seen;
        const shape::Bounds* band = band_of(object);
        if (band == nullptr) {
            return;
        }
        const EngravingShape& shape = object.shapes.clearance_shape;
        const shape::Bounds& box = shape.bounds();
        const bool in_contact = contacts_.contains(object.id);
        const bool columned = dynamic_columns_.contains(object.id);
        bool above = false;
        if (const auto side = explicit_side(object.id); side && (final_ || in_contact)) {
            above = *side;
        } else if (box.max_y <= band->min_y) {
            above = true;
        } else if (box.min_y >= band->max_y) {
            above = false;
        } else {
            above = box.min_y < centre_y(*band);
        }
        if (above) {
            const bool placed_in_final = final_ && (candidate.kind != Kind::Dynamic || groups_.contains(object.id));
            if (!placed_in_final && !columned && !in_contact) {
                if (candidate.kind == Kind::Word && !final_) {
                    file_at_own_staff(object, shape, Kind::StandingMark, true);
                    return;
                }
                if (object.placement_values.authored) {
                    return;
                }
            }
        }
        StaffSides& sides = lane_of(object)[object.owner.staff];
        const std::vector<StaffSkylineEntry>& entries = above ? sides.above : sides.below;
        const double gap = settings_.column_gap;
        std::vector<std::pair<std::size_t, double>> near;
        indexed(entries).visit(box.min_x - gap, box.max_x + gap, [&](std::size_t k) {
            const StaffSkylineEntry& entry = entries[k];
            if (!(std::max(entry.bounds.min_x - box.max_x, box.min_x - entry.bounds.max_x) < gap) ||
                !entry_takes_part(entry, object, candidate.kind)) {
                return;
            }
            near.emplace_back(k, displacement_reach(shape, entry.shape, above, clearance));
        });
        // The shift is the largest that any entry or the staff's band asks, in whatever order the entries are
        // measured. Measured from the largest reach down, the entries whose reach falls short of the shift so far
        // could not raise it.
        std::ranges::stable_sort(near,
                                 [](const auto& a, const auto& b) { return shape::total_less(b.second, a.second); });
        // A mark that placement moves never stands in its staff or on its lines: it keeps its clearance from them.
        const double into_band = (above ? box.max_y - band->min_y : band->max_y - box.min_y) + clearance;
        const double side = candidate.kind == Kind::Dynamic ? settings_.dynamic_side_clearance : 0.0;
        std::optional<double> shift;
        // The mark is measured through a copy, whose collision structures go once its shift is known.
        const EngravingShape asked = shape::passing_copy(shape);
        for (const auto& [k, reach] : near) {
            const bool held = shift || into_band > 0.0;
            if (held && std::isfinite(reach) && reach < (shift ? std::max(*shift, into_band) : into_band)) {
                break;
            }
            if (const auto d = shift_from_entry({asked, entries[k].shape, above, clearance, side});
                d && (!shift || *d > *shift)) {
                shift = d;
            }
        }
        if (into_band > 0.0) {
            shift = shift ? std::max(*shift, into_band) : into_band;
        }
        if (!above && (candidate.kind == Kind::Word || candidate.kind == Kind::Dynamic)) {
            // Words and dynamics under the staff stand on a line of their own: below all the ink of their width,
            // not in the gaps between letters and the dots, heads and ledger lines over them, and a dynamic below
            // the low notes beside it too.
            const double reach = candidate.kind == Kind::Dynamic ? kDynamicNeighbourReach : 0.0;
            indexed(entries).visit(box.min_x - reach, box.max_x + reach, [&](std::size_t k) {
                const StaffSkylineEntry& entry = entries[k];
                if (is_long_ink(entry.object_class)) {
                    return;  // its exact outline was cleared above: its box would reach far past its ink
                }
                const shape::Bounds& ink = entry.bounds;
                const bool over = ink.min_x < box.max_x && box.min_x < ink.max_x;
                const bool low_note =
                    entry.object_class == ObjectClass::Notehead || entry.object_class == ObjectClass::LedgerLine;
                const bool beside =
                    over || (low_note && ink.min_x < box.max_x + reach && box.min_x - reach < ink.max_x);
                const bool notation = candidate.kind == Kind::Word || entry.kind == Kind::Notation;
                const double under = ink.max_y + clearance - box.min_y;
                if (beside && notation && entry_takes_part(entry, object, candidate.kind) && under > 0.0 &&
                    (!shift || under > *shift)) {
                    shift = under;
                }
            });
        }
        if (!shift) {
            file_at_own_staff(object, shape, candidate.kind, above);
            return;
        }
        const double dy = above ? -*shift : *shift;
        const auto group = groups_.find(object.id);
        bool moved = true;
        if (group != groups_.end()) {
            for (const ObjectId member : group->second) {
                moved = builder_.translate_object(member, 0.0, dy) && moved;
            }
        } else {
            moved = builder_.translate_object(object.id, 0.0, dy);
        }
        if (!moved) {
            return;
        }
        if (const auto at = shape.translated(0.0, dy)) {
            file_at_own_staff(object, *at, candidate.kind, above);
        }
    }

    void after_hairpins() {
        bool changed = clear_optical_turns(builder_, metrics_);
        changed = level_chains_after_contacts(builder_, bands_, final_ ? std::set<ObjectId>{} : contacts_) || changed;
        changed = clear_parallel_hairpins(builder_, settings_.hairpin_clearance) || changed;
        const auto chains = groups(builder_);
        changed = clear_independent_dynamic_contacts(chains) || changed;
        changed = clear_levelled_chain_notation_contacts(chains) || changed;
        if (changed) {
            rebuild_store();
        }
    }

    [[nodiscard]] bool sides_agree(const std::vector<ObjectId>& members, bool above) const {
        return std::ranges::all_of(members, [&](ObjectId id) {
            const auto side = explicit_side(id);
            return !side || *side == above;
        });
    }

    /// The ids of the objects that `keep` selects on the staves that will be asked, by staff key and by the x range
    /// of both their shapes.
    template <typename Keep>
    [[nodiscard]] std::map<StaffKey, shape::XColumns<ObjectId>> obstacles_by_column(const std::set<StaffKey>& asked,
                                                                                    Keep&& keep) const {
        std::map<StaffKey, shape::XColumns<ObjectId>> obstacles;
        if (asked.empty()) {
            return obstacles;
        }
        for (const PlacedObject& object : builder_.objects()) {
            if (keep(object)) {
                const StaffKey staff = staff_key_of(object.owner);
                if (!asked.contains(staff)) {
                    continue;
                }
                const shape::Bounds box = object.shapes.shape.bounds().united(object.shapes.clearance_shape.bounds());
                obstacles[staff].add(object.id, box.min_x, box.max_x);
            }
        }
        return obstacles;
    }

    bool clear_independent_dynamic_contacts(const std::vector<std::vector<ObjectId>>& chains) {
        const auto& objects = builder_.objects();
        std::set<StaffKey> with_dynamics;
        for (const PlacedObject& object : objects) {
            if (object.object_class == ObjectClass::Dynamic) {
                with_dynamics.insert(staff_key_of(object.owner));
            }
        }
        // Few dynamics meet a hairpin, so the notation of the staves with dynamics is listed only once one does, and
        // a staff's notation filed only once one of its own dynamics does; the hairpins are filed for every staff
        // with dynamics, in the order the whole lookup would meet them.
        const auto hairpins = obstacles_by_column(
            with_dynamics, [](const PlacedObject& object) { return object.object_class == ObjectClass::Hairpin; });
        std::optional<std::map<StaffKey, std::vector<ObjectId>>> notation_ids;
        std::map<StaffKey, shape::XColumns<ObjectId>> notation;
        const auto notation_of = [&](const StaffKey& staff) -> const shape::XColumns<ObjectId>& {
            if (!notation_ids) {
                notation_ids.emplace();
                for (const PlacedObject& object : objects) {
                    if (is_notation_class(object.object_class) && with_dynamics.contains(staff_key_of(object.owner))) {
                        (*notation_ids)[staff_key_of(object.owner)].push_back(object.id);
                    }
                }
            }
            const auto [filed, added] = notation.try_emplace(staff);
            if (const auto ids = notation_ids->find(staff); added && ids != notation_ids->end()) {
                // The dynamics moved before stay in their columns: a move is vertical, and keeps every x.
                for (const ObjectId o : ids->second) {
                    const shape::Bounds box =
                        objects[o].shapes.shape.bounds().united(objects[o].shapes.clearance_shape.bounds());
                    filed->second.add(o, box.min_x, box.max_x);
                }
            }
            return filed->second;
        };
        std::set<std::pair<ObjectId, ObjectId>> exempt;
        for (const scene::Relationship& r : builder_.relationships()) {
            if (r.kind == RelationshipKind::ChainLink) {
                exempt.insert({r.first, r.second});
                exempt.insert({r.second, r.first});
            }
        }
        std::map<ObjectId, std::size_t> chain_of;
        for (std::size_t c = 0; c < chains.size(); ++c) {
            for (const ObjectId id : chains[c]) {
                chain_of.try_emplace(id, c);
            }
        }
        bool changed = false;
        for (std::size_t id = 0; id < objects.size(); ++id) {
            const PlacedObject& dynamic = objects[id];
            if (dynamic.object_class != ObjectClass::Dynamic) {
                continue;
            }
            const auto staff = hairpins.find(staff_key_of(dynamic.owner));
            if (staff == hairpins.end()) {
                continue;
            }
            const shape::Bounds& reach = dynamic.shapes.shape.bounds();
            const bool meets_hairpin = staff->second.any(reach.min_x, reach.max_x, [&](ObjectId o) {
                return !exempt.contains({id, o}) && dynamic.shapes.shape.overlaps(objects[o].shapes.shape);
            });
            if (!meets_hairpin) {
                continue;
            }
            const auto chain = chain_of.find(id);
            const std::vector<ObjectId> members =
                chain == chain_of.end() ? std::vector<ObjectId>{id} : chains[chain->second];
            std::vector<const EngravingShape*> inks;
            inks.reserve(members.size());
            for (const ObjectId m : members) {
                inks.push_back(&objects[m].shapes.shape);
            }
            base::invariant(!inks.empty(), "nonempty source group");
            const auto ink = EngravingShape::combined_shapes(inks);
            const shape::Bounds* band = band_of(dynamic);
            if (!ink || band == nullptr) {
                continue;
            }
            const bool above = explicit_side(id).value_or(centre_y(ink->bounds()) < centre_y(*band));
            if (!sides_agree(members, above)) {
                continue;
            }
            const std::set<ObjectId> own(members.begin(), members.end());
            double shift = 0.0;
            const auto clear_of = [&](ObjectId o) {
                const shape::Bounds& b = objects[o].shapes.shape.bounds();
                if (own.contains(o) || !(b.min_x < ink->bounds().max_x && ink->bounds().min_x < b.max_x)) {
                    return;
                }
                if (const auto d = displacement(*ink, objects[o].shapes.shape, above, settings_.dynamic_clearance)) {
                    shift = std::max(shift, *d);
                }
            };
            // The largest move clears all, whichever ink asks it first.
            staff->second.visit(ink->bounds().min_x, ink->bounds().max_x, clear_of);
            notation_of(staff->first).visit(ink->bounds().min_x, ink->bounds().max_x, clear_of);
            if (!(shift > 0.0) || std::ranges::any_of(members, [&](ObjectId m) {
                    return objects[m].placement_values.max_vertical_travel < shift;
                })) {
                continue;
            }
            for (const ObjectId m : members) {
                changed = builder_.translate_object(m, 0.0, above ? -shift : shift) || changed;
            }
        }
        return changed;
    }

    bool clear_levelled_chain_notation_contacts(const std::vector<std::vector<ObjectId>>& chains) {
        const auto& objects = builder_.objects();
        std::set<StaffKey> with_chains;
        for (const std::vector<ObjectId>& chain : chains) {
            with_chains.insert(staff_key_of(objects[chain.front()].owner));
        }
        const auto obstacles = obstacles_by_column(
            with_chains, [](const PlacedObject& object) { return is_notation_class(object.object_class); });
        std::vector<std::pair<ObjectId, double>> moves;
        for (const std::vector<ObjectId>& chain : chains) {
            const PlacedObject& first = objects[chain.front()];
            const auto staff = obstacles.find(staff_key_of(first.owner));
            const shape::Bounds* band = band_of(first);
            if (staff == obstacles.end() || band == nullptr) {
                continue;
            }
            const bool touching = std::ranges::any_of(chain, [&](ObjectId m) {
                const shape::Bounds& reach = objects[m].shapes.shape.bounds();
                return staff->second.any(reach.min_x, reach.max_x, [&](ObjectId o) {
                    return objects[m].shapes.shape.overlaps(objects[o].shapes.shape);
                });
            });
            if (!touching) {
                continue;
            }
            const bool above =
                explicit_side(first.id).value_or(centre_y(first.shapes.shape.bounds()) < centre_y(*band));
            if (!sides_agree(chain, above)) {
                continue;
            }
            double shift = 0.0;
            for (const ObjectId m : chain) {
                const double clearance = objects[m].object_class == ObjectClass::Dynamic ? settings_.dynamic_clearance
                                                                                         : settings_.hairpin_clearance;
                // A vertical move meets only ink that shares some of the member's x range.
                const shape::Bounds& reach = objects[m].shapes.clearance_shape.bounds();
                staff->second.visit(reach.min_x, reach.max_x, [&](ObjectId o) {
                    if (const auto d = displacement(objects[m].shapes.clearance_shape,
                                                    objects[o].shapes.clearance_shape, above, clearance)) {
                        shift = std::max(shift, *d);
                    }
                });
            }
            if (!(shift > 0.0) || std::ranges::any_of(chain, [&](ObjectId m) {
                    return shift > objects[m].placement_values.max_vertical_travel;
                })) {
                continue;
            }
            for (const ObjectId m : chain) {
                moves.emplace_back(m, above ? -shift : shift);
            }
        }
        bool changed = false;
        for (const auto& [id, dy] : moves) {
            changed = builder_.translate_object(id, 0.0, dy) || changed;
        }
        return changed;
    }

    void rebuild_store() {
        store_.clear();
        entry_columns_.clear();
        waiting_.clear();
        combined_heads_.clear();
        std::set<ObjectId> waiting;
        for (const Candidate& c : candidates_) {
            if (c.kind == Kind::LineOrWordGroup) {
                waiting.insert(c.id);
            }
        }
        for (const PlacedObject& raw : builder_.objects()) {
            if (continuations_.contains(raw.id) || waiting.contains(raw.id)) {
                continue;
            }
            const PlacedObject* object = seen_as(raw);
            if (object == nullptr) {
                continue;
            }
            if (const auto kind = kind_of(*object)) {
                file_obstacle(*object, *kind);
            }
        }
    }

    scene::EngravingSceneBuilder& builder_;
    const SkylinePlacementSettings& settings_;
    bool final_ = false;
    const metrics::EngravingMetrics& metrics_;
    SkylineShiftMemory* shifts_ = nullptr;
    OverlapMemory* contacts_memory_ = nullptr;
    WordGroups groups_;
    std::set<ObjectId> continuations_;
    std::map<StaffKey, double> scales_;
    StaffBands bands_;
    std::set<ObjectId> dynamic_columns_;
    std::map<ObjectId, std::set<std::uint8_t>> curve_staves_;
    std::set<ObjectId> line_segments_;
    std::set<ObjectId> contacts_;
    std::map<StaffKey, std::vector<ObjectId>> tuplets_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<ObjectId>> curves_;
    std::vector<Candidate> candidates_;
    using LaneKey = std::pair<std::uint32_t, std::uint32_t>;  ///< (system, lane)
    std::map<LaneKey, LaneSkylines> store_;
    struct WaitingObstacle {
        const PlacedObject* object = nullptr;
        Kind kind = Kind::Notation;
    };
    /// The obstacles of the lanes not asked for yet, in filing order.
    std::map<LaneKey, std::vector<WaitingObstacle>> waiting_;
    /// Word groups' heads with their group's ink, which waiting obstacles may point to.
    std::deque<PlacedObject> combined_heads_;
    // Entries are only ever appended to a list of the store, so each list's lookup files the new ones as it goes.
    struct EntryColumns {
        shape::XColumns<std::size_t> columns;
        std::size_t filed = 0;
    };
    std::map<const std::vector<StaffSkylineEntry>*, EntryColumns> entry_columns_;
};

}  // namespace

SkylinePlacementSettings skyline_settings(const style::LayoutStyle& style,
                                          std::span<const SystemStaffPlacement> placements) {
    return {placements,
            style.slur_obstacle,
            style.dynamic_clearance,
            style.hairpin_clearance,
            style.word_clearance,
            style.column_gap,
            style.hairpin_word_gap,
            style.minimum_hairpin_length,
            style::general_engraving_clearance(style)};
}

void place_direction_annotations_on_skyline(scene::EngravingSceneBuilder& builder,
                                            const SkylinePlacementSettings& settings, SkylinePhase phase,
                                            const metrics::EngravingMetrics& metrics, SkylineShiftMemory* shifts,
                                            OverlapMemory* contacts) {
    SkylineRun(builder, settings, phase, metrics, shifts, contacts).run();
}

}  // namespace stavel_layout::autoplace
