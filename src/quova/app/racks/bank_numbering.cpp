/*
 * Keeps bank numbers unique across active and parked racks and trims the parked list. Numbering
 * works on a set of the numbers in use and a shared search for the lowest gap. Eviction treats the
 * front of the parked list as the oldest end.
 */
#include "quova/app/racks/bank_numbering.h"

#include <limits>
#include <set>

namespace quova_app_racks {

namespace {

constexpr std::uint32_t kLastBankNumber = std::numeric_limits<std::uint16_t>::max();

// The lowest number from `from` upward that is not taken, or none once 65535 is passed.
std::optional<std::uint16_t> lowest_untaken(const std::set<std::uint16_t>& taken, std::uint32_t from) {
    // The counter is 32 bits wide so that it can pass 65535 and end the loop; a 16-bit one would
    // wrap to 0 and never stop.
    for (std::uint32_t n = from; n <= kLastBankNumber; ++n) {
        if (!taken.contains(static_cast<std::uint16_t>(n))) {
            return static_cast<std::uint16_t>(n);
        }
    }
    return std::nullopt;
}

}  // namespace

BankAdmission plain_admission(const InstrumentRack&) {
    return BankAdmission::Grandfathered;
}

// Existing numbers of both lists are collected before new ones are given out, so a later rack
// cannot lose its number to an earlier one without any. With active racks 2, 2 and none and a
// parked 1, the second and third become 3 and 4.
bool normalize_bank_meta(std::vector<InstrumentRack>& active, std::vector<InstrumentRack>& parked,
                         const BankAdmissionRule& admission) {
    bool changed = false;
    std::set<std::uint16_t> taken;
    std::vector<InstrumentRack*> pending;
    for (auto* list : {&active, &parked}) {
        for (InstrumentRack& rack : *list) {
            if (rack.has_dedicated_shape()) {
                changed = changed || rack.bank.has_value();
                rack.bank.reset();
            } else if (rack.bank && taken.insert(rack.bank->number).second) {
                continue;
            } else {
                // These pointers stay valid because neither vector grows or shrinks during the
                // call.
                pending.push_back(&rack);
            }
        }
    }
    std::uint32_t search_from = 1;
    for (InstrumentRack* rack : pending) {
        std::optional<std::uint16_t> number = lowest_untaken(taken, search_from);
        if (!number) {
            break;  // every number is in use: the racks left keep what they had
        }
        taken.insert(*number);
        // Everything below this number is taken, so the next search can start here.
        search_from = *number;
        changed = true;
        if (rack->bank) {
            // A duplicate changes only its number and keeps its other bank data; the admission
            // rule is asked only for racks without any.
            rack->bank->number = *number;
        } else {
            rack->bank = BankMeta{.number = *number, .admission = admission(*rack)};
        }
    }
    return changed;
}

std::optional<std::uint16_t> lowest_free_bank_number(const std::vector<InstrumentRack>& active,
                                                     const std::vector<InstrumentRack>& parked) {
    std::set<std::uint16_t> taken;
    for (const auto* list : {&active, &parked}) {
        for (const InstrumentRack& rack : *list) {
            if (rack.bank) {
                taken.insert(rack.bank->number);
            }
        }
    }
    return lowest_untaken(taken, 1);
}

std::vector<InstrumentRack> evict_parked_over_cap(std::vector<InstrumentRack>& parked) {
    std::size_t drop = 0;
    // Stopping at one rack keeps the newest even when its state alone exceeds the byte cap. Six
    // racks of 10 MiB each drop to four by count, then to two, as 40 and 30 MiB are over 24.
    while (parked.size() - drop > 1) {
        const std::size_t left = parked.size() - drop;
        if (left <= kMaxParkedRacks) {
            std::size_t bytes = 0;
            for (std::size_t i = drop; i < parked.size(); ++i) {
                bytes += parked[i].state.bytes().size();
            }
            if (bytes <= kMaxParkedStateBytes) {
                break;
            }
        }
        ++drop;
    }
    // The loop above only counts, so the racks are moved out and erased once.
    std::vector<InstrumentRack> evicted(std::make_move_iterator(parked.begin()),
                                        std::make_move_iterator(parked.begin() + static_cast<std::ptrdiff_t>(drop)));
    parked.erase(parked.begin(), parked.begin() + static_cast<std::ptrdiff_t>(drop));
    return evicted;
}

}  // namespace quova_app_racks
