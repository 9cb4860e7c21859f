// A small layout for the scene tests: a score read from a few bars of MusicXML and prepared with the embedded
// font, its measures laid out evenly (a whole note every 40 staff spaces, a column at every onset), a given number
// of measures per system, and one lane per part with its staves 12 spaces apart.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "../support/score_fixture.h"
#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/notation/primary_scene.h"
#include "stavel/layout/placement/element_placement.h"
#include "stavel/layout/prepare/prepare_score.h"

namespace stavel_layout::notation::testing {

using stavel_layout::testing::leland;
using stavel_model::ratio::Ratio;

inline constexpr double kWholeWidth = 40.0;
inline constexpr double kLeading = 2.0;
inline constexpr double kStaffDistance = 12.0;

struct SceneFixture {
    stavel_model::score::Score score;
    style::LayoutStyle style;
    std::optional<attributes::AttrMaps> attributes;
    std::vector<stavel_model::music::TimeSignature> times;
    std::optional<prepare::PreparedScore> prepared;
    std::vector<LayoutMeasure> measures;
    std::vector<lanes::LayoutLane> lanes;
    std::vector<placed::PlacedElement> elements;
    std::vector<StaffMeasureVisibility> visibilities;
    std::vector<Ratio> durations;
    std::vector<placed::LaneFlags> lanes_room;

    /// Lays the score out with `per_system` measures a system; every measure a whole note long.
    explicit SceneFixture(stavel_model::score::Score read, std::size_t per_system = 4) : score(std::move(read)) {
        const std::size_t count = score.measure_count();
        attributes.emplace(attributes::AttrMaps::build(score));
        times = attributes::effective_time_signatures(score, count);
        prepared.emplace(prepare::prepare_score({score, count, *attributes, times, style, leland()}));
        for (std::size_t m = 0; m < count; ++m) {
            LayoutMeasure measure;
            measure.index = static_cast<std::uint32_t>(m);
            measure.x = kWholeWidth * static_cast<double>(m) + 2.0 * kLeading * static_cast<double>(m);
            measure.width = kWholeWidth + 2.0 * kLeading;
            measure.system = static_cast<std::uint32_t>(m / per_system);
            measure.content_x_start = measure.x + kLeading;
            measure.content_x_end = measure.x + kLeading + kWholeWidth;
            measure.anchors = {{Ratio(0, 1), kLeading}, {Ratio(1, 1), kLeading + kWholeWidth}};
            std::set<Ratio> times_of_measure;
            for (const auto& part : score.parts) {
                if (m < part.measures.size()) {
                    for (const auto& event : part.measures[m].events) {
                        times_of_measure.insert(event.offset < Ratio(0, 1) ? Ratio(0, 1) : event.offset);
                    }
                }
            }
            for (const Ratio& time : times_of_measure) {
                Segment segment;
                segment.time = time;
                segment.x = kLeading + kWholeWidth * static_cast<double>(time.num) / static_cast<double>(time.den);
                measure.segments.push_back(segment);
            }
            measures.push_back(std::move(measure));
            durations.push_back(times[m].measure_ratio().value_or(Ratio(1, 1)));
        }
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            lanes::LayoutLane lane;
            lane.part = p;
            for (std::size_t s = 0; s < std::max<std::size_t>(score.parts[p].staves, 1); ++s) {
                lane.staff_offsets.push_back(kStaffDistance * static_cast<double>(s));
            }
            lanes.push_back(std::move(lane));
        }
        auto placed = placed::place_elements({score, measures, durations, *attributes, *prepared, style, leland()});
        elements = std::move(placed.elements);
        lanes_room = std::move(placed.lanes);
    }

    /// The placed elements of one kind, in list order.
    template <class Kind>
    [[nodiscard]] std::vector<std::pair<const placed::PlacedElement*, const Kind*>> placed_of() const {
        std::vector<std::pair<const placed::PlacedElement*, const Kind*>> found;
        for (const auto& element : elements) {
            if (const auto* kind = std::get_if<Kind>(&element.kind)) {
                found.emplace_back(&element, kind);
            }
        }
        return found;
    }

    [[nodiscard]] PrimarySceneInput input() const {
        return {score, *prepared, elements, measures, lanes, visibilities, style, leland(), false, {}};
    }
    [[nodiscard]] PrimaryScene build() const { return build_primary_scene(input()); }
};

/// The objects of one class, in id order.
inline std::vector<const scene::PlacedObject*> objects_of(const scene::EngravingSceneBuilder& builder,
                                                          collision::ObjectClass object_class) {
    std::vector<const scene::PlacedObject*> found;
    for (const auto& object : builder.objects()) {
        if (object.object_class == object_class) {
            found.push_back(&object);
        }
    }
    return found;
}

/// The objects of one class other than base symbols of no event, such as the opening clef of a staff that
/// writes none, in id order.
inline std::vector<const scene::PlacedObject*> event_objects_of(const scene::EngravingSceneBuilder& builder,
                                                                collision::ObjectClass object_class) {
    std::vector<const scene::PlacedObject*> found;
    for (const auto* object : objects_of(builder, object_class)) {
        const auto* ref = object->key.synthetic_ref();
        if (ref == nullptr || ref->kind != scene::SyntheticKind::BaseSymbol) {
            found.push_back(object);
        }
    }
    return found;
}

/// Whether the two objects are related by this kind, and the allowance's reason when they may touch.
struct Related {
    bool related = false;
    std::optional<scene::ContactReason> contact;
};
inline Related relation(const scene::EngravingSceneBuilder& builder, scene::RelationshipKind kind,
                        collision::ObjectId a, collision::ObjectId b) {
    Related result;
    for (const auto& r : builder.relationships()) {
        if (r.kind == kind && r.first == std::min(a, b) && r.second == std::max(a, b)) {
            result.related = true;
            for (const auto& allowance : builder.contact_allowances()) {
                if (allowance.relationship == r.id) {
                    result.contact = allowance.reason;
                }
            }
        }
    }
    return result;
}

}  // namespace stavel_layout::notation::testing
