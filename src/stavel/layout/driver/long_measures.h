// Music without barlines (chant, early music, a cadenza) is one measure far wider than any system. Before a paged
// layout, such a measure is cut at its note columns into pieces that each take a fraction of a system, so that the
// packer breaks the music into lines as it breaks barred music, and no line runs off the page. A piece is a
// measure of its own without a barline between it and the next; every identity the layout hands out names the
// measure and event of the score the pieces came from.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stavel/layout/driver/pipeline.h"
#include "stavel/layout/spacing/horizontal_options.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::profile {

/// Where the measures are cut: for every measure of the score, the onsets (whole notes from its start, ascending,
/// each above 0) at which a new piece begins; empty for a measure that stays whole.
struct MeasureCuts {
    std::vector<std::vector<stavel_model::ratio::Ratio>> onsets;
};

/// The cuts of a paged layout of `drawn`, from the score whose measures time the layout: a measure whose columns take
/// more room than a system holds, even squeezed, in what is drawn (a part laid out on its own: in that part) is cut
/// where no note of the timing score sounds across (a rest may), no beam and no tuplet is open, into pieces of about a
/// fifth of a system. A measure given a width of its own stays whole. None when no measure needs cutting, the layout
/// is not paged, or a width is given for a measure the score lacks (the driver refuses it).
[[nodiscard]] std::optional<MeasureCuts> long_measure_cuts(const stavel_model::score::Score& drawn,
                                                           const stavel_model::score::Score& timing_score,
                                                           const style::LayoutStyle& style, style::SystemMode mode,
                                                           const spacing::HorizontalLayoutOptions& options);

/// A score whose long measures are cut into pieces, with the way back to the score it came from.
struct PiecedScore {
    stavel_model::score::Score score;
    std::vector<std::uint32_t> source_measure;  ///< by measure of the pieced score
    std::vector<std::size_t> first_piece;       ///< by measure of the source
    /// By part, then measure of the pieced score: the index of each event in its measure of the source.
    std::vector<std::vector<std::vector<std::uint32_t>>> source_events;
    /// The pieces, ascending, that the next piece of the same measure continues.
    std::vector<std::size_t> runs_on;
    /// The rests, ascending, that the pieces after the first hold for the lines that may open there: for a voice
    /// resting through the bar, its rest again, so that the part shows it once on every line the bar takes; inside a
    /// longer rest, what remains of it, so that the line adds up to the part's next note.
    std::vector<pipeline::LineRest> line_rests;
};

/// The score with its measures cut at the onsets. Each piece takes the events from its onset to the next, shifted to
/// start at 0, a rest that runs past the next onset ending there; the rest of a voice that rests through the whole
/// bar is held again by every later piece, and what remains of any other rest by every later piece it lasts into, in
/// at most three rests of written values, or as the piece's bar rest where a longer rest lasts through the piece and
/// needs more. The first keeps the measure's left barlines and its breaks, the last its right
/// barlines, and the pieces before the last close without a barline. Later pieces have no number, so that no system
/// that starts inside a measure numbers it again, and all are implicit: each lasts as long as its content.
[[nodiscard]] PiecedScore cut_measures(const stavel_model::score::Score& score, const MeasureCuts& cuts);

/// The widths given for measures of the source, given to the same measures of the pieced score.
[[nodiscard]] spacing::HorizontalLayoutOptions pieced_options(const spacing::HorizontalLayoutOptions& options,
                                                              const PiecedScore& pieces);

/// Gives every score identity of the output's scene and diagnostics back the measure and event of the source.
void restore_source_ids(pipeline::PipelineOutput& output, const PiecedScore& pieces);

}  // namespace stavel_layout::profile
