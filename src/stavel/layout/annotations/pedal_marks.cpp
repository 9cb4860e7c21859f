/*
 * Draws pedal signs, either as objects of their own or as the ends of a pedal line. A line is cut
 * into one piece per system; each piece collects its opening sign or hook, the rule and its
 * closing sign, hook or notch, and is inserted as one object. Consecutive inserted pieces are
 * linked as continuations and allowed to touch. Both routes place signs through the same function,
 * whose advance tells the line where it may start.
 */
#include "stavel/layout/annotations/pedal_marks.h"

#include <algorithm>

#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::annotations {

namespace {

namespace score = stavel_model::score;
using collision::ObjectClass;
using collision::ObjectId;
using score::PedalType;

// Lengths up to this count as no length at all.
constexpr double kTolerance = 1e-9;
constexpr double kMinimumPieceLength = 0.6;
// The line begins this far after a sign that opens it, and ends this far before one that closes it.
constexpr double kSignGap = 0.25;
// Hook and notch heights are subtracted from y, so both rise above the line.
constexpr double kHookHeight = 0.65;
constexpr double kNotchHalfWidth = 0.35;
constexpr double kNotchHeight = 0.55;
// Length given to a line for which the gap before a closing sign leaves no room.
constexpr double kShortestLine = 0.2;
constexpr double kFallbackTextSize = 1.7;
constexpr double kFallbackTextDrop = 0.35;

// The release sign looks the same whether abbreviated or not. The return after the switch only
// serves values outside the enumeration.
const char* glyph_of(PedalSign sign, bool abbreviated) {
    switch (sign) {
        case PedalSign::Press:
            return abbreviated ? "keyboardPedalP" : "keyboardPedalPed";
        case PedalSign::Sostenuto:
            return abbreviated ? "keyboardPedalS" : "keyboardPedalSost";
        case PedalSign::Release:
            return "keyboardPedalUp";
    }
    return "keyboardPedalUp";
}

using Paint = std::vector<std::tuple<scene::PaintLayer, std::optional<Rgba>, scene::PaintGeometry>>;

// Adds shape and paint together or, when the segment gives no shape, neither.
bool append_stroke(const PedalPen& pen, shape::Point from, shape::Point to, double thickness,
                   std::vector<EngravingShape>& shapes, Paint& paint) {
    const scene::LineSegment segment{from, to, thickness};
    auto stroke = line_shape(segment);
    if (!stroke) {
        return false;
    }
    shapes.push_back(std::move(*stroke));
    paint.emplace_back(scene::PaintLayer::Rule, pen.colour, segment);
    return true;
}

// Appends the sign's ink in its own order and leaves the sign's lists moved from. Its advance is a
// plain number and has to be read from the sign before it is given away.
void take_sign(PlacedPedalSign&& sign, std::vector<EngravingShape>& shapes, Paint& paint) {
    std::ranges::move(sign.shapes, std::back_inserter(shapes));
    std::ranges::move(sign.paint, std::back_inserter(paint));
}

// The first measure in `from` to `to`, both included, that stands on the system. When none does,
// `from` itself is the answer, so the caller always gets an index it can store.
std::size_t first_measure_of(std::span<const LayoutMeasure> measures, std::size_t system, std::size_t from,
                             std::size_t to) {
    for (std::size_t m = from; m <= to && m < measures.size(); ++m) {
        if (measures[m].system == system) {
            return m;
        }
    }
    return from;
}

}  // namespace

// Continue and Resume show the press sign again, while Change and Discontinue show the release
// sign like Stop.
PedalSign pedal_sign_of(PedalType type) {
    switch (type) {
        case PedalType::Start:
        case PedalType::Continue:
        case PedalType::Resume:
            return PedalSign::Press;
        case PedalType::Sostenuto:
            return PedalSign::Sostenuto;
        case PedalType::Stop:
        case PedalType::Change:
        case PedalType::Discontinue:
            return PedalSign::Release;
    }
    return PedalSign::Release;
}

std::optional<PlacedPedalSign> place_pedal_sign(const PedalPen& pen, PedalSign sign, bool abbreviated,
                                                shape::Point at) {
    PlacedPedalSign placed;
    const char* name = glyph_of(sign, abbreviated);
    // Only the sostenuto sign has a substitute: when the exact glyph is not to be had, the word or
    // its initial is set as text a little below the sign's height. The result carries the same
    // fields either way, so callers need not know which was used.
    if (sign == PedalSign::Sostenuto && !scene::required_glyph_is_exact(pen.metrics, name)) {
        const auto text = scene::positioned_text_geometry(pen.metrics, abbreviated ? "S" : "Sost.", at.x,
                                                          at.y + kFallbackTextDrop, kFallbackTextSize);
        if (!text) {
            return std::nullopt;
        }
        placed.shapes.push_back(text->shape);
        placed.paint.emplace_back(scene::PaintLayer::Text, pen.colour, text->paint);
        placed.right = text->shape.bounds().max_x;
        placed.advance = text->advance;
        return placed;
    }
    const prepare::PreparedGlyph glyph = pen.cache.glyph(pen.metrics, name);
    scene::LayeredPaint layered;
    if (!scene::append_glyph(glyph, scene::PaintLayer::Glyph, placed.shapes, layered, at.x, at.y, 1.0)) {
        return std::nullopt;
    }
    for (auto& [layer, geometry] : layered) {
        placed.paint.emplace_back(layer, pen.colour, std::move(geometry));
    }
    // Relies on the successful append above having added a shape; `back()` would be undefined on
    // an empty list.
    placed.right = placed.shapes.back().bounds().max_x;
    placed.advance = glyph.metrics.advance_width;
    return placed;
}

// Inserts a sign that stands alone, or nothing when the pedal asks for no sign. `at` is used as
// given; the pedal's offsets are not added here.
std::optional<ObjectId> insert_pedal_sign_scene(scene::EngravingSceneBuilder& builder, const PedalPen& pen,
                                                const ObjectKey& key, const score::direction::Pedal& pedal,
                                                ObjectOwner owner, shape::Point at) {
    if (!pedal.sign) {
        return std::nullopt;
    }
    auto sign = place_pedal_sign(pen, pedal_sign_of(pedal.pedal_type), pedal.abbreviated, at);
    if (!sign) {
        return std::nullopt;
    }
    auto shape = EngravingShape::union_of(sign->shapes);
    if (!shape) {
        return std::nullopt;
    }
    const auto& p = pedal.position;
    // One offset is enough to mark the sign as authored, which goes into both its anchor and its
    // placement.
    const bool authored = p.default_x || p.default_y || p.relative_x || p.relative_y;
    const auto id = builder.insert_object(
        key, ObjectClass::Pedal, owner, {*shape, *shape},
        shape::share<scene::Attachment>({{at, scene::AnchorRole::Reference,
                                          authored ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic}}),
        {0.0, 16.0, scene::Movement::VerticalOnly, authored});
    if (!id) {
        return std::nullopt;
    }
    builder.replace_owned_paint_styled(*id, sign->paint);
    return id;
}

// Returns the ids of the pieces in the order of the systems. An empty list means that the measures
// were out of range, the span could not be cut or no piece could be drawn.
std::vector<ObjectId> insert_pedal_line_scene(scene::EngravingSceneBuilder& builder, const PedalPen& pen,
                                              const PedalLine& line) {
    std::vector<ObjectId> inserted;
    const OpenPedalScene& open = line.open;
    if (open.measure >= line.measures.size() || line.end_measure >= line.measures.size()) {
        return inserted;
    }
    const auto pieces =
        lines::segment_spanner(line.measures[open.measure].system, line.measures[line.end_measure].system, line.bounds,
                               open.start, line.end, kMinimumPieceLength);
    if (!pieces) {
        return inserted;
    }
    const double thickness = pen.metrics.engraving_defaults().pedal_line_thickness;
    // Only Stop and Change can end in a sign; a sign requested for another type is not drawn and
    // takes no room from the line.
    const bool closes_with_sign =
        line.close.sign && (line.close.type == PedalType::Stop || line.close.type == PedalType::Change);
    const auto source = open.authored ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic;
    for (std::size_t k = 0; k < pieces->size(); ++k) {
        const lines::SpannerSegment& piece = (*pieces)[k];
        // A piece that is Whole both opens and closes. Middle pieces do neither and are a bare
        // line.
        const bool opens = piece.kind == lines::SpanPiece::Whole || piece.kind == lines::SpanPiece::First;
        const bool closes = piece.kind == lines::SpanPiece::Whole || piece.kind == lines::SpanPiece::Last;
        const auto [x0, y0] = piece.start;
        const auto [x1, y1] = piece.end;
        std::vector<EngravingShape> shapes;
        Paint paint;
        double start = x0;
        if (opens && open.sign) {
            auto sign = place_pedal_sign(pen, open.sostenuto ? PedalSign::Sostenuto : PedalSign::Press,
                                         open.abbreviated, piece.start);
            if (!sign) {
                // Without its opening sign the line is given up altogether, whereas a closing sign
                // that fails is merely left off.
                break;
            }
            // With the piece starting at 10 and a sign 2 wide, the line begins at 12.25.
            start = x0 + sign->advance + kSignGap;
            take_sign(std::move(*sign), shapes, paint);
        } else if (opens && open.hook) {
            (void)append_stroke(pen, piece.start, {x0, y0 - kHookHeight}, thickness, shapes, paint);
        }
        // The sign has used up the piece, so neither it nor any later piece is inserted.
        if (!(x1 > start + kTolerance)) {
            break;
        }
        // Leaves a gap before the release sign, which stands at the piece's end itself: for an end
        // at 20 the line stops at 19.75. If that falls at or before the start, the stub below is
        // drawn instead; from 12.25 it runs to 12.45.
        double end = closes && closes_with_sign ? x1 - kSignGap : x1;
        if (!(end > start + kTolerance)) {
            end = start + kShortestLine;
        }
        (void)append_stroke(pen, {start, y0}, {end, y1}, thickness, shapes, paint);
        if (closes) {
            // Without a sign, Stop ends in a hook 0.65 high and Change in two slanting strokes,
            // each 0.35 to its side and 0.55 up. Other types leave the end bare.
            if (closes_with_sign) {
                if (auto sign = place_pedal_sign(pen, PedalSign::Release, line.close.abbreviated, piece.end)) {
                    take_sign(std::move(*sign), shapes, paint);
                }
            } else if (line.close.type == PedalType::Stop) {
                (void)append_stroke(pen, piece.end, {x1, y1 - kHookHeight}, thickness, shapes, paint);
            } else if (line.close.type == PedalType::Change) {
                (void)append_stroke(pen, piece.end, {x1 - kNotchHalfWidth, y1 - kNotchHeight}, thickness, shapes,
                                    paint);
                (void)append_stroke(pen, piece.end, {x1 + kNotchHalfWidth, y1 - kNotchHeight}, thickness, shapes,
                                    paint);
            }
        }
        auto combined = EngravingShape::union_of(shapes);
        if (!combined) {
            continue;
        }
        // The first piece keeps the line's own key. Later ces get synthetic keys from the caller's
        // counter, which goes up with each use so that lines sharing it do not collide; it must
        // point to a number whenever the line crosses a system.
        const ObjectKey key =
            k == 0 ? open.key
                   : ObjectKey::synthetic(
                         {std::nullopt, 0, line.part,
                          scene::continuation_index(scene::ContinuationTag::PedalLine, (*line.continuation_counter)++),
                          scene::SyntheticKind::Continuation});
        ObjectOwner owner;
        // A piece belongs to the first of the line's measures on its system. For a line opened in
        // measure 3 whose next system starts at measure 5, the second piece belongs to 5.
        owner.measure =
            static_cast<std::uint32_t>(first_measure_of(line.measures, piece.system, open.measure, line.end_measure));
        owner.lane = line.part;
        owner.staff = open.staff;
        owner.voice = open.voice;
        const auto id =
            builder.insert_object(key, ObjectClass::Pedal, owner, {*combined, *combined},
                                  shape::share<scene::Attachment>({{piece.start, scene::AnchorRole::Start, source},
                                                                   {piece.end, scene::AnchorRole::End, source}}),
                                  {0.0, 16.0, scene::Movement::VerticalOnly, open.authored});
        if (!id) {
            continue;
        }
        builder.replace_owned_paint_styled(*id, paint);
        // Has to run before the new id is appended, while `back()` is still the previous piece.
        // The contact allowance hangs on the relationship, so without one there is none.
        if (!inserted.empty()) {
            if (const auto relationship =
                    builder.push_relationship(scene::RelationshipKind::PedalContinuation, inserted.back(), *id)) {
                builder.push_contact_allowance(*relationship, scene::ContactReason::PedalContinuation);
            }
        }
        inserted.push_back(*id);
    }
    return inserted;
}

}  // namespace stavel_layout::annotations
