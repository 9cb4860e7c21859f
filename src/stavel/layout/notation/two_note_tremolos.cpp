/*
 * Pairs the start and stop marks of two-note tremolos and draws slanted strokes between the two
 * stems. One end is gathered for each such mark whose note has a stem object in the builder, and
 * the ends are sorted by lane and then by time. A single walk over them keeps at most one open
 * start per lane and voice; a stop takes it out, and the pair becomes one beam object. Stems must
 * already be in the scene when this runs, since an end without one is dropped.
 */
#include "stavel/layout/notation/two_note_tremolos.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "stavel/layout/notation/chord_scene.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {

namespace {

using scene::PaintLayer;
using scene::RelationshipKind;
using stavel_model::notation::TremoloType;

// The strokes meet each stem this far along it from its notehead.
constexpr double kAlongStem = 0.58;
constexpr double kSameX = 1e-9;
constexpr int kMostStrokes = 5;

// One end of a two-note tremolo.
struct TremoloEnd {
    SourceId mark;  ///< the note with component `Tremolo` and the mark's index
    Ratio time;
    std::size_t lane = 0;
    std::size_t measure = 0;
    ObjectId stem = 0;
    Point base;
    Point tip;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    int strokes = 1;
    bool start = true;
};

std::vector<TremoloEnd> collect_ends(const scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input) {
    std::vector<TremoloEnd> ends;
    for (const prepare::PreparedOnset& onset : input.prepared.onsets) {
        if (!onset.solved || !onset.solved->stems) {
            continue;
        }
        const ChordOnset chord{onset, *onset.solved, place_onset(onset, input.measures, input.lanes)};
        for (const chords::ResolvedStem& stem : *onset.solved->stems) {
            const chords::SimultaneousNoteInput* note = chord.input_of(stem.source);
            if (note == nullptr || !note->tremolos) {
                continue;
            }
            for (const chords::PreparedTremolo& tremolo : *note->tremolos) {
                const TremoloType type = tremolo.mark.tremolo_type;
                if (type != TremoloType::Start && type != TremoloType::Stop) {
                    continue;
                }
                const auto object = builder.first_object_for_source(note->source, ObjectClass::Stem);
                if (!object) {
                    continue;
                }
                ends.push_back({with_component(note->source, ComponentKind::Tremolo, tremolo.index), onset.position,
                                onset.part, onset.measure, *object, chord.at(stem.start), chord.at(stem.end),
                                stem.staff, stem.voice, std::clamp<int>(tremolo.mark.marks, 1, kMostStrokes),
                                type == TremoloType::Start});
            }
        }
    }
    // The pairing walk relies on this order: within a lane, a start has to come before the stop
    // that closes it.
    std::ranges::stable_sort(ends, [](const TremoloEnd& a, const TremoloEnd& b) {
        return std::tie(a.lane, a.measure, a.time, a.voice, a.staff, a.mark) <
               std::tie(b.lane, b.measure, b.time, b.voice, b.staff, b.mark);
    });
    return ends;
}

// Works for stems in both directions because the difference is signed: base y 4 and tip y 0.5 give
// 4 - 0.58 * 3.5 = 1.97.
Point along(const TremoloEnd& end) {
    return {end.base.x + kAlongStem * (end.tip.x - end.base.x), end.base.y + kAlongStem * (end.tip.y - end.base.y)};
}

void draw(scene::EngravingSceneBuilder& builder, const TremoloEnd& start, const TremoloEnd& stop,
          const metrics::EngravingDefaults& defaults) {
    const Point l = along(start);
    const Point r = along(stop);
    // A stop that is not right of its start draws nothing, which also keeps the divisions by the
    // span away from zero.
    if (r.x <= l.x + kSameX) {
        return;
    }
    const double span = r.x - l.x;
    // Keeps the strokes off the stems: a span of 2 gives 0.4 and a span of 10 gives 1.0, while a
    // narrow span of 0.9 is held to a third, 0.3, so that a stroke remains.
    const double inset = std::min(std::min(std::max(0.4, 0.12 * span), 1.0), span / 3.0);
    // Moves the shortened ends along the slope, so they stay on the line between the two stem
    // points.
    const double rise = inset * (r.y - l.y) / span;
    const double thickness = std::max(0.72 * defaults.beam_thickness, 0.08);
    // At least half a stroke's thickness stays open between neighbours, whatever spacing the font
    // gives.
    const double pitch = std::max(defaults.beam_spacing + thickness, 1.5 * thickness);
    const double half = thickness / 2.0;
    const int count = std::max(std::min(start.strokes, stop.strokes), 1);
    std::vector<shape::EngravingShape> shapes;
    scene::LayeredPaint paint;
    for (int k = 0; k < count; ++k) {
        // Centres the strokes on the line: three stand at -1, 0 and 1 pitch, two at -0.5 and 0.5.
        const double o = pitch * (k - (count - 1) / 2.0);
        auto polygon = shape::share(std::vector<Point>{{l.x + inset, l.y + rise + o - half},
                                                       {r.x - inset, r.y - rise + o - half},
                                                       {r.x - inset, r.y - rise + o + half},
                                                       {l.x + inset, l.y + rise + o + half}});
        if (auto shape = prepare::polygon_shape(polygon)) {
            shapes.push_back(std::move(*shape));
            paint.emplace_back(PaintLayer::Rule, polygon);
        }
    }
    const auto shape = shape::EngravingShape::combined(shapes);
    if (!shape) {
        return;
    }
    const auto id =
        builder.insert_object(ObjectKey::source(start.mark), ObjectClass::Beam,
                              measure_owner(start.measure, std::nullopt, start.lane, start.voice, start.staff),
                              same_shapes(*shape), {}, fixed_placement());
    if (!id) {
        return;
    }
    builder.replace_owned_paint(*id, paint);
    relate(builder, RelationshipKind::BeamStem, *id, start.stem);
    relate(builder, RelationshipKind::BeamStem, *id, stop.stem);
}

}  // namespace

void add_two_note_tremolo_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input) {
    const auto ends = collect_ends(builder, input);
    const auto& defaults = input.metrics.engraving_defaults();
    std::map<std::pair<std::size_t, std::uint8_t>, TremoloEnd> pending;
    for (const TremoloEnd& end : ends) {
        // The staff is left out of the key, so a tremolo may run from one staff to another within
        // a voice.
        const std::pair key{end.lane, end.voice};
        if (end.start) {
            // A second start before a stop replaces the first, which is then not drawn.
            pending.insert_or_assign(key, end);
            continue;
        }
        // Taking the start out means a further stop finds nothing and is passed over.
        if (const auto open = pending.extract(key)) {
            draw(builder, open.mapped(), end, defaults);
        }
    }
}

}  // namespace stavel_layout::notation
