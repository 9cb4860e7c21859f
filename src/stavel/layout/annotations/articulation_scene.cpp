#include "stavel/layout/annotations/articulation_scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "base/stable_sort.h"
#include "stavel/layout/annotations/articulation_stack.h"
#include "stavel/layout/annotations/symbol_scale.h"
#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/shape_cache.h"

namespace stavel_layout::annotations {

namespace {

namespace model = stavel_model::notation;
using collision::ObjectClass;
using collision::ObjectId;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;

// Marks keep this far from the chord, staff or beam edge, and from each other.
constexpr double kEdgeGap = 0.35;
constexpr double kStackGap = 0.3;
constexpr double kOrnamentAccidentalGap = 0.15;
constexpr double kEnclosureGap = 0.05;
// The height of a staff whose lane does not give it: a five-line staff's.
constexpr double kStaffSpan = 4.0;
// A mark whose centre lies this far beyond the outer lines of its staff still stands among them.
constexpr double kLineReach = 0.25;
constexpr std::array<double, 7> kKeywordScales{0.55, 0.65, 0.8, 1.0, 1.2, 1.4, 1.6};

/// A mark's centre, in staff spaces below the top line, moved to the nearest half space and, where that is a line,
/// half a space further out on the mark's side.
double half_space_off_lines(double centre, bool above) {
    double snapped = std::round(2.0 * centre) / 2.0;
    if (std::abs(snapped - std::round(snapped)) <= 1e-9) {
        snapped += above ? -0.5 : 0.5;
    }
    return snapped;
}

double font_scale(const std::optional<model::FontSize>& size) {
    if (!size) {
        return 1.0;
    }
    if (const auto* points = std::get_if<model::PointSize>(&*size)) {
        return std::clamp(points->points / 20.0, 0.4, 2.5);
    }
    return kKeywordScales[static_cast<std::size_t>(std::get<model::CssFontSize>(*size))];
}

struct Ornament {
    SourceId note;
    std::size_t index = 0;
    const model::OrnamentMark* mark = nullptr;
};

struct Stack {
    std::vector<SourceId> notes;
    std::vector<std::pair<SourceId, model::ArticulationMark>> articulations;
    std::vector<Ornament> ornaments;
    const model::FermataMark* fermata = nullptr;  ///< the first fermata of the stack's notes
    /// The side the voice keeps on a staff it shares with a voice of the other side; absent on its own.
    std::optional<chords::StemDirection> voice_side;
};

bool same_chord_articulation(const model::ArticulationMark& a, const model::ArticulationMark& b) {
    return a.in_chord && b.in_chord && a.kind == b.kind && a.placement == b.placement && a.size == b.size &&
           a.smufl == b.smufl;
}

bool same_chord_ornament(const model::OrnamentMark& a, const model::OrnamentMark& b) {
    return a.in_chord && b.in_chord && a.kind == b.kind && a.placement == b.placement && a.position == b.position;
}

bool drawn_here(const model::OrnamentMark& mark) {
    // Wavy lines are drawn with their spans, tremolos with their stems.
    return !std::holds_alternative<model::ornament::WavyLine>(mark.kind) &&
           !std::holds_alternative<model::ornament::Tremolo>(mark.kind);
}

class ArticulationWriter {
  public:
    ArticulationWriter(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures,
                       std::span<const lanes::LayoutLane> lanes, const metrics::EngravingMetrics& metrics)
        : builder_(builder), measures_(measures), lanes_(lanes), metrics_(metrics) {
        for (const scene::PlacedObject& object : builder.objects()) {
            if (object.object_class == ObjectClass::Beam && object.owner.measure) {
                beams_[{object.owner.lane, *object.owner.measure, object.owner.voice.value_or(0)}].push_back(object.id);
            }
        }
    }

    void onset(const prepare::PreparedOnset& onset) {
        if (onset.measure >= measures_.size() || onset.part >= lanes_.size() ||
            onset.staff >= lanes_[onset.part].staff_offsets.size() || !onset.inputs) {
            return;
        }
        std::map<std::pair<std::uint8_t, std::uint32_t>, Stack> stacks;
        for (const chords::SimultaneousNoteInput& input : *onset.inputs) {
            Stack& stack = stacks[{input.voice, input.source.event}];
            stack.notes.push_back(input.source);
            if (!stack.voice_side) {
                stack.voice_side = input.voice_side;
            }
            const auto& note = input.note;
            if (!note.notations_print_object) {
                continue;
            }
            for (const model::ArticulationMark& mark : note.articulations) {
                if (mark.in_chord && std::ranges::any_of(stack.articulations, [&](const auto& held) {
                        return same_chord_articulation(held.second, mark);
                    })) {
                    continue;
                }
                stack.articulations.emplace_back(input.source, mark);
            }
            for (std::size_t i = 0; i < note.ornaments.size(); ++i) {
                const model::OrnamentMark& mark = note.ornaments[i];
                if (!drawn_here(mark) ||
                    (mark.in_chord && std::ranges::any_of(stack.ornaments, [&](const Ornament& held) {
                         return same_chord_ornament(*held.mark, mark);
                     }))) {
                    continue;
                }
                stack.ornaments.push_back({input.source, i, &mark});
            }
            if (stack.fermata == nullptr && !note.fermatas.empty()) {
                stack.fermata = &note.fermatas.front();
            }
        }
        for (auto& [key, stack] : stacks) {
            draw(onset, key.first, stack);
        }
    }

  private:
    struct Edges {
        double above = 0.0;
        double below = 0.0;
    };

    struct Drawn {
        std::vector<shape::EngravingShape> shapes;
        std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>> paint;
        std::vector<scene::Attachment> anchors;
        bool marks = false;                   ///< holds articulations or a fermata
        std::optional<std::size_t> ornament;  ///< the first ornament it holds, by its place in the stack
        bool authored = false;                ///< a mark it holds was explicitly positioned
    };

    /// The marks above the chord and those below: each side is its own object, so that placement can move either
    /// clear of other ink without pushing the other through the chord.
    struct Sides {
        Drawn above;
        Drawn below;
        Drawn& of(bool is_above) { return is_above ? above : below; }
    };

    /// One glyph at (x, y) and scale s; the edge of its side moves past it.
    void place_glyph(Drawn& drawn, const prepare::PreparedGlyph& glyph, double x, double y, double s, bool authored) {
        auto shape = prepare::placed_glyph_shape(glyph, s, {x, y});
        base::invariant(shape.has_value(), "prepared glyph shape");
        const shape::Bounds box = shape->bounds();
        drawn.shapes.push_back(std::move(*shape));
        drawn.paint.emplace_back(scene::PaintLayer::Glyph, scene::Glyph{{x, y}, s, glyph.name});
        drawn.anchors.push_back({{(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0},
                                 scene::AnchorRole::Placement,
                                 authored ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic});
    }

    void append_contextual_articulation(const ResolvedArticulation& mark, Edges& edges, Drawn& drawn, double ref_x,
                                        double top, double height, double centre) {
        const prepare::PreparedGlyph glyph = cache_.glyph(metrics_, *mark.glyph);
        const shape::Bounds box = glyph.metrics.bounds();
        const double s = mark.scale;
        const double w = mark.above ? edges.above - s * box.max_y : edges.below - s * box.min_y;
        const auto& p = mark.position;
        const double x = (p.default_x ? ref_x + *p.default_x : centre - s * (box.min_x + box.max_x) / 2.0) +
                         p.relative_x.value_or(0.0);
        // The glyph's centre snaps to the nearest half space of the staff, and off a line further out: counted from
        // the staff's top line, wherever the lane puts it.
        const double glyph_centre = s * (box.min_y + box.max_y) / 2.0;
        const double m = w + glyph_centre - top;
        double y = w + half_space_off_lines(m, mark.above) - m;
        if (p.default_y) {
            // The score's position is kept, but a mark it puts among the staff's lines goes to the space nearest it,
            // as a placed mark does: a position measured for other glyphs can set a dot on a line.
            const double given = *p.default_y + glyph_centre;
            y = top + *p.default_y;
            if (given > -kLineReach && given < height + kLineReach) {
                y += half_space_off_lines(given, mark.above) - given;
            }
        }
        y += p.relative_y.value_or(0.0);
        place_glyph(drawn, glyph, x, y, s, mark.authored);
        drawn.marks = true;
        drawn.authored = drawn.authored || mark.authored;
        const shape::Bounds placed = drawn.shapes.back().bounds();
        if (mark.above) {
            edges.above = placed.min_y - kStackGap;
        } else {
            edges.below = placed.max_y + kStackGap;
        }
    }

    /// A fermata stands outside the stems of its chord as well: over a chord whose stem rises above the staff it
    /// clears the stem's tip, which would otherwise reach into the sign. So do the marks of a voice that shares its
    /// staff, which stand on the stem's side.
    void clear_stems(const Stack& stack, bool above, Edges& edges) const {
        for (const SourceId& note : stack.notes) {
            const auto stem = builder_.first_object_for_source(note, ObjectClass::Stem);
            if (!stem) {
                continue;
            }
            const shape::Bounds& box = builder_.objects()[*stem].shapes.shape.bounds();
            if (above) {
                edges.above = std::min(edges.above, box.min_y - kEdgeGap);
            } else {
                edges.below = std::max(edges.below, box.max_y + kEdgeGap);
            }
        }
    }

    /// A fermata of a voice that shares its staff spans the staff's sound: on its side it clears the heads and stems
    /// of the other voices as well, which it would otherwise cover.
    void clear_other_voices(const prepare::PreparedOnset& onset, std::uint8_t voice, bool above, Edges& edges) const {
        const auto clear = [&](const shape::Bounds& box) {
            if (above) {
                edges.above = std::min(edges.above, box.min_y - kEdgeGap);
            } else {
                edges.below = std::max(edges.below, box.max_y + kEdgeGap);
            }
        };
        for (const chords::SimultaneousNoteInput& input : *onset.inputs) {
            if (input.voice == voice) {
                continue;
            }
            if (const auto head = builder_.object_id(scene::ObjectKey::source(input.source))) {
                clear(builder_.objects()[*head].shapes.shape.bounds());
            }
            if (const auto stem = builder_.first_object_for_source(input.source, ObjectClass::Stem)) {
                clear(builder_.objects()[*stem].shapes.shape.bounds());
            }
        }
    }

    std::string ornament_glyph(const model::OrnamentMark& mark) const {
        const auto exact = [&](std::string_view name) { return metrics_.resolve_required_glyph(name).is_exact(); };
        const auto preferred = [&](std::string_view first, std::string_view second) {
            return std::string(exact(second) && !exact(first) ? second : first);
        };
        return std::visit(
            base::overloaded{
                [](const model::ornament::TrillMark&) { return std::string("ornamentTrill"); },
                [](const model::ornament::Turn& turn) {
                    if (turn.slash) {
                        return std::string("ornamentTurnSlash");
                    }
                    switch (turn.turn) {
                        case model::TurnKind::Turn:
                        case model::TurnKind::DelayedTurn:
                            return std::string("ornamentTurn");
                        case model::TurnKind::VerticalTurn:
                            return std::string("ornamentTurnUp");
                        case model::TurnKind::InvertedVerticalTurn:
                            return std::string("ornamentTurnUpS");
                        default:
                            return std::string("ornamentTurnInverted");
                    }
                },
                [](const model::ornament::Mordent& mordent) {
                    // A mordent falls to the note below; an inverted mordent is the short trill.
                    if (!mordent.inverted) {
                        return std::string("ornamentMordent");
                    }
                    if (mordent.is_long && mordent.approach == model::Placement::Above) {
                        return std::string("ornamentPrecompMordentUpperPrefix");
                    }
                    return std::string("ornamentShortTrill");
                },
                [&](const model::ornament::Shake&) { return preferred("ornamentShake3", "ornamentMordent"); },
                [&](const model::ornament::Schleifer&) {
                    return preferred("ornamentSchleifer", "ornamentPrecompSlideTrillBach");
                },
                [](const auto&) { return std::string(); },
            },
            mark.kind);
    }

    /// `above_unplaced`: the side of an ornament the score places on neither.
    void append_ornament(const model::OrnamentMark& mark, std::size_t place, bool above_unplaced, Edges& edges,
                         Sides& sides, double ref_x, double top, double centre) {
        const std::string name = ornament_glyph(mark);
        if (name.empty()) {
            return;
        }
        const bool above = mark.placement ? *mark.placement == model::Placement::Above : above_unplaced;
        Drawn& drawn = sides.of(above);
        if (!drawn.ornament) {
            drawn.ornament = place;
        }
        const double s = font_scale(mark.font_size);
        const prepare::PreparedGlyph glyph = cache_.glyph(metrics_, name);
        const shape::Bounds box = glyph.metrics.bounds();
        const auto& p = mark.position;
        const double w = above ? edges.above - s * box.max_y : edges.below - s * box.min_y;
        const double x = (p.default_x ? ref_x + *p.default_x : centre - s * (box.min_x + box.max_x) / 2.0) +
                         p.relative_x.value_or(0.0);
        const double y = (p.default_y ? top + *p.default_y : w) + p.relative_y.value_or(0.0);
        place_glyph(drawn, glyph, x, y, s, p.default_x || p.default_y || p.relative_x || p.relative_y);
        shape::Bounds extent = drawn.shapes.back().bounds();
        const shape::Bounds ornament = extent;
        // Signs on one side stack outward: each clears the ornament and the signs already placed on that side.
        double top_edge = ornament.min_y;
        double bottom_edge = ornament.max_y;
        for (const model::OrnamentAccidentalMark& accidental : mark.accidental_marks) {
            const std::string accidental_name =
                accidental.smufl ? *accidental.smufl
                                 : std::string(attributes::available_accidental_name(metrics_, accidental.accidental));
            const double as = accidental.size ? symbol_scale(*accidental.size) : font_scale(accidental.font_size);
            const prepare::PreparedGlyph sign = cache_.glyph(metrics_, accidental_name);
            const shape::Bounds sbox = sign.metrics.bounds();
            const bool sign_above = accidental.placement != model::Placement::Below;
            const auto& ap = accidental.position;
            const double ax =
                (ap.default_x ? ref_x + *ap.default_x
                              : (ornament.min_x + ornament.max_x) / 2.0 - as * (sbox.min_x + sbox.max_x) / 2.0) +
                ap.relative_x.value_or(0.0);
            const double automatic_y = sign_above ? top_edge - kOrnamentAccidentalGap - as * sbox.max_y
                                                  : bottom_edge + kOrnamentAccidentalGap - as * sbox.min_y;
            const double ay = (ap.default_y ? top + *ap.default_y : automatic_y) + ap.relative_y.value_or(0.0);
            const bool sign_authored = ap.default_x || ap.default_y || ap.relative_x || ap.relative_y;
            place_glyph(drawn, sign, ax, ay, as, sign_authored);
            const shape::Bounds placed = drawn.shapes.back().bounds();
            extent = extent.united(placed);
            shape::Bounds sign_extent = placed;
            const bool parens = accidental.parentheses.value_or(false);
            const bool brackets = !parens && accidental.bracket.value_or(false);
            if (parens || brackets) {
                const prepare::PreparedGlyph left =
                    cache_.glyph(metrics_, parens ? "accidentalParensLeft" : "accidentalBracketLeft");
                const prepare::PreparedGlyph right =
                    cache_.glyph(metrics_, parens ? "accidentalParensRight" : "accidentalBracketRight");
                const shape::Bounds lb = left.metrics.bounds();
                const shape::Bounds rb = right.metrics.bounds();
                place_glyph(drawn, left, placed.min_x - kEnclosureGap - as * lb.max_x, ay, as, sign_authored);
                sign_extent = sign_extent.united(drawn.shapes.back().bounds());
                place_glyph(drawn, right, placed.max_x + kEnclosureGap - as * rb.min_x, ay, as, sign_authored);
                sign_extent = sign_extent.united(drawn.shapes.back().bounds());
                extent = extent.united(sign_extent);
            }
            if (sign_above) {
                top_edge = std::min(top_edge, sign_extent.min_y);
            } else {
                bottom_edge = std::max(bottom_edge, sign_extent.max_y);
            }
        }
        if (above) {
            edges.above = extent.min_y - kStackGap;
        } else {
            edges.below = extent.max_y + kStackGap;
        }
    }

    void draw(const prepare::PreparedOnset& onset, std::uint8_t voice, Stack& stack) {
        if (stack.articulations.empty() && stack.ornaments.empty() && stack.fermata == nullptr) {
            return;
        }
        base::stable_sort(stack.articulations, [](const auto& a, const auto& b) {
            return std::tie(a.first.member, a.first.ordinal) < std::tie(b.first.member, b.first.ordinal);
        });
        base::stable_sort(stack.ornaments, [](const Ornament& a, const Ornament& b) {
            return std::tie(a.note.member, a.index) < std::tie(b.note.member, b.index);
        });
        // A voice alone on its staff has its marks by its heads, away from the stem, and its ornaments above. Where
        // a voice of the other side shares the staff, each voice's marks and ornaments stand on its stem's side: by
        // the heads, or over the staff for the lower voice, they would stand among the other voice's notes and read
        // as its marks.
        bool above_by_default = stack.voice_side == chords::StemDirection::Up;
        if (onset.solved && onset.solved->stems) {
            for (const chords::ResolvedStem& stem : *onset.solved->stems) {
                if (stem.voice == voice) {
                    const bool up = stem.direction == chords::StemDirection::Up;
                    above_by_default = stack.voice_side ? up : !up;
                    break;
                }
            }
        }
        std::vector<model::ArticulationMark> marks;
        marks.reserve(stack.articulations.size());
        for (const auto& [note, mark] : stack.articulations) {
            marks.push_back(mark);
        }
        const auto resolved = resolve_stack_with_support(
            marks, above_by_default, [&](std::string_view name) { return metrics_.glyph(name).has_value(); });

        std::optional<shape::Bounds> chord;
        std::vector<ObjectId> heads;
        for (const SourceId& note : stack.notes) {
            if (const auto id = builder_.object_id(scene::ObjectKey::source(note))) {
                heads.push_back(*id);
                const shape::Bounds& box = builder_.objects()[*id].shapes.shape.bounds();
                chord = chord ? chord->united(box) : box;
            }
        }
        if (!chord) {
            return;
        }
        const double centre = (chord->min_x + chord->max_x) / 2.0;
        const auto& lane = lanes_[onset.part];
        const double top = lane.staff_offsets[onset.staff] - lane.top;
        const double height = lanes::staff_height_at(lane, onset.staff, onset.measure, kStaffSpan);
        // The marks stand outside the chord, the staff and the chord's beam together.
        shape::Bounds extent = chord->united({chord->min_x, top, chord->max_x, top + height});
        if (const auto found =
                beams_.find({static_cast<std::uint32_t>(onset.part), static_cast<std::uint32_t>(onset.measure), voice});
            found != beams_.end()) {
            for (const ObjectId beam : found->second) {
                const shape::Bounds& box = builder_.objects()[beam].shapes.shape.bounds();
                if (std::min(box.max_x, chord->max_x) - std::max(box.min_x, chord->min_x) > 1e-9) {
                    extent = extent.united(box);
                }
            }
        }
        Edges edges{extent.min_y - kEdgeGap, extent.max_y + kEdgeGap};
        if (stack.voice_side) {
            // On the stem's side the marks stand beyond its tip.
            clear_stems(stack, above_by_default, edges);
        }

        double ref_x = placed::onset_x(measures_[onset.measure], onset.position) + onset.x_offset;
        if (!heads.empty()) {
            for (const scene::Attachment& anchor : *builder_.objects()[heads.front()].attachments) {
                if (anchor.role == scene::AnchorRole::Reference) {
                    ref_x = anchor.point.x;
                    break;
                }
            }
        }
        Sides sides;
        for (const ResolvedArticulation& mark : resolved) {
            append_contextual_articulation(mark, edges, sides.of(mark.above), ref_x, top, height, centre);
        }
        for (std::size_t i = 0; i < stack.ornaments.size(); ++i) {
            append_ornament(*stack.ornaments[i].mark, i, !stack.voice_side || above_by_default, edges, sides, ref_x,
                            top, centre);
        }
        if (stack.fermata != nullptr) {
            const ResolvedArticulation fermata = resolved_fermata(*stack.fermata, metrics_);
            clear_stems(stack, fermata.above, edges);
            if (stack.voice_side) {
                clear_other_voices(onset, voice, fermata.above, edges);
            }
            append_contextual_articulation(fermata, edges, sides.of(fermata.above), ref_x, top, height, centre);
        }
        // The side that carries the stack's own key: the fermata's, else the first mark's, else the first
        // ornament's; the other side is keyed by what it holds.
        bool first_above = true;
        if (stack.fermata != nullptr) {
            first_above = !stack.fermata->inverted;
        } else if (!resolved.empty()) {
            first_above = resolved.front().above;
        } else if (sides.above.ornament && sides.below.ornament) {
            first_above = *sides.above.ornament < *sides.below.ornament;
        } else {
            first_above = sides.above.ornament.has_value();
        }
        const bool marks_or_fermata = !stack.articulations.empty() || stack.fermata != nullptr;
        insert_side(onset, voice, stack, sides.of(first_above), heads, marks_or_fermata, 0);
        insert_side(onset, voice, stack, sides.of(!first_above), heads, sides.of(!first_above).marks, 1);
    }

    /// Inserts one side of a stack as one object; `occurrence` 1 keys the second side of a stack with marks.
    void insert_side(const prepare::PreparedOnset& onset, std::uint8_t voice, const Stack& stack, Drawn& drawn,
                     const std::vector<ObjectId>& heads, bool keyed_by_marks, std::uint64_t occurrence) {
        if (drawn.shapes.empty()) {
            return;
        }
        auto combined = shape::EngravingShape::union_of(drawn.shapes);
        if (!combined) {
            return;
        }
        SourceId key;
        if (keyed_by_marks) {
            key = stack.notes.front();
            key.component = ComponentKind::Articulation;
            key.ordinal = occurrence;
        } else {
            const Ornament& first = stack.ornaments[drawn.ornament.value_or(0)];
            key = first.note;
            key.component = ComponentKind::Ornament;
            key.ordinal = first.index;
        }
        collision::ObjectOwner owner;
        owner.measure = static_cast<std::uint32_t>(onset.measure);
        owner.lane = static_cast<std::uint32_t>(onset.part);
        owner.staff = onset.staff;
        owner.voice = voice;
        if (const Segment* segment = measures_[onset.measure].segment_at(onset.position)) {
            owner.segment = static_cast<std::uint32_t>(segment - measures_[onset.measure].segments.data());
        }
        const auto id = builder_.insert_object(scene::ObjectKey::source(key), ObjectClass::Articulation, owner,
                                               {*combined, *combined}, shape::share(std::move(drawn.anchors)),
                                               {0.0, 12.0, scene::Movement::VerticalOnly, drawn.authored});
        if (!id) {
            return;
        }
        builder_.replace_owned_paint(*id, drawn.paint);
        for (const ObjectId head : heads) {
            if (drawn.marks) {
                (void)builder_.push_relationship(scene::RelationshipKind::ArticulationNotehead, *id, head);
            }
            if (drawn.ornament) {
                (void)builder_.push_relationship(scene::RelationshipKind::OrnamentNotehead, *id, head);
            }
        }
    }

    scene::EngravingSceneBuilder& builder_;
    std::span<const LayoutMeasure> measures_;
    std::span<const lanes::LayoutLane> lanes_;
    const metrics::EngravingMetrics& metrics_;
    prepare::ShapeCache cache_;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, std::vector<ObjectId>> beams_;
};

}  // namespace

void add_articulation_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                            std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                            const metrics::EngravingMetrics& metrics) {
    ArticulationWriter writer(builder, measures, lanes, metrics);
    for (const prepare::PreparedOnset& onset : onsets) {
        writer.onset(onset);
    }
}

}  // namespace stavel_layout::annotations
