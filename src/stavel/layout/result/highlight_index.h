// Maps a score element to the scene objects that engrave it, including synthetic ink (beams, brackets and the like)
// grouped with it through relationships, so that a view can highlight a note during playback.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/scene/scene.h"

namespace stavel_layout::highlight {

using scene::ObjectId;
using scene::SourceId;
using shape::SharedList;

struct SourceRange {
    std::uint64_t start = 0;  ///< into the index's object list
    std::uint64_t end = 0;    ///< exclusive
    SourceId source;
};

class HighlightIndex {
  public:
    /// The index of a finished scene.
    [[nodiscard]] static HighlightIndex build(const scene::EngravingScene& scene);
    /// The objects of a source, ascending; nothing when the scene is not the one the index was built from.
    [[nodiscard]] std::span<const ObjectId> objects_for_source(const scene::EngravingScene& scene,
                                                               const SourceId& source) const;

    [[nodiscard]] const SharedList<SourceRange>& ranges() const { return ranges_; }

  private:
    SharedList<SourceRange> ranges_ = shape::share<SourceRange>({});
    SharedList<ObjectId> objects_ = shape::share<ObjectId>({});
    SharedList<scene::PlacedObject> scene_objects_;
    SharedList<scene::Relationship> scene_relationships_;
};

}  // namespace stavel_layout::highlight
