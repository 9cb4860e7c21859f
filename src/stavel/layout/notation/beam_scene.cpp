/*
 * Brings the solved beams into a scene that already holds the chords. The stem objects are looked
 * up first, so that the beam entries made from the prepared onsets can name the stems they will
 * change. Each keyed list of entries is then split into groups and solved against obstacles read
 * from the scene, and each outcome goes to a settler that reports trouble, refits the stems,
 * inserts the beams and relates them. All of it works on one scene builder, so the stems must be
 * in the scene before this runs.
 */
#include "stavel/layout/notation/beam_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "base/invariant.h"
#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/prepare/stroke_memory.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::notation {

namespace {

using beams::BeamSceneEntry;
using scene::AnchorRole;
using scene::AnchorSource;
using scene::Attachment;
using scene::ContactReason;
using scene::PaintLayer;
using scene::RelationshipKind;

// A stem's base and tip must lie further apart than this for the stem to be redrawn; in practice
// it turns away points that coincide, which give a stroke no direction.
constexpr double kShortestStem = std::numeric_limits<double>::epsilon();

// The scene's stem of every note that drives one.
beams::StemObjects stem_objects(const scene::EngravingSceneBuilder& builder,
                                std::span<const prepare::PreparedOnset> onsets) {
    beams::StemObjects stems;
    for (const prepare::PreparedOnset& onset : onsets) {
        if (!onset.solved || !onset.solved->stems) {
            continue;
        }
        for (std::size_t i = 0; i < onset.solved->stems->size(); ++i) {
            const SourceId& note = (*onset.solved->stems)[i].source;
            // The position i is part of the key, so it has to match the one under which the stem
            // was inserted. A stem the scene does not hold is passed over and its note stays out
            // of the result.
            if (const auto id = builder.object_id(ObjectKey::source(with_component(note, ComponentKind::Stem, i)))) {
                stems.emplace(note, *id);
            }
        }
    }
    return stems;
}

// Carries the way the stem met its notehead over to the attachment at its base. Any join besides
// the two named here counts as automatic, and so would one added later.
AnchorSource base_source(beams::StemJoin join) {
    return join == beams::StemJoin::FontAnchor ? AnchorSource::FontAnchor
           : join == beams::StemJoin::NoAnchor ? AnchorSource::FontFallback
                                               : AnchorSource::Automatic;
}

using Colour = std::optional<scene::Rgba>;

// Makes one geometry in one layer the whole of the object's own paint, so a refitted stem does not
// keep its old line beside the new one.
void paint_styled(scene::EngravingSceneBuilder& builder, ObjectId id, PaintLayer layer, const Colour& colour,
                  scene::PaintGeometry geometry) {
    builder.replace_owned_paint_styled(
        id, std::vector<std::tuple<PaintLayer, Colour, scene::PaintGeometry>>{{layer, colour, std::move(geometry)}});
}

// Draws a settled group into the scene: its refusal or failure said, its stems refitted to the beams, its beams
// inserted and related.
class GroupSettler {
  public:
    GroupSettler(scene::EngravingSceneBuilder& builder, const style::LayoutStyle& style, prepare::StrokeMemory* strokes)
        : builder_(builder), style_(style), strokes_(strokes) {}

    // Called once for a settled group, which must not be empty because its first entry names the
    // place in every report. Refusal and solution are looked at separately: a group can have both.
    void operator()(std::span<const BeamSceneEntry> group, const beams::BeamGroupOutcome& outcome) {
        const BeamSceneEntry& first = group.front();
        // A refusal is reported once for each beam level of the group and does not end the work; a
        // solution that came with it is still drawn below.
        if (outcome.refusal) {
            const auto descriptor = beams::beam_scene_context_descriptor(group);
            for (const std::uint8_t level : descriptor.levels) {
                builder_.push_diagnostic(scene::finding::BeamPlaneNotInherited{
                    *outcome.refusal, first.source, saturated_u32(first.part), first.staff, first.voice, level});
            }
        }
        // Without a solution the stems keep the geometry they already have in the scene and no
        // beam is inserted.
        if (!outcome.solution) {
            builder_.push_diagnostic(scene::finding::BeamGroupUnsolved{
                saturated_u32(first.part), saturated_u32(first.measure), first.source, first.staff, first.voice});
            return;
        }
        refit_stems(group, *outcome.solution);
        const auto beams = insert_beams(group, *outcome.solution);
        if (outcome.solution->constrained) {
            for (const ObjectId beam : beams) {
                builder_.push_diagnostic(scene::finding::BeamNotice{beam, outcome.solution->obstacle_iterations});
            }
        }
        relate_touching_beams(beams);
    }

  private:
    // Redraws each stem as a straight stroke from its unchanged attachment point to the solved
    // tip. A tip whose note is not in the group, or that yields no usable stroke, leaves the stem
    // as it was.
    void refit_stems(std::span<const BeamSceneEntry> group, const beams::BeamGroupSolution& solution) {
        for (const beams::BeamStemTip& tip : *solution.stem_tips) {
            const auto entry = std::ranges::find(group, tip.source, &BeamSceneEntry::source);
            if (entry == group.end()) {
                continue;
            }
            const Point base = entry->stem_attach;
            const Point end{tip.x, tip.y};
            const double length = std::hypot(end.x - base.x, end.y - base.y);
            // An infinite or NaN coordinate makes the length non-finite, so it is stopped here
            // before a stroke is built from it.
            if (!std::isfinite(length) || !(length > kShortestStem)) {
                continue;
            }
            const auto shape = prepare::remembered_stroke_shape(base, end, entry->stem_thickness, strokes_);
            if (!shape) {
                continue;
            }
            // Shape, attachments and paint are all replaced from the same base and end; changing
            // one alone would let the collision ink and the visible line drift apart.
            builder_.replace_object_geometry(
                entry->stem_object, same_shapes(*shape),
                shape::share(std::vector<Attachment>{{base, AnchorRole::StemBase, base_source(entry->stem_join)},
                                                     {end, AnchorRole::StemEnd, AnchorSource::Automatic}}));
            paint_styled(builder_, entry->stem_object, PaintLayer::Rule, entry->stem_colour,
                         scene::LineSegment{base, end, entry->stem_thickness});
        }
    }

    // Returns the ids of the beams that reached the scene, in the solution's order. Beams without
    // a shape or refused by the builder are left out, so a place in the result need not equal k.
    std::vector<ObjectId> insert_beams(std::span<const BeamSceneEntry> group,
                                       const beams::BeamGroupSolution& solution) {
        std::vector<ObjectId> inserted;
        for (std::size_t k = 0; k < solution.beams->size(); ++k) {
            const beams::ResolvedBeam& beam = (*solution.beams)[k];
            const auto shape = prepare::polygon_shape(beam.polygon);
            if (!shape) {
                continue;
            }
            // The beam takes its measure, part, voice, staff and colour from the entry of its
            // source note; if the group has none, the first entry stands in.
            const auto owner_entry = std::ranges::find(group, beam.source, &BeamSceneEntry::source);
            const BeamSceneEntry& entry = owner_entry != group.end() ? *owner_entry : group.front();
            // The position k keeps the keys of two beams apart when they share both source and
            // level.
            const SourceId key =
                with_component(beam.source, stavel_model::identity::SourceComponent::beam(beam.level), k);
            const auto id =
                builder_.insert_object(ObjectKey::source(key), ObjectClass::Beam,
                                       measure_owner(entry.measure, std::nullopt, entry.part, entry.voice, entry.staff),
                                       same_shapes(*shape), {}, fixed_placement());
            if (!id) {
                continue;
            }
            inserted.push_back(*id);
            // The note's colour holds unless the connection mark of this beam's level names its
            // own. With a red note whose level 2 mark is blue and whose level 1 mark has no
            // colour, the first beam is red and the second blue.
            Colour colour = entry.note_colour;
            if (entry.connections) {
                const auto level = std::ranges::find(*entry.connections, beam.level, &beams::BeamConnection::number);
                if (level != entry.connections->end() && level->color) {
                    colour = level->color;
                }
            }
            paint_styled(builder_, *id, PaintLayer::Rule, colour, beam.polygon);
            for (const BeamSceneEntry& member : group) {
                if (beam.sources && std::ranges::find(*beam.sources, member.source) != beam.sources->end()) {
                    relate(builder_, RelationshipKind::BeamStem, *id, member.stem_object, ContactReason::BeamStem);
                }
            }
        }
        return inserted;
    }

    void relate_touching_beams(std::span<const ObjectId> beams) {
        // Two beams count as touching when the first would have to move up or down to keep the
        // style's beam obstacle distance from the second. One direction is enough.
        const auto close = [&](ObjectId a, ObjectId b, shape::MoveDirection direction) {
            const auto& objects = builder_.objects();
            return shape::needs_displacement(objects[a].shapes.shape, objects[b].shapes.shape, direction,
                                             style_.beam_obstacle);
        };
        // Starting j after i takes each pair once: three beams give 0-1, 0-2 and 1-2.
        for (std::size_t i = 0; i < beams.size(); ++i) {
            for (std::size_t j = i + 1; j < beams.size(); ++j) {
                if (close(beams[i], beams[j], shape::MoveDirection::Up) ||
                    close(beams[i], beams[j], shape::MoveDirection::Down)) {
                    relate(builder_, RelationshipKind::BeamBeam, beams[i], beams[j], ContactReason::BeamBeam);
                }
            }
        }
    }

    scene::EngravingSceneBuilder& builder_;
    const style::LayoutStyle& style_;
    prepare::StrokeMemory* strokes_ = nullptr;
};

}  // namespace

void add_beam_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input) {
    const auto& onsets = input.prepared.onsets;
    auto lists = beams::scene_beam_entries(onsets, input.measures, input.lanes, stem_objects(builder, onsets));
    if (lists.empty()) {
        return;
    }
    beams::BeamSceneObstacleIndex index;
    // The index is filled once, before the first group is solved. Each later question also passes
    // the builder, whose objects by then include the beams of groups settled earlier.
    index.refresh(builder.objects());
    const beams::BeamStroke stroke = beams::beam_stroke(input.metrics);
    const auto obstacles = [&](std::span<const BeamSceneEntry> group) { return index.obstacles(builder, group); };
    GroupSettler settle(builder, input.style, input.strokes);
    for (auto& [key, entries] : lists) {
        // The measure indexes the time signatures just below, so the range is checked first.
        base::invariant(key.measure < input.prepared.time_signatures.size(),
                        "a beam group's measure has an effective time signature");
        // The entries are moved out, so the lists are spent after this loop. The reference wrapper
        // hands over this settler itself, not a copy.
        beams::solve_key_beam_groups(std::move(entries), input.prepared.time_signatures[key.measure], input.style,
                                     stroke, obstacles, std::ref(settle));
    }
}

}  // namespace stavel_layout::notation
