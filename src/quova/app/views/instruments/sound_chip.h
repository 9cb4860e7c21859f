// The sound chip of a studio lane: the part's route chip along the lane's top, and the instrument's status
// line under it when the lane is tall enough and the sound is not the built-in one.
#pragma once

#include <utility>

#include "faderly/form.h"
#include "gui/painter.h"
#include "quova/app/views/instruments/sound_identity.h"
#include "quova/app/views/instruments/track_route.h"
#include "quova/app/views/track_header/route_chip.h"

namespace quova_app_views_instruments::track_sound_identity {

/// What the track header's route chip reads of a route: the chip steps as its captions, the channel as its
/// target, the score channel badge as the route the part asks for, the bank colour as its lamp (ringed for an
/// advanced bank, and while `rerouting`), and a clash or a failed validation as its fault.
[[nodiscard]] std::pair<quova_app_views_track_header::RouteChipRoute, quova_app_views_track_header::RouteMetrics>
header_route(const TrackRoute& route, const RouteMetrics& metrics, bool rerouting);

/// Paints one lane's chip in the lane's top strip (at most 18 points high) and, below it, the identity's
/// status. `well` and `caption_budget` go to the route chip unchanged.
void draw_chip(gui::Painter& painter, const gui::Rect& lane, const TrackSoundIdentity& identity,
               const TrackRoute& route, const RouteMetrics& metrics, gui::Color text, faderly::form::ControlState well,
               float caption_budget);

}  // namespace quova_app_views_instruments::track_sound_identity
