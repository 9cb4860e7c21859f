// Metronome marks engraved as one text object built left to right on one baseline: note icons drawn from noteheads,
// stems, flags and dots, ties between icons, beams and tuplets of metronome note groups, the texts between them and
// the arrows of a metric modulation.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/metronome.h"

namespace stavel_layout::annotations {

/// The ink of a mark as its pieces are laid: shapes, paint and the text fallbacks met, without duplicates.
struct MetronomeInk {
    std::vector<EngravingShape> shapes;
    std::vector<TextPaint> paint;
    std::vector<TextFallback> fallbacks;
};

/// What every piece of one mark draws with.
struct MetronomePen {
    prepare::ShapeCache& cache;
    const metrics::EngravingMetrics& metrics;
    std::optional<Rgba> colour;
    ObjectKey key;
    ObjectOwner owner;
};

/// One note icon from the pen on the baseline.
struct MetronomeIcon {
    double head_start = 0.0;  ///< the notehead's pen range
    double head_end = 0.0;
    double stem_x = 0.0;  ///< the stem's right edge, where beams join
    double stem_top = 0.0;
    double pen = 0.0;  ///< after the icon and its dots
};

[[nodiscard]] std::optional<MetronomeIcon> append_metronome_icon(const MetronomePen& pen,
                                                                 stavel_model::music::NoteBase type, std::uint8_t dots,
                                                                 bool beamed, double x, double baseline,
                                                                 MetronomeInk& ink);
/// A tie under two icons, from the end of one notehead to the start of the next; nothing drawn when they overlap.
[[nodiscard]] bool append_metronome_tie(const MetronomePen& pen, double from_x, double to_x, double notehead_y,
                                        MetronomeInk& ink);
[[nodiscard]] bool append_metronome_line(const MetronomePen& pen, double x0, double x1, double y, double thickness,
                                         MetronomeInk& ink);
/// An arrow 0.8 long from x, rightward or leftward; the new pen is its right end.
[[nodiscard]] double append_metronome_arrow(const MetronomePen& pen, bool rightward, double x, double y,
                                            MetronomeInk& ink);
/// The text from the pen; the new pen after it.
[[nodiscard]] std::optional<double> append_metronome_text(const MetronomePen& pen, const StyledText& text, double x,
                                                          double baseline, MetronomeInk& ink);
/// The notes of one side of a relation with their beams, ties and tuplets; the new pen after them.
[[nodiscard]] std::optional<double> append_metronome_note_group(
    const MetronomePen& pen, std::span<const stavel_model::score::MetronomeNote> notes, double x, double baseline,
    MetronomeInk& ink);

/// Where a mark stands and what it is inserted with.
struct MetronomePlacement {
    double x = 0.0;  ///< the pen's start, authored offsets applied
    double y = 0.0;  ///< the baseline
    bool authored = false;
};

/// Composes the mark and inserts it as one text object; none when it is not printed or any piece fails.
std::optional<collision::ObjectId> insert_metronome_scene(scene::EngravingSceneBuilder& builder,
                                                          const MetronomePen& pen,
                                                          const stavel_model::score::MetronomeMark& mark,
                                                          const MetronomePlacement& at);

}  // namespace stavel_layout::annotations
