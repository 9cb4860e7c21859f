// The question the rack confirmation asks before the routing editor detaches a part, removes a return, or
// dissolves or converts a whole rack.
#pragma once

#include <span>
#include <string>

#include "quova/app/support/i18n.h"
#include "quova/app/wiring/rack_routing_ui.h"

namespace quova_app_views_instruments {

/// The text for the editor's open confirmation; empty without one. Part names are indexed by part.
[[nodiscard]] std::string rack_confirmation_question(quova_app_support::i18n::Lang lang,
                                                     const quova_app_wiring::RackRoutingUi& routing,
                                                     std::span<const std::string> part_names);

}  // namespace quova_app_views_instruments
