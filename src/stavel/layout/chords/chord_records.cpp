/*
 * Gives chord layout its common groundwork: the scale a note is drawn at, the notes split by staff
 * and voice, and the outlines of solved heads and strokes. Chord placement stores the result of
 * `glyph_scale` in a head, and `shape()` later applies that one factor to the head and its
 * parentheses alike. `grouped_notes` hands out pointers into the caller's notes and `notehead_of`
 * a pointer into the solved list, so both results depend on storage that must outlive them.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>
#include <utility>
#include <variant>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/resolved_chord.h"

namespace stavel_layout::chords {

namespace {

using stavel_model::notation::SymbolSize;
namespace note_kind = stavel_model::score::note_kind;

constexpr double kKindScaleNormal = 1.0;
constexpr double kKindScaleCue = 0.75;
constexpr double kKindScaleGrace = 0.7;
constexpr double kKindScaleCueGrace = 0.6;

// Indexed by `SymbolSize`: full, cue, grace-cue, large.
constexpr std::array<double, 4> kSizeScales{1.0, 0.75, 0.6, 1.2};

// Below this a stroke has no direction to give it width.
constexpr double kShortestStroke = 1e-9;

}  // namespace

// Takes the smaller of the kind's and the size's factor for everything but a regular note. A grace
// note at cue size gets min(0.7, 0.75) = 0.7, and a cue note marked large gets min(0.75, 1.2) =
// 0.75.
double glyph_scale(const stavel_model::score::NoteKind& kind, SymbolSize size) {
    const double kind_scale = std::visit(base::overloaded{
                                             [](const note_kind::Regular&) { return kKindScaleNormal; },
                                             [](const note_kind::Cue&) { return kKindScaleCue; },
                                             [](const note_kind::Grace&) { return kKindScaleGrace; },
                                             [](const note_kind::GraceCue&) { return kKindScaleCueGrace; },
                                         },
                                         kind);
    // The enumerator's number is the index, so the table must follow the order of `SymbolSize`;
    // `at` throws for a value past the fourth entry.
    const double size_scale = kSizeScales.at(static_cast<std::size_t>(size));
    // A normal note written large is drawn large; a cue or grace note never grows past its kind's size.
    if (std::holds_alternative<note_kind::Regular>(kind)) {
        return size_scale;
    }
    return std::min(kind_scale, size_scale);
}

// The map's key order makes the groups come by staff and then by voice, and within a group the
// notes keep the order they were given in. The solver relies on this to keep its heads parallel to
// its sorted notes.
std::vector<NoteGroup> grouped_notes(std::span<const SimultaneousNoteInput> notes) {
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<const SimultaneousNoteInput*>> groups;
    for (const SimultaneousNoteInput& note : notes) {
        groups[{note.staff, note.voice}].push_back(&note);
    }
    std::vector<NoteGroup> result;
    result.reserve(groups.size());
    for (auto& [key, members] : groups) {
        result.push_back({key.first, key.second, std::move(members)});
    }
    return result;
}

// The parentheses' origins are positions in the chord's space, like the head's own x and y, so
// they are not added to the head's position. Callers that measure this shape therefore measure the
// parentheses too.
shape::EngravingShape ResolvedNotehead::shape() const {
    auto head = prepare::placed_glyph_shape(glyph, scale, {x, y});
    base::invariant(head.has_value(), "prepared notehead geometry and scale are finite");
    if (!left_parenthesis && !right_parenthesis) {
        return *head;
    }
    std::vector<shape::EngravingShape> parts{*head};
    for (const auto& parenthesis : {left_parenthesis, right_parenthesis}) {
        if (parenthesis) {
            auto placed = prepare::placed_glyph_shape(parenthesis->glyph, scale, parenthesis->origin);
            base::invariant(placed.has_value(), "prepared notehead container");
            parts.push_back(*placed);
        }
    }
    auto united = shape::EngravingShape::union_of(parts);
    base::invariant(united.has_value(), "notehead container union");
    return *united;
}

const ResolvedNotehead* PreparedSimultaneous::notehead_of(const SourceId& source) const {
    if (!noteheads) {
        return nullptr;
    }
    const auto found = std::ranges::find(*noteheads, source, &ResolvedNotehead::source);
    return found == noteheads->end() ? nullptr : &*found;
}

// Builds the stroke as a rectangle by moving both ends half the thickness along the normal. From
// (0, 0) to (2, 0) with thickness 0.2 the normal is (0, 0.1), and the corners are (0, 0.1), (2,
// 0.1), (2, -0.1) and (0, -0.1).
std::optional<shape::EngravingShape> line_engraving_shape(Point from, Point to, double thickness) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // The negated comparison also turns away a NaN length, which `length <= kShortestStroke` would
    // let through to the division below.
    if (!(length > kShortestStroke) || !std::isfinite(length)) {
        return std::nullopt;
    }
    const double half = thickness / 2.0;
    const Point normal{-dy / length * half, dx / length * half};
    auto polygon =
        shape::ConvexPolygon::make({from.x + normal.x, from.y + normal.y}, {to.x + normal.x, to.y + normal.y},
                                   {to.x - normal.x, to.y - normal.y}, {from.x - normal.x, from.y - normal.y});
    if (!polygon) {
        return std::nullopt;
    }
    auto component = shape::ShapeComponent::make(std::make_shared<const shape::ShapePrimitive>(*polygon),
                                                 shape::ShapeTransform::identity());
    if (!component) {
        return std::nullopt;
    }
    auto geometry = shape::ShapeGeometry::make(std::move(*component));
    if (!geometry) {
        return std::nullopt;
    }
    auto line = shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(*geometry),
                                            shape::ShapeTransform::identity());
    base::invariant(line.has_value(), "validated local geometry");
    return line;
}

}  // namespace stavel_layout::chords
