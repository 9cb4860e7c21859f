// What a rack return's strip decides before it paints: which return is a shared-output bank's own strip, the
// plate's text, how the bank's freeze button answers a click, and how arrow keys step a focused pan or fader.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/racks/shared_output.h"

namespace quova_app_views_mixer {

/// The return at `position` is the bank strip of a bank that plays through one shared output: its first return on
/// output bus 0.
[[nodiscard]] bool is_bank_strip(const quova_app_racks::InstrumentRack& rack, std::size_t position);

/// "Strings (Bank 2)" with the bank's name, "Bank 2" without one.
[[nodiscard]] std::string bank_label(std::uint16_t number, const std::optional<std::string>& name);

/// The return's label unless it is blank; else the bank label on the bank strip; else "Return 3".
[[nodiscard]] std::string return_plate_text(const quova_app_racks::RackReturnRoute& ret,
                                            const std::optional<std::string>& bank);

/// What stands around a bank's freeze button: the first member's status, whether an editor holds a member or an
/// export runs, and the shell's view of the bank's parts.
struct BankFreezeFacts {
    const quova_app_racks::PartPlayStatus* first_member_status = nullptr;  // null counts as ready
    bool editor_on_member = false;
    bool export_running = false;
};
[[nodiscard]] quova_app_racks::FreezeButtonAction bank_freeze_outcome(const quova_app_racks::SharedOutputView& view,
                                                                      const quova_app_racks::InstrumentRack& rack,
                                                                      const BankFreezeFacts& facts);
/// The bank freeze button's hover text, in English.
[[nodiscard]] std::string bank_freeze_hover(const quova_app_racks::FreezeButtonAction& outcome);

/// A focused knob value after `steps` arrow presses (negative for Left and Down): 0.05 each, 0.01 with Shift,
/// held to 0..1 and snapped to the centre near it.
[[nodiscard]] float stepped_pan_value(float value, int steps, bool fine);
/// A focused fader's fraction after `steps` presses: 0.02 of the travel each, 0.005 with Shift, held to 0..`top`.
[[nodiscard]] float stepped_fader_fraction(float fraction, int steps, bool fine, float top);

}  // namespace quova_app_views_mixer
