// Prepared text objects entering the scene: their paint, their insertion under a key with the findings of their
// fallbacks and hyphen overflows, and the one-call path for a single unsized text.
#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::annotations {

using TextPaint = std::tuple<scene::PaintLayer, std::optional<Rgba>, scene::PaintGeometry>;

/// The paint of the primitives, in order, all on the text layer: one text run per run (its glyph for a run drawn
/// as one), one line per frame segment and per line.
[[nodiscard]] std::vector<TextPaint> prepared_text_paint(const SharedList<PreparedTextPrimitive>& primitives);

/// Inserts the object under `key` with its shape as both shapes and one reference anchor at the left of its ink on
/// its baseline; reports each fallback and a hyphen overflow. Nothing for an object without ink or a taken key.
std::optional<collision::ObjectId> insert_prepared_text_scene_keyed(
    scene::EngravingSceneBuilder& builder, const ObjectKey& key, const PreparedTextObject& object,
    collision::ObjectClass object_class, const scene::PlacementValues& placement, scene::AnchorSource anchor_source);

/// One unsized text whose ink stands at x by its left edge, middle or right edge, on baseline y, inserted as fixed
/// text under the object's own key.
std::optional<collision::ObjectId> prepare_align_and_insert_single_text(scene::EngravingSceneBuilder& builder,
                                                                        const metrics::EngravingMetrics& font,
                                                                        ObjectKey key, ObjectOwner owner,
                                                                        TextObjectKind kind, const StyledText& text,
                                                                        TextAlignment alignment, double x, double y);

}  // namespace stavel_layout::annotations
