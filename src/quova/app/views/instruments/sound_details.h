// A part's route and sound identity as the studio lanes and the mixer show them beyond the chip: the small
// sound-details button with its popup and copy command, and the route tooltip.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/ui.h"
#include "quova/app/views/instruments/sound_identity.h"
#include "quova/app/views/instruments/track_route.h"

namespace quova_app_views_instruments::track_sound_identity {

/// The identity with its first line (the chip text) replaced by the route's detail lines.
[[nodiscard]] TrackSoundIdentity with_route(const TrackSoundIdentity& identity, const TrackRoute& route);

/// The body of the details popup: the details, then "Copy details".
void details_ui(gui::Ui& ui, const TrackSoundIdentity& identity);
/// The body of a route tooltip; a bank being re-routed says so first.
void route_tooltip_ui(gui::Ui& ui, const TrackRoute& route, const TrackSoundIdentity& identity);
/// The sound-details button of one lane: focusable, with the route tooltip and the details popup.
gui::Response compact_details_button(gui::Ui& ui, const gui::Rect& rect, std::uint64_t id_salt,
                                     std::string_view caller_label, const TrackSoundIdentity& identity,
                                     const TrackRoute& route);

}  // namespace quova_app_views_instruments::track_sound_identity
