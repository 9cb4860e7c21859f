// The bank templates in the Banks window: the list of templates with rename in place, Apply and Delete; the
// preview of what applying one would create, closed when the score's parts or wiring change under it; the
// "New from template" menu; the save-as-template dialog, the delete confirmation and the notice line that
// reports every template operation with its recovery keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context.h"
#include "gui/ui.h"
#include "quova/app/views/banks/banks_ui.h"

namespace quova_app_views_banks {

[[nodiscard]] TemplateCatalog template_catalog(const BanksContext& context);

/// Opens the preview of a template for these parts (none: every part of the score).
void start_preview(BanksUi& state, std::uint64_t wiring_revision, std::uint64_t parts_revision, std::string template_id,
                   std::optional<std::vector<std::size_t>> parts);
/// Closes the preview and says that it went out of date.
void close_stale_preview(BanksUi& state);
/// Hands the previewed template over as one change set; true when it was.
bool commit_preview(BanksUi& state, const quova_app_shell::ShellState& shell,
                    const quova_app_banks::BankTemplate& bank_template, const quova_app_banks::TemplatePreview& preview,
                    quova_app_shell::InstrumentRequests& requests);

void templates_view(gui::Ui& ui, BanksUi& state, const quova_app_shell::ShellState& shell, const BanksContext& context);
void preview_view(gui::Ui& ui, BanksUi& state, const quova_app_shell::ShellState& shell, const BanksContext& context,
                  quova_app_shell::InstrumentRequests& requests);
/// A menu key listing the templates; `parts` are the parts the chosen template places first.
void new_from_template_menu(gui::Ui& ui, BanksUi& state, const quova_app_shell::ShellState& shell,
                            const BanksContext& context, std::string_view label,
                            std::optional<std::vector<std::size_t>> parts, std::optional<std::string> disabled_reason);

/// "Save as template…" of a bank's table.
void save_key(gui::Ui& ui, BanksUi& state, const quova_app_racks::InstrumentRack& bank, const BanksContext& context);
/// The save dialog while a draft is open, then the delete confirmation while one is pending.
void template_modals(gui::Context& ctx, BanksUi& state, const quova_app_shell::ShellState& shell,
                     const BanksContext& context);
/// The notice line above the window's current view.
void notice_ui(gui::Ui& ui, BanksUi& state);

/// Why a bank's plug-in state cannot go with the template; none when it can.
[[nodiscard]] std::optional<std::string> include_refusal(const quova_app_racks::InstrumentRack& bank,
                                                         std::optional<std::size_t> editor_part);

}  // namespace quova_app_views_banks
