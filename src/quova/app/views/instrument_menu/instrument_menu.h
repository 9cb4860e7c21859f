// The searchable popup menu a part's hosted instrument is picked from, drawn inside the popup of its caller (the
// Instruments dialog's instrument field, a studio lane's picker). Instruments are grouped into products under
// their categories; a product installed in more than one version takes one row in the preferred format and offers
// the others in a submenu. A pick returns the part instrument it makes; the caller applies it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/id.h"
#include "gui/ui.h"
#include "quova/app/catalog/instrument_category.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_views_instrument_menu {

struct InstrumentMenuInputs {
    /// Identifies the menu; its search text lives under it for the life of the process.
    gui::Id menu_id;
    const std::vector<quova_app_catalog::InstrumentInfo>& instruments;
    const std::optional<quova_app_racks::PartInstrument>& current;
    quova_app_catalog::PreferredInstrumentFormat preferred = quova_app_catalog::PreferredInstrumentFormat::Vst3;
    /// The space the caller has, at most 340 points.
    float width = 340;
};

/// One entry of a product's "Other versions" submenu.
struct VersionRow {
    const quova_app_catalog::InstrumentInfo* member = nullptr;
    /// "Use VST3 version", with the bundle path and class id when the product has two of that format.
    std::string label;
    bool ticked = false;
    std::string hover;
};

/// One product: the version in the preferred format, and the others in its submenu.
struct ProductRow {
    const quova_app_catalog::InstrumentInfo* member = nullptr;
    std::string name;
    /// " · Vendor", or empty.
    std::string vendor_suffix;
    std::string_view format_tag;
    /// The part plays one of the product's versions.
    bool ticked = false;
    std::string hover;
    std::vector<VersionRow> versions;
};

struct CategorySection {
    quova_app_catalog::instrument_category::InstrumentCategory category;
    std::vector<ProductRow> rows;
};

struct InstrumentMenuModel {
    /// In category order; only categories with rows.
    std::vector<CategorySection> sections;
    /// Some product has another version, so plain rows keep the chevron's place free.
    bool versions = false;
};

/// What the menu lists for a search text: the products it finds by name, vendor and format, then those whose
/// category it names, each under its category and in product order there. Texts are translated.
[[nodiscard]] InstrumentMenuModel instrument_menu_model(
    const std::vector<quova_app_catalog::InstrumentInfo>& instruments, std::string_view search,
    const std::optional<quova_app_racks::PartInstrument>& current,
    quova_app_catalog::PreferredInstrumentFormat preferred);

/// The menu in compact spacing; the instrument picked when it is not the one the part plays already.
[[nodiscard]] std::optional<quova_app_racks::PartInstrument> instrument_menu(gui::Ui& ui,
                                                                             const InstrumentMenuInputs& inputs);
/// The search field and the scrolling list of rows, for a menu that scrolls as a whole: a changed search scrolls
/// that menu until the field and its results are in view.
[[nodiscard]] std::optional<quova_app_racks::PartInstrument> instrument_rows(gui::Ui& ui,
                                                                             const InstrumentMenuInputs& inputs);

/// Both carry equal components; or, when either has none, the same bundle path and class id.
[[nodiscard]] bool same_part_instrument(const quova_app_racks::PartInstrument& a,
                                        const quova_app_racks::PartInstrument& b);

}  // namespace quova_app_views_instrument_menu
