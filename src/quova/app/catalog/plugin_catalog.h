// The shape in which the user meets the scanned plug-ins: effect categories, products that come in two formats
// grouped with the preferred format first, the labels of choices, short bundle labels, and the filters of the
// Plug-in Manager's search field. Everything here reads the lists and returns new values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_catalog {

/// (name, vendor), each trimmed and lower-cased: the same product in either format has one key.
using ProductKey = std::pair<std::string, std::string>;
[[nodiscard]] ProductKey product_key(const PluginClassInfo& info);

/// "VST3" or "AUv2".
[[nodiscard]] std::string_view format_label(const PluginClassInfo& info);

/// In their list order.
enum class EffectCategory : std::uint8_t {
    Eq,
    Dynamics,
    Reverb,
    Delay,
    Modulation,
    Distortion,
    Filter,
    PitchShift,
    Mastering,
    ChannelStrip,
    Restoration,
    Analyzer,
    Utility,
    MidiEffect,
    Other,
};

/// The English display name, the key of its translation: "EQ", "Pitch", "Channel strip", "MIDI", ...
[[nodiscard]] std::string_view effect_category_label(EffectCategory category);
/// The category an effect is listed under: MIDI effects first, then what it declares, then its name.
[[nodiscard]] EffectCategory effect_category(const EffectInfo& effect);
/// The first "|"-separated piece of the text that names a category; the piece order decides.
[[nodiscard]] std::optional<EffectCategory> declared_category(std::string_view sub_categories);
/// The category the keywords of an effect's name suggest.
[[nodiscard]] std::optional<EffectCategory> effect_category_from_name(std::string_view name);
/// Lets an Audio Unit effect without a declared category take the text of its VST 3 twin.
void inherit_effect_categories(std::vector<EffectInfo>& effects);

/// The bundle's file stem for a ".vst3" path; otherwise the whole path.
[[nodiscard]] std::string bundle_label(const std::filesystem::path& path);
/// The dedicated instrument a part gets when this instrument is chosen for it.
[[nodiscard]] quova_app_racks::PartInstrument assignment_for(const InstrumentInfo& instrument);
/// "{name} · {format}".
[[nodiscard]] std::string instrument_choice_label(const InstrumentInfo& instrument);

/// The entries whose "name vendor format" holds the query, grouped by product in product-key order, each group
/// with the preferred format first, then by bundle path, then by uid.
template <class Info>
using ProductGroups = std::vector<std::vector<const Info*>>;
[[nodiscard]] ProductGroups<InstrumentInfo> instrument_groups(const std::vector<InstrumentInfo>& instruments,
                                                              std::string_view query,
                                                              PreferredInstrumentFormat preferred);
[[nodiscard]] ProductGroups<InstrumentInfo> product_groups(const std::vector<const InstrumentInfo*>& instruments,
                                                           std::string_view query, PreferredInstrumentFormat preferred);
[[nodiscard]] ProductGroups<EffectInfo> product_groups(const std::vector<const EffectInfo*>& effects,
                                                       std::string_view query, PreferredInstrumentFormat preferred);

/// The number of distinct products.
[[nodiscard]] std::size_t product_count(const std::vector<EffectInfo>& effects);
[[nodiscard]] std::size_t product_count(const std::vector<InstrumentInfo>& instruments);

/// The key a group is sorted by: its first member's product key; none for an empty group.
[[nodiscard]] std::optional<ProductKey> group_key(const std::vector<const InstrumentInfo*>& group);
/// Sorts groups by their keys, an empty group first, equal keys keeping their order.
void sort_groups_by_product(ProductGroups<InstrumentInfo>& groups);

/// The search field's text, trimmed and lower-cased; empty lets everything through.
[[nodiscard]] std::string search_needle(std::string_view search);
/// The Plug-in Manager's lists narrowed by its search field, in their order.
[[nodiscard]] std::vector<const InstrumentInfo*> matching_instruments(const std::vector<InstrumentInfo>& instruments,
                                                                      std::string_view search);
[[nodiscard]] std::vector<const EffectInfo*> matching_effects(const std::vector<EffectInfo>& effects,
                                                              std::string_view search);
[[nodiscard]] std::vector<std::filesystem::path> matching_quarantined(const PluginPreferences& preferences,
                                                                      std::string_view search);

/// The search text the instrument menu starts with, for scripted screenshots; fixed on first use.
[[nodiscard]] const std::string& screenshot_picker_query();

}  // namespace quova_app_catalog
