/*
 * Turns prepared text objects into scene objects with paint. Inserting an object goes in a fixed
 * order: shape and anchor first, then the paint made from its primitives, then the findings, which
 * name the id that the insertion gave. The single-text path prepares one run at x 0, measures its
 * ink, moves it into place and hands it to the same keyed insertion. Coordinates are absolute
 * throughout, so the paint needs no further offset.
 */
#include "stavel/layout/annotations/text_insertion.h"

#include "base/overloaded.h"

namespace stavel_layout::annotations {

std::vector<TextPaint> prepared_text_paint(const SharedList<PreparedTextPrimitive>& primitives) {
    std::vector<TextPaint> paint;
    if (!primitives) {
        return paint;
    }
    for (const PreparedTextPrimitive& primitive : *primitives) {
        std::visit(base::overloaded{
                       [&](const PreparedRunPrimitive& item) {
                           const PreparedTextRun& run = *item.run;
                           // A run drawn as a glyph carries an empty glyph list, so it must be
                           // taken here; further down it would paint a text run with nothing in
                           // it.
                           if (run.glyph) {
                               paint.emplace_back(scene::PaintLayer::Text, run.colour, *run.glyph);
                               return;
                           }
                           std::vector<scene::PositionedTextGlyph> glyphs;
                           glyphs.reserve(run.glyphs->size());
                           for (const PreparedTextGlyph& glyph : *run.glyphs) {
                               // Positions already include the run's origin and pen, so the text
                               // run is given no origin of its own.
                               glyphs.push_back({glyph.position, glyph.advance_x, glyph.glyph_id});
                           }
                           paint.emplace_back(
                               scene::PaintLayer::Text, run.colour,
                               scene::TextRun{run.request.size, shape::share(std::move(glyphs)), run.request.look});
                       },
                       [&](const PreparedTextEnclosure& frame) {
                           for (const LineSegment& segment : *frame.segments) {
                               paint.emplace_back(scene::PaintLayer::Text, frame.colour, segment);
                           }
                       },
                       [&](const PreparedTextLine& line) {
                           paint.emplace_back(scene::PaintLayer::Text, line.colour, line.segment);
                       },
                   },
                   primitive);
    }
    return paint;
}

std::optional<collision::ObjectId> insert_prepared_text_scene_keyed(
    scene::EngravingSceneBuilder& builder, const ObjectKey& key, const PreparedTextObject& object,
    collision::ObjectClass object_class, const scene::PlacementValues& placement, scene::AnchorSource anchor_source) {
    if (!object.shape) {
        return std::nullopt;
    }
    // The anchor's y is the baseline, not an edge of the ink, so letters with descenders do not
    // shift it.
    const scene::Attachment anchor{
        {object.shape->bounds().min_x, object.baseline}, scene::AnchorRole::Reference, anchor_source};
    const auto id = builder.insert_object(key, object_class, object.owner, {*object.shape, *object.shape},
                                          shape::share<scene::Attachment>({anchor}), placement);
    if (!id) {
        return std::nullopt;
    }
    // If the paint is refused the id is still returned, but none of the findings below are pushed.
    if (!builder.replace_owned_paint_styled(*id, prepared_text_paint(object.primitives))) {
        return id;
    }
    // The list is read without a null check, so a caller building an object by hand must set it,
    // if only to an empty list; prepare_text_object does.
    for (const TextFallback& fallback : *object.fallbacks) {
        builder.push_diagnostic(scene::finding::TextFontFallback{object.owner, fallback, *id});
    }
    if (object.hyphen_overflow) {
        builder.push_diagnostic(scene::finding::LyricHyphenOverflow{object.hyphen_overflow->requested,
                                                                    object.hyphen_overflow->placed, object.key, *id});
    }
    return id;
}

std::optional<collision::ObjectId> prepare_align_and_insert_single_text(scene::EngravingSceneBuilder& builder,
                                                                        const metrics::EngravingMetrics& font,
                                                                        ObjectKey key, ObjectOwner owner,
                                                                        TextObjectKind kind, const StyledText& text,
                                                                        TextAlignment alignment, double x, double y) {
    const TextRunRequest run{text, kStandardTextSize, TextRunKind::Plain};
    // The ink's width is known only after shaping, so the text is first laid out at x 0. The y is
    // final already, which is why the later move is horizontal only.
    auto prepared = prepare_text_object(font, key, owner, kind, {&run, 1}, 0.0, y);
    if (!prepared || !prepared->shape) {
        return std::nullopt;
    }
    const Bounds& ink = prepared->shape->bounds();
    // Right alignment is the default. With ink from 1 to 9 and x 50, Left moves the text by 49 to
    // 50..58, Centre by 45 to 46..54, and Right by 41 to 42..50.
    double anchor = ink.max_x;
    if (alignment == TextAlignment::Left) {
        anchor = ink.min_x;
    } else if (alignment == TextAlignment::Centre) {
        anchor = (ink.min_x + ink.max_x) / 2.0;
    }
    auto placed = translate_text_object(*prepared, x - anchor, 0.0);
    if (!placed) {
        return std::nullopt;
    }
    return insert_prepared_text_scene_keyed(builder, placed->key, *placed, collision::ObjectClass::Text, {},
                                            scene::AnchorSource::Automatic);
}

}  // namespace stavel_layout::annotations
