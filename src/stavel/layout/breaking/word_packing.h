// Words followed by a dashes line (cresc. - - -) must fit before the line stops in a later measure. While systems
// are packed, the word packer widens the measures of a candidate system until every such span inside it has room.
// Its context also owns the horizontal data of the pass's measures and keeps them prepared for the staff scales of
// the system each one lands in, where a staff changes size during the score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/layout/breaking/system_breaks.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/layout/spacing/pass_requirements.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::word_packing {

using spacing::HorizontalError;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// Words and the dashes line that carries them on to a later measure.
struct WordSpan {
    SourceId source;  ///< the dashes line: its direction event, the start component as member, `DirectionLine`
    Ratio start_time;
    Ratio end_time;
    std::size_t start_measure = 0;
    std::size_t end_measure = 0;  ///< after the start measure
    double word_offset = 0.0;     ///< the left edge of the words' ink from their anchor
    double word_extent = 0.0;     ///< the words' ink and the start of the line, at staff scale 1
    double end_offset = 0.0;      ///< the stop's relative x
    std::size_t part = 0;
    std::uint8_t staff = 1;
    bool at_measure_start = false;  ///< the words' offsets count from their measure's start
};

/// The word spans of the score, in the order found; words another part owns are left to it.
[[nodiscard]] std::vector<WordSpan> spans(const stavel_model::score::Score& score,
                                          const metrics::EngravingMetrics& metrics, const prepare::WordOwners& owners);

/// Prepares a measure again for a system starting at `start`: none when it would not change.
using Repreparer = std::function<base::Result<std::optional<spacing::PreparedMeasureX>, HorizontalError>(
    std::size_t start, std::size_t measure, const spacing::PreparedMeasureX& current)>;

class WordPackingContext {
  public:
    WordPackingContext(const stavel_model::score::Score& score, const prepare::StaffProfiles& profiles,
                       const style::LayoutStyle& style, std::vector<spacing::MeasureWidthRequest> fixed_widths,
                       std::span<const Ratio> durations, std::vector<spacing::PreparedMeasureX>& prepared,
                       std::vector<spacing::MeasureX>& solved, std::vector<WordSpan> spans);

    /// Installs the re-preparer for scores whose staves change size.
    void set_repreparer(Repreparer repreparer) { repreparer_ = std::move(repreparer); }
    [[nodiscard]] bool has_repreparer() const { return static_cast<bool>(repreparer_); }
    /// Installs, by measure, how the measures that print more where they open a line are prepared there. Each takes
    /// the requirements its measure holds, and the two preparations change places as packing comes to start a
    /// system with the measure or goes on past it, so that every system is measured as it would be drawn. Installed
    /// again, the openers before are first put back as they stand within a line.
    base::Result<void, HorizontalError> set_line_openers(std::map<std::size_t, spacing::PreparedMeasureX> openers);

    /// The measure solved again, its result kept.
    base::Result<breaking::MeasurePackingInput, HorizontalError> solve(std::size_t measure,
                                                                       const breaking::MeasurePackingInput& record);
    /// Prepares the measures start .. end for the system starting at `start`; whether any changed.
    base::Result<bool, HorizontalError> refresh_scale_range(std::size_t start, std::size_t end);
    base::Result<void, HorizontalError> finish_scale_refresh(bool changed);
    /// Prepares every measure for its system and brings the records up to date; whether any record changed.
    base::Result<bool, HorizontalError> settle_scale_contexts(std::span<const std::size_t> starts,
                                                              std::span<breaking::MeasurePackingInput> records);

    base::Result<std::optional<breaking::MeasurePackingInput>, HorizontalError> resolve_measure(
        std::size_t start, std::size_t index, const breaking::MeasurePackingInput& record);
    base::Result<void, HorizontalError> resolve_candidate(std::size_t start,
                                                          std::span<breaking::MeasurePackingInput> records, bool fit,
                                                          bool final_system, double target, double fill_threshold);
    [[nodiscard]] bool resolves_candidates() const { return !spans_.empty() || has_repreparer(); }
    [[nodiscard]] double boundary_width(std::size_t) const { return 0.0; }
    [[nodiscard]] bool has_boundary_widths() const { return false; }

  private:
    [[nodiscard]] std::optional<spacing::MeasureWidthRequest> request(std::size_t measure) const;
    /// Prepares the measures start .. end again for the system starting at `start`, keeping each that changed;
    /// whether any did. Asks the re-preparer, which must be installed.
    base::Result<bool, HorizontalError> reprepare_range(std::size_t start, std::size_t end);
    base::Result<bool, HorizontalError> refresh_continuation(std::size_t measure, std::size_t start);
    /// Puts each line opener among the measures begin .. end in its preparation for the system starting at
    /// `start`, solving those that change; whether any did.
    base::Result<bool, HorizontalError> place_line_openers(std::size_t start, std::size_t begin, std::size_t end);
    [[nodiscard]] double span_scale(const WordSpan& span, std::size_t start) const;

    const stavel_model::score::Score& score_;
    const prepare::StaffProfiles& profiles_;
    const style::LayoutStyle& style_;
    std::vector<spacing::MeasureWidthRequest> fixed_widths_;
    std::span<const Ratio> durations_;
    std::vector<spacing::PreparedMeasureX>& prepared_;
    std::vector<spacing::MeasureX>& solved_;
    std::vector<WordSpan> spans_;
    spacing::StaffScaleCache scale_cache_;
    Repreparer repreparer_;
    /// A measure that prints more where it opens a line: the preparation not in use, and whether the one in use
    /// opens the line.
    struct LineOpener {
        spacing::PreparedMeasureX other;
        bool opening = false;
    };
    std::map<std::size_t, LineOpener> openers_;
};

static_assert(breaking::PackingContext<WordPackingContext>);

}  // namespace stavel_layout::word_packing
