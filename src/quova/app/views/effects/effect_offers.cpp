/*
 * Decides which effect versions can be added and how the catalog is filtered, grouped, ordered and
 * counted for display. The lists hold pointers into the caller's catalog, passed from the offered
 * effects through the product groups to one representative per group, so the catalog must stay
 * alive and unmoved while they are in use. The format test and the MIDI test underlie most of the
 * other rules, which keeps admission, filtering and sorting in agreement. No state is kept between
 * calls.
 */
#include "quova/app/views/effects/effect_offers.h"

#include <algorithm>
#include <array>
#include <set>
#include <variant>

#include "base/text_case.h"
#include "base/unicode.h"
#include "quova/app/catalog/probe_records.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views_effects {
namespace {

namespace component = quova_audio::instrument_component;
namespace i18n = quova_app_support::i18n;

// Longer notices are technical details under a headline of their own.
constexpr std::size_t kLongestPlainNotice = 240;

// An unknown count is not zero: only a count that was reported as 0 passes.
bool known_zero(const std::optional<std::uint32_t>& count) {
    return count.has_value() && *count == 0;
}

// The defaulted comparison goes through the members in declaration order, so reordering them
// changes the list. False sorts before true, which puts MIDI-driven products last.
struct GroupOrder {
    bool midi = false;
    std::string name;
    std::string vendor;
    auto operator<=>(const GroupOrder&) const = default;
};

}  // namespace

// True also guarantees that the component is set, which insertion relies on when it dereferences
// it.
bool is_audio_unit(const EffectInfo& effect) {
    return effect.component && std::holds_alternative<component::AudioUnitV2Component>(effect.component->variant());
}

std::string_view version_format(const EffectInfo& effect) {
    return is_audio_unit(effect) ? "AUv2" : "VST3";
}

// An unknown event bus count does not make an effect MIDI-driven; the role tokens alone then
// decide.
bool midi_driven(const EffectInfo& effect) {
    const auto tokens = quova_app_catalog::role_tokens(effect.category);
    const auto& events = effect.capabilities.event_input_buses;
    return (tokens.instrument && tokens.fx) || (events.has_value() && *events > 0);
}

Admission admission(const EffectInfo& effect, bool blocked) {
    const auto tokens = quova_app_catalog::role_tokens(effect.category);
    const bool midi = midi_driven(effect);
    // Audio Units skip the token test; any other version with neither token, or with Instrument
    // alone, is refused here.
    const bool role_accepted = is_audio_unit(effect) || (tokens.fx && !tokens.instrument);
    Admission out;
    out.allowed = !midi && role_accepted && !blocked;
    const auto& caps = effect.capabilities;
    // The first matching reason wins, so the MIDI reason hides an ambiguous role. A block from the
    // window has no reason of its own: the text is chosen as if it were not set.
    if (midi) {
        out.reason = kMidiDrivenReason;
    } else if (!role_accepted) {
        out.reason = kAmbiguousRoleReason;
    } else if (known_zero(caps.audio_input_buses) || known_zero(caps.audio_output_buses)) {
        out.reason = kNoBusReason;
    } else {
        out.reason = kUnverifiedBusesReason;
    }
    return out;
}

std::string origin_text(const EffectInfo& effect) {
    if (!effect.path.empty()) {
        return effect.path.string();
    }
    return std::string(i18n::tr("Audio Unit registry"));
}

// Starts from a VST 3 component built from path and uid, then swaps in the catalog's own component
// for an Audio Unit.
quova_audio::fx::EffectSlot insertion(const EffectInfo& effect) {
    quova_audio::fx::EffectSlot slot{
        .id = 0,
        .component = component::Vst3Component{effect.path, effect.uid},
        .name = effect.name,
        .version = effect.version,
        .state = {},
        .bypass = false,
    };
    if (is_audio_unit(effect)) {
        slot.component = *effect.component;
    }
    return slot;
}

std::vector<const EffectInfo*> offered_effects(const std::vector<EffectInfo>& catalog,
                                               const quova_app_catalog::PluginPreferences& preferences) {
    std::vector<const EffectInfo*> out;
    for (const EffectInfo& effect : catalog) {
        // The first set switches off one class in one bundle; the second switches off a uid
        // wherever it is installed.
        if (preferences.disabled_classes.contains({effect.path, effect.uid}) ||
            preferences.disabled_uids.contains(effect.uid)) {
            continue;
        }
        out.push_back(&effect);
    }
    return out;
}

bool in_category(const EffectInfo& effect, EffectCategory category) {
    if (category == EffectCategory::MidiEffect) {
        return midi_driven(effect);
    }
    return !midi_driven(effect) && quova_app_catalog::effect_category(effect) == category;
}

const EffectInfo* representative(const std::vector<const EffectInfo*>& group,
                                 quova_app_catalog::PreferredInstrumentFormat preferred) {
    // Any preference other than Audio Unit counts as wanting VST3, because the search below
    // compares two booleans.
    const bool want_audio_unit = preferred == quova_app_catalog::PreferredInstrumentFormat::AudioUnitV2;
    const auto it = std::ranges::find_if(
        group, [&](const EffectInfo* version) { return is_audio_unit(*version) == want_audio_unit; });
    if (it != group.end()) {
        return *it;
    }
    // Null only for an empty group, so callers test the result before using it.
    return group.empty() ? nullptr : group.front();
}

EffectGroups listed_groups(const std::vector<const EffectInfo*>& shown, std::string_view query,
                           quova_app_catalog::PreferredInstrumentFormat preferred) {
    EffectGroups groups = quova_app_catalog::product_groups(shown, base::to_lowercase(base::trim(query)), preferred);
    // With no group or a single one there is nothing to order, and the keys need not be built.
    if (groups.size() < 2) {
        return groups;
    }
    // The key comes from the version the row shows, so changing the preferred format can move a
    // group whose versions differ in name or maker.
    auto key = [&](const std::vector<const EffectInfo*>& group) {
        const EffectInfo* first = representative(group, preferred);
        if (!first) {
            return GroupOrder{};
        }
        return GroupOrder{midi_driven(*first), base::to_lowercase(first->name), base::to_lowercase(first->vendor)};
    };
    // Sorting keys paired with indices computes each key once and leaves the groups in place until
    // the final order is known.
    std::vector<std::pair<GroupOrder, std::size_t>> order;
    order.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        order.emplace_back(key(groups[i]), i);
    }
    // Only the key is compared, not the index; the stable sort is what keeps equal keys in their
    // earlier order.
    std::ranges::stable_sort(order, {}, &std::pair<GroupOrder, std::size_t>::first);
    EffectGroups sorted;
    sorted.reserve(groups.size());
    for (const auto& [unused, index] : order) {
        // Every index occurs once in the order, so no group is moved from twice.
        sorted.push_back(std::move(groups[index]));
    }
    return sorted;
}

std::size_t product_count(const std::vector<const EffectInfo*>& effects) {
    std::set<quova_app_catalog::ProductKey> products;
    for (const EffectInfo* effect : effects) {
        products.insert(quova_app_catalog::product_key(*effect));
    }
    return products.size();
}

CategoryCounts category_counts(const std::vector<const EffectInfo*>& offered,
                               quova_app_catalog::PreferredInstrumentFormat preferred) {
    // Sizing the array this way needs Other to be the last enumerator; a category placed after it
    // would index past the end.
    constexpr std::size_t kCategories = static_cast<std::size_t>(EffectCategory::Other) + 1;
    std::array<std::size_t, kCategories> per_category{};
    CategoryCounts counts;
    // The empty query is passed so that the counts do not depend on what is typed in the search
    // field.
    for (const auto& group : quova_app_catalog::product_groups(offered, "", preferred)) {
        const EffectInfo* first = representative(group, preferred);
        if (!first) {
            continue;
        }
        ++counts.all;
        ++per_category[static_cast<std::size_t>(quova_app_catalog::effect_category(*first))];
    }
    // Walking the array yields enum order and drops empty categories, so the total and the list
    // can differ in length but not in sum.
    for (std::size_t i = 0; i < kCategories; ++i) {
        if (per_category[i] > 0) {
            counts.categories.emplace_back(static_cast<EffectCategory>(i), per_category[i]);
        }
    }
    return counts;
}

std::optional<std::string_view> notice_headline(std::string_view notice) {
    // Start failures are recognised before the length test, so even a short one gets a headline.
    if (notice.find("worker realtime bootstrap failed") != std::string_view::npos) {
        if (notice.find("signal: 11") != std::string_view::npos) {
            return "The effect plug-in crashed while starting. Try another version or effect.";
        }
        return "The effect plug-in could not start. Try another version or effect.";
    }
    // The size is in bytes: a notice of 240 stands alone, one of 241 moves under the general
    // headline.
    if (notice.size() <= kLongestPlainNotice) {
        return std::nullopt;
    }
    return "The effect operation failed. See technical details below.";
}

std::string other_version_label(const std::vector<const EffectInfo*>& group, const EffectInfo& version) {
    const std::string_view format = version_format(version);
    std::string label = i18n::tr_fmt("Add {} version", {format});
    const auto same_format =
        std::ranges::count_if(group, [&](const EffectInfo* other) { return version_format(*other) == format; });
    // The count includes the version itself when it is in the group, hence 2. With two VST3
    // versions and one AUv2, the VST3 labels carry their origin and the AUv2 label does not.
    if (same_format >= 2) {
        label += " · " + origin_text(version);
    }
    return label;
}

}  // namespace quova_app_views_effects
