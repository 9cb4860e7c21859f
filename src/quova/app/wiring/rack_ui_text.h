// The words of the routing editor and of bank wiring confirmations: the notice above the editor, the question
// a wiring change asks before it applies, output bus choices, and the labels of the racks that play parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/racks/draft_validation.h"
#include "quova/app/racks/instrument_identity.h"
#include "quova/app/wiring/rack_routing_ui.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_wiring {

[[nodiscard]] std::string rack_notice_text(Lang lang, const RackRoutingNotice& notice);

struct WiringConfirmationText {
    std::string title;
    std::string body;
    std::string button;
    bool emphasis = false;  // deleting a bank: the confirming key carries a lamp
};
/// The question a pending wiring asks; `instrument` is the label of what the part receives after leaving.
[[nodiscard]] WiringConfirmationText wiring_confirmation_text(Lang lang, const WiringRequest& request,
                                                              const std::optional<std::string>& instrument);

/// One output bus offered by the routing combos.
struct OutputBusChoice {
    std::string name;
    std::uint32_t index = 0;
    std::optional<bool> active_by_default;
    [[nodiscard]] std::string label(Lang lang) const;
    [[nodiscard]] std::string option_label(Lang lang) const;
};

[[nodiscard]] std::optional<quova_app_racks::RackRuntimeLayoutEvidence> runtime_layout_evidence(
    const RackRuntimeUiSnapshot& snapshot);
/// The lowest stored channel (0 to 15) no member uses explicitly; none when all are taken.
[[nodiscard]] std::optional<std::uint8_t> next_available_channel(const quova_app_racks::RackDraft& draft);
/// "Rack {id} · {plug-in}" for the shared rack that plays the part; none for a dedicated instrument or no rack.
[[nodiscard]] std::optional<std::string> rack_plugin_label(const WiringState& state, std::size_t part,
                                                           const Catalog& catalog);

/// The identity status of the rack instrument that plays the part: a dedicated instrument's preset status
/// (`preset_status`, when the part has a rack preset), else "Unknown", "Unavailable", "Stale" or "Verified" with
/// the loaded programs. None when no rack plays the part.
[[nodiscard]] std::optional<std::string> rack_instrument_identity_status_label(
    const WiringState& state, std::size_t part, const std::optional<std::string>& preset_status,
    const quova_app_racks::RackInstrumentIdentity* identity);

}  // namespace quova_app_wiring
