#include "stavel/layout/pages/measure_numbers.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/unicode.h"
#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/pages/system_labels.h"
#include "stavel/layout/result/bar_ends.h"

namespace stavel_layout::pipeline {

namespace {

constexpr double kNumberSize = 1.5;
constexpr double kNumberRise = 0.7;
constexpr double kNumberGap = 0.5;
/// What a number keeps above the ink it stands over, as words keep from the ink beneath them.
constexpr double kNumberInkClearance = 0.5;

/// The visible staff of the system with the smallest top; the earlier placement on a tie.
const SystemStaffPlacement* topmost_visible(std::span<const SystemStaffPlacement> placements, std::uint32_t system) {
    const SystemStaffPlacement* best = nullptr;
    for (const SystemStaffPlacement& p : placements) {
        if (p.system == system && p.visible &&
            (best == nullptr || std::strong_order(p.staff_y, best->staff_y) == std::strong_ordering::less)) {
            best = &p;
        }
    }
    return best;
}

/// The objects of each staff of each system that a number at the system's start may stand over: all but the staff
/// lines and barlines, which the number sits above and beside by its own rule.
using StaffInk = std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, std::vector<ObjectId>>;

StaffInk staff_ink(const scene::EngravingSceneBuilder& builder) {
    StaffInk ink;
    for (const scene::PlacedObject& object : builder.objects()) {
        if (object.object_class != collision::ObjectClass::Staff &&
            object.object_class != collision::ObjectClass::Barline) {
            ink[{object.owner.system, object.owner.lane, object.owner.staff}].push_back(object.id);
        }
    }
    return ink;
}

/// How far the number must rise to keep clear of the ink of its staff that it stands over: at a system's start
/// the number ends before the first measure, above the clef, key and time of the opening, whose sharps and flats
/// reach above the staff. Staff lines and barlines are left out: the number sits above the one and beside the
/// other by its own rule. The number keeps its clearance sideways as well, so that ink just beside its foot, such
/// as the top of a treble clef that ends under the number, lifts it too instead of touching its corner.
double lift_over_staff_ink(const scene::EngravingSceneBuilder& builder, const StaffInk& ink_by_staff,
                           const shape::EngravingShape& number, std::uint32_t system,
                           const SystemStaffPlacement& staff) {
    shape::Bounds own = number.bounds();
    own.min_x -= kNumberInkClearance;
    own.max_x += kNumberInkClearance;
    double lift = 0.0;
    const auto found = ink_by_staff.find({system, staff.lane, staff.staff});
    const auto reach = annotations::bounds_shape(own);
    if (found == ink_by_staff.end() || !reach) {
        return lift;
    }
    for (const ObjectId id : found->second) {
        const scene::PlacedObject& object = builder.objects()[id];
        const shape::Bounds& ink = object.shapes.shape.bounds();
        if (ink.max_x < own.min_x || ink.min_x > own.max_x || !(ink.max_y > own.max_y)) {
            continue;  // beside the number, or above its foot: nothing the number stands over
        }
        const auto d = reach->minimum_displacement_with_query_policy(
            object.shapes.shape, shape::MoveDirection::Up, shape::DisplacementQueryPolicy::WithApproximationError,
            kNumberInkClearance);
        if (d && std::isfinite(d->distance)) {
            lift = std::max(lift, d->distance);
        }
    }
    return lift;
}

/// Where the number goes against the ink around it.
enum class NumberPlace : std::uint8_t {
    SystemStart,  ///< over the system's opening, lifted clear of its ink
    AtBarline,    ///< before a barline inside the continuous strip, where nothing stands above the staff
};

void insert_number(scene::EngravingSceneBuilder& builder, const LayoutMeasure& measure, std::uint32_t system,
                   const SystemStaffPlacement& staff, const metrics::EngravingMetrics& metrics, NumberPlace place,
                   const StaffInk& ink) {
    stavel_model::identity::SourceId source;
    source.part = staff.lane;
    source.measure = measure.index;
    source.event = std::numeric_limits<std::uint32_t>::max();
    source.component = stavel_model::identity::ComponentKind::MeasureNumber;
    collision::ObjectOwner owner;
    owner.measure = measure.index;
    owner.system = system;
    owner.lane = staff.lane;
    owner.staff = staff.staff;
    stavel_model::notation::StyledText text;
    text.text = measure.number;
    const annotations::TextRunRequest run{text, kNumberSize};
    const auto key = scene::ObjectKey::source(source);
    const auto prepared =
        annotations::prepare_text_object(metrics, key, owner, annotations::TextObjectKind::MeasureNumber,
                                         std::span(&run, 1), 0.0, staff.staff_lane_y - kNumberRise);
    if (!prepared || !prepared->shape) {
        return;
    }
    const double dx = measure.x - kNumberGap - prepared->shape->bounds().max_x;
    const auto beside = annotations::translate_text_object(*prepared, dx, 0.0);
    if (!beside || !beside->shape) {
        return;
    }
    const double lift =
        place == NumberPlace::SystemStart ? lift_over_staff_ink(builder, ink, *beside->shape, system, staff) : 0.0;
    const auto moved = lift > 0.0 ? annotations::translate_text_object(*beside, 0.0, -lift) : beside;
    if (!moved) {
        return;
    }
    (void)annotations::insert_prepared_text_scene_keyed(builder, key, *moved, collision::ObjectClass::Text, {},
                                                        scene::AnchorSource::Automatic);
}

}  // namespace

void add_measure_number_scene(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures,
                              std::span<const LayoutSystem> systems, std::span<const SystemStaffPlacement> placements,
                              bool show_measure_numbers, const metrics::EngravingMetrics& metrics) {
    if (!show_measure_numbers) {
        return;
    }
    const StaffInk ink = staff_ink(builder);
    for (const LayoutSystem& system : systems) {
        const LayoutMeasure& first = measures[system.first_measure];
        if (system.index == 0 && (first.implicit || base::trim_ascii_white_space(first.number) == "1")) {
            continue;
        }
        if (const SystemStaffPlacement* staff = topmost_visible(placements, system.index)) {
            insert_number(builder, first, system.index, *staff, metrics, NumberPlace::SystemStart, ink);
        }
    }
}

void add_continuous_marks_scene(scene::EngravingSceneBuilder& builder,
                                std::span<const prepare::PreparedOpeningLabel> labels,
                                std::span<const LayoutMeasure> measures, std::span<const LayoutSystem> systems,
                                std::span<const SystemOpeningLayout> openings,
                                std::span<const SystemStaffPlacement> placements, const style::LayoutStyle& style,
                                const metrics::EngravingMetrics& metrics, bool continuous) {
    if (!continuous) {
        return;
    }
    if (style.continuous_part_names) {
        add_system_label_scene(builder, labels, measures, systems, openings, placements);
    }
    if (!style.show_measure_numbers || !style.continuous_measure_numbers || placements.empty() || measures.size() < 2) {
        return;
    }
    if (const SystemStaffPlacement* staff = topmost_visible(placements, 0)) {
        for (std::size_t m = 1; m < measures.size(); ++m) {
            // A measure inside a multimeasure rest has no barline to be numbered at.
            if (inside_multirest_bar(measures[m])) {
                continue;
            }
            insert_number(builder, measures[m], measures[m].system, *staff, metrics, NumberPlace::AtBarline, {});
        }
    }
}

}  // namespace stavel_layout::pipeline
