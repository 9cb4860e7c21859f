// What a part plays inside a multitimbral plug-in, as the musician says it: the instrument label of a rack
// member, typed or picked from the names the plug-in reports, and the list of those names. A label is only a
// label; it never changes routing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui.h"
#include "quova/app/racks/instrument_identity.h"

namespace quova_app_views_instruments::instrument_mapping {

/// Control characters dropped and at most 160 characters kept; spaces, leading and trailing, stay.
[[nodiscard]] std::string bounded_label(std::string_view text);

/// One name a program: "{unit} · {program}", or the program alone when it has no unit, in program order.
[[nodiscard]] std::vector<std::string> exposed_names(
    std::span<const quova_app_racks::LoadedInstrumentIdentity> programs);

/// The label well, with a menu of the exposed names when there are any; the cleaned new label in the frame
/// the musician changed it.
[[nodiscard]] std::optional<std::string> label_editor(gui::Ui& ui, const std::optional<std::string>& current,
                                                      std::span<const std::string> names);

/// The scrolling list of exposed names, at most 80 points tall.
void identity_panel(gui::Ui& ui, std::span<const std::string> names);

}  // namespace quova_app_views_instruments::instrument_mapping
