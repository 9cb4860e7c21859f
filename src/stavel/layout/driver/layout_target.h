// What one layout run draws: the whole score, or one part of it laid out as a score of its own, with its
// multimeasure rests ended where they meet a change; and how the result of a part's layout is given back the part's
// place in the whole score.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "stavel/layout/driver/pipeline.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/model/score.h"

namespace stavel_layout::profile {

class PreparedLayoutTarget {
  public:
    /// Borrows the score for the whole score; builds the one-part score for a part. Either is first given a copy
    /// when a multimeasure rest in it has to end early at a change of clef, key or time.
    [[nodiscard]] static base::Result<PreparedLayoutTarget, LayoutError> prepare(
        const stavel_model::score::Score& score, std::optional<std::uint64_t> part);

    [[nodiscard]] const stavel_model::score::Score& score() const { return owned_ ? *owned_ : *borrowed_; }

    /// Gives the scene objects and findings of a part's layout the part's index in the whole score; score-level
    /// texts keep theirs.
    void finalize(pipeline::PipelineOutput& output) const;

  private:
    const stavel_model::score::Score* borrowed_ = nullptr;
    std::shared_ptr<const stavel_model::score::Score> owned_;
    std::optional<std::uint64_t> part_;
};

}  // namespace stavel_layout::profile
