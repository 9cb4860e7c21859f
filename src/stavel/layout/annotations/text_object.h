// Every engraved text (words, tempo text, labels, measure numbers, page furniture, lyric syllables, hyphens and
// extenders) is shaped into a prepared text object before it enters the scene: positioned glyph runs with their ink,
// the frames its style asks for, and lines. Objects are values; moving one moves every primitive in it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "stavel/layout/annotations/text_kind.h"
#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_glyph.h"
#include "stavel/layout/scene/object_key.h"
#include "stavel/layout/scene/paint.h"
#include "stavel/model/text_style.h"

namespace stavel_layout::annotations {

using collision::ObjectOwner;
using scene::LineSegment;
using scene::ObjectKey;
using scene::Rgba;
using shape::Bounds;
using shape::EngravingShape;
using shape::Point;
using shape::SharedList;
using stavel_model::notation::StyledText;
using stavel_model::notation::TextEnclosure;
using stavel_model::notation::TextFallback;

/// The size of unsized text, in staff spaces (12.45 points).
inline constexpr double kStandardTextSize = 2.49;

enum class TextSceneError : std::uint8_t {
    InvalidGeometry = 0,      ///< a position or offset is not finite, or an enclosure cannot be built
    InvalidRun = 1,           ///< a run's size is not positive and finite, or its style gives no shaping request
    InvalidLyricMetrics = 2,  ///< the lyric line metrics are invalid
    InvalidSpan = 3,          ///< a horizontal span is not finite or not increasing
    NoRuns = 4,               ///< a text object was asked for without runs
};
[[nodiscard]] std::string_view sentence(TextSceneError error);

struct PreparedTextGlyph {
    Point position;  ///< absolute
    double advance_x = 0.0;
    double advance_y = 0.0;
    std::optional<EngravingShape> outline;  ///< placed at the run's origin
    std::uint32_t source_index = 0;         ///< the shaped glyph's cluster
    std::uint16_t glyph_id = 0;
};

struct PreparedTextRun {
    Point origin;  ///< the pen position where the run starts
    SharedList<PreparedTextGlyph> glyphs;
    SharedList<TextFallback> fallbacks;  ///< what the shaper could not honour in this run
    metrics::ShapeTextRequest request;   ///< its size is the run's effective size
    double baseline = 0.0;
    std::optional<EngravingShape> ink;
    std::shared_ptr<const metrics::ShapedTextRun> shaped;
    std::optional<TextEnclosure> enclosure;  ///< the run style's frame
    std::optional<Rgba> colour;
    /// The music font's glyph drawn for the run in place of text; it then has no text glyphs.
    std::optional<scene::ScaledGlyph> glyph;
};

struct PreparedTextEnclosure {
    Bounds bounds;  ///< the outer edge of the stroke
    SharedList<LineSegment> segments;
    double thickness = 0.0;
    EngravingShape shape;  ///< the stroked outline
    TextEnclosure frame = TextEnclosure::Rectangle;
    std::optional<Rgba> colour;
};

struct PreparedTextLine {
    LineSegment segment;
    std::optional<Rgba> colour;
};

struct PreparedRunPrimitive {
    std::shared_ptr<const PreparedTextRun> run;
    TextRunKind kind = TextRunKind::Plain;
};

using PreparedTextPrimitive = std::variant<PreparedTextEnclosure, PreparedRunPrimitive, PreparedTextLine>;

/// A lyric gap that wanted more hyphens than were drawn.
struct HyphenOverflow {
    std::uint64_t requested = 0;
    std::uint16_t placed = 0;
};

struct PreparedTextObject {
    std::optional<HyphenOverflow> hyphen_overflow;
    ObjectOwner owner;                             ///< handed to the scene as the object's owner
    ObjectKey key;                                 ///< what the object is inserted under
    SharedList<PreparedTextPrimitive> primitives;  ///< in paint order
    SharedList<TextFallback> fallbacks;            ///< of every run, without duplicates, in first-seen order
    double baseline = 0.0;                         ///< of the first run
    std::optional<EngravingShape> shape;           ///< the ink of all runs and frames; absent without ink
    TextObjectKind kind = TextObjectKind::Words;
};

/// A glyph of the music font that a run of text is drawn as, such as a lyric's undertie: drawn at `scale` with its
/// origin `lead` after the pen, which then moves on by `advance`.
struct RunGlyph {
    prepare::SharedGlyph glyph;
    double scale = 1.0;
    double lead = 0.0;
    double advance = 0.0;
};

/// One run of a text object: a styled text at a size in staff spaces (2.49 for unsized text), which the style's
/// own size scales, or the glyph drawn in its place.
struct TextRunRequest {
    std::reference_wrapper<const StyledText> text;
    double size = kStandardTextSize;
    TextRunKind kind = TextRunKind::Plain;
    std::optional<RunGlyph> glyph;
};

/// Shapes the runs one after another from the pen at (x, y), y being the first run's baseline; a run whose style
/// asks for a frame gets it right after the run. A failed run or frame fails the whole object.
[[nodiscard]] base::Result<PreparedTextObject, TextSceneError> prepare_text_object(
    const metrics::EngravingMetrics& font, ObjectKey key, ObjectOwner owner, TextObjectKind kind,
    std::span<const TextRunRequest> runs, double x, double y);

/// The object moved by (dx, dy), every primitive with it.
[[nodiscard]] base::Result<PreparedTextObject, TextSceneError> translate_text_object(const PreparedTextObject& object,
                                                                                     double dx, double dy);

/// A frame around a box measured elsewhere (a dynamics run), padded for text of `size`; absent for no frame, a size
/// or thickness that is not positive and finite, or a box that gives no outline.
[[nodiscard]] std::optional<PreparedTextEnclosure> prepare_bounds_enclosure(TextEnclosure frame, const Bounds& box,
                                                                            std::optional<Rgba> colour, double size,
                                                                            double thickness);

/// The stroke centre lines of a frame whose outer edge is `box`.
[[nodiscard]] std::vector<LineSegment> enclosure_outline(TextEnclosure frame, const Bounds& box, double thickness);

/// The shaped run set at (x, y): its glyphs, and its ink, which is the run's outline, or its box from ascent to
/// descent at least 0.01 wide when it has none.
[[nodiscard]] base::Result<PreparedTextRun, TextSceneError> place_shaped_run(
    const metrics::ShapeTextRequest& request, std::shared_ptr<const metrics::ShapedTextRun> shaped,
    std::optional<Rgba> colour, std::optional<TextEnclosure> enclosure, double x, double y);

/// The band of a stroked segment; absent for a segment no longer than the double epsilon.
[[nodiscard]] std::optional<EngravingShape> line_shape(const LineSegment& segment);
/// A filled box; absent for an invalid one.
[[nodiscard]] std::optional<EngravingShape> bounds_shape(const Bounds& box);

}  // namespace stavel_layout::annotations
