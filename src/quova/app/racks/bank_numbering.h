// The bookkeeping of banks and parked racks: which racks carry bank data and which number each shows, the
// number a new bank takes, and the cap on what stays parked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quova/app/racks/instrument_rack.h"

namespace quova_app_racks {

/// At most this many racks stay parked ...
inline constexpr std::size_t kMaxParkedRacks = 4;
/// ... and their plug-in states together take at most this many bytes (24 MiB).
inline constexpr std::size_t kMaxParkedStateBytes = std::size_t{24} * 1024 * 1024;

/// The admission of a rack that receives fresh bank data.
using BankAdmissionRule = std::function<BankAdmission(const InstrumentRack&)>;
/// The rule that always answers Grandfathered, for edits and re-attachment.
[[nodiscard]] BankAdmission plain_admission(const InstrumentRack& rack);

/// Dedicated racks lose their bank data; every other rack of the active then the parked list ends with a bank
/// number unique over both, the earliest holder of a number keeping it. True when anything changed.
bool normalize_bank_meta(std::vector<InstrumentRack>& active, std::vector<InstrumentRack>& parked,
                         const BankAdmissionRule& admission);
/// The lowest number from 1 that no bank of either list uses; none when all 65535 are taken.
[[nodiscard]] std::optional<std::uint16_t> lowest_free_bank_number(const std::vector<InstrumentRack>& active,
                                                                   const std::vector<InstrumentRack>& parked);
/// Removes the oldest parked racks until the cap holds, keeping the newest always; returns them oldest first.
[[nodiscard]] std::vector<InstrumentRack> evict_parked_over_cap(std::vector<InstrumentRack>& parked);

}  // namespace quova_app_racks
