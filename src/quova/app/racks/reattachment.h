// Rack members follow their parts by voice key when the part list changes: each member moves to the part that
// now holds its voices, members whose parts are gone become a bank's unplaced slots or park their rack, and
// slots and parked racks come back when their parts return.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/voice_keys.h"

namespace quova_app_racks {

/// A bank keeps the routes of at most this many departed parts.
inline constexpr std::size_t kMaxUnplacedSlots = 64;

/// Gives every member whose part has a key that key. True when a member's key changed.
bool stamp_voice_keys(std::vector<InstrumentRack>& racks, const voice_keys::KeyList& keys);

/// Moves members, slots and parked racks after the part list went from the old keys to the new ones. Changes
/// nothing and answers false when the new list is empty or has a part without a key.
bool reconcile_by_voice_key(std::vector<InstrumentRack>& active, std::vector<InstrumentRack>& parked,
                            const voice_keys::KeyList& old_keys, const voice_keys::KeyList& new_keys);

/// Re-attaches the bank's unplaced slots whose parts exist again, are not claimed and whose routes are free;
/// each part given to a slot joins the claimed set.
void restore_unplaced(InstrumentRack& rack, const voice_keys::KeyList& new_keys, bool single_default,
                      std::set<std::size_t>& claimed);

}  // namespace quova_app_racks
