// The route readouts of the strips as they read the frame's route labels: a part's readout is a button with the
// route tooltip whose click opens the part's menu (its sound details and its banks); a return's shows the bank's
// route and tells its caption on hover.
#pragma once

#include <cstddef>
#include <string>

#include "gui/ui.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/views/instruments/route_labels.h"
#include "quova/app/views/mixer/console_strips.h"
#include "quova/app/views/mixer/route_readout.h"

namespace quova_app_views_mixer {

namespace track_sound_identity = quova_app_views_instruments::track_sound_identity;

/// A part's readout: the route's lamp in its bank colour, its channel captions and, when the wiring differs from
/// the score's channel, that channel after the not-equal mark.
[[nodiscard]] RouteReadout part_readout(const track_sound_identity::TrackRoute& route,
                                        const track_sound_identity::RouteMetrics& metrics);
/// A return's readout: the bank's lamp and its product as the one caption.
[[nodiscard]] RouteReadout return_readout(const track_sound_identity::ReturnLabels& labels);

/// The labels of a rack, none for a rack that is not a bank.
[[nodiscard]] const track_sound_identity::ReturnLabels* rack_return_labels(
    const track_sound_identity::RouteLabels& labels, quova_app_racks::RackId rack);
/// The caption the labels hold for a return, none when they hold none.
[[nodiscard]] const std::string* cached_return_label(const track_sound_identity::ReturnLabels& labels,
                                                     quova_app_racks::RackReturnId id);

/// The readout of part `part` over `r`, with its tooltip and its menu.
void part_route_readout(gui::Ui& ui, ConsoleFrame& f, const gui::Rect& r, std::size_t part);
/// The readout of a return over `r`, with the return's caption and the bank's details on hover.
void return_route_readout(gui::Ui& ui, const gui::Rect& r, quova_app_racks::RackId rack,
                          quova_app_racks::RackReturnId id, const track_sound_identity::ReturnLabels& labels,
                          const std::string& caption);

}  // namespace quova_app_views_mixer
