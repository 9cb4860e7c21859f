// How the tuplets of one note compose into its MusicXML `<time-modification>`, and the measured-tremolo carrier
// that records one by itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "orvik/model/attachments.h"

namespace orvik_core::musicxml {

struct TimeModification {
    enum class State : std::uint8_t { None, Some, Overflow };
    State state = State::None;
    std::uint32_t actual = 1;  ///< `<actual-notes>`
    std::uint32_t normal = 1;  ///< `<normal-notes>`

    /// The product of the ratios of every distinct tuplet id, in list order: a triplet inside a triplet is 9:4.
    /// Products are reduced only when they no longer fit 32 bits; what still does not fit is an overflow.
    [[nodiscard]] static TimeModification composite(std::span<const model::TupletAttachment> tuplets);

    [[nodiscard]] bool is_some() const { return state == State::Some; }
    bool operator==(const TimeModification&) const = default;
};

}  // namespace orvik_core::musicxml

namespace orvik_core::musicxml::notation {

/// The ratio of a measured tremolo: "musicxml-tremolo-TYPE-MARKS-tm-ACTUAL-NORMAL", both numbers at least 1.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> tremolo_time_modification(
    std::string_view decoration_name);

}  // namespace orvik_core::musicxml::notation
