// The pieces of the Effects window: one row per slot of the chain with its lamp, name and keys, the category
// chips over the catalog, one row per effect product with its "Add" key and its other versions, and the notice
// that explains an effect failure. A row changes nothing itself: a click becomes the window's pending request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/ui.h"
#include "quova/app/shell/effect_action.h"
#include "quova/app/views/effects/effect_offers.h"
#include "quova/ui/theme.h"

namespace quova_app_views_effects {

using quova_app_shell::EffectAction;
using quova_app_shell::EffectTarget;

/// One slot of the chain at `position` of `count`; faulted slots carry a note under their line.
void effect_slot_row(gui::Ui& ui, const quova_ui::theme::Theme& t, const EffectTarget& target,
                     const quova_audio::fx::EffectSlot& slot, std::size_t position, std::size_t count,
                     std::span<const std::uint64_t> faulted, std::optional<EffectAction>& pending);

/// "All" and one key per category that holds a product; a click chooses the category or, chosen, clears it.
void category_chips(gui::Ui& ui, const quova_ui::theme::Theme& t, const std::vector<const EffectInfo*>& offered,
                    quova_app_catalog::PreferredInstrumentFormat preferred, std::optional<EffectCategory>& category);

/// One product: its shown version with "Add", then the menu of its other versions when it has any.
void effect_catalog_row(gui::Ui& ui, const quova_ui::theme::Theme& t, const std::vector<const EffectInfo*>& versions,
                        const EffectInfo& shown, const EffectTarget& target, bool insertion_blocked,
                        std::optional<EffectAction>& pending);

/// Every version of the group but the shown one, each adding itself to the chain.
void other_versions(gui::Ui& ui, const quova_ui::theme::Theme& t, const std::vector<const EffectInfo*>& versions,
                    const EffectInfo& shown, const EffectTarget& target, bool insertion_blocked,
                    std::optional<EffectAction>& pending);

/// A failure above the chain: short texts as they are, long ones under a headline with the details folded.
void effect_notice(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view notice);

}  // namespace quova_app_views_effects
