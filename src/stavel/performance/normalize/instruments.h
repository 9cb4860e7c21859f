// The performance instruments of a part and the routing actions that give them MIDI addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stavel/model/part.h"
#include "stavel/model/playback.h"
#include "stavel/performance/normalized_records.h"

namespace stavel_performance::normalize {

/// One instrument per score instrument of the part, in label order, as many as `budget` allows; a part without
/// score instruments gets one default instrument when the budget allows one.
[[nodiscard]] std::vector<NormalizedInstrument> initial_instruments(const stavel_model::score::Part& part,
                                                                    std::uint32_t part_index, std::uint64_t budget);

/// The instruments of one part by score-instrument id.
class InstrumentLookup {
  public:
    [[nodiscard]] static InstrumentLookup build(const std::vector<NormalizedInstrument>& instruments);

    /// The position in the part's instruments of the instrument with exactly this id.
    [[nodiscard]] std::optional<std::uint32_t> find(std::string_view id) const;

  private:
    std::vector<std::pair<std::string_view, std::uint32_t>> by_id_;
};

/// Applies a MIDI device or MIDI instrument action to the part's instruments; other actions do not route. Values
/// outside their ranges are ignored field by field; a device with a port outside 1 to 16 is ignored whole.
void apply_action(const stavel_model::playback::PlaybackAction& action, std::vector<NormalizedInstrument>& instruments,
                  const InstrumentLookup& lookup);

}  // namespace stavel_performance::normalize
