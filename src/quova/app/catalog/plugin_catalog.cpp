/*
 * Turns the scanned plug-in lists into the groups, labels and filtered lists a user picks from.
 * Grouping, counting and the sharing of category text between formats all rest on product_key, so
 * a change to it moves all three. effect_category looks at roles and event inputs, then the
 * declared text, then the name; inherit_effect_categories must run before it if an Audio Unit is
 * to be listed under what its twin declares. Grouping and search of instruments and effects return
 * pointers into the caller's vectors, which must outlive the results and not be resized meanwhile.
 */
#include "quova/app/catalog/plugin_catalog.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <variant>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/catalog/probe_records.h"

namespace quova_app_catalog {

namespace {

// A name matches when it equals a whole trimmed piece of the sub-category text, ASCII case aside:
// "pitch shift" matches, "Pitch" alone does not.
struct DeclaredEffectName {
    std::string_view name;
    EffectCategory category;
};

// These are the spellings plug-ins declare, not the labels shown to the user. "Tools" and
// "Utility" share a category; MidiEffect and Other have no entry, because effect_category reaches
// them by other means.
constexpr std::array<DeclaredEffectName, 14> kDeclaredEffectNames{{
    {"EQ", EffectCategory::Eq},
    {"Dynamics", EffectCategory::Dynamics},
    {"Reverb", EffectCategory::Reverb},
    {"Delay", EffectCategory::Delay},
    {"Modulation", EffectCategory::Modulation},
    {"Distortion", EffectCategory::Distortion},
    {"Filter", EffectCategory::Filter},
    {"Pitch Shift", EffectCategory::PitchShift},
    {"Mastering", EffectCategory::Mastering},
    {"Channel Strip", EffectCategory::ChannelStrip},
    {"Restoration", EffectCategory::Restoration},
    {"Analyzer", EffectCategory::Analyzer},
    {"Tools", EffectCategory::Utility},
    {"Utility", EffectCategory::Utility},
}};

// Keywords must be lower-case, since they are sought in a lower-cased name. The array size below
// must equal the number of rows: a surplus element would hold an empty keyword, which is found in
// every name.
struct EffectKeyword {
    std::string_view keyword;
    EffectCategory category;
};

// Tried in this order; the first keyword the lower-cased name contains decides.
constexpr std::array<EffectKeyword, 71> kEffectKeywords{{
    {"delay", EffectCategory::Delay},
    {"echo", EffectCategory::Delay},
    {"reverb", EffectCategory::Reverb},
    {"verb", EffectCategory::Reverb},
    {"room", EffectCategory::Reverb},
    {"hall", EffectCategory::Reverb},
    {"plate", EffectCategory::Reverb},
    {"spring", EffectCategory::Reverb},
    {"chamber", EffectCategory::Reverb},
    {"eq", EffectCategory::Eq},
    {"equal", EffectCategory::Eq},
    {"bandpass", EffectCategory::Filter},
    {"band pass", EffectCategory::Filter},
    {"lowpass", EffectCategory::Filter},
    {"highpass", EffectCategory::Filter},
    {"low pass", EffectCategory::Filter},
    {"high pass", EffectCategory::Filter},
    {"filter", EffectCategory::Filter},
    {"shelf", EffectCategory::Eq},
    {"tilt", EffectCategory::Eq},
    {"compress", EffectCategory::Dynamics},
    {"limiter", EffectCategory::Dynamics},
    {"gate", EffectCategory::Dynamics},
    {"expander", EffectCategory::Dynamics},
    {"dynamics", EffectCategory::Dynamics},
    {"leveler", EffectCategory::Dynamics},
    {"maximizer", EffectCategory::Dynamics},
    {"transient", EffectCategory::Dynamics},
    {"distort", EffectCategory::Distortion},
    {"saturat", EffectCategory::Distortion},
    {"overdrive", EffectCategory::Distortion},
    {"fuzz", EffectCategory::Distortion},
    {"amp", EffectCategory::Distortion},
    {"drive", EffectCategory::Distortion},
    {"clip", EffectCategory::Distortion},
    {"bitcrush", EffectCategory::Distortion},
    {"crush", EffectCategory::Distortion},
    {"chorus", EffectCategory::Modulation},
    {"flanger", EffectCategory::Modulation},
    {"phaser", EffectCategory::Modulation},
    {"tremolo", EffectCategory::Modulation},
    {"vibrato", EffectCategory::Modulation},
    {"rotary", EffectCategory::Modulation},
    {"ensemble", EffectCategory::Modulation},
    {"doubler", EffectCategory::Modulation},
    {"pitch", EffectCategory::PitchShift},
    {"harmon", EffectCategory::PitchShift},
    {"tune", EffectCategory::PitchShift},
    {"shift", EffectCategory::PitchShift},
    {"octave", EffectCategory::PitchShift},
    {"master", EffectCategory::Mastering},
    {"dither", EffectCategory::Mastering},
    {"loudness", EffectCategory::Mastering},
    {"analy", EffectCategory::Analyzer},
    {"meter", EffectCategory::Analyzer},
    {"scope", EffectCategory::Analyzer},
    {"spectrum", EffectCategory::Analyzer},
    {"channel strip", EffectCategory::ChannelStrip},
    {"strip", EffectCategory::ChannelStrip},
    {"denoise", EffectCategory::Restoration},
    {"declick", EffectCategory::Restoration},
    {"restor", EffectCategory::Restoration},
    {"repair", EffectCategory::Restoration},
    {"dehum", EffectCategory::Restoration},
    {"utility", EffectCategory::Utility},
    {"gain", EffectCategory::Utility},
    {"trim", EffectCategory::Utility},
    {"pan", EffectCategory::Utility},
    {"mixer", EffectCategory::Utility},
    {"matrix", EffectCategory::Utility},
    {"convert", EffectCategory::Utility},
}};

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// An entry with no component counts as not being an Audio Unit, even if it is not VST 3 either.
bool is_audio_unit(const PluginClassInfo& info) {
    return info.component && !info.is_vst3();
}

// Filters first and groups afterwards, so a group holds just the entries that match: the query
// "auv2" leaves a product's VST 3 entry out of its group. The map keeps the groups in ascending
// key order.
template <class Info>
ProductGroups<Info> group_products(const std::vector<const Info*>& entries, std::string_view query,
                                   PreferredInstrumentFormat preferred) {
    std::string needle = search_needle(query);
    std::map<ProductKey, std::vector<const Info*>> groups;
    for (const Info* entry : entries) {
        // Joined into one text so that a query may run across the end of the name into the vendor,
        // or name the format.
        std::string text =
            base::to_lowercase(entry->name + " " + entry->vendor + " " + std::string(format_label(*entry)));
        if (!needle.empty() && !contains(text, needle)) {
            continue;
        }
        // The group is created by its first match, so no group in the result is empty.
        groups[product_key(*entry)].push_back(entry);
    }
    bool audio_units_first = preferred == PreferredInstrumentFormat::AudioUnitV2;
    ProductGroups<Info> out;
    for (auto& [key, members] : groups) {
        std::stable_sort(members.begin(), members.end(), [&](const Info* a, const Info* b) {
            // With Audio Units preferred, an Audio Unit compares true == true; otherwise a VST 3
            // entry compares false == false. Either way the preferred format yields true.
            bool a_preferred = is_audio_unit(*a) == audio_units_first;
            bool b_preferred = is_audio_unit(*b) == audio_units_first;
            if (a_preferred != b_preferred) {
                return a_preferred;
            }
            auto paths = compare_paths(a->path, b->path);
            if (paths != 0) {
                return paths < 0;
            }
            // The uid separates classes that live in the same bundle. Entries equal in path and
            // uid as well keep their input order, as the sort is stable.
            return a->uid < b->uid;
        });
        out.push_back(std::move(members));
    }
    return out;
}

// The pointers refer to the elements of the argument, so a temporary vector must not be passed if
// the result is kept.
template <class Info>
std::vector<const Info*> pointers(const std::vector<Info>& entries) {
    std::vector<const Info*> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        out.push_back(&entry);
    }
    return out;
}

// Name and vendor are tested separately, so unlike in group_products a search cannot span both,
// and the format is not searched.
template <class Info>
std::vector<const Info*> matching_by_name_or_vendor(const std::vector<Info>& entries, std::string_view search) {
    std::string needle = search_needle(search);
    std::vector<const Info*> out;
    for (const auto& entry : entries) {
        if (needle.empty() || contains(base::to_lowercase(entry.name), needle) ||
            contains(base::to_lowercase(entry.vendor), needle)) {
            out.push_back(&entry);
        }
    }
    return out;
}

// Gives the number of groups that group_products would build from the same entries with an empty
// query.
template <class Info>
std::size_t count_products(const std::vector<Info>& entries) {
    std::set<ProductKey> keys;
    for (const auto& entry : entries) {
        keys.insert(product_key(entry));
    }
    return keys.size();
}

}  // namespace

// For example, " Foo " by "ACME" gives ("foo", "acme"). Two entries that differ in more than case
// and outer spaces are different products.
ProductKey product_key(const PluginClassInfo& info) {
    return {base::to_lowercase(base::trim(info.name)), base::to_lowercase(base::trim(info.vendor))};
}

// The enumerator's value is the index, so the labels must stand in the order of EffectCategory,
// from Eq at 0 to Other at 14. A new enumerator needs its label at the same position, as the index
// is not checked.
std::string_view effect_category_label(EffectCategory category) {
    static constexpr std::array<std::string_view, 15> kLabels{
        "EQ",        "Dynamics",      "Reverb",      "Delay",    "Modulation", "Distortion", "Filter", "Pitch",
        "Mastering", "Channel strip", "Restoration", "Analyzer", "Utility",    "MIDI",       "Other",
    };
    return kLabels[static_cast<std::size_t>(category)];
}

std::string_view format_label(const PluginClassInfo& info) {
    return info.is_vst3() ? "VST3" : "AUv2";
}

// For "Fx|Tools|EQ", "Fx" names no category and "Tools" gives Utility; "EQ" is not reached.
std::optional<EffectCategory> declared_category(std::string_view sub_categories) {
    while (true) {
        auto end = sub_categories.find('|');
        // Without a further separator `end` is npos, and substr takes all that is left.
        auto piece = base::trim(sub_categories.substr(0, end));
        for (const auto& declared : kDeclaredEffectNames) {
            if (base::equal_ignoring_ascii_case(piece, declared.name)) {
                return declared.category;
            }
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        // A separator at the very end leaves an empty text, which the next round takes as the last
        // piece.
        sub_categories.remove_prefix(end + 1);
    }
}

// The order of the table decides, not the position in the name: "Mastering EQ" becomes Eq and
// "Filter Delay" becomes Delay. Moving a row can therefore change the category of names that hold
// several keywords.
std::optional<EffectCategory> effect_category_from_name(std::string_view name) {
    std::string lower = base::to_lowercase(name);
    for (const auto& keyword : kEffectKeywords) {
        if (contains(lower, keyword.keyword)) {
            return keyword.category;
        }
    }
    return std::nullopt;
}

EffectCategory effect_category(const EffectInfo& effect) {
    auto roles = role_tokens(effect.category);
    auto events = effect.capabilities.event_input_buses;
    // This comes before the declared text, so an effect declaring "Fx|Delay" with one event input
    // bus is still a MIDI effect. An unknown bus count does not decide anything.
    if ((roles.instrument && roles.fx) || (events && *events > 0)) {
        return EffectCategory::MidiEffect;
    }
    if (auto declared = declared_category(effect.category)) {
        return *declared;
    }
    return effect_category_from_name(effect.name).value_or(EffectCategory::Other);
}

// Works in two passes, so that a twin is found whether it stands before or after the Audio Unit in
// the list. The whole text is copied, and effect_category later reads it like a declaration of the
// effect's own.
void inherit_effect_categories(std::vector<EffectInfo>& effects) {
    std::map<ProductKey, std::string> declared;
    for (const auto& effect : effects) {
        auto roles = role_tokens(effect.category);
        // Text with both the instrument and the effect role is not passed on, because
        // effect_category would turn the receiver into a MIDI effect.
        if (!roles.instrument && roles.fx && declared_category(effect.category)) {
            // The first effect that declares a category for a product wins; later ones do not
            // replace it.
            declared.try_emplace(product_key(effect), effect.category);
        }
    }
    for (auto& effect : effects) {
        if (!effect.category.empty() || !is_audio_unit(effect)) {
            continue;
        }
        auto events = effect.capabilities.event_input_buses;
        // effect_category lists such an effect under MIDI whatever its text says, so it needs none
        // from a twin.
        if (events && *events > 0) {
            continue;
        }
        if (auto twin = declared.find(product_key(effect)); twin != declared.end()) {
            effect.category = twin->second;
        }
    }
}

// "/usr/lib/vst3/Foo.vst3" becomes "Foo". The extension is compared with its case, so "Foo.VST3"
// keeps its whole path.
std::string bundle_label(const std::filesystem::path& path) {
    if (path.extension() == ".vst3" && path.has_stem()) {
        return base::utf8_lossy(path.stem().native());
    }
    return base::utf8_lossy(path.native());
}

// The part starts with an empty plug-in state.
quova_app_racks::PartInstrument assignment_for(const InstrumentInfo& instrument) {
    return {instrument.uid, instrument.path, quova_app_racks::SharedPluginState(std::vector<std::uint8_t>{}),
            instrument.component};
}

std::string instrument_choice_label(const InstrumentInfo& instrument) {
    return instrument.name + " · " + std::string(format_label(instrument));
}

ProductGroups<InstrumentInfo> instrument_groups(const std::vector<InstrumentInfo>& instruments, std::string_view query,
                                                PreferredInstrumentFormat preferred) {
    return group_products(pointers(instruments), query, preferred);
}

ProductGroups<InstrumentInfo> product_groups(const std::vector<const InstrumentInfo*>& instruments,
                                             std::string_view query, PreferredInstrumentFormat preferred) {
    return group_products(instruments, query, preferred);
}

ProductGroups<EffectInfo> product_groups(const std::vector<const EffectInfo*>& effects, std::string_view query,
                                         PreferredInstrumentFormat preferred) {
    return group_products(effects, query, preferred);
}

std::size_t product_count(const std::vector<EffectInfo>& effects) {
    return count_products(effects);
}
std::size_t product_count(const std::vector<InstrumentInfo>& instruments) {
    return count_products(instruments);
}

// One member is enough, since product_groups puts entries of equal keys together.
std::optional<ProductKey> group_key(const std::vector<const InstrumentInfo*>& group) {
    if (group.empty()) {
        return std::nullopt;
    }
    return product_key(*group.front());
}

// An empty optional compares less than any key, which puts empty groups in front. The keys are
// built anew for each comparison.
void sort_groups_by_product(ProductGroups<InstrumentInfo>& groups) {
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return group_key(a) < group_key(b); });
}

// A search of nothing but spaces becomes empty too and so filters nothing.
std::string search_needle(std::string_view search) {
    return base::to_lowercase(base::trim(search));
}

std::vector<const InstrumentInfo*> matching_instruments(const std::vector<InstrumentInfo>& instruments,
                                                        std::string_view search) {
    return matching_by_name_or_vendor(instruments, search);
}

std::vector<const EffectInfo*> matching_effects(const std::vector<EffectInfo>& effects, std::string_view search) {
    return matching_by_name_or_vendor(effects, search);
}

// Searches the label rather than the path: "vst3" does not find "/usr/lib/vst3/Foo.vst3", whose
// label is "Foo".
std::vector<std::filesystem::path> matching_quarantined(const PluginPreferences& preferences, std::string_view search) {
    std::string needle = search_needle(search);
    std::vector<std::filesystem::path> out;
    for (const auto& path : preferences.quarantined_paths) {
        if (needle.empty() || contains(base::to_lowercase(bundle_label(path)), needle)) {
            out.push_back(path);
        }
    }
    return out;
}

// The static is initialised once, so later changes to the environment have no effect and the
// returned reference stays valid.
const std::string& screenshot_picker_query() {
    static const std::string query = [] {
        // Being set is enough, even to an empty value; without it the query variable is ignored.
        if (std::getenv("QUOVA_SCREENSHOT") == nullptr) {
            return std::string();
        }
        const char* text = std::getenv("QUOVA_SCREENSHOT_INSTRUMENT_QUERY");
        if (text == nullptr || !base::is_valid_utf8(text)) {
            return std::string();
        }
        return std::string(text);
    }();
    return query;
}

}  // namespace quova_app_catalog
