// A few bars of MusicXML prepared for layout and set out as the slur and tie pass finds them: every notehead and stem
// of the chord solutions in the scene, measures 20 staff spaces wide on one system.
#pragma once

#include <algorithm>
#include <set>
#include <vector>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/curves/curve_memory.h"
#include "stavel/layout/curves/curve_scene.h"
#include "stavel/layout/prepare/prepare_score.h"
#include "stavel/layout/scene/scene_shapes.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::curves::testing {

using stavel_layout::testing::leland;

// With the first measure at x 2, the next ones begin at 22, 42 and so on.
inline constexpr double kMeasureWidth = 20.0;

// The constructor leaves a scene with noteheads and stems but no curves. Accidentals, if a case
// wants them, must be set out before the curves are placed, since the curves are shaped around
// what the scene holds by then.
struct CurveSceneFixture {
    stavel_model::score::Score score;
    style::LayoutStyle style;
    prepare::PreparedScore prepared;
    std::vector<LayoutMeasure> measures;
    std::vector<lanes::LayoutLane> lanes;
    std::set<LyricLaneKey> lyric_lanes;
    // Only a placeholder: it is replaced once the measures and their systems are known.
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({});

    /// `systems` gives each measure's system; by default all lie on the first.
    explicit CurveSceneFixture(stavel_model::score::Score parsed, std::vector<std::uint32_t> systems = {})
        : score(std::move(parsed)), measure_systems(std::move(systems)) {
        const auto attributes = attributes::AttrMaps::build(score);
        const auto times = attributes::effective_time_signatures(score, score.measure_count());
        prepared = prepare::prepare_score({score, score.measure_count(), attributes, times, style, leland()});
        // The order matters: the measures take their lengths from the prepared onsets, and the
        // notes need the measures' positions and the builder made with them.
        lay_out_measures();
        lanes.resize(score.parts.size());
        for (auto& lane : lanes) {
            // One staff at offset 0 for each part, which is why heads and stems go into the scene
            // with their y unchanged.
            lane.staff_offsets = {0.0};
        }
        set_out_notes();
    }

    [[nodiscard]] CurveSceneInputs inputs() const {
        return {prepared, measures, lanes, {}, lyric_lanes, style, leland()};
    }

    /// The probe run on a copy of the scene, then the final run on the scene itself, as a layout pass does; both keep
    /// what they find in `memory`, or in a memory of their own.
    void place_curves(CurveMemory* memory = nullptr) {
        // Without a memory from the caller, this one lasts for the two runs only: the final run
        // can take what the probe found, but nothing passes to a later call.
        CurveMemory own;
        CurveMemory* kept = memory != nullptr ? memory : &own;
        // Copied before any curve is drawn, so that both runs start from the same notes and the
        // probe's curves never become obstacles in the final scene. For the same reason a fixture
        // should place its curves once.
        scene::EngravingSceneBuilder probe = builder;
        add_curve_scene(probe, inputs(), kept);
        add_curve_scene(builder, inputs(), kept);
    }

    /// Both runs with every piece searched.
    void place_curves_searched() {
        scene::EngravingSceneBuilder probe = builder;
        add_curve_scene(probe, inputs());
        add_curve_scene(builder, inputs());
    }

    /// The chords' accidentals beside their noteheads, as the primary scene draws them.
    void set_out_accidentals() {
        for (const auto& onset : prepared.onsets) {
            // A chord without accidentals has nothing to dereference here.
            if (!onset.solved->accidentals) {
                continue;
            }
            const double x = onset_x(onset);
            for (const auto& accidental : *onset.solved->accidentals) {
                std::vector<shape::EngravingShape> shapes;
                scene::LayeredPaint paint;
                // A glyph that cannot be appended is skipped, which also keeps an empty list from
                // being combined below. The paint is only there for the call; the object goes in
                // with its ink and no paint.
                if (!scene::append_glyph(accidental.glyph, scene::PaintLayer::Glyph, shapes, paint, x + accidental.x,
                                         accidental.y, accidental.scale)) {
                    continue;
                }
                const auto ink = shape::EngravingShape::combined(shapes);
                // The source is copied and its component changed, so that the accidental's key
                // differs from those of other objects drawn from the same note.
                auto key = accidental.source;
                key.component = stavel_model::identity::ComponentKind::Accidental;
                (void)builder.insert_object(scene::ObjectKey::source(key), collision::ObjectClass::Accidental,
                                            {.measure = static_cast<std::uint32_t>(onset.measure),
                                             .lane = static_cast<std::uint32_t>(onset.part),
                                             .staff = accidental.staff},
                                            {*ink, *ink}, shape::share<scene::Attachment>({}), {});
            }
        }
    }

    // The objects come in the builder's order, so the front notehead is the first one set out. The
    // pointers refer to the builder's own objects: take them after the last insertion.
    [[nodiscard]] std::vector<const scene::PlacedObject*> of_class(collision::ObjectClass cls) const {
        std::vector<const scene::PlacedObject*> out;
        for (const auto& o : builder.objects()) {
            if (o.object_class == cls) {
                out.push_back(&o);
            }
        }
        return out;
    }

  private:
    // May be shorter than the score; measures beyond its end go to system 0.
    std::vector<std::uint32_t> measure_systems;

    // Needs the onset's measure to be laid out already. The first anchor is 1.0, so an onset at
    // the start of the first measure stands at x 3.0.
    double onset_x(const prepare::PreparedOnset& onset) const {
        return measures[onset.measure].x + spacing::tick_to_relative(measures[onset.measure].anchors, onset.position);
    }

    void lay_out_measures() {
        std::vector<Ratio> lengths(score.measure_count());
        for (const auto& onset : prepared.onsets) {
            for (const auto& input : *onset.inputs) {
                // The measure lasts until its latest note ends, over all parts and voices. In a
                // bar of two half notes the second one decides, its position plus its duration. A
                // measure without notes keeps length zero.
                lengths[onset.measure] = std::max(lengths[onset.measure], onset.position + input.note.duration);
            }
        }
        std::vector<std::uint32_t> systems;
        double x = 2.0;
        for (std::size_t m = 0; m < lengths.size(); ++m) {
            // Systems follow each other along x, as in continuous layout before pages are composed.
            const std::uint32_t system = m < measure_systems.size() ? measure_systems[m] : 0;
            LayoutMeasure measure;
            measure.index = static_cast<std::uint32_t>(m);
            measure.system = system;
            measure.x = x;
            x += kMeasureWidth;
            measure.width = kMeasureWidth;
            // Time zero lies one space inside the left edge and the end of the last note one space
            // inside the right, at 1.0 and 19.0, so no onset falls on a measure's edge.
            measure.anchors = {{Ratio{}, 1.0}, {lengths[m], kMeasureWidth - 1.0}};
            measures.push_back(measure);
            systems.push_back(system);
        }
        // This throws away the former builder with all it held, so nothing may be inserted before
        // it.
        builder = scene::EngravingSceneBuilder::with_measure_systems(systems);
    }

    void set_out_notes() {
        using collision::ObjectClass;
        for (const auto& onset : prepared.onsets) {
            const double x = onset_x(onset);
            // Sixteenths of a staff space from the measure's left edge, cut to a whole number: an
            // onset at 1.0 gets segment 16. Onsets at the same time in a measure share a segment,
            // whatever their part.
            const auto segment = static_cast<std::uint32_t>(
                spacing::tick_to_relative(measures[onset.measure].anchors, onset.position) * 16.0);
            const auto owner = [&](std::uint8_t staff, std::uint8_t voice) {
                return collision::ObjectOwner{.measure = static_cast<std::uint32_t>(onset.measure),
                                              .segment = segment,
                                              .lane = static_cast<std::uint32_t>(onset.part),
                                              .voice = voice,
                                              .staff = staff};
            };
            for (const auto& head : *onset.solved->noteheads) {
                // The chord solution is relative to its onset, so only x is shifted.
                const auto ink = head.shape().translated(x, 0.0);
                (void)builder.insert_object(scene::ObjectKey::source(head.source), ObjectClass::Notehead,
                                            owner(head.staff, head.voice), {*ink, *ink},
                                            shape::share<scene::Attachment>({}), {});
            }
            for (const auto& stem : *onset.solved->stems) {
                const Point from{stem.start.x + x, stem.start.y};
                // This point is also stored as the stem's StemEnd attachment, so it must be
                // shifted just like the ink, or the recorded tip would leave the stem.
                const Point to{stem.end.x + x, stem.end.y};
                const auto ink = chords::line_engraving_shape(from, to, stem.thickness);
                // The component must change here, since the stem's source names a note whose head
                // may already be in the scene under the same key.
                auto key = stem.source;
                key.component = stavel_model::identity::ComponentKind::Stem;
                (void)builder.insert_object(
                    scene::ObjectKey::source(key), ObjectClass::Stem, owner(stem.staff, stem.voice), {*ink, *ink},
                    shape::share(std::vector<scene::Attachment>{{to, scene::AnchorRole::StemEnd}}), {});
            }
        }
    }
};

/// Whether a curve lies above its notes: its ink rises higher than its ends.
inline bool bends_up(const scene::PlacedObject& curve) {
    // The curve must have at least two attachments, the first two being its ends.
    const auto& a = *curve.attachments;
    // Higher means a smaller y. The margin of 0.3 keeps a nearly flat curve from counting: with
    // ends at 2.0 and 2.2, the top of the box must lie above 1.7.
    return curve.shapes.shape.bounds().min_y < std::min(a[0].point.y, a[1].point.y) - 0.3;
}

}  // namespace stavel_layout::curves::testing
