// The view of the score and the normalized input that note materialization and notation realization read written
// members through, made only after every tie member's source was proved to name a note of the score.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "stavel/model/note.h"
#include "stavel/model/score.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/options/compile_error.h"

namespace stavel_performance::plan {

/// One tie member with everything it belongs to.
struct WrittenMember {
    const NormalizedNote& note;
    const NormalizedTieMember& member;
    const stavel_model::score::Note& written;  ///< the note event, or the chord member's note
    std::optional<SourceId> predecessor;       ///< the member it is tied from, when the score names it
    std::uint32_t note_index = 0;
};

class PreparedInputIndex {
  public:
    /// Fails with the `NormalizedInputAuthority` invariant, the member's position and its source, at the first tie
    /// member that names no note of the score.
    [[nodiscard]] static base::Result<PreparedInputIndex, options::PerformanceCompileError> build(
        const stavel_model::score::Score& score, const NormalizedPerformance& normalized);

    /// The member at `id`, or none when any link from it to its note, its program or the score is missing.
    [[nodiscard]] std::optional<WrittenMember> written_member(std::uint32_t id) const;

    [[nodiscard]] const stavel_model::score::Score& score() const { return *score_; }
    [[nodiscard]] const NormalizedPerformance& normalized() const { return *normalized_; }

  private:
    PreparedInputIndex(const stavel_model::score::Score& score, const NormalizedPerformance& normalized)
        : score_(&score), normalized_(&normalized) {}

    const stavel_model::score::Score* score_;
    const NormalizedPerformance* normalized_;
};

}  // namespace stavel_performance::plan
