// The Instruments dialog's routing view: the panel that edits one shared rack's draft (its members with their
// channels, buses and labels, its returns, the validation result), the action row under it, and the native
// editor keys of the parts view. Every change goes through the routing editor's reducer or into the frame's
// requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/ui.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/shell/instrument_requests.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/instruments/instruments_ui.h"
#include "quova/app/wiring/rack_ui_text.h"

namespace quova_app_views_instruments {

/// A bus list is never longer than this, whatever a plug-in reports.
inline constexpr std::size_t kMaxBusChoices = 256;

/// The output buses the draft's plug-in offers: counted from the runtime layout, else the catalog's buses,
/// else its cached output count; named from the catalog.
[[nodiscard]] std::vector<quova_app_wiring::OutputBusChoice> output_bus_choices(
    const quova_app_racks::RackDraftApplyRequest& request,
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog);

/// The parts that may join the draft: in no rack, alone on a dedicated instrument, or in the draft's own rack.
[[nodiscard]] std::vector<std::size_t> attachable_parts(const quova_app_racks::RackDraft& draft,
                                                        const quova_app_shell::ShellState& shell);
/// Parts not in the draft that another shared rack plays.
[[nodiscard]] std::size_t parts_held_elsewhere(const quova_app_racks::RackDraft& draft,
                                               const quova_app_shell::ShellState& shell);
/// The lowest bus neither a member on one bus nor a return uses.
[[nodiscard]] std::uint32_t first_free_bus(const quova_app_racks::RackDraft& draft);

/// A bus combo over the choices, or a number field 1 to 256 without any; the new index when it changed.
[[nodiscard]] std::optional<std::uint32_t> bus_picker(gui::Ui& ui, gui::Id id, std::uint32_t current,
                                                      std::span<const quova_app_wiring::OutputBusChoice> choices);

void rack_routing_panel(gui::Ui& ui, InstrumentsUi& state, const quova_app_shell::ShellState& shell,
                        const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                        std::span<const std::string> part_names);
void rack_editor_actions(gui::Ui& ui, InstrumentsUi& state, const quova_app_shell::ShellState& shell,
                         const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                         quova_app_shell::InstrumentRequests& requests);
void native_editor_panel(gui::Ui& ui, std::optional<std::size_t> selected, const quova_app_shell::ShellState& shell,
                         const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                         quova_app_shell::InstrumentRequests& requests);

}  // namespace quova_app_views_instruments
