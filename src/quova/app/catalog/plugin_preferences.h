// The user's plug-in choices, kept in "vst3-plugins.json": classes switched off, bundles in quarantine and why,
// the format preferred when a product comes in both, and the classes allowed to host a bank without curation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "quova/app/catalog/instrument_info.h"

namespace quova_app_catalog {

/// One plug-in class: its bundle and its class id (an Audio Unit's identity key).
struct PluginClassKey {
    std::filesystem::path path;
    std::string class_id;
    friend bool operator==(const PluginClassKey&, const PluginClassKey&) = default;
};

struct PluginClassKeyOrder {
    bool operator()(const PluginClassKey& a, const PluginClassKey& b) const;
};

enum class PreferredInstrumentFormat : std::uint8_t { Vst3, AudioUnitV2 };

/// The settings file the preferences live in, and its reason text for bundles the user skipped.
inline constexpr std::string_view kPluginPreferencesFileName = "vst3-plugins.json";
inline constexpr std::string_view kSkippedByUserReason = "Skipped by the user during scan";

struct PluginPreferences {
    std::set<PluginClassKey, PluginClassKeyOrder> disabled_classes;
    std::set<std::string> disabled_uids;
    std::set<std::filesystem::path, PathOrder> quarantined_paths;
    std::map<std::filesystem::path, std::string, PathOrder> quarantine_reasons;
    std::optional<std::string> quarantine_host_version;
    PreferredInstrumentFormat preferred_instrument_format = PreferredInstrumentFormat::Vst3;
    std::set<PluginClassKey, PluginClassKeyOrder> bank_overrides;

    /// The file could not be read when it was loaded: it is set aside before the first save replaces it.
    bool set_aside_before_save = false;

    /// The preferences of the settings file; defaults when there is no settings folder. Migrated content is
    /// written back at once.
    [[nodiscard]] static PluginPreferences load();
    struct Loaded;
    [[nodiscard]] static Loaded load_from_with_migration(const std::filesystem::path& file);
    /// Writes through a temporary sibling and a rename; reports nothing, and a failure leaves the previous file.
    void save_to(const std::filesystem::path& file);

    void quarantine(const std::filesystem::path& path, std::string reason);
    void set_enabled(const PluginClassKey& key, bool enabled);
    void set_bank_override(const PluginClassKey& key, bool on);
    /// Changes whenever the preferences that decide bank eligibility change; compared only within one run.
    [[nodiscard]] std::uint64_t bank_cache_signature() const;

    friend bool operator==(const PluginPreferences& a, const PluginPreferences& b) {
        return a.disabled_classes == b.disabled_classes && a.disabled_uids == b.disabled_uids &&
               a.quarantined_paths == b.quarantined_paths && a.quarantine_reasons == b.quarantine_reasons &&
               a.quarantine_host_version == b.quarantine_host_version &&
               a.preferred_instrument_format == b.preferred_instrument_format && a.bank_overrides == b.bank_overrides;
    }
};

struct PluginPreferences::Loaded {
    PluginPreferences preferences;
    bool migrated = false;
};

/// The record from its JSON text; only white space may follow it.
[[nodiscard]] base::Result<PluginPreferences, base::JsonError> read_plugin_preferences(std::string_view text);
/// The pretty-printed JSON form; none when a path is not valid UTF-8.
[[nodiscard]] std::optional<std::string> write_plugin_preferences(const PluginPreferences& preferences);

/// The instruments the preferences leave switched on, in their order.
[[nodiscard]] std::vector<InstrumentInfo> enabled_instruments(const std::vector<InstrumentInfo>& instruments,
                                                              const PluginPreferences& preferences);

class EnabledInstrumentCache {
  public:
    void rebuild(const std::vector<InstrumentInfo>& instruments, const PluginPreferences& preferences) {
        instruments_ = enabled_instruments(instruments, preferences);
    }
    [[nodiscard]] const std::vector<InstrumentInfo>& instruments() const { return instruments_; }

  private:
    std::vector<InstrumentInfo> instruments_;
};

}  // namespace quova_app_catalog
