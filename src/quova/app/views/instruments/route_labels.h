// The routes of every part and the labels of every bank's returns, built once and shared by the panes that
// draw tracks in the same frame; rebuilt only when the parts, the racks, the wiring, the routed channels, the
// language, the display scale or the catalog changed. Also the list of banks being re-routed this frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/instruments/track_route.h"

namespace quova_app_views_instruments::track_sound_identity {

/// The labels of one bank rack for the mixer's bank strip and its return channels.
struct ReturnLabels {
    std::string product;
    std::vector<std::pair<quova_app_racks::RackReturnId, std::string>> returns;
    /// " · {product}", with the advanced-bank sentence on a second line for an advanced bank.
    std::string product_suffix;
    quova_app_racks::RackId rack_id = 0;
    std::uint32_t colour = 0;
    float product_width = 0;  // at 9 points
    bool advanced = false;
};

struct RouteLabels {
    std::vector<TrackRoute> routes;  // one per part
    std::vector<RouteMetrics> metrics;
    std::vector<ReturnLabels> returns;  // one per bank rack, in rack order
    std::string stereo_out;
    float stereo_out_width = 0;
};

/// The labels of this frame, shared and never copied; the mixer and the studio parts pane call it once a frame.
[[nodiscard]] std::shared_ptr<const RouteLabels> cached_route_labels(
    gui::Context& ctx, const quova_app_shell::ShellState& shell,
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog);

/// The route of a part; one past the cached routes is a General MIDI route built on the spot.
[[nodiscard]] std::pair<TrackRoute, RouteMetrics> route_at(const RouteLabels& labels, gui::Context& ctx,
                                                           std::size_t part,
                                                           const std::optional<std::string>& fallback_program);

/// The labels of one bank rack.
[[nodiscard]] ReturnLabels return_labels(Lang lang, const quova_app_racks::InstrumentRack& rack,
                                         const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                         const MeasureText& at9);

/// The banks whose routing change is queued or under way, stored once a frame.
void set_rerouting_banks(gui::Context& ctx, std::vector<std::uint16_t> numbers);
[[nodiscard]] bool bank_rerouting(gui::Context& ctx, std::uint16_t number);

/// Width measurers in the interface font at 10 and 9 points.
[[nodiscard]] MeasureText measure_at(gui::Context& ctx, float points);

}  // namespace quova_app_views_instruments::track_sound_identity
