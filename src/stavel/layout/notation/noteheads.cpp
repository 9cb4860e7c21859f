// The noteheads of one onset: one object each with its centre and its two edges on its centre line, painted with
// its glyph and parentheses, or with the strokes of a notehead the font lacks; a tablature note showing its fret and
// a unison drawn by another voice paint nothing of their own.
#include <array>
#include <cmath>
#include <string_view>

#include "base/invariant.h"
#include "stavel/layout/geometry/outline_edges.h"
#include "stavel/layout/geometry/transient_shape.h"
#include "stavel/layout/notation/chord_scene.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/prepare/tab_string.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {

namespace {

using scene::AnchorRole;
using scene::AnchorSource;
using scene::Attachment;
using scene::ContactReason;
using scene::PaintLayer;
using scene::RelationshipKind;

constexpr double kSameSpot = 1e-9;

// The noteheads drawn by layout itself, as outlines of a box 1.4 wide around the centre line.
struct DrawnHead {
    std::string_view name;
    bool hollow = false;  ///< drawn as strokes of 0.16 rather than filled
    // In order round the outline; only the first count of them are real, and a triangle's fourth
    // stays at zero.
    std::array<Point, 4> points;
    std::size_t count = 0;
};
constexpr std::array<DrawnHead, 4> kDrawnHeads{{
    {"stavelTriangleHollowNotehead", true, {{{0.7, -0.78}, {1.4, 0.62}, {0.0, 0.62}}}, 3},
    {"stavelTriangleBlackNotehead", false, {{{0.7, -0.78}, {1.4, 0.62}, {0.0, 0.62}}}, 3},
    {"stavelRhythmicSlash", false, {{{0.0, 0.65}, {1.15, -0.8}, {1.4, -0.65}, {0.25, 0.8}}}, 4},
    {"stavelBackSlashNotehead", false, {{{1.4, 0.65}, {0.25, -0.8}, {0.0, -0.65}, {1.15, 0.8}}}, 4},
}};
constexpr double kHollowStroke = 0.16;

// Null means that the head is painted with its glyph from the font.
const DrawnHead* drawn_head(std::string_view name) {
    for (const DrawnHead& head : kDrawnHeads) {
        if (head.name == name) {
            return &head;
        }
    }
    return nullptr;
}

// Builds the paint at the head's own scale, with its origin at p: at scale 0.5 and p = (10, 2),
// the outline point (1.4, 0.62) lands at (10.7, 2.31). Parentheses are painted as glyphs even
// where the head itself is drawn by layout.
scene::LayeredPaint head_paint(const chords::ResolvedNotehead& head, const ChordOnset& chord, Point p) {
    scene::LayeredPaint paint;
    const double s = head.scale;
    if (const DrawnHead* drawn = drawn_head(*head.glyph.name)) {
        std::vector<Point> points;
        points.reserve(drawn->count);
        for (std::size_t i = 0; i < drawn->count; ++i) {
            points.push_back({p.x + drawn->points[i].x * s, p.y + drawn->points[i].y * s});
        }
        if (drawn->hollow) {
            for (std::size_t i = 0; i < points.size(); ++i) {
                // The remainder joins the last point to the first, so a triangle gets the sides
                // 0-1, 1-2 and 2-0.
                paint.emplace_back(PaintLayer::Glyph,
                                   scene::LineSegment{points[i], points[(i + 1) % points.size()], kHollowStroke * s});
            }
        } else {
            paint.emplace_back(PaintLayer::Glyph, shape::share(std::move(points)));
        }
    } else {
        paint.emplace_back(PaintLayer::Glyph, scene::Glyph{p, s, head.glyph.name});
    }
    for (const auto* enclosure : {&head.left_parenthesis, &head.right_parenthesis}) {
        if (*enclosure) {
            paint.emplace_back(PaintLayer::Glyph,
                               scene::Glyph{chord.at((*enclosure)->origin), s, (*enclosure)->glyph.name});
        }
    }
    return paint;
}

// A tablature note shows its fret number in place of a head.
bool shows_fret_instead(const stavel_model::score::Note& note) {
    // Both are needed: a note with a string but no fret mark keeps its head.
    if (!prepare::tab_string(note)) {
        return false;
    }
    for (const auto& mark : note.techniques.technical) {
        if (std::holds_alternative<stavel_model::notation::technical::Fret>(mark.kind)) {
            return true;
        }
    }
    return false;
}

// Asks the outline only when the line is finite and crosses the shape's box; otherwise, or when
// the outline gives no edges, the box's own sides stand in, so a caller gets a pair in any case.
CentreLineEdges edges_on_centre_line(const shape::EngravingShape& shape, double y) {
    const shape::Bounds& box = shape.bounds();
    if (std::isfinite(y) && y >= box.min_y && y <= box.max_y) {
        // The sweep across the centre line that finding the edges builds is read again only by sideways questions.
        shape::TransientShape head(shape);
        if (const auto edges = shape::horizontal_outline_edges(head.get(), y)) {
            return {edges->right.x, edges->left.x};
        }
    }
    return {box.max_x, box.min_x};
}

// Without a memory each head is measured afresh; with one, find runs only if the head differs from
// the one in its place in the last pass.
CentreLineEdges centre_line_edges(const shape::EngravingShape& shape, double y, NoteheadEdgeMemory* memory) {
    const auto find = [&] { return edges_on_centre_line(shape, y); };
    return memory != nullptr ? memory->edges(shape, y, find) : find();
}

// Tries the four directions in turn and says yes at the first in which a move of at most 1e-9
// parts the shapes, so that their overlap is no more than a touch. A query that gives no
// displacement counts as yes too.
bool separated_by_a_touch(const shape::EngravingShape& a, const shape::EngravingShape& b) {
    for (const auto direction : {shape::MoveDirection::Left, shape::MoveDirection::Right, shape::MoveDirection::Up,
                                 shape::MoveDirection::Down}) {
        const auto needed = a.minimum_displacement_with_query_policy(
            b, direction, shape::DisplacementQueryPolicy::WithApproximationError, 0.0);
        if (!needed || needed->distance <= kSameSpot) {
            return true;
        }
    }
    return false;
}

// Heads a space or more apart stand on different lines or spaces (a third or wider): where their ink meets, it is
// only because the glyph is a little taller than a space, and the chord is drawn as it should be.
bool a_third_or_wider_apart(const chords::ResolvedNotehead& a, const chords::ResolvedNotehead& b) {
    // Heads at y 2 and 3 pass, heads at 2 and 2.5 don't; the tolerance lets through a difference
    // that rounding leaves just under 1.
    return std::abs(a.y - b.y) >= 1.0 - kSameSpot;
}

// Place is compared within the tolerance, but glyph name and scale must match exactly.
bool identical(const chords::ResolvedNotehead& a, const chords::ResolvedNotehead& b) {
    return std::abs(a.x - b.x) <= kSameSpot && std::abs(a.y - b.y) <= kSameSpot && *a.glyph.name == *b.glyph.name &&
           a.scale == b.scale;
}

}  // namespace

// Inserts every head first and relates the pairs afterwards, because a relation needs the objects
// of both. Each head pushes one shape, painted or not, so shapes and heads share their indices in
// the second loop.
void add_noteheads(scene::EngravingSceneBuilder& builder, const ChordOnset& chord) {
    const auto& heads = *chord.solved.noteheads;
    std::vector<std::optional<shape::EngravingShape>> shapes;
    for (const chords::ResolvedNotehead& head : heads) {
        // Resolved heads stand relative to the onset, so the shape has to be moved to its place in
        // the scene.
        auto shape = head.shape().translated(chord.place.origin.x, chord.place.origin.y);
        base::invariant(shape.has_value(), "a notehead's shape moves to its onset");
        const Point p = chord.at({head.x, head.y});
        const auto [right, left] = centre_line_edges(*shape, p.y, chord.notehead_edges);
        // The edges are put on the centre line, at p.y, with Start on the right and End on the
        // left.
        const auto id = builder.insert_object(
            ObjectKey::source(head.source), ObjectClass::Notehead, chord.owner(head.voice), same_shapes(*shape),
            shape::share(std::vector<Attachment>{{p, AnchorRole::Reference, AnchorSource::Automatic},
                                                 {{right, p.y}, AnchorRole::Start, AnchorSource::GlyphOutline},
                                                 {{left, p.y}, AnchorRole::End, AnchorSource::GlyphOutline}}),
            fixed_placement());
        base::invariant(id.has_value(), "each notehead is drawn once");
        shapes.push_back(std::move(shape));
        const chords::SimultaneousNoteInput* input = chord.input_of(head.source);
        const stavel_model::score::Note* note = input != nullptr ? &input->note : nullptr;
        bool painted = note == nullptr || !shows_fret_instead(*note);
        if (head.unison_of) {
            // The head keeps its object, shape and attachments but leaves the painting to the
            // other voice. The link needs the other head in the scene already, and the id check
            // keeps a head from being attached to itself.
            painted = false;
            if (const auto linked = builder.object_id(ObjectKey::source(*head.unison_of)); linked && *linked != *id) {
                relate(builder, RelationshipKind::AttachedTo, *id, *linked, ContactReason::CoincidentNoteheads);
            }
        }
        if (painted) {
            builder.replace_owned_paint(*id, head_paint(head, chord, p));
        }
        if (head.glyph.fallback) {
            builder.push_diagnostic(
                scene::finding::NoteheadNotice{head.source, *head.glyph.name, *head.glyph.fallback});
        }
        const auto head_colour = note != nullptr && note->notehead ? note->notehead->color : std::nullopt;
        colour_paint(builder, *id, colour_of(head_colour, note));
    }
    for (std::size_t i = 0; i < heads.size(); ++i) {
        for (std::size_t j = i + 1; j < heads.size(); ++j) {
            const auto& a = heads[i];
            const auto& b = heads[j];
            // Only heads of one chord are related here; those of different voices, staves or
            // events are passed over.
            if (a.staff != b.staff || a.voice != b.voice || a.source.event != b.source.event) {
                continue;
            }
            const auto first = builder.object_id(ObjectKey::source(a.source));
            const auto second = builder.object_id(ObjectKey::source(b.source));
            if (!first || !second || !shapes[i]->overlaps(*shapes[j])) {
                continue;
            }
            std::optional<ContactReason> contact;
            if (identical(a, b)) {
                contact = ContactReason::CoincidentNoteheads;
            } else if (a_third_or_wider_apart(a, b) || separated_by_a_touch(*shapes[i], *shapes[j])) {
                contact = ContactReason::AdjacentNoteheads;
            }
            // Overlapping heads are related even when no case above fits; the contact reason then
            // stays empty. Two heads 0.5 apart on the same side, whose ink overlaps by more than a
            // touch, end up so.
            relate(builder, RelationshipKind::AttachedTo, *first, *second, contact);
        }
    }
}

}  // namespace stavel_layout::notation
