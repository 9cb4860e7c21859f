// The "Banks" section of a part's menu: the banks and shared racks the part could join, each with its sixteen
// channels, a new bank on any plug-in that can host one, and leaving or deleting the bank the part plays in.
// `model` gathers what the section shows; `banks_section_ui` draws it and submits the chosen op.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "quova/app/views/banks/bank_submit.h"

namespace quova_app_views_banks::bank_menu {

/// One channel of a bank in its "Channels" submenu.
struct ChannelRow {
    /// Who holds the channel now.
    std::optional<std::string> occupant;
    /// Why the whole entry cannot be used.
    std::optional<std::string> reason;
    bool current = false;
    bool score = false;
    bool suggested = false;
    std::uint8_t channel = 1;  // 1 to 16

    /// Why this channel cannot be chosen: none for the part's own channel, the channel's holder otherwise.
    [[nodiscard]] std::optional<std::string> disabled_reason() const;
};

/// A bank the part could join.
struct BankEntry {
    enum class State : std::uint8_t { Current, Available, Blocked };

    std::string title;
    quova_app_racks::RackId rack = 0;
    std::uint16_t number = 0;  // 0 for a rack without bank data
    std::vector<ChannelRow> channels;
    std::uint8_t used = 0;
    State state = State::Blocked;
    /// The part's channel in a current entry, the suggested one in an available entry.
    std::uint8_t channel = 0;
    std::optional<std::string> reason;
    /// A new bank of the same plug-in, offered when this one is full.
    std::optional<quova_app_wiring::NewBankPlugin> new_instance;

    /// "Ch {}" of the current or suggested channel; empty for a blocked entry.
    [[nodiscard]] std::string detail() const;
};

/// The label of the part's way out of its bank and why it is disabled.
struct LeaveItem {
    std::string label;
    std::optional<std::string> reason;
};

struct BankMenuModel {
    std::vector<BankEntry> entries;
    std::vector<NewBankEntry> new_banks;
    /// Why nothing in the section can be used now.
    std::optional<std::string> blocked;
    /// The product of the part's own instrument.
    std::optional<std::string> dedicated;
    /// Set while the part plays in a bank; disables "New bank".
    std::optional<std::string> in_bank;
    std::optional<std::string> empty_note;
    std::optional<LeaveItem> leave;
    std::optional<std::string> delete_label;
    std::optional<std::string> delete_blocked;
    std::size_t part = 0;
};

[[nodiscard]] BankMenuModel model(const quova_app_shell::ShellState& shell, std::size_t part,
                                  const std::vector<quova_app_catalog::InstrumentInfo>& instruments,
                                  const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                  const quova_app_catalog::PluginPreferences& preferences);

/// Which submenu the section opens by itself when the surrounding menu has just opened, for a screenshot.
enum class AutoOpen : std::uint8_t { None, FirstBank, NewBank };

/// Draws the section inside an open menu and submits at most one op a frame.
void banks_section_ui(gui::Ui& ui, const quova_app_shell::ShellState& shell, const BankMenuModel& model,
                      const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                      quova_app_shell::InstrumentRequests& requests, AutoOpen auto_open = AutoOpen::None);

/// A note at most 270 points wide that wraps.
void wrapped_note(gui::Ui& ui, std::string_view text);
/// Shows the submenu of this row open on the first frame its menu is shown.
void force_open_next(gui::Ui& ui, gui::Id submenu_row);

}  // namespace quova_app_views_banks::bank_menu
