// Whether each accidental keeps its clearance from its chord's noteheads, ledger lines and other accidentals, kept by
// value for the next pass over the same score. An accidental's outline against a notehead's is one of the costliest
// questions of the primary scene (some 60,000 instructions in a quartet), and a pass for words draws most chords where
// the pass before did. A question is found again by value: both shapes (geometry, placement and error) and the
// clearance the same to the bit, so the kept answer is the one the outlines would give.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::notation {

/// Whether `moving` keeps `clearance` from `fixed` without moving left.
struct LeftwardClearanceQuestion {
    const shape::EngravingShape& moving;
    const shape::EngravingShape& fixed;
    double clearance = 0.0;
};

class AccidentalClearanceMemory {
  public:
    /// Starts a pass: it may take what the pass before it kept, and keeps what it asks for the pass after it.
    void open_pass();

    /// The answer to the question: the one the pass before found when it asked the very same, else what `measure`
    /// finds; kept for the next pass either way.
    template <class Measure>
    [[nodiscard]] bool keeps_clearance(const LeftwardClearanceQuestion& question, Measure&& measure) {
        const std::uint64_t digest = digest_of(question);
        const std::optional<bool> kept = recall(digest, question);
        const bool keeps = kept ? *kept : measure();
        remember(digest, question, keeps);
        return keeps;
    }

  private:
    struct Kept {
        std::uint64_t digest = 0;
        shape::ShapeValue moving;
        shape::ShapeValue fixed;
        double clearance = 0.0;
        bool keeps = false;
    };

    [[nodiscard]] static std::uint64_t digest_of(const LeftwardClearanceQuestion& question);
    [[nodiscard]] std::optional<bool> recall(std::uint64_t digest, const LeftwardClearanceQuestion& question) const;
    void remember(std::uint64_t digest, const LeftwardClearanceQuestion& question, bool keeps);

    /// What the pass before asked, by digest.
    std::vector<Kept> last_pass_;
    /// What this pass asks, in the order it asks.
    std::vector<Kept> this_pass_;
};

}  // namespace stavel_layout::notation
