/*
 * Paints the route chip of a studio lane and the instrument's status line beneath it. draw_chip
 * looks up whether the route's bank is being re-routed, lets header_route convert the route and
 * its widths to the track header's types, and passes them to the header's own chip drawing. The
 * status follows only if the lane has room and the sound is a plug-in's.
 */
#include "quova/app/views/instruments/sound_chip.h"

#include <algorithm>

#include "quova/app/support/i18n.h"
#include "quova/app/views/instruments/route_labels.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_instruments::track_sound_identity {

namespace {

namespace header = quova_app_views_track_header;
namespace i18n = quova_app_support::i18n;

constexpr float kChipHeight = 18;
constexpr float kStatusMinLane = 34;  ///< a shorter lane shows the chip alone
constexpr float kStatusSize = 10;
// Measured from the lane's top left corner: the text starts 2 points below the 18-point chip, and
// the lowest lane that shows it, 34 points, leaves 14 for it.
constexpr gui::Vec2 kStatusOffset{4, 20};
// Covers the 4 points the text is moved in from the left and as much again on the right.
constexpr float kStatusInset = 8;

}  // namespace

std::pair<header::RouteChipRoute, header::RouteMetrics> header_route(const TrackRoute& route,
                                                                     const RouteMetrics& metrics, bool rerouting) {
    header::RouteChipRoute chip;
    header::RouteMetrics widths;
    chip.ladder.reserve(route.chip_steps.size());
    widths.step_widths.reserve(route.chip_steps.size());
    for (std::size_t i = 0; i < route.chip_steps.size(); ++i) {
        chip.ladder.push_back({route.chip_steps[i].text, route.chip_steps[i].may_elide});
        // A step without a measured width gets an empty entry, which keeps both lists equally
        // long: three steps with two widths give two values and one empty.
        widths.step_widths.push_back(i < metrics.chip_widths.size() ? std::optional(metrics.chip_widths[i])
                                                                    : std::nullopt);
    }
    chip.target_label = route.channel_label;
    widths.target_width = metrics.channel_label_width;
    chip.alternative_label = route.score_channel_badge;
    widths.alternative_width = route.score_channel_badge ? metrics.badge_width : 0;
    chip.shows_lamp = route.bank_colour.has_value();
    // The 0 is only a filler for a route with no bank colour, where shows_lamp is false.
    chip.lamp_colour = route.bank_colour.value_or(0);
    chip.lamp_halo = route.bank_colour && route.advanced;
    // A route without a bank number is never marked as re-routing, even if the caller passes true.
    chip.bank_rerouting = route.bank_number && rerouting;
    chip.faulty = route.channel_clash || route.validation_failed;
    return {std::move(chip), std::move(widths)};
}

void draw_chip(gui::Painter& painter, const gui::Rect& lane, const TrackSoundIdentity& identity,
               const TrackRoute& route, const RouteMetrics& metrics, gui::Color text, faderly::form::ControlState well,
               float caption_budget) {
    const gui::Rect chip =
        gui::Rect::ltrb(lane.left(), lane.top(), lane.right(), lane.top() + std::min(lane.height(), kChipHeight));
    const bool rerouting = route.bank_number && bank_rerouting(painter.ctx(), *route.bank_number);
    const auto [chip_route, chip_widths] = header_route(route, metrics, rerouting);
    header::draw_route_chip(painter, chip, chip_route, chip_widths, text, well, caption_budget);
    // This compares displayed text, so it works only if the status was translated in the language
    // that is active now.
    if (identity.status == i18n::tr_in(i18n::active(), "Built-in instrument") || lane.height() < kStatusMinLane) {
        return;
    }
    const gui::FontId font = quova_ui::fonts::ui_font(kStatusSize);
    // In a lane narrower than 8 points the width is held at 0 instead of going negative.
    const auto galley = header::elided_caption_galley(painter, identity.status, font, text,
                                                      std::max(lane.width() - kStatusInset, 0.0f));
    if (!galley->is_empty()) {
        painter.galley(lane.left_top() + kStatusOffset, galley, text);
    }
}

}  // namespace quova_app_views_instruments::track_sound_identity
