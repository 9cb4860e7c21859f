/*
 * Gathers the arpeggio marks of the notes into one sign per lane, measure, onset and number, and
 * draws each sign to the left of its chord. The chord's extent is read from objects already in the
 * builder, so noteheads and accidentals have to be inserted before this runs. The extent gives the
 * sign's line, the line gives its ink (a bracket's strokes or a stretched row of wiggle glyphs),
 * and the combined ink becomes one object related to its notes. Choosing the glyphs, measuring
 * their width and painting them need no builder, so they can be used before a scene exists.
 */
#include "stavel/layout/notation/arpeggios.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "base/invariant.h"
#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {

namespace arpeggio {
namespace {

using stavel_model::notation::ArpeggiationMark;
using stavel_model::notation::SymbolSize;
namespace kinds = stavel_model::notation::arpeggiation;

/// The most glyphs one sign is drawn with.
constexpr std::size_t kMostGlyphs = 4096;

double size_scale(SymbolSize size) {
    switch (size) {
        case SymbolSize::Cue:
            return 0.75;
        case SymbolSize::GraceCue:
            return 0.6;
        case SymbolSize::Large:
            return 1.2;
        // Full leaves the switch for the common return of 1.0.
        case SymbolSize::Full:
            break;
    }
    return 1.0;
}

scene::GlyphName named(const char* name) {
    return std::make_shared<const std::string>(name);
}

}  // namespace

// The wiggle is set for every kind, brackets included, so width and paint may dereference it. A
// mark's own glyph name replaces only the wiggle; the arrowhead still follows from the kind, and
// an arpeggio that is neither up nor down gets the upward wiggle without an arrow.
ResolvedArpeggio resolve(const ArpeggiationMark& mark) {
    ResolvedArpeggio sign;
    const bool down = std::holds_alternative<kinds::ArpeggiateDown>(mark.kind);
    sign.wiggle = mark.smufl ? std::make_shared<const std::string>(*mark.smufl)
                             : named(down ? "wiggleArpeggiatoDown" : "wiggleArpeggiatoUp");
    if (std::holds_alternative<kinds::ArpeggiateUp>(mark.kind)) {
        sign.arrow = named("wiggleArpeggiatoUpArrow");
    } else if (down) {
        sign.arrow = named("wiggleArpeggiatoDownArrow");
    }
    if (const auto* bracket = std::get_if<kinds::NonArpeggiate>(&mark.kind)) {
        sign.endpoint = bracket->endpoint;
    }
    sign.scale = size_scale(mark.size);
    sign.downward = down;
    return sign;
}

double width(const ResolvedArpeggio& sign, const metrics::EngravingMetrics& font) {
    // The 0.7 equals kBracketHook, and the 0.2 cap is the one add_arpeggio_scene applies to the
    // stroke. They have to change together, or the room reserved no longer matches the bracket
    // drawn. The mark's size does not scale a bracket.
    if (sign.endpoint) {
        return 0.7 + std::fmin(font.engraving_defaults().bracket_thickness, 0.2);
    }
    // Wiggle and arrow share one axis, so the room has to hold the united box. A box from y -0.5
    // to 0.3 at scale 0.75 takes 0.75 * 0.8 = 0.6 across.
    shape::Bounds box = font.resolve_required_geometry(*sign.wiggle).metrics.bounds();
    if (sign.arrow) {
        box = box.united(font.resolve_required_geometry(**sign.arrow).metrics.bounds());
    }
    // The glyph is drawn upright, so its height becomes the room it takes across.
    return sign.scale * (box.max_y - box.min_y);
}

// Fits a whole number of glyphs to the span by rounding their count up and then squeezing or
// stretching them all by one factor, so the row ends exactly at both ends of the line.
std::vector<scene::PaintGeometry> paint(const ResolvedArpeggio& sign, const metrics::EngravingMetrics& font, double x,
                                        double top, double bottom) {
    const metrics::GlyphMetrics wiggle = font.resolve_required_geometry(*sign.wiggle).metrics;
    // The distance from one glyph's origin to the next; the advance width stands in where the font
    // gives no repeatOffset anchor.
    const double repeat = font.glyph_anchor(*sign.wiggle, "repeatOffset")
                              .transform([](shape::Point p) { return p.x; })
                              .value_or(wiggle.advance_width);
    const shape::Bounds wiggle_box = wiggle.bounds();
    double y_min = wiggle_box.min_y;
    double y_max = wiggle_box.max_y;
    double extent = wiggle_box.max_x - wiggle_box.min_x;
    if (sign.arrow) {
        const shape::Bounds arrow = font.resolve_required_geometry(**sign.arrow).metrics.bounds();
        y_min = std::fmin(y_min, arrow.min_y);
        y_max = std::fmax(y_max, arrow.max_y);
        // The arrow takes the last slot, and every slot is offset by the wiggle's left edge, so
        // the last glyph's reach is measured from that edge to the arrow's right edge.
        extent = arrow.max_x - wiggle_box.min_x;
    }
    const double span = bottom - top;
    // The negated comparison also turns away a span that is not a number; the test on the repeat
    // keeps the division below from dividing by zero.
    if (!(span > 0.0) || !std::isfinite(span) || !(std::isfinite(repeat) && repeat > 0.0)) {
        return {};
    }
    // The repeats needed beyond the first glyph, counted in unscaled glyph units. A span of 6 at
    // scale 0.6 is 10 units; with an extent of 1.2 and a repeat of 1, ceil(8.8) gives 9 repeats,
    // hence 10 glyphs.
    const double wanted = std::ceil((span / sign.scale - extent) / repeat);
    // The clamp comes before the conversion to size_t, which is undefined for negative or
    // oversized values, and it also bounds the allocation.
    double count = std::isnan(wanted) ? 0.0 : std::clamp(wanted, 0.0, static_cast<double>(kMostGlyphs));
    if (sign.arrow) {
        // The arrow replaces the last glyph, so one repeat is the least that leaves a wiggle
        // before it.
        count = std::max(count, 1.0);
    }
    const double total = extent + count * repeat;
    if (!(total > 0.0)) {
        return {};
    }
    // This factor already contains the sign's scale, since the span was not divided by it here. In
    // the example above the total is 10.2 and the fit 6 / 10.2, about 0.59 instead of 0.6.
    const double fit = span / total;
    const auto n = static_cast<std::size_t>(count);
    std::vector<scene::PaintGeometry> glyphs;
    glyphs.reserve(n + 1);
    // The bound is inclusive because n counts the repeats after the first glyph.
    for (std::size_t i = 0; i <= n; ++i) {
        const scene::GlyphName& name = (i == n && sign.arrow) ? *sign.arrow : sign.wiggle;
        // Subtracting the wiggle's left edge puts the ink of the first glyph, not its origin, at
        // the start of the line.
        const double m = static_cast<double>(i) * repeat - wiggle_box.min_x;
        // A quarter turn: glyph x runs down from the top or up from the bottom, stretched by fit,
        // while glyph y runs across at the plain scale. The offset brings y_min (downward) or
        // y_max (upward) onto x, which makes x the right edge of the row in both directions.
        const shape::ShapeTransform transform =
            sign.downward ? shape::ShapeTransform{0.0, -sign.scale, fit, 0.0, x + sign.scale * y_min, top + fit * m}
                          : shape::ShapeTransform{0.0, sign.scale, -fit, 0.0, x - sign.scale * y_max, bottom - fit * m};
        glyphs.emplace_back(scene::TransformedGlyph{transform, name});
    }
    return glyphs;
}

}  // namespace arpeggio

namespace {

using collision::ObjectClass;
using collision::ObjectId;
using scene::ObjectKey;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::notation::ArpeggiationMark;
using stavel_model::ratio::Ratio;
namespace kinds = stavel_model::notation::arpeggiation;

constexpr double kGapBeforeChord = 0.5;
constexpr double kBracketHook = 0.7;
// How far the line passes the chord's ink at each end.
constexpr double kOverhang = 0.35;
constexpr double kHorizontalTravel = 8.0;

// One sign in the making. The lane, measure, onset, staff, voice and key come from the first note
// that opens the group. The marks point into the prepared onsets, which have to outlive the group.
struct Group {
    std::vector<const ArpeggiationMark*> marks;
    // Objects the sign spans, each held once; add_member keeps out duplicates.
    std::vector<ObjectId> members;
    SourceId key;
    std::size_t lane = 0;
    std::size_t measure = 0;
    Ratio onset;
    std::set<std::uint32_t> chord;  ///< the event indices of its notes
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
};

using GroupKey = std::tuple<std::size_t, std::size_t, Ratio, std::uint8_t>;  // lane, measure, onset, number

/// Two marks of notes merged into one chord that say the same.
bool same_mark(const ArpeggiationMark& a, const ArpeggiationMark& b) {
    // Position is not compared, so where two merged marks differ only there, the mark met first
    // stays and its position counts.
    return a.kind == b.kind && a.number == b.number && a.size == b.size && a.smufl == b.smufl;
}

void add_member(Group& group, ObjectId id) {
    if (std::ranges::find(group.members, id) == group.members.end()) {
        group.members.push_back(id);
    }
}

using Groups = std::map<GroupKey, Group>;

/// The signs of each lane, measure, onset and number, with the notes they reach; one mark of notes merged into a
/// chord stands for the others that say the same.
Groups gather_groups(const scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets) {
    Groups groups;
    for (const prepare::PreparedOnset& onset : onsets) {
        if (!onset.inputs) {
            continue;
        }
        for (const auto& input : *onset.inputs) {
            const auto& marks = input.note.arpeggiations;
            for (std::size_t k = 0; k < marks.size(); ++k) {
                const ArpeggiationMark& mark = marks[k];
                // The staff is not part of the key, so notes on several staves of a lane share one
                // sign, while marks with different numbers on one chord make separate signs.
                auto [it, created] = groups.try_emplace({onset.part, onset.measure, onset.position, mark.number});
                Group& group = it->second;
                if (created) {
                    group.key = input.source;
                    // Changing the component keeps the sign's key apart from the note's own, and
                    // the ordinal tells several marks on one note apart.
                    group.key.component = ComponentKind::Arpeggio;
                    group.key.ordinal = k;
                    group.lane = onset.part;
                    group.measure = onset.measure;
                    group.onset = onset.position;
                    group.staff = input.staff;
                    group.voice = input.voice;
                }
                group.chord.insert(input.source.event);
                // The note joins the sign before the duplicate test below, so a note whose mark is
                // dropped is still spanned.
                if (const auto id = builder.object_id(ObjectKey::source(input.source))) {
                    add_member(group, *id);
                }
                if (mark.in_chord && std::ranges::any_of(group.marks, [&](const ArpeggiationMark* held) {
                        return same_mark(*held, mark);
                    })) {
                    continue;
                }
                group.marks.push_back(&mark);
            }
        }
    }
    return groups;
}

/// A sign on notes merged into one chord reaches every notehead of the chord's events.
void add_merged_chord_heads(const scene::EngravingSceneBuilder& builder, Groups& groups) {
    // The noteheads of each lane and measure by event, gathered once for the groups of merged chords.
    std::optional<std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<ObjectId>>> heads;
    for (auto& [key, group] : groups) {
        if (std::ranges::none_of(group.marks, [](const ArpeggiationMark* m) { return m->in_chord; })) {
            continue;
        }
        // The scan over all objects is put off until a group with a merged mark needs it, and its
        // result serves the later groups too.
        if (!heads) {
            heads.emplace();
            for (const scene::PlacedObject& object : builder.objects()) {
                const SourceId* source = object.key.source_id();
                if (object.object_class == ObjectClass::Notehead && source && object.owner.measure) {
                    (*heads)[{object.owner.lane, *object.owner.measure, source->event}].push_back(object.id);
                }
            }
        }
        // These are the events whose notes carried the mark; the lookup adds their other noteheads
        // in the same lane and measure.
        for (const std::uint32_t event : group.chord) {
            const auto found = heads->find({lines::key_index(group.lane), lines::key_index(group.measure), event});
            if (found != heads->end()) {
                for (const ObjectId id : found->second) {
                    add_member(group, id);
                }
            }
        }
    }
}

struct ChordExtent {
    shape::Bounds span;  ///< the members' ink
    double left = 0;     ///< the left edge of the members and their accidentals
};

// Gives nothing when no member is a valid object. An accidental widens only the left edge and not
// the vertical span, so the sign clears it sideways but is no taller for it.
std::optional<ChordExtent> chord_extent(const scene::EngravingSceneBuilder& builder, const Group& group) {
    const auto& objects = builder.objects();
    std::optional<shape::Bounds> span;
    double left = std::numeric_limits<double>::infinity();
    for (const ObjectId member : group.members) {
        if (member >= objects.size()) {
            continue;
        }
        const shape::Bounds box = objects[member].shapes.shape.bounds();
        span = span ? span->united(box) : box;
        double member_left = box.min_x;
        if (const SourceId* source = objects[member].key.source_id()) {
            if (const auto accidental = builder.first_object_for_source(*source, ObjectClass::Accidental)) {
                member_left = std::fmin(member_left, objects[*accidental].shapes.shape.bounds().min_x);
            }
        }
        left = std::fmin(left, member_left);
    }
    if (!span) {
        return std::nullopt;
    }
    return ChordExtent{*span, left};
}

// For a wiggle x is the right edge of its ink; for a bracket it is the centre of the upright
// stroke.
struct SignLine {
    double x = 0;
    double top = 0;
    double bottom = 0;
};

/// Where the sign stands: left of the chord and its accidentals (a bracket further, by its hook), or where the
/// first mark's authored position puts it, overhanging the chord at both ends.
SignLine place_sign(const scene::EngravingSceneBuilder& builder, std::span<const lanes::LayoutLane> lanes,
                    const Group& group, const ChordExtent& chord, bool bracket, double bracket_thickness) {
    // The caller skips groups without marks, so there is a first one.
    const ArpeggiationMark& first = *group.marks.front();
    // With the chord's left edge at 10 and a thickness of 0.2, a wiggle ends at 9.5. A bracket's
    // upright stands at 9.5 - 0.8 = 8.7 and its hooks reach right to 9.4.
    double x = chord.left - kGapBeforeChord;
    if (bracket) {
        x -= kBracketHook + 0.5 * bracket_thickness;
    }
    // An authored x replaces the automatic one, gap and hook included. It counts from the
    // reference point of an object already held under the sign's key, or else from the left edge
    // of the noteheads without their accidentals.
    if (first.position.default_x) {
        double anchor = chord.span.min_x;
        if (const auto existing = builder.object_id(ObjectKey::source(group.key))) {
            for (const scene::Attachment& a : *builder.objects()[*existing].attachments) {
                if (a.role == scene::AnchorRole::Reference) {
                    anchor = a.point.x;
                    break;
                }
            }
        }
        x = *first.position.default_x + anchor;
    }
    x += first.position.relative_x.value_or(0.0);
    const double staff_y = staff_top(lanes, group.lane, group.staff);
    double dy = 0.0;
    if (first.position.default_y) {
        // An authored y counts from the top of the staff and names where the chord's top edge
        // would go. The shift applies to both ends, so the line keeps its length, and its top lies
        // kOverhang above that height.
        dy = staff_y + *first.position.default_y - chord.span.min_y;
    }
    dy += first.position.relative_y.value_or(0.0);
    return {x, chord.span.min_y - kOverhang + dy, chord.span.max_y + kOverhang + dy};
}

// The shapes used for collision and the paint are filled in step, one entry of each per stroke or
// glyph.
struct SignInk {
    std::vector<shape::EngravingShape> shapes;
    scene::LayeredPaint paint;
};

/// A bracket: its upright stroke and a hook at each end that a mark names.
SignInk bracket_ink(const Group& group, const SignLine& line, double bracket_thickness) {
    SignInk ink;
    std::vector<scene::LineSegment> strokes{{{line.x, line.top}, {line.x, line.bottom}, bracket_thickness}};
    // A mark adds the hook at its own end, so a top mark and a bottom mark in one group give a
    // bracket with both hooks.
    for (const ArpeggiationMark* m : group.marks) {
        if (const auto* end = std::get_if<kinds::NonArpeggiate>(&m->kind)) {
            const double y =
                end->endpoint == stavel_model::notation::NonArpeggiateEndpoint::Top ? line.top : line.bottom;
            strokes.push_back({{line.x, y}, {line.x + kBracketHook, y}, bracket_thickness});
        }
    }
    for (const scene::LineSegment& stroke : strokes) {
        // A stroke without a shape is left out of the paint as well, so nothing is drawn that the
        // object's shape does not cover.
        if (auto placed = prepare::stroke_shape(stroke.from, stroke.to, stroke.thickness)) {
            ink.shapes.push_back(std::move(*placed));
            ink.paint.emplace_back(scene::PaintLayer::Attached, stroke);
        }
    }
    return ink;
}

SignInk wiggle_ink(const arpeggio::ResolvedArpeggio& sign, const metrics::EngravingMetrics& font, const SignLine& line,
                   prepare::ShapeCache& cache) {
    SignInk ink;
    for (scene::PaintGeometry& glyph : arpeggio::paint(sign, font, line.x, line.top, line.bottom)) {
        if (auto placed = scene::paint_geometry_shape(glyph, font, cache)) {
            ink.shapes.push_back(std::move(*placed));
            ink.paint.emplace_back(scene::PaintLayer::Attached, std::move(glyph));
        }
    }
    return ink;
}

/// Inserts the sign, free to move only sideways, and relates it to each note it reaches.
void insert_sign(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures, const Group& group,
                 const SignLine& line, const shape::EngravingShape& whole, const scene::LayeredPaint& paint) {
    const bool manual =
        std::ranges::any_of(group.marks, [](const ArpeggiationMark* m) { return authored_position(m->position); });
    const auto owner = measure_owner(
        group.measure,
        group.measure < measures.size() ? segment_index(measures[group.measure], group.onset) : std::nullopt,
        group.lane, group.voice, group.staff);
    auto attachments = shape::share<scene::Attachment>({
        {{line.x, line.top},
         scene::AnchorRole::Start,
         manual ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic},
        {{line.x, line.bottom}, scene::AnchorRole::End, scene::AnchorSource::Automatic},
    });
    const auto id = builder.insert_object(
        ObjectKey::source(group.key), ObjectClass::Arpeggio, owner, {whole, whole}, std::move(attachments),
        {.max_horizontal_travel = kHorizontalTravel, .movement = scene::Movement::HorizontalOnly, .authored = manual});
    // Without an object there is nothing to hang the paint and relationships on.
    if (!id) {
        return;
    }
    builder.replace_owned_paint(*id, paint);
    for (const ObjectId member : group.members) {
        (void)builder.push_relationship(scene::RelationshipKind::ArpeggioNotehead, *id, member);
    }
}

}  // namespace

void add_arpeggio_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                        std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                        const metrics::EngravingMetrics& font) {
    // Both steps come before any extent is taken, because the merged chords' extra noteheads can
    // lengthen the sign.
    Groups groups = gather_groups(builder, onsets);
    add_merged_chord_heads(builder, groups);

    prepare::ShapeCache cache;
    const double bracket_thickness = std::fmin(font.engraving_defaults().bracket_thickness, 0.2);
    for (const auto& [key, group] : groups) {
        if (group.marks.empty() || group.members.empty()) {
            continue;
        }
        const auto chord = chord_extent(builder, group);
        if (!chord) {
            continue;
        }
        // One bracket mark makes the whole group a bracket; its arpeggio marks then add no ink.
        const bool bracket = std::ranges::any_of(group.marks, [](const ArpeggiationMark* m) {
            return std::holds_alternative<kinds::NonArpeggiate>(m->kind);
        });
        const SignLine line = place_sign(builder, lanes, group, *chord, bracket, bracket_thickness);
        const SignInk ink = bracket ? bracket_ink(group, line, bracket_thickness)
                                    : wiggle_ink(arpeggio::resolve(*group.marks.front()), font, line, cache);
        if (const auto whole = shape::EngravingShape::combined(ink.shapes)) {
            insert_sign(builder, measures, group, line, *whole, ink.paint);
        }
    }
}

}  // namespace stavel_layout::notation
