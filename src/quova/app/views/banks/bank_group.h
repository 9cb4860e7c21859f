// The group form of the Banks window: the musician ticks parts, picks the bank that should play them (one of
// the session's or a new instance of a bank-capable plug-in), sees which channel each part takes and how more
// than sixteen parts split into instances, and commits; replacing dedicated instruments is confirmed first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "quova/app/views/banks/banks_ui.h"

namespace quova_app_views_banks {

/// One bank the form can group into.
struct GroupTargetChoice {
    std::string label;
    quova_app_wiring::BankTarget target;
    /// Why it cannot be chosen.
    std::optional<std::string> blocked;
};

/// The session's banks by number, then every plug-in that can host a new bank.
[[nodiscard]] std::vector<GroupTargetChoice> group_targets(const quova_app_shell::ShellState& shell,
                                                           const BanksContext& context);

void group_ui(gui::Ui& ui, BanksUi& state, const quova_app_shell::ShellState& shell, const BanksContext& context,
              quova_app_shell::InstrumentRequests& requests);
/// The question asked while a grouping that replaces dedicated instruments waits.
void group_confirmation_window(gui::Context& ctx, BanksUi& state, const quova_app_shell::ShellState& shell,
                               quova_app_shell::InstrumentRequests& requests);
/// Hands the ops over, remembers which bank to select once it is listed, and leaves the form.
void commit_group(BanksUi& state, const quova_app_shell::ShellState& shell, std::vector<quova_app_wiring::WiringOp> ops,
                  quova_app_shell::InstrumentRequests& requests);

}  // namespace quova_app_views_banks
