/*
 * Gives each fresh status board an identity of its own and raises its revision when a status
 * really changes.
 */
#include "quova/app/racks/part_status.h"

#include <atomic>

namespace quova_app_racks {

namespace {
// Starts at 1, so no fresh board shares the default identity 0.
std::atomic<std::uint64_t> board_identities{1};
}  // namespace

std::uint64_t next_board_identity() {
    return board_identities.fetch_add(1);
}

PartStatusBoard PartStatusBoard::fresh() {
    return PartStatusBoard{{}, next_board_identity(), 0};
}

bool PartStatusBoard::set(std::size_t part, PartPlayStatus status) {
    if (part >= statuses.size()) {
        return false;
    }
    if (statuses[part] != status) {
        statuses[part] = std::move(status);
        ++revision;
    }
    return true;
}

}  // namespace quova_app_racks
