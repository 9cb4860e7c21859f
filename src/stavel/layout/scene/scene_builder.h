// The one mutable scene that every stage of a layout pass writes into. Every operation checks its arguments first
// and reports failure by its result, leaving the builder unchanged. The builder is copied for the layout driver's
// probe pass; `finish` freezes it.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <utility>
#include <vector>

#include "stavel/layout/scene/endpoint_witness.h"
#include "stavel/layout/scene/id_index.h"
#include "stavel/layout/scene/scene.h"

namespace stavel_layout::scene {

class EngravingSceneBuilder {
  public:
    /// An empty builder; `measure_systems` gives each measure's system.
    [[nodiscard]] static EngravingSceneBuilder with_measure_systems(std::vector<std::uint32_t> measure_systems);

    /// Inserts an object; its owner's system, and a synthetic key's system, are filled from the owner's measure.
    /// Fails on a key already present or placement values that are not finite and not negative.
    [[nodiscard]] std::optional<ObjectId> insert_object(ObjectKey key, ObjectClass object_class, ObjectOwner owner,
                                                        ShapePair shapes, SharedList<Attachment> attachments,
                                                        PlacementValues placement);
    [[nodiscard]] std::optional<ObjectId> object_id(const ObjectKey& key) const;
    /// The first object inserted with a source key for this element and class.
    [[nodiscard]] std::optional<ObjectId> first_object_for_source(const SourceId& source,
                                                                  ObjectClass object_class) const;

    bool push_paint(ObjectId owner, PaintLayer layer, PaintGeometry geometry);
    /// Replaces the owner's paint by one primitive per (layer, geometry) item, without colour.
    template <class Items>
    bool replace_owned_paint(ObjectId owner, Items&& items) {
        if (owner >= objects_.size()) {
            return false;
        }
        std::vector<PaintPrimitive> paint;
        if constexpr (std::ranges::sized_range<Items>) {
            paint.reserve(std::ranges::size(items));
        }
        for (auto&& [layer, geometry] : items) {
            paint.push_back({PaintGeometry(geometry), owner, std::nullopt, layer});
        }
        paint_[owner] = std::move(paint);
        return true;
    }
    /// The same with a colour per item: (layer, optional colour, geometry).
    template <class Items>
    bool replace_owned_paint_styled(ObjectId owner, Items&& items) {
        if (owner >= objects_.size()) {
            return false;
        }
        std::vector<PaintPrimitive> paint;
        if constexpr (std::ranges::sized_range<Items>) {
            paint.reserve(std::ranges::size(items));
        }
        for (auto&& [layer, colour, geometry] : items) {
            paint.push_back({PaintGeometry(geometry), owner, colour, layer});
        }
        paint_[owner] = std::move(paint);
        return true;
    }
    bool replace_object_geometry(ObjectId id, ShapePair shapes, SharedList<Attachment> attachments);
    /// Moves the object's shapes, attachments and paint.
    bool translate_object(ObjectId id, double dx, double dy);
    /// Maps the object's shapes, attachments and paint; sizes scale by the horizontal and vertical factors.
    bool transform_object(ObjectId id, const ShapeTransform& transform, double scale_x, double scale_y);

    /// Relates two different objects; one relationship per (kind, pair) at most.
    [[nodiscard]] std::optional<RelationshipId> push_relationship(RelationshipKind kind, ObjectId a, ObjectId b);
    /// Lets the two objects of a relationship touch; once per relationship.
    bool push_contact_allowance(RelationshipId relationship, ContactReason reason);

    /// Whether a direction annotation stands above its staff (true) or below, as the annotation scene placed it.
    void set_annotation_above(ObjectId id, bool above) { annotation_above_[id] = above; }
    [[nodiscard]] const std::map<ObjectId, bool>& annotation_above() const { return annotation_above_; }
    /// Pairs of hairpins that chain linking found turning into each other, or running parallel in two chains.
    [[nodiscard]] std::set<std::pair<ObjectId, ObjectId>>& optical_turn_pairs() { return optical_turn_pairs_; }
    [[nodiscard]] const std::set<std::pair<ObjectId, ObjectId>>& optical_turn_pairs() const {
        return optical_turn_pairs_;
    }
    [[nodiscard]] std::set<std::pair<ObjectId, ObjectId>>& parallel_hairpin_pairs() { return parallel_hairpin_pairs_; }
    [[nodiscard]] const std::set<std::pair<ObjectId, ObjectId>>& parallel_hairpin_pairs() const {
        return parallel_hairpin_pairs_;
    }

    void clear_skylines() { skylines_.clear(); }
    /// Hands the skylines over, leaving none.
    [[nodiscard]] std::vector<collision::Skyline> take_skylines() { return std::exchange(skylines_, {}); }
    void push_skyline(collision::Skyline skyline) { skylines_.push_back(std::move(skyline)); }
    void push_diagnostic(LayoutDiagnostic diagnostic) { diagnostics_.push_back(std::move(diagnostic)); }

    /// Makes room for `count` objects in all, so that inserting up to that many moves no object list.
    void reserve_objects(std::size_t count) {
        objects_.reserve(count);
        paint_.reserve(count);
    }
    [[nodiscard]] const std::vector<PlacedObject>& objects() const { return objects_; }
    [[nodiscard]] const std::vector<PaintPrimitive>& paint(ObjectId owner) const { return paint_.at(owner); }
    [[nodiscard]] const std::vector<Relationship>& relationships() const { return relationships_; }
    [[nodiscard]] const std::vector<ContactAllowance>& contact_allowances() const { return contact_allowances_; }
    [[nodiscard]] const std::vector<collision::Skyline>& skylines() const { return skylines_; }
    [[nodiscard]] const std::vector<LayoutDiagnostic>& diagnostics() const { return diagnostics_; }
    [[nodiscard]] const std::vector<std::uint32_t>& measure_systems() const { return measure_systems_; }

    /// The witness a tie piece leaves when a neighbouring notehead kept its ends from clearing, under the curve's
    /// key; a later witness for the same curve replaces the earlier one.
    void set_endpoint_witness(const ObjectKey& curve, EndpointNeighborWitness witness) {
        endpoint_witnesses_.insert_or_assign(curve, witness);
    }
    [[nodiscard]] const std::map<ObjectKey, EndpointNeighborWitness>& endpoint_witnesses() const {
        return endpoint_witnesses_;
    }

    /// Freezes the scene: paint sorted stably by (layer, owner); allowances, keys and indexes are dropped.
    [[nodiscard]] EngravingScene finish(std::shared_ptr<const std::vector<placed::PlacedElement>> placed_elements,
                                        SharedList<collision::CollisionRecord> collisions) &&;

  private:
    std::vector<std::uint32_t> measure_systems_;
    std::vector<PlacedObject> objects_;
    std::vector<std::vector<PaintPrimitive>> paint_;
    std::vector<Relationship> relationships_;
    IdIndex relationship_index_;  ///< the relationships by kind and pair
    std::vector<ContactAllowance> contact_allowances_;
    std::vector<bool> allowed_;  ///< by relationship id: whether its two objects may touch
    std::vector<collision::Skyline> skylines_;
    std::vector<LayoutDiagnostic> diagnostics_;
    IdIndex key_index_;  ///< the objects by key
    std::map<ObjectId, bool> annotation_above_;
    std::set<std::pair<ObjectId, ObjectId>> optical_turn_pairs_;
    std::set<std::pair<ObjectId, ObjectId>> parallel_hairpin_pairs_;
    IdIndex element_index_;  ///< the first object drawn for each element of the score and class
    std::map<ObjectKey, EndpointNeighborWitness> endpoint_witnesses_;
};

}  // namespace stavel_layout::scene
