// Words and the line pieces that carry them on, grouped within each system and seen as one object: a group is
// stacked on the skylines as a whole.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

/// Words and the line pieces that carry them on, by the smallest id of each group within one system.
using WordGroups = std::map<collision::ObjectId, std::vector<collision::ObjectId>>;

[[nodiscard]] WordGroups word_continuation_groups(const scene::EngravingSceneBuilder& builder);

/// A group head with the shapes of its whole group, or any other object as it stands; none for an id outside the
/// scene or a group whose shapes cannot be combined.
[[nodiscard]] std::optional<scene::PlacedObject> word_continuation_object(const scene::EngravingSceneBuilder& builder,
                                                                          collision::ObjectId id,
                                                                          const WordGroups& groups);

}  // namespace stavel_layout::autoplace
