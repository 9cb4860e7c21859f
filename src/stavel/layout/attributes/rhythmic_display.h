// Whether the notes of a staff at a position are drawn as written, as rhythmic slashes, or not at all because a
// multimeasure rest, a measure repeat or a beat repeat stands in for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "stavel/model/ratio.h"
#include "stavel/model/score.h"

namespace stavel_layout::attributes {

namespace rhythmic {
struct Normal {
    friend constexpr bool operator==(const Normal&, const Normal&) = default;
};
/// A multimeasure rest or a measure repeat is drawn instead.
struct Suppressed {
    friend constexpr bool operator==(const Suppressed&, const Suppressed&) = default;
};
struct BeatRepeat {
    std::uint8_t slashes = 1;
    bool use_dots = false;
    friend constexpr bool operator==(const BeatRepeat&, const BeatRepeat&) = default;
};
struct Slash {
    bool use_stems = false;
    bool use_dots = false;
    friend constexpr bool operator==(const Slash&, const Slash&) = default;
};
}  // namespace rhythmic

using RhythmicDisplay = std::variant<rhythmic::Normal, rhythmic::Suppressed, rhythmic::BeatRepeat, rhythmic::Slash>;

/// The measure styles of a score, indexed by staff so that each question is a search, not a rescan of the part.
class RhythmicDisplays {
  public:
    [[nodiscard]] static RhythmicDisplays build(const stavel_model::score::Score& score);

    /// How the notes of the part's staff (a staff number as events carry it) at the position are shown, by the
    /// measure styles of that staff at or before it.
    [[nodiscard]] RhythmicDisplay rhythmic_display(std::size_t part, std::size_t measure, std::uint8_t staff,
                                                   const stavel_model::ratio::Ratio& offset) const;

    /// The measure styles in force after one measure-style event.
    struct State {
        std::size_t rest_until = 0;  ///< measures below this index lie inside a multimeasure rest
        bool measure_repeat = false;
        std::optional<rhythmic::BeatRepeat> beat_repeat;
        std::optional<rhythmic::Slash> slash;
    };
    struct Change {
        std::size_t measure = 0;
        stavel_model::ratio::Ratio offset;
        State state;
    };

  private:
    /// Per (part, staff number), the state after each measure-style event, in musical order.
    std::map<std::pair<std::size_t, std::uint8_t>, std::vector<Change>> changes_;
};

}  // namespace stavel_layout::attributes
