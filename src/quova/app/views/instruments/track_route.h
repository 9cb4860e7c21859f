// The route of one part as every track shows it: what plays it (the built-in General MIDI sound, a dedicated
// plug-in, a member of a bank or a shared rack), on which channel and output, and what is wrong with that
// wiring. Each chip and caption comes as a ladder of candidate texts, longest first, so that a track picks the
// longest one that fits its width.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views_instruments::track_sound_identity {

using quova_app_support::i18n::Lang;

/// One candidate text of a chip.
struct LadderStep {
    std::string text;
    /// The chip may show this step shortened with an ellipsis rather than fall back to the next one.
    bool may_elide = false;
    friend bool operator==(const LadderStep&, const LadderStep&) = default;
};

struct TrackRoute {
    std::vector<LadderStep> chip_steps;
    /// "Ch {}" with the wired channel, or "Ch –".
    std::string channel_label;
    std::vector<std::string> channel_steps;
    /// Several lines joined with "\n".
    std::string detail;
    /// The score's channel when the wiring differs from it.
    std::optional<std::string> score_channel_badge;
    std::optional<std::uint32_t> bank_colour;  // 0xRRGGBB; bank and shared-rack routes
    std::optional<std::uint16_t> bank_number;  // 0 for a shared rack
    /// Another part plays on the same channel of the same bank, so the bank is silent.
    bool channel_clash = false;
    bool validation_failed = false;
    /// The bank's plug-in is not on the curated bank list.
    bool advanced = false;
    friend bool operator==(const TrackRoute&, const TrackRoute&) = default;
};

/// Measures a text's width on one line, in points.
using MeasureText = std::function<float(std::string_view)>;

/// The widths of a route's texts: chips and the channel label at 10 points, captions at 9.
struct RouteMetrics {
    std::vector<float> chip_widths;
    std::vector<float> channel_widths;
    float channel_label_width = 0;
    /// At least as wide as "16", so that a one-digit badge takes a two-digit one's room; 0 without a badge.
    float badge_width = 0;
    float badge_width_small = 0;

    [[nodiscard]] static RouteMetrics measure(const TrackRoute& route, const MeasureText& at10, const MeasureText& at9);
};

[[nodiscard]] TrackRoute track_route(Lang lang, const quova_app_racks_part_map::PartRoute& part,
                                     std::span<const quova_app_racks_part_map::BankSummary> banks);

}  // namespace quova_app_views_instruments::track_sound_identity
