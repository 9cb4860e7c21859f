// The curve runs' direction index, kept from run to run: every run of a layout asks the same questions of the same
// notes (the side a slur or tie takes from the other voices at its start, the staves a slur's voice reaches), so a
// run whose notes and measure times are the same by value as those the kept index was built from takes that index
// rather than building its own. Keeping it changes how long a layout takes, never what it draws.
#pragma once

#include <optional>

#include "stavel/layout/curves/curve_nodes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::curves {

class CurveDirectionMemory {
  public:
    /// The index of the plan's notes that the scene drew, at the measures' times: the kept one when every note it
    /// reads and every time equal those it was built from, else one built afresh, which is kept instead. The index
    /// stands until the next call.
    [[nodiscard]] const CurveDirectionIndex& index(const prepare::PreparedScore& prepared,
                                                   const scene::EngravingSceneBuilder& builder,
                                                   const CurveTimeContext& times);

  private:
    CurveDirectionNotes built_from_;
    CurveTimeContext built_at_;
    /// The notes of the current run, in storage kept from run to run.
    CurveDirectionNotes gathered_;
    std::optional<CurveDirectionIndex> index_;
};

}  // namespace stavel_layout::curves
