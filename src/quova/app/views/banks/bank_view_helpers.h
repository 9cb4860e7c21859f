// The small texts and drawing pieces every bank view shares: a bank's title, menu paths made safe for notes,
// one-line texts, captions, keys and the destructive key.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/ui/theme.h"

namespace quova_app_views_banks {

/// "{bank label} · {product}", with "Bank ?" for a rack without bank data.
[[nodiscard]] std::string bank_title(const quova_app_racks::InstrumentRack& rack,
                                     const std::vector<quova_app_catalog::InstrumentInfo>& catalog);
/// Every " ▸ " written as " › ", for texts that name a menu path inside menu notes and captions.
[[nodiscard]] std::string display_safe(std::string_view text);

/// One line at 13 points, shortened with an ellipsis, and the full text as its tooltip when shortened.
gui::Response text(gui::Ui& ui, std::string_view text, gui::Color colour);
/// A wrapping line at 11 points in the muted colour.
void caption(gui::Ui& ui, std::string_view text);
/// The standard action key, at least 72 points wide.
gui::Response key(gui::Ui& ui, bool enabled, const quova_ui::theme::Theme& t, std::string_view label);
/// A cell of a fixed width and a row's height; its content is laid out left to right inside it.
void cell(gui::Ui& ui, float width, const std::function<void(gui::Ui&)>& content);
/// A destructive key: a danger-coloured lamp dot and label on a key cap.
gui::Response danger_key(gui::Ui& ui, std::string_view label, bool enabled = true);

}  // namespace quova_app_views_banks
