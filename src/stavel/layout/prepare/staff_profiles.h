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

}  // namespace stavel_layout::prepare
