// The Banks window: every bank of the session in a list (loaded banks, then parked ones), the table of the
// selected bank, and the way into grouping parts into a bank. Its state lives with the Instruments dialog's;
// the window changes nothing itself: wiring leaves in the frame's requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/instrument_requests.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/banks/templates_ui.h"
#include "quova/app/wiring/rack_routing_ui.h"
#include "quova/app/wiring/wiring_op.h"

namespace quova_app_views_banks {

/// What the right column shows; the number is stored by the screenshot scene.
enum class BanksView : std::uint8_t { Table = 0, Group = 1, Templates = 2, Preview = 3 };

struct BanksUi {
    TemplatesUi templates;
    FieldEdit<quova_app_racks::RackId> bank_name_edit;
    FieldEdit<std::pair<quova_app_racks::RackId, std::size_t>> label_edit;
    /// Banks whose routing change is queued or under way; replaced by the application every frame.
    std::vector<quova_app_racks::RackId> rerouting_banks;
    std::vector<quova_app_wiring::WiringOp> group_ops;
    std::vector<std::string> group_replaced;
    std::optional<std::pair<std::vector<quova_app_wiring::WiringOp>, std::vector<std::string>>> pending_group;
    std::optional<quova_app_wiring::BankTarget> group_target;
    /// The bank shown in the table; 0 when none.
    quova_app_racks::RackId selected = 0;
    std::set<std::size_t> group_parts;
    std::size_t group_count = 0;
    /// Select the bank with this number as soon as it is listed.
    std::optional<std::uint16_t> select_bank_number;
    bool open = false;
    bool screenshot_applied = false;
    BanksView view = BanksView::Table;

    /// Opens the group form on this target with exactly these parts ticked.
    void start_group(std::optional<quova_app_wiring::BankTarget> target, std::set<std::size_t> parts);
    /// Opens the window on its bank table, selecting the bank when one is named.
    void open_on(quova_app_racks::RackId bank);
};

/// One row of the bank list.
struct BankListEntry {
    std::string title;
    quova_app_racks::RackId rack = 0;
    std::uint64_t state_bytes = 0;
    std::uint16_t number = 0;  // 0 for a rack without bank data
    bool parked = false;
    bool advanced = false;
    /// Distinct channels 1 to 16 its members and reserved channels use.
    std::uint8_t used_channels = 0;
};

/// What the window borrows for one frame.
struct BanksContext {
    std::optional<std::size_t> editor_part;
    const std::vector<quova_app_catalog::InstrumentInfo>& instruments;
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog;
    const quova_app_catalog::PluginPreferences& preferences;
    const quova_app_wiring::RackRoutingUi& routing;
};

/// Loaded racks that are not dedicated instruments, by number, then parked banks by number.
[[nodiscard]] std::vector<BankListEntry> bank_list(std::span<const quova_app_racks::InstrumentRack> racks,
                                                   std::span<const quova_app_racks::InstrumentRack> parked,
                                                   const std::vector<quova_app_catalog::InstrumentInfo>& catalog);

void banks_window(gui::Context& ctx, BanksUi& state, const quova_app_shell::ShellState& shell,
                  const BanksContext& context, quova_app_shell::InstrumentRequests& requests);

}  // namespace quova_app_views_banks
