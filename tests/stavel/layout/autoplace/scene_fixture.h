// Small scenes of boxes for the automatic placement tests.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace::testing {

struct BoxScene {
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({0, 0, 1});
    std::uint32_t next = 0;

    /// A box object under a fresh synthetic key; `source` keys it by a score element instead.
    collision::ObjectId add(collision::ObjectClass object_class, shape::Bounds box,
                            scene::PlacementValues placement = {}, collision::ObjectOwner owner = {},
                            std::optional<stavel_model::identity::SourceId> source = {}) {
        const auto shape = *annotations::bounds_shape(box);
        const auto key = source ? scene::ObjectKey::source(*source)
                                : scene::ObjectKey::synthetic({std::nullopt, owner.system, owner.lane, next++,
                                                               scene::SyntheticKind::BaseSymbol});
        return *builder.insert_object(key, object_class, owner, {shape, shape}, nullptr, placement);
    }

    /// An object whose ink is the boxes together, as the letters of a word are.
    collision::ObjectId add_pieces(collision::ObjectClass object_class, std::span<const shape::Bounds> pieces,
                                   scene::PlacementValues placement = {}, collision::ObjectOwner owner = {},
                                   std::optional<stavel_model::identity::SourceId> source = {}) {
        std::vector<shape::EngravingShape> shapes;
        for (const shape::Bounds& piece : pieces) {
            shapes.push_back(*annotations::bounds_shape(piece));
        }
        const auto shape = *shape::EngravingShape::combined(shapes);
        const auto key = source ? scene::ObjectKey::source(*source)
                                : scene::ObjectKey::synthetic({std::nullopt, owner.system, owner.lane, next++,
                                                               scene::SyntheticKind::BaseSymbol});
        return *builder.insert_object(key, object_class, owner, {shape, shape}, nullptr, placement);
    }

    /// A box drawn as a line, from a start anchor at its left edge to an end anchor at its right edge.
    collision::ObjectId add_line(collision::ObjectClass object_class, shape::Bounds box) {
        const auto shape = *annotations::bounds_shape(box);
        const double middle = (box.min_y + box.max_y) / 2.0;
        auto anchors = shape::share<scene::Attachment>(
            {{{box.min_x, middle}, scene::AnchorRole::Start}, {{box.max_x, middle}, scene::AnchorRole::End}});
        const auto key = scene::ObjectKey::synthetic({std::nullopt, 0, 0, next++, scene::SyntheticKind::Continuation});
        return *builder.insert_object(key, object_class, {}, {shape, shape}, std::move(anchors), {});
    }
};

inline scene::PlacementValues movable(scene::Movement movement, double travel = 100.0) {
    return {travel, travel, movement, false};
}

}  // namespace stavel_layout::autoplace::testing
