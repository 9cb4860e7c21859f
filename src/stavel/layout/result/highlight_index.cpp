/*
 * Builds and reads a table from score elements to the objects that engrave them, kept as one flat
 * list of ids with a half-open range for each source. The build first merges related objects into
 * groups, then collects the sources of the groups that hold synthetic ink, and lastly lists each
 * synthetic object under every source of its group. Sorting the (source, id) pairs is what makes
 * each source's ids contiguous and ascending. A lookup first checks that the scene is the indexed
 * one, then searches the ranges.
 */
#include "stavel/layout/result/highlight_index.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace stavel_layout::highlight {
namespace {

/// The relationships that join synthetic ink (the later pieces of ties, hairpins, lines and the like) to the
/// score elements it belongs to.
bool groups(scene::RelationshipKind kind) {
    return scene::joins_pieces_of_one_mark(kind);
}

/// Groups of object ids, each represented by its smallest id; lookups shorten the paths they walk.
class UnionFind {
  public:
    explicit UnionFind(std::size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), 0); }
    // Two walks: the first finds the root, the second points every id on the way straight at it,
    // so later lookups of those ids take one step.
    ObjectId find(ObjectId id) {
        ObjectId root = id;
        while (parent_[root] != root) {
            root = parent_[root];
        }
        while (parent_[id] != root) {
            const ObjectId next = parent_[id];
            parent_[id] = root;
            id = next;
        }
        return root;
    }
    void join(ObjectId a, ObjectId b) {
        const ObjectId ra = find(a);
        const ObjectId rb = find(b);
        if (ra != rb) {
            // The larger root goes under the smaller, which keeps the smallest id of a group as
            // its representative whatever the order of joins.
            parent_[std::max(ra, rb)] = std::min(ra, rb);
        }
    }

  private:
    std::vector<ObjectId> parent_;
};

}  // namespace

HighlightIndex HighlightIndex::build(const scene::EngravingScene& scene) {
    HighlightIndex index;
    // Kept so that a lookup can tell whether it is given the scene these ids belong to.
    index.scene_objects_ = scene.objects;
    index.scene_relationships_ = scene.relationships;
    const std::span<const scene::PlacedObject> objects =
        scene.objects ? std::span<const scene::PlacedObject>(*scene.objects) : std::span<const scene::PlacedObject>{};
    // Object ids double as positions here, in the scene's list and in the arrays below, so an
    // object's id must equal its index.
    UnionFind groups_of(objects.size());
    if (scene.relationships) {
        for (const scene::Relationship& r : *scene.relationships) {
            // The second end must be synthetic: a relationship that ends in a score element joins
            // nothing. Ends outside the object list are skipped.
            if (groups(r.kind) && r.first < objects.size() && r.second < objects.size() &&
                objects[r.second].key.synthetic_ref() != nullptr) {
                groups_of.join(r.first, r.second);
            }
        }
    }
    // Only a group that holds synthetic ink has more than one member: the sources of any other reach no other object.
    std::vector<bool> holds_synthetic(objects.size(), false);
    // Runs after all joins, since a later join could change the representative under which a group
    // is marked.
    for (const scene::PlacedObject& object : objects) {
        if (object.key.synthetic_ref() != nullptr) {
            holds_synthetic[groups_of.find(object.id)] = true;
        }
    }
    std::vector<std::pair<SourceId, ObjectId>> pairs;
    // The sources of those groups as (group, source), sorted: the synthetic ink of a group takes every source of it.
    std::vector<std::pair<ObjectId, SourceId>> group_sources;
    pairs.reserve(objects.size());
    for (const scene::PlacedObject& object : objects) {
        if (const SourceId* source = object.key.source_id()) {
            pairs.emplace_back(*source, object.id);
            if (const ObjectId group = groups_of.find(object.id); holds_synthetic[group]) {
                group_sources.emplace_back(group, *source);
            }
        }
    }
    // The order serves both the removal of duplicates, which needs equal pairs side by side, and
    // the search by group below.
    std::ranges::sort(group_sources);
    group_sources.erase(std::unique(group_sources.begin(), group_sources.end()), group_sources.end());
    for (const scene::PlacedObject& object : objects) {
        if (object.key.synthetic_ref() != nullptr) {
            // Synthetic ink in a group without any source finds an empty range and is listed under
            // nothing.
            const auto group = std::ranges::equal_range(group_sources, groups_of.find(object.id), std::less<>{},
                                                        &std::pair<ObjectId, SourceId>::first);
            for (const auto& [_, source] : group) {
                pairs.emplace_back(source, object.id);
            }
        }
    }
    // An object may reach the same source more than once, so duplicates go after sorting.
    std::ranges::sort(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<SourceRange> ranges;
    std::vector<ObjectId> ids;
    ranges.reserve(pairs.size());
    ids.reserve(pairs.size());
    // For example, the pairs (A, 2), (A, 5), (B, 5) give the ids 2, 5, 5 with A at 0 to 2 and B at
    // 2 to 3: an object shared by two sources is stored once for each.
    for (const auto& [source, id] : pairs) {
        if (ranges.empty() || !(ranges.back().source == source)) {
            ranges.push_back({ids.size(), ids.size(), source});
        }
        ids.push_back(id);
        ranges.back().end = ids.size();
    }
    index.ranges_ = shape::share(std::move(ranges));
    index.objects_ = shape::share(std::move(ids));
    return index;
}

std::span<const ObjectId> HighlightIndex::objects_for_source(const scene::EngravingScene& scene,
                                                             const SourceId& source) const {
    // Ids mean something only within the object list they were taken from, so another scene gets
    // an empty answer and not the wrong objects.
    if (scene.objects != scene_objects_ || scene.relationships != scene_relationships_) {
        return {};
    }
    const auto& ranges = *ranges_;
    const auto it = std::ranges::lower_bound(ranges, source, std::less<>{}, &SourceRange::source);
    if (it == ranges.end() || !(it->source == source)) {
        return {};
    }
    // The span views the index's own list, so it must not outlive that list.
    return std::span<const ObjectId>(*objects_).subspan(it->start, it->end - it->start);
}

}  // namespace stavel_layout::highlight
