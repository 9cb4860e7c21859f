// A laid-out score in miniature for the sections that draw marks on notes: a few bars of MusicXML, measures 20
// staff spaces wide with a column every quarter, the systems the test names, one lane per part, and a notehead box
// in the scene for every note, so that a section can be run on its own and its objects read back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::testing {

inline constexpr double kMeasureWidth = 20.0;
inline constexpr double kHeadWidth = 1.2;

/// The top of the staff's lines as the scene sections see it: the lane's staff offset less its top.
inline constexpr double kStaffTop = 10.0;

struct SceneFixture {
    stavel_model::score::Score score;
    std::vector<LayoutMeasure> measures;
    std::vector<lanes::LayoutLane> lanes;
    std::vector<prepare::PreparedOnset> onsets;
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({});

    /// The first scene object under the key.
    const scene::PlacedObject& object(const scene::ObjectKey& key) const {
        const auto id = builder.object_id(key);
        EXPECT_TRUE(id.has_value());
        return builder.objects().at(id.value_or(0));
    }
    const scene::PlacedObject& object(const stavel_model::identity::SourceId& source) const {
        return object(scene::ObjectKey::source(source));
    }
    /// The objects of a class, in id order.
    std::vector<const scene::PlacedObject*> of_class(collision::ObjectClass object_class) const {
        std::vector<const scene::PlacedObject*> found;
        for (const auto& object : builder.objects()) {
            if (object.object_class == object_class) {
                found.push_back(&object);
            }
        }
        return found;
    }
    bool related(scene::RelationshipKind kind, collision::ObjectId a, collision::ObjectId b) const {
        for (const auto& r : builder.relationships()) {
            if (r.kind == kind && r.first == std::min(a, b) && r.second == std::max(a, b)) {
                return true;
            }
        }
        return false;
    }
};

/// The notehead of the note at (measure, event, member) of part 0.
inline stavel_model::identity::SourceId head(std::uint32_t measure, std::uint32_t event, std::uint64_t member = 0,
                                             std::uint32_t part = 0) {
    return {part, measure, event, member, stavel_model::identity::ComponentKind::Notehead, 0};
}

/// The notehead's y on a treble staff whose top line is at `kStaffTop`.
inline double head_y(const stavel_model::score::Note& note) {
    const auto pitch = note.display_pitch();
    if (!pitch) {
        return kStaffTop + 2.0;
    }
    const int steps = (pitch->octave - 4) * 7 + static_cast<int>(pitch->step) - 2;  // from E4, the bottom line
    return kStaffTop + 4.0 - steps / 2.0;
}

/// Lays out the score: measure i in system `systems[i]` (0 when not given), each measure's columns at its notes'
/// times, 4 staff spaces per quarter after a lead of 2.
inline SceneFixture layout(stavel_model::score::Score score, std::vector<std::uint32_t> systems = {}) {
    namespace model = stavel_model::score;
    SceneFixture f;
    f.score = std::move(score);
    std::size_t count = 0;
    for (const auto& part : f.score.parts) {
        count = std::max(count, part.measures.size());
    }
    std::vector<std::uint32_t> measure_systems;
    for (std::size_t m = 0; m < count; ++m) {
        LayoutMeasure measure;
        measure.index = static_cast<std::uint32_t>(m);
        measure.x = kMeasureWidth * static_cast<double>(m);
        measure.width = kMeasureWidth;
        measure.system = m < systems.size() ? systems[m] : 0;
        measure.content_x_start = measure.x + 1.0;
        measure.content_x_end = measure.x + kMeasureWidth - 1.0;
        for (int q = 0; q < 4; ++q) {
            measure.segments.push_back({Ratio(q, 4), 2.0 + 4.0 * q});
        }
        measure.anchors = {{Ratio(0, 1), 2.0}, {Ratio(1, 1), 18.0}};
        measure_systems.push_back(measure.system);
        f.measures.push_back(std::move(measure));
    }
    for (std::size_t p = 0; p < f.score.parts.size(); ++p) {
        lanes::LayoutLane lane;
        lane.part = p;
        lane.top = 100.0 * static_cast<double>(p);
        for (std::uint8_t s = 0; s < std::max<std::uint8_t>(f.score.parts[p].staves, 1); ++s) {
            lane.staff_offsets.push_back(lane.top + kStaffTop + 12.0 * s);
        }
        f.lanes.push_back(std::move(lane));
    }
    f.builder = scene::EngravingSceneBuilder::with_measure_systems(measure_systems);
    for (std::size_t p = 0; p < f.score.parts.size(); ++p) {
        const auto& part = f.score.parts[p];
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            for (std::size_t e = 0; e < part.measures[m].events.size(); ++e) {
                const model::Event& event = part.measures[m].events[e];
                std::vector<std::pair<const model::Note*, std::uint8_t>> notes;
                if (const auto* note = std::get_if<model::Note>(&event.kind)) {
                    notes.push_back({note, event.staff});
                } else if (const auto* chord = std::get_if<model::event::Chord>(&event.kind)) {
                    for (const auto& member : chord->members) {
                        notes.push_back({&member.note, member.staff});
                    }
                }
                if (notes.empty() || !notes.front().first->display_pitch()) {
                    continue;
                }
                prepare::PreparedOnset onset;
                onset.part = p;
                onset.measure = m;
                onset.position = event.offset;
                onset.staff = static_cast<std::uint8_t>(std::max<std::uint8_t>(event.staff, 1) - 1);
                std::vector<chords::SimultaneousNoteInput> inputs;
                for (std::size_t j = 0; j < notes.size(); ++j) {
                    chords::SimultaneousNoteInput input;
                    input.note = *notes[j].first;
                    input.source = head(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(e), j,
                                        static_cast<std::uint32_t>(p));
                    input.staff = static_cast<std::uint8_t>(std::max<std::uint8_t>(notes[j].second, 1) - 1);
                    input.voice = event.voice;
                    const double x = placed::onset_x(f.measures[m], event.offset);
                    const double y =
                        head_y(input.note) + 12.0 * input.staff + 100.0 * static_cast<double>(p) - f.lanes[p].top;
                    auto geometry = shape::ShapeGeometry::from_bounds({x, y - 0.5, x + kHeadWidth, y + 0.5});
                    const auto box = shape::EngravingShape::local(
                        std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)));
                    collision::ObjectOwner owner;
                    owner.measure = static_cast<std::uint32_t>(m);
                    if (const Segment* s = f.measures[m].segment_at(event.offset)) {
                        owner.segment = static_cast<std::uint32_t>(s - f.measures[m].segments.data());
                    }
                    owner.lane = static_cast<std::uint32_t>(p);
                    owner.voice = event.voice;
                    owner.staff = input.staff;
                    (void)f.builder.insert_object(
                        scene::ObjectKey::source(input.source), collision::ObjectClass::Notehead, owner, {box, box},
                        shape::share<scene::Attachment>({{{x, y}, scene::AnchorRole::Reference, {}}}), {});
                    inputs.push_back(std::move(input));
                }
                onset.inputs = shape::share(std::move(inputs));
                f.onsets.push_back(std::move(onset));
            }
        }
    }
    return f;
}

}  // namespace stavel_layout::testing
