/*
 * Works out whether plug-in states would still fit their budgets if a candidate took over a part,
 * and words the refusal when they would not. The counting function walks the shell's racks and
 * feeds a tally with the states that would remain, the candidate's and, on request, those of the
 * parked racks. The making-room function repeats that measurement, evicting parked racks between
 * rounds, and this eviction is the one change made to the shell here.
 */
#include "quova/app/editors/state_budgets.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/checked.h"
#include "quova/app/shell/parked_racks.h"
#include "quova/app/shell/state.h"

namespace quova_app_editors {

namespace {

// Rounds up so that a refused size does not read as equal to its limit: 64 MiB plus one byte is
// reported as 65 MiB.
[[nodiscard]] std::uint64_t whole_mebibytes_up(std::uint64_t bytes) {
    return bytes / mebibyte + (bytes % mebibyte != 0 ? 1 : 0);
}

constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

/// The raw total counts every state; the retained total counts each shared buffer once.
class StateTally {
  public:
    void count(const quova_app_racks::SharedPluginState& state) {
        const std::uint64_t size = state.bytes().size();
        raw_ = saturating_add(raw_, size);
        // The buffer's address is its identity: two racks sharing one 40 MiB buffer add 80 MiB to
        // the raw total but 40 MiB to the retained one.
        if (size != 0 && buffers_.insert(state.bytes().data()).second) {
            retained_ = saturating_add(retained_, size);
        }
    }

    [[nodiscard]] std::optional<std::string> failure() const {
        if (raw_ > session_state_limit) {
            return "Serialized plug-in states would contain " + std::to_string(whole_mebibytes_up(raw_)) +
                   " MiB of raw state; quova's session-wide persistence limit is " +
                   std::to_string(session_state_limit / mebibyte) + " MiB.";
        }
        if (retained_ > live_state_limit) {
            return "Plug-in states would retain " + std::to_string(whole_mebibytes_up(retained_)) +
                   " MiB; quova's live-state memory limit is " + std::to_string(live_state_limit / mebibyte) + " MiB.";
        }
        return std::nullopt;
    }

  private:
    std::uint64_t raw_ = 0;
    std::uint64_t retained_ = 0;
    std::set<const std::uint8_t*> buffers_;
};

[[nodiscard]] bool routes_part(const quova_app_racks::InstrumentRack& rack, std::size_t part) {
    return std::ranges::any_of(rack.members, [&](const auto& member) { return member.part_index == part; });
}

[[nodiscard]] bool same_plugin(const quova_app_racks::InstrumentRack& rack,
                               const quova_app_racks::PartInstrument& candidate) {
    return rack.path == candidate.path && rack.uid.text() == candidate.uid;
}

}  // namespace

std::optional<std::string> per_instrument_state_error(std::uint64_t bytes) {
    if (bytes <= per_instrument_state_limit) {
        return std::nullopt;
    }
    return "The plug-in returned " + std::to_string(whole_mebibytes_up(bytes)) +
           " MiB of state; quova's per-instrument limit is " + std::to_string(per_instrument_state_limit / mebibyte) +
           " MiB.";
}

std::optional<std::string> plugin_state_budget_error_counting(
    const quova_app_shell::ShellState& shell, std::size_t part,
    const std::optional<quova_app_racks::PartInstrument>& candidate, StateBudgetCount count) {
    if (candidate) {
        if (auto failure = per_instrument_state_error(candidate->state.bytes().size())) {
            return failure;
        }
    }
    StateTally tally;
    const auto& racks = *shell.racks;
    // Only the first rack that routes the part is treated as its own; with no such rack this is
    // the end iterator and every rack is counted as it stands.
    const auto own = std::ranges::find_if(racks, [&](const auto& rack) { return routes_part(rack, part); });
    bool candidate_counted = false;
    for (auto rack = racks.begin(); rack != racks.end(); ++rack) {
        if (rack != own) {
            tally.count(rack->state);
        } else if (candidate && same_plugin(*rack, *candidate)) {
            tally.count(candidate->state);
            candidate_counted = true;
        } else if (rack->members.size() >= 2) {
            // The other members still use this rack, so its state stays beside the candidate's; a
            // rack with fewer than two members is left out.
            tally.count(rack->state);
        }
    }
    if (candidate && !candidate_counted) {
        tally.count(candidate->state);
    }
    if (count.count_parked_racks) {
        for (const auto& rack : *shell.parked_racks) {
            tally.count(rack.state);
        }
    }
    return tally.failure();
}

std::optional<std::string> plugin_state_budget_error_making_room(
    quova_app_shell::ShellState& shell, std::size_t part,
    const std::optional<quova_app_racks::PartInstrument>& candidate) {
    // Measured without parked racks first, because evicting them could not cure an excess here.
    if (auto failure = plugin_state_budget_error_counting(shell, part, candidate, {.count_parked_racks = false})) {
        return failure;
    }
    // With 70 MiB active and parked racks of 20 and 15 MiB, oldest first, 105 MiB is over 96; one
    // eviction leaves 85 and the loop ends.
    for (;;) {
        auto failure = plugin_state_budget_error_counting(shell, part, candidate, {.count_parked_racks = true});
        if (!failure || !quova_app_shell::evict_oldest_parked(shell)) {
            return failure;
        }
    }
}

}  // namespace quova_app_editors
