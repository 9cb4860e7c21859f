// How each staff is drawn at each measure, and how many lines it has, from the staff details the score writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/model/score.h"

namespace stavel_layout::prepare {

/// The staff details of a score, indexed by staff so that each question is a search, not a rescan of the part.
class StaffProfiles {
  public:
    [[nodiscard]] static StaffProfiles build(const stavel_model::score::Score& score);

    /// The profile of the part's staff (a staff number as events carry it) at the measure: each field its latest
    /// value at or before the measure; the defaults where the score says nothing.
    [[nodiscard]] StaffProfile staff_profile_at(std::size_t part, std::uint8_t staff, std::size_t measure) const;
    /// The staff's line count at the measure, at least 1; 5 where the score gives none.
    [[nodiscard]] std::uint8_t staff_line_count_at(std::size_t part, std::uint8_t staff, std::size_t measure) const;

  private:
    template <class T>
    struct Change {
        std::size_t measure = 0;
        T value;
    };
    using StaffKey = std::pair<std::size_t, std::uint8_t>;

    /// Per staff, the profile after each measure's staff details, one entry per measure that has any.
    std::map<StaffKey, std::vector<Change<StaffProfile>>> profiles_;
    /// Per staff, the line count after each measure that gives one.
    std::map<StaffKey, std::vector<Change<std::uint8_t>>> line_counts_;
};

/// Where line `line` (0 the top one) of a staff of `lines` lines is drawn, in spaces below the top line of a
/// five-line staff, the frame every position on the staff is measured in. A one-line staff draws its line where the
/// middle line is, so that its notes, clef, rests and time signature centre on it; other staves draw their lines
/// down from the top.
[[nodiscard]] double staff_line_y(std::uint8_t lines, std::uint8_t line);

/// The height of a staff of `lines` lines, in spaces: from its top line to its bottom one, or the whole five-line
/// frame for a one-line staff, so that its barlines cross the line and the staves around it keep clear of its notes.
[[nodiscard]] double staff_extent(std::uint8_t lines);

}  // namespace stavel_layout::prepare
