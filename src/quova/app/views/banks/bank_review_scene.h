// The reproducible scene the bank documentation is illustrated with: four instruments that need not be
// installed, two loaded banks (one with two parts on one channel), a parked bank with reserved channels and a
// part with a dedicated instrument. It is switched on only by screenshot variables and by the assistant's wiring
// demonstration, whose proposal is made of the scene's bank and piano, and writes no file.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "quova/app/banks/bank_template.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_banks::bank_review_scene {

/// The first live bank, which the scene can show as being re-routed.
inline constexpr quova_app_racks::RackId kFirstBank = 9201;
/// The scene needs a score of at least this many parts.
inline constexpr std::size_t kSceneParts = 8;

/// QUOVA_SCREENSHOT and QUOVA_SCREENSHOT_BANK_SCENE are both set, or the wiring demonstration is asked for.
[[nodiscard]] bool scene_on();
/// The assistant's wiring demonstration is asked for: QUOVA_DEBUG_CHAT or QUOVA_SCREENSHOT is "wiring".
[[nodiscard]] bool wiring_demonstration();
[[nodiscard]] std::vector<quova_app_catalog::InstrumentInfo> catalog();
[[nodiscard]] quova_app_catalog::PluginPreferences preferences();
/// One fixture catalog entry.
[[nodiscard]] quova_app_catalog::InstrumentInfo info(std::string name, std::string vendor, std::string class_id,
                                                     const std::string& stem);
/// The four fixture bank templates.
[[nodiscard]] std::vector<quova_app_banks::BankTemplate> templates();
/// A template channel whose output is the channel's own bus.
[[nodiscard]] quova_app_banks::TemplateSlot template_slot(std::uint8_t channel, std::string part_name,
                                                          std::optional<std::string> instrument_name,
                                                          std::optional<std::string> label);
[[nodiscard]] quova_app_banks::TemplatePlugin template_plugin(const quova_app_catalog::InstrumentInfo& entry);
/// Builds the banks, the parked bank and the dedicated instrument into a score of at least eight parts.
void install(quova_app_shell::ShellState& shell);

[[nodiscard]] bool shared_output();
[[nodiscard]] std::optional<float> rail_fraction();
[[nodiscard]] bool rail_only();
/// The bank shown as being re-routed; read once.
[[nodiscard]] std::optional<quova_app_racks::RackId> forced_rerouting();
/// The part whose route tooltip is forced open; read once.
[[nodiscard]] std::optional<std::size_t> forced_tooltip_part();
/// The part whose bank menu a screenshot opens; 6 by default; read once.
[[nodiscard]] std::size_t menu_part();

/// Which Banks window state to stage.
enum class DialogStage : std::uint8_t { None, Group, Table, Parked, Template, Templates, SaveTemplate, Other };
/// QUOVA_SCREENSHOT_BANK_DIALOG while the scene is on; read once.
[[nodiscard]] DialogStage dialog_stage();

}  // namespace quova_app_views_banks::bank_review_scene
