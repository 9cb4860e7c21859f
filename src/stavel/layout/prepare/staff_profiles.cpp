/*
 * Walks each part's measures in order and turns the staff details into lists of changes per staff,
 * which later questions search by measure. A profile carries forward from change to change within
 * its part, while line counts go into lists of their own. The walk leaves each list sorted by
 * measure with at most one entry per measure, and the search relies on that order.
 */
#include "stavel/layout/prepare/staff_profiles.h"

#include <algorithm>
#include <variant>

namespace stavel_layout::prepare {

namespace {

namespace music = stavel_model::music;

constexpr std::uint8_t kDefaultLineCount = 5;

template <class T>
const T* latest_at(const std::vector<T>& changes, std::size_t measure) {
    // Finds the first change after the measure and steps back one. With changes at measures 0, 4
    // and 9, measure 6 gives the change at 4; with the first change at 4, measure 2 gives null.
    const auto past = std::ranges::partition_point(changes, [&](const T& change) { return change.measure <= measure; });
    return past == changes.begin() ? nullptr : &*std::prev(past);
}

}  // namespace

StaffProfiles StaffProfiles::build(const stavel_model::score::Score& score) {
    StaffProfiles profiles;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        std::map<std::uint8_t, StaffProfile> current;
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            for (const auto* event : measures[m].sorted_events()) {
                const auto* details = std::get_if<music::StaffDetails>(&event->kind);
                if (details == nullptr) {
                    continue;
                }
                const StaffKey key{p, event->staff};
                // The running profile of this staff: fields that these details leave out keep
                // their earlier values.
                StaffProfile& profile = current[event->staff];
                if (details->staff_size) {
                    // The size is a percentage held as a fraction, so 75/1 gives a scale of 0.75.
                    profile.scale = static_cast<double>(details->staff_size->num) /
                                    static_cast<double>(details->staff_size->den) / 100.0;
                }
                if (details->print_object) {
                    profile.visible = *details->print_object;
                }
                if (details->print_spacing) {
                    profile.print_spacing = *details->print_spacing;
                }
                if (details->staff_type) {
                    profile.staff_type = *details->staff_type;
                }
                auto& staff_profiles = profiles.profiles_[key];
                // Further details in the same measure replace its entry, so the last in event
                // order holds for the whole measure.
                if (!staff_profiles.empty() && staff_profiles.back().measure == m) {
                    staff_profiles.back().value = profile;
                } else {
                    staff_profiles.push_back({m, profile});
                }
                if (details->staff_lines) {
                    // A written count of 0 is raised to 1, which keeps the promise of at least one
                    // line.
                    const std::uint8_t lines = std::max<std::uint8_t>(*details->staff_lines, 1);
                    auto& counts = profiles.line_counts_[key];
                    if (!counts.empty() && counts.back().measure == m) {
                        counts.back().value = lines;
                    } else {
                        counts.push_back({m, lines});
                    }
                }
            }
        }
    }
    return profiles;
}

StaffProfile StaffProfiles::staff_profile_at(std::size_t part, std::uint8_t staff, std::size_t measure) const {
    const auto found = profiles_.find({part, staff});
    if (found == profiles_.end()) {
        return {};
    }
    const auto* change = latest_at(found->second, measure);
    return change ? change->value : StaffProfile{};
}

std::uint8_t StaffProfiles::staff_line_count_at(std::size_t part, std::uint8_t staff, std::size_t measure) const {
    const auto found = line_counts_.find({part, staff});
    if (found == line_counts_.end()) {
        return kDefaultLineCount;
    }
    const auto* change = latest_at(found->second, measure);
    return change ? change->value : kDefaultLineCount;
}

}  // namespace stavel_layout::prepare
