// Which installed effects the Effects window offers and how: the rule that decides whether a version may be added
// and why not, where a version comes from, the slot an insertion makes, the effects the preferences leave
// switched on, the category filter and the order of the product groups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/audio/fx.h"

namespace quova_app_views_effects {

using quova_app_catalog::EffectCategory;
using quova_app_catalog::EffectInfo;
using EffectGroups = quova_app_catalog::ProductGroups<EffectInfo>;

inline constexpr std::string_view kMidiDrivenReason = "MIDI-driven effects are not supported";
inline constexpr std::string_view kAmbiguousRoleReason = "Unknown or ambiguous plug-in role";
inline constexpr std::string_view kNoBusReason = "No audio input or output bus";
inline constexpr std::string_view kUnverifiedBusesReason = "Stereo main buses must be verified before use";

[[nodiscard]] bool is_audio_unit(const EffectInfo& effect);
/// "AUv2" for a version with an Audio Unit component, "VST3" for every other.
[[nodiscard]] std::string_view version_format(const EffectInfo& effect);

/// Both role tokens "Instrument" and "Fx", or a known event input bus: the effect wants MIDI.
[[nodiscard]] bool midi_driven(const EffectInfo& effect);

/// Whether a version may be added to a chain, and the reason shown on its key either way (English, the key of
/// its translation).
struct Admission {
    bool allowed = false;
    std::string_view reason;
};
/// A VST 3 class must say it is an effect and not an instrument; an Audio Unit passes that test. Bus counts do
/// not decide, they only choose the reason. `blocked`: the window refuses every insertion while it is set.
[[nodiscard]] Admission admission(const EffectInfo& effect, bool blocked);

/// The bundle path, or "Audio Unit registry" (translated) for a version found without one.
[[nodiscard]] std::string origin_text(const EffectInfo& effect);
/// The slot an insertion of this version makes: no identity yet, no state, not bypassed.
[[nodiscard]] quova_audio::fx::EffectSlot insertion(const EffectInfo& effect);

/// The catalog's effects, in its order, without the classes the preferences switched off.
[[nodiscard]] std::vector<const EffectInfo*> offered_effects(const std::vector<EffectInfo>& catalog,
                                                             const quova_app_catalog::PluginPreferences& preferences);
/// "MIDI" takes the MIDI-driven effects; every other category the others listed under it.
[[nodiscard]] bool in_category(const EffectInfo& effect, EffectCategory category);

/// The version a group's row shows: its first of the preferred format, else its first.
[[nodiscard]] const EffectInfo* representative(const std::vector<const EffectInfo*>& group,
                                               quova_app_catalog::PreferredInstrumentFormat preferred);

/// The groups of the shown effects that match the query (trimmed, case ignored), MIDI-driven products last, then
/// by name and maker, case ignored; equal keys keep their order.
[[nodiscard]] EffectGroups listed_groups(const std::vector<const EffectInfo*>& shown, std::string_view query,
                                         quova_app_catalog::PreferredInstrumentFormat preferred);

/// The number of distinct products (name and maker, case ignored) among the effects.
[[nodiscard]] std::size_t product_count(const std::vector<const EffectInfo*>& effects);

/// The number of product groups per category of their representative, and in all.
struct CategoryCounts {
    std::size_t all = 0;
    /// In category order.
    std::vector<std::pair<EffectCategory, std::size_t>> categories;
};
[[nodiscard]] CategoryCounts category_counts(const std::vector<const EffectInfo*>& offered,
                                             quova_app_catalog::PreferredInstrumentFormat preferred);

/// The headline of an effect failure notice; none when the text is short enough to stand alone.
[[nodiscard]] std::optional<std::string_view> notice_headline(std::string_view notice);

/// "Add {} version" with the version's format, and its origin when the group holds another of that format.
[[nodiscard]] std::string other_version_label(const std::vector<const EffectInfo*>& group, const EffectInfo& version);

}  // namespace quova_app_views_effects
