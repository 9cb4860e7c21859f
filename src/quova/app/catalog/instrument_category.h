// The twelve sections instruments are listed under, decided per product: a curated table of well-known
// products first, then the sub-categories a plug-in declares, then keywords in its name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/support/i18n.h"

namespace quova_app_catalog::instrument_category {

/// In display order.
enum class InstrumentCategory : std::uint8_t {
    Piano,
    Keys,
    Synth,
    Sampler,
    Drums,
    Orchestral,
    Strings,
    Brass,
    Woodwinds,
    Voices,
    World,
    Other,
};

/// The English label, the key of its translation.
[[nodiscard]] std::string_view label(InstrumentCategory category);

/// Letters and digits only, ASCII letters lower-cased: "Native Instruments GmbH" is "nativeinstrumentsgmbh".
[[nodiscard]] std::string normalized(std::string_view text);

[[nodiscard]] std::optional<InstrumentCategory> curated_category(std::string_view vendor, std::string_view name);
/// The first row of the declared names, in table order, that equals a "|"-separated piece of the text.
[[nodiscard]] std::optional<InstrumentCategory> declared_category(std::string_view sub_categories);
[[nodiscard]] std::optional<InstrumentCategory> name_category(std::string_view name);

using ProductCategories = std::map<ProductKey, InstrumentCategory>;
/// One category per product, so that both formats of a product are listed together.
[[nodiscard]] ProductCategories categories_by_product(const std::vector<InstrumentInfo>& instruments);
[[nodiscard]] InstrumentCategory row_category(const ProductCategories& products, const InstrumentInfo& instrument);

/// Whether a product group joins a category section for the search: it is not empty, was not already shown for
/// its name, and the search text is in its category's label, in English or translated.
[[nodiscard]] bool category_section_accepts(const std::vector<const InstrumentInfo*>& group,
                                            const std::set<ProductKey>& shown, std::string_view search,
                                            const ProductCategories& products, quova_app_support::i18n::Lang lang);

}  // namespace quova_app_catalog::instrument_category
