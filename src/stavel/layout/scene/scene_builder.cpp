/*
 * Collects the objects of a layout pass with their paint and relationships, then freezes them into
 * one scene. Ids are positions: an object's id indexes both the object list and the list of paint
 * lists, and a relationship's id indexes the relationships and the allowance flags, so entries are
 * only appended until the scene is finished. Duplicates are found through indexes that file ids
 * under a digest, with a predicate over the stored records deciding whether a candidate really
 * matches. Objects must be inserted before paint or relationships can name them, and finishing
 * consumes the builder.
 */
#include "stavel/layout/scene/scene_builder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>

namespace stavel_layout::scene {

std::strong_ordering operator<=>(const SyntheticRef& a, const SyntheticRef& b) {
    return std::tie(a.system, a.lane, a.measure, a.kind, a.ordinal) <=>
           std::tie(b.system, b.lane, b.measure, b.kind, b.ordinal);
}

// Orders the keys of the endpoint witness map. Past the index test both keys hold the same
// alternative, so b's pointer can be dereferenced once a's is known to be set.
std::strong_ordering operator<=>(const ObjectKey& a, const ObjectKey& b) {
    if (a.value.index() != b.value.index()) {
        return a.value.index() <=> b.value.index();  // source keys first
    }
    if (const auto* source = a.source_id()) {
        return *source <=> *b.source_id();
    }
    return *a.synthetic_ref() <=> *b.synthetic_ref();
}

namespace {

std::uint64_t digest_of(const ObjectKey& key) {
    if (const auto* source = key.source_id()) {
        // Packs kind and level into one number, the level in the low eight bits: kind 2 at level 3
        // gives 2 * 256 + 3 = 515.
        const auto component = static_cast<std::uint64_t>(source->component.kind()) << 8 | source->component.level();
        return IdIndex::digest({std::uint64_t{source->part} << 32 | source->measure,
                                std::uint64_t{source->event} << 32 | component, source->member, source->ordinal});
    }
    const SyntheticRef& ref = *key.synthetic_ref();
    // An absent measure hashes as 2^32, which keeps it apart from measure 0.
    const std::uint64_t measure = ref.measure ? std::uint64_t{*ref.measure} : std::uint64_t{1} << 32;
    return IdIndex::digest({measure, std::uint64_t{ref.system} << 32 | ref.lane,
                            std::uint64_t{ref.ordinal} << 8 | static_cast<std::uint64_t>(ref.kind)});
}

// The element of a source key and the class of an object drawn for it.
std::uint64_t digest_of(const SourceId& source, ObjectClass object_class) {
    // Component and ordinal are left out, so that the objects of one class drawn for one element
    // share a digest. The fields here must stay those that drawn_for compares, or matching objects
    // would be filed under different digests.
    return IdIndex::digest({std::uint64_t{source.part} << 32 | source.measure,
                            std::uint64_t{source.event} << 8 | static_cast<std::uint64_t>(object_class),
                            source.member});
}

bool drawn_for(const PlacedObject& object, const SourceId& source, ObjectClass object_class) {
    const SourceId* own = object.key.source_id();
    return own != nullptr && object.object_class == object_class && own->part == source.part &&
           own->measure == source.measure && own->event == source.event && own->member == source.member;
}

std::uint64_t digest_of(RelationshipKind kind, ObjectId first, ObjectId second) {
    return IdIndex::digest({static_cast<std::uint64_t>(kind), first, second});
}

// Whether two shapes are one placed shape, the same geometry under the same transform to the bit: as an object whose
// clearance is its own ink holds it.
bool same_placed_shape(const shape::EngravingShape& a, const shape::EngravingShape& b) {
    using Bits = std::array<std::uint64_t, 6>;
    // Comparing bits tells 0.0 from -0.0, which a comparison of doubles would not. A false answer
    // merely costs the caller a second translation.
    return a.geometry() == b.geometry() && std::bit_cast<Bits>(a.transform()) == std::bit_cast<Bits>(b.transform());
}

}  // namespace

std::optional<ShapePair> ShapePair::translated(double dx, double dy) const {
    auto moved = shape.translated(dx, dy);
    // When ink and clearance are the same, one translation is enough. Braced initialisers are
    // evaluated left to right, so the copy is taken before the move empties the source.
    if (moved && same_placed_shape(shape, clearance_shape)) {
        // One moved shape serves as both.
        return ShapePair{*moved, std::move(*moved)};
    }
    auto moved_clearance = clearance_shape.translated(dx, dy);
    if (!moved || !moved_clearance) {
        return std::nullopt;
    }
    return ShapePair{std::move(*moved), std::move(*moved_clearance)};
}

std::optional<ShapePair> ShapePair::transformed(const ShapeTransform& transform) const {
    auto mapped = shape.transformed(transform);
    auto mapped_clearance = clearance_shape.transformed(transform);
    if (!mapped || !mapped_clearance) {
        return std::nullopt;
    }
    return ShapePair{std::move(*mapped), std::move(*mapped_clearance)};
}

EngravingDebugScene EngravingScene::debug_scene() const {
    std::vector<DebugObject> debug;
    if (objects) {
        debug.reserve(objects->size());
        for (const PlacedObject& object : *objects) {
            debug.push_back({object.shapes.shape.debug_regions(), object.attachments, object.id,
                             object.shapes.shape.bounds(), object.object_class});
        }
    }
    return {shape::share(std::move(debug)), collisions, diagnostics};
}

EngravingSceneBuilder EngravingSceneBuilder::with_measure_systems(std::vector<std::uint32_t> measure_systems) {
    EngravingSceneBuilder builder;
    builder.measure_systems_ = std::move(measure_systems);
    return builder;
}

std::optional<ObjectId> EngravingSceneBuilder::insert_object(ObjectKey key, ObjectClass object_class, ObjectOwner owner,
                                                             ShapePair shapes, SharedList<Attachment> attachments,
                                                             PlacementValues placement) {
    // The system is filled in before the digest is taken, because it is part of a synthetic key.
    // With measure systems {0, 0, 1, 1}, an owner in measure 2 gets system 1, and so does its key.
    // An owner without a measure, or with one beyond the table, keeps the system it came with.
    if (owner.measure && *owner.measure < measure_systems_.size()) {
        owner.system = measure_systems_[*owner.measure];
        if (auto* synthetic = std::get_if<SyntheticRef>(&key.value)) {
            synthetic->system = owner.system;
        }
    }
    // NaN and infinity fail the finite test; zero passes and means no travel.
    auto valid = [](double v) { return std::isfinite(v) && !(v < 0.0); };
    if (!valid(placement.max_horizontal_travel) || !valid(placement.max_vertical_travel)) {
        return std::nullopt;
    }
    const std::uint64_t digest = digest_of(key);
    const auto same_key = [&](ObjectId id) { return objects_[id].key == key; };
    // The last check that can refuse the object: the lists and indexes are still untouched here,
    // so a duplicate key leaves no trace.
    if (key_index_.find(digest, same_key)) {
        return std::nullopt;
    }
    // The id is the position the object is about to take. The paint list added next gets the same
    // position, which lets every later call index both lists with one bounds check.
    const ObjectId id = objects_.size();
    paint_.emplace_back();
    // A null list becomes an empty one, since moving and mapping an object dereference its
    // attachments without a test.
    if (!attachments) {
        attachments = shape::share<Attachment>({});
    }
    // The key is copied rather than moved, because its source id is still read below for the
    // element index.
    objects_.push_back({owner, placement, key, std::move(shapes), std::move(attachments), id, object_class});
    key_index_.insert(digest, id);
    if (const SourceId* source = key.source_id()) {
        const std::uint64_t element = digest_of(*source, object_class);
        const auto same_element = [&](ObjectId filed) { return drawn_for(objects_[filed], *source, object_class); };
        // Only the first object of an element and class is filed. A second one that differs just
        // in ordinal or component is inserted all the same, but looking up by source keeps
        // returning the first.
        if (!element_index_.find(element, same_element)) {
            element_index_.insert(element, id);
        }
    }
    return id;
}

std::optional<ObjectId> EngravingSceneBuilder::object_id(const ObjectKey& key) const {
    // The key is used as given: a synthetic key must already carry the system that insertion
    // filled in from the measure, or it will not match.
    return key_index_.find(digest_of(key), [&](ObjectId id) { return objects_[id].key == key; });
}

std::optional<ObjectId> EngravingSceneBuilder::first_object_for_source(const SourceId& source,
                                                                       ObjectClass object_class) const {
    return element_index_.find(digest_of(source, object_class),
                               [&](ObjectId id) { return drawn_for(objects_[id], source, object_class); });
}

bool EngravingSceneBuilder::push_paint(ObjectId owner, PaintLayer layer, PaintGeometry geometry) {
    if (owner >= objects_.size()) {
        return false;
    }
    // Paint is appended, and the order of these calls survives within a layer, so later paint of
    // one owner is drawn over earlier paint of the same layer.
    paint_[owner].push_back({std::move(geometry), owner, std::nullopt, layer});
    return true;
}

bool EngravingSceneBuilder::replace_object_geometry(ObjectId id, ShapePair shapes, SharedList<Attachment> attachments) {
    if (id >= objects_.size()) {
        return false;
    }
    // Only shapes and attachments change here. The object's paint stays as it was, so a caller
    // that changes the drawing replaces the paint separately.
    objects_[id].shapes = std::move(shapes);
    objects_[id].attachments = attachments ? std::move(attachments) : shape::share<Attachment>({});
    return true;
}

bool EngravingSceneBuilder::translate_object(ObjectId id, double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || id >= objects_.size()) {
        return false;
    }
    PlacedObject& object = objects_[id];
    // The moved shapes are built aside first, the one step here that can report failure, so the
    // object is never left with moved shapes and unmoved paint.
    auto moved = object.shapes.translated(dx, dy);
    if (!moved) {
        return false;
    }
    object.shapes = std::move(*moved);
    // The attachment list is shared and immutable, so its points are moved in a copy that then
    // takes its place. An empty list needs no new one.
    if (!object.attachments->empty()) {
        std::vector<Attachment> attachments = *object.attachments;
        for (Attachment& a : attachments) {
            a.point = {a.point.x + dx, a.point.y + dy};
        }
        object.attachments = shape::share(std::move(attachments));
    }
    for (PaintPrimitive& primitive : paint_[id]) {
        primitive.geometry = translated_geometry(primitive.geometry, dx, dy);
    }
    return true;
}

bool EngravingSceneBuilder::transform_object(ObjectId id, const ShapeTransform& transform, double scale_x,
                                             double scale_y) {
    // Written so that NaN fails along with zero, negative and infinite factors. The factors go
    // only to the paint; shapes and attachments follow the transform alone.
    auto valid_scale = [](double s) { return std::isfinite(s) && s > 0.0; };
    if (!valid_scale(scale_x) || !valid_scale(scale_y) || !transform.is_finite() || id >= objects_.size()) {
        return false;
    }
    PlacedObject& object = objects_[id];
    auto mapped = object.shapes.transformed(transform);
    if (!mapped) {
        return false;
    }
    object.shapes = std::move(*mapped);
    std::vector<Attachment> attachments = *object.attachments;
    for (Attachment& a : attachments) {
        a.point = transform.apply(a.point);
    }
    object.attachments = shape::share(std::move(attachments));
    for (PaintPrimitive& primitive : paint_[id]) {
        primitive.geometry = transformed_geometry(primitive.geometry, transform, scale_x, scale_y);
    }
    return true;
}

std::optional<RelationshipId> EngravingSceneBuilder::push_relationship(RelationshipKind kind, ObjectId a, ObjectId b) {
    if (a == b || a >= objects_.size() || b >= objects_.size()) {
        return std::nullopt;
    }
    // The pair is put in order before hashing, so that (7, 3) and (3, 7) both become (3, 7) and
    // count as one relationship.
    const ObjectId first = std::min(a, b);
    const ObjectId second = std::max(a, b);
    const std::uint64_t digest = digest_of(kind, first, second);
    const auto same = [&](RelationshipId id) {
        const Relationship& r = relationships_[id];
        return r.kind == kind && r.first == first && r.second == second;
    };
    // A repeated relationship gives the same empty result as an invalid pair, not the id of the
    // one already recorded.
    if (relationship_index_.find(digest, same)) {
        return std::nullopt;
    }
    const RelationshipId id = relationships_.size();
    relationships_.push_back({id, first, second, kind});
    relationship_index_.insert(digest, id);
    return id;
}

bool EngravingSceneBuilder::push_contact_allowance(RelationshipId relationship, ContactReason reason) {
    if (relationship >= relationships_.size()) {
        return false;
    }
    // Adding a relationship does not touch the flags, so they catch up here. With five
    // relationships and two flags, three false ones are added before the flag is read.
    if (allowed_.size() < relationships_.size()) {
        allowed_.resize(relationships_.size());
    }
    if (allowed_[relationship]) {
        return false;
    }
    allowed_[relationship] = true;
    const Relationship& r = relationships_[relationship];
    contact_allowances_.push_back({r.id, r.first, r.second, reason});
    return true;
}

EngravingScene EngravingSceneBuilder::finish(std::shared_ptr<const std::vector<placed::PlacedElement>> placed_elements,
                                             SharedList<collision::CollisionRecord> collisions) && {
    std::vector<PaintPrimitive> paint;
    // Paint is gathered in owner order, each owner's primitives in the order they were added; the
    // stable sort below relies on this to keep that order.
    for (auto& owned : paint_) {
        std::move(owned.begin(), owned.end(), std::back_inserter(paint));
    }
    // Layer decides first, then owner: glyph paint of object 4, text of object 2 and staff lines
    // of object 9 come out as 9, 4, 2.
    std::ranges::stable_sort(paint, [](const PaintPrimitive& a, const PaintPrimitive& b) {
        return std::tuple(static_cast<std::uint8_t>(a.layer), a.owner) <
               std::tuple(static_cast<std::uint8_t>(b.layer), b.owner);
    });
    std::ranges::stable_sort(relationships_, [](const Relationship& a, const Relationship& b) { return a.id < b.id; });
    EngravingScene scene;
    scene.objects = shape::share(std::move(objects_));
    scene.paint = shape::share(std::move(paint));
    scene.relationships = shape::share(std::move(relationships_));
    scene.skylines = shape::share(std::move(skylines_));
    scene.placed_elements = std::move(placed_elements);
    // Absent collisions become an empty list, while the placed elements are passed on as given,
    // null included.
    scene.collisions = collisions ? std::move(collisions) : shape::share<collision::CollisionRecord>({});
    scene.diagnostics = shape::share(std::move(diagnostics_));
    return scene;
}

}  // namespace stavel_layout::scene
