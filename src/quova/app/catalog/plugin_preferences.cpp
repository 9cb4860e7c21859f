/*
 * Turns the plug-in choices into JSON text and back, and keeps them in a settings file. A file
 * that exists but cannot be read or parsed loads as defaults with set_aside_before_save on, and
 * save_to then moves that file away before writing. A quarantine recorded under another hosting
 * library version is emptied during loading. The setters change the record in memory, so a caller
 * has to save afterwards to keep a change. enabled_instruments and bank_cache_signature derive
 * their results from the same sets.
 */
#include "quova/app/catalog/plugin_preferences.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "base/json_record.h"
#include "base/read_file.h"
#include "base/siphash.h"
#include "base/utf8.h"
#include "quova/app/catalog/settings_file.h"
#include "quova/app/support/config_paths.h"

namespace quova_app_catalog {

namespace {

using base::JsonError;
using base::JsonNode;
using base::JsonObject;
using base::JsonValue;
using base::Result;

constexpr std::size_t kMaxPreferencesFileBytes = std::size_t{64} * 1024 * 1024;
// Older copies of an unreadable file are kept beside it, up to this many.
constexpr int kMaxSetAsideCopies = 64;

constexpr std::array<std::string_view, 7> kFields{"disabled_classes",        "disabled_uids",
                                                  "quarantined_paths",       "quarantine_reasons",
                                                  "quarantine_host_version", "preferred_instrument_format",
                                                  "bank_overrides"};
constexpr std::array<std::string_view, 2> kKeyFields{"path", "class_id"};
// The order must match PreferredInstrumentFormat: reading casts an index in this array to the
// enum, and writing indexes the array with the enum value. Index 1 is "AudioUnitV2" in both.
constexpr std::array<std::string_view, 2> kFormats{"Vst3", "AudioUnitV2"};

Result<PluginClassKey, JsonError> read_key(JsonNode node) {
    auto r = TRY(node.record("struct PluginClassKey", kKeyFields));
    PluginClassKey key;
    key.path = TRY(r.required_as<std::string>("path"));
    key.class_id = TRY(r.required_as<std::string>("class_id"));
    return key;
}

// An absent field gives an empty set, so a file without it still loads. Entries that are equal
// under PluginClassKeyOrder collapse into one, while a single malformed entry fails the whole
// read.
Result<std::set<PluginClassKey, PluginClassKeyOrder>, JsonError> read_keys(const base::JsonRecord& r,
                                                                           std::string_view field) {
    std::set<PluginClassKey, PluginClassKeyOrder> keys;
    auto node = r.get(field);
    if (!node) {
        return keys;
    }
    for (auto& key : TRY(base::read_json_array<PluginClassKey>(*node, "a sequence", read_key))) {
        keys.insert(std::move(key));
    }
    return keys;
}

Result<std::vector<std::string>, JsonError> read_strings(const base::JsonRecord& r, std::string_view field) {
    auto node = r.get(field);
    if (!node) {
        return std::vector<std::string>{};
    }
    return base::read_json_array<std::string>(*node, "a sequence",
                                              [](JsonNode element) { return element.as<std::string>(); });
}

JsonValue keys_value(const std::set<PluginClassKey, PluginClassKeyOrder>& keys) {
    base::JsonArray out;
    for (const auto& key : keys) {
        JsonObject o;
        o.set("path", key.path.native());
        o.set("class_id", key.class_id);
        out.emplace_back(std::move(o));
    }
    return out;
}

void feed_bytes(base::SipHasher13& hasher, std::string_view bytes) {
    hasher.update(bytes);
}

void feed_length(base::SipHasher13& hasher, std::uint64_t length) {
    hasher.update_u64(length);
}

// Each string is preceded by its length, so neighbouring strings cannot run together: path "ab"
// with id "c" feeds 2, ab, 1, c, while path "a" with id "bc" feeds 1, a, 2, bc.
void feed_keys(base::SipHasher13& hasher, const std::set<PluginClassKey, PluginClassKeyOrder>& keys) {
    for (const auto& key : keys) {
        feed_length(hasher, key.path.native().size());
        feed_bytes(hasher, key.path.native());
        feed_length(hasher, key.class_id.size());
        feed_bytes(hasher, key.class_id);
    }
}

// Whether standard error has said that an unreadable file could not be set aside; said again only after a later
// save succeeded in setting it aside.
std::atomic<bool> set_aside_failure_said{false};

// Moves an unreadable file out of the way under a name of its own; the reason when it stays where it is.
std::optional<std::string> set_aside(const std::filesystem::path& file) {
    std::error_code error;
    // Having nothing to move counts as success, so a file that vanished since loading does not
    // block the save. Being unable to find out counts as a failure.
    if (!std::filesystem::exists(file, error)) {
        return error ? std::optional(error.message()) : std::nullopt;
    }
    for (int copy = 0; copy < kMaxSetAsideCopies; ++copy) {
        auto target = file;
        target += copy == 0 ? std::string(".bad") : ".bad." + std::to_string(copy);
        // A name whose existence cannot be determined is treated as taken. The check matters
        // because a rename on POSIX systems replaces an existing target, which would destroy an
        // older copy.
        if (std::filesystem::exists(target, error) || error) {
            continue;
        }
        std::filesystem::rename(file, target, error);
        return error ? std::optional(error.message()) : std::nullopt;
    }
    return fmt::format("all {} names for older copies are taken", kMaxSetAsideCopies);
}

}  // namespace

// The bundle path decides first and the class id breaks ties, so the classes of one bundle lie
// next to each other in a set.
bool PluginClassKeyOrder::operator()(const PluginClassKey& a, const PluginClassKey& b) const {
    auto paths = compare_paths(a.path, b.path);
    if (paths != 0) {
        return paths < 0;
    }
    return a.class_id < b.class_id;
}

// Builds a whole record or returns an error: one field of the wrong type discards everything read
// so far, and load_from_with_migration then treats the file as unreadable.
Result<PluginPreferences, JsonError> read_plugin_preferences(std::string_view text) {
    auto document = TRY(base::JsonDocument::parse(text));
    auto r = TRY(document.root().record("struct PluginPreferences", kFields));
    PluginPreferences p;
    p.disabled_classes = TRY(read_keys(r, "disabled_classes"));
    for (auto& uid : TRY(read_strings(r, "disabled_uids"))) {
        p.disabled_uids.insert(std::move(uid));
    }
    for (auto& path : TRY(read_strings(r, "quarantined_paths"))) {
        p.quarantined_paths.insert(std::filesystem::path(std::move(path)));
    }
    if (auto reasons = r.get("quarantine_reasons")) {
        for (const auto& member : TRY(reasons->object())) {
            std::filesystem::path path(std::string(member.key));
            // emplace would silently keep the first of two equal paths, so the repeat is refused
            // here. Equality is that of the map's PathOrder, not of the raw key text.
            if (p.quarantine_reasons.contains(path)) {
                return base::fail(member.key_error("duplicate field `" + std::string(member.key) + "`"));
            }
            p.quarantine_reasons.emplace(std::move(path), TRY(member.value.as<std::string>()));
        }
    }
    p.quarantine_host_version = TRY(r.optional_as<std::string>("quarantine_host_version"));
    if (auto format = r.get("preferred_instrument_format")) {
        p.preferred_instrument_format = static_cast<PreferredInstrumentFormat>(
            TRY(format->unit_variant("enum PreferredInstrumentFormat", kFormats)));
    }
    p.bank_overrides = TRY(read_keys(r, "bank_overrides"));
    return p;
}

// The paths are checked before any JSON is built, because JSON text has to be Unicode while a
// native path may hold arbitrary bytes. One such path gives no text at all, rather than a file
// that silently lacks an entry.
std::optional<std::string> write_plugin_preferences(const PluginPreferences& p) {
    auto text_paths_only = [](const std::filesystem::path& path) { return base::is_valid_utf8(path.native()); };
    for (const auto& key : p.disabled_classes) {
        if (!text_paths_only(key.path)) {
            return std::nullopt;
        }
    }
    for (const auto& key : p.bank_overrides) {
        if (!text_paths_only(key.path)) {
            return std::nullopt;
        }
    }
    for (const auto& path : p.quarantined_paths) {
        if (!text_paths_only(path)) {
            return std::nullopt;
        }
    }
    for (const auto& [path, reason] : p.quarantine_reasons) {
        if (!text_paths_only(path)) {
            return std::nullopt;
        }
    }
    JsonObject o;
    o.set("disabled_classes", keys_value(p.disabled_classes));
    base::JsonArray uids(p.disabled_uids.begin(), p.disabled_uids.end());
    o.set("disabled_uids", std::move(uids));
    base::JsonArray paths;
    for (const auto& path : p.quarantined_paths) {
        paths.emplace_back(path.native());
    }
    o.set("quarantined_paths", std::move(paths));
    JsonObject reasons;
    for (const auto& [path, reason] : p.quarantine_reasons) {
        reasons.set(path.native(), reason);
    }
    o.set("quarantine_reasons", std::move(reasons));
    o.set("quarantine_host_version",
          p.quarantine_host_version ? JsonValue(*p.quarantine_host_version) : JsonValue(nullptr));
    o.set("preferred_instrument_format",
          std::string(kFormats[static_cast<std::size_t>(p.preferred_instrument_format)]));
    // Left out when empty; read_keys turns the absent field back into an empty set, so nothing is
    // lost.
    if (!p.bank_overrides.empty()) {
        o.set("bank_overrides", keys_value(p.bank_overrides));
    }
    return base::write_json_pretty(o);
}

// Tells three cases apart: a missing file gives plain defaults, a file that cannot be read or
// parsed gives defaults with set_aside_before_save on, and a good file gives its contents,
// possibly migrated. Nothing is written here; migrated tells the caller to save.
PluginPreferences::Loaded PluginPreferences::load_from_with_migration(const std::filesystem::path& file) {
    auto text = base::read_file(file, kMaxPreferencesFileBytes);
    if (!text) {
        Loaded loaded;
        std::error_code error;
        // A file that is there but cannot be read is kept from being overwritten by the next save.
        loaded.preferences.set_aside_before_save = std::filesystem::exists(file, error) || error;
        return loaded;
    }
    auto preferences = read_plugin_preferences(*text);
    if (!preferences) {
        Loaded loaded;
        loaded.preferences.set_aside_before_save = true;
        return loaded;
    }
    Loaded loaded{std::move(*preferences), false};
    auto& p = loaded.preferences;
    // Quarantined bundles get another chance once the hosting library has changed.
    if (!p.quarantined_paths.empty() && p.quarantine_host_version != kHostingLibraryVersion) {
        // A quarantine with no recorded version lands here too, since an empty optional differs
        // from any value. Paths and reasons are cleared together so that no reason outlives its
        // bundle.
        p.quarantined_paths.clear();
        p.quarantine_reasons.clear();
        p.quarantine_host_version = std::string(kHostingLibraryVersion);
        loaded.migrated = true;
    }
    return loaded;
}

PluginPreferences PluginPreferences::load() {
    auto file = quova_app_support::config_paths::quova_config_file(kPluginPreferencesFileName);
    if (!file) {
        return {};
    }
    auto loaded = load_from_with_migration(*file);
    if (loaded.migrated) {
        loaded.preferences.save_to(*file);
    }
    // The move is spelled out because a member of a local object is not moved implicitly on
    // return; without it the sets would be copied.
    return std::move(loaded.preferences);
}

void PluginPreferences::save_to(const std::filesystem::path& file) {
    // The text is made before the disk is touched, so preferences that cannot be encoded leave
    // both the file and the set-aside flag as they were.
    auto text = write_plugin_preferences(*this);
    if (!text) {
        return;
    }
    if (set_aside_before_save) {
        std::error_code error;
        if (file.has_parent_path()) {
            std::filesystem::create_directories(file.parent_path(), error);
        }
        // The unreadable file is kept rather than overwritten, and every later save tries again; the musician
        // learns once why their changes are not being kept.
        if (const auto reason = set_aside(file)) {
            if (!set_aside_failure_said.exchange(true)) {
                fmt::print(stderr,
                           "quova: the plug-in preferences are not saved: {} could not be read and could not be set "
                           "aside ({})\n",
                           file.string(), *reason);
            }
            return;
        }
        // Cleared once the move has succeeded, so later saves replace the file directly. The
        // return above leaves it on, which is what makes the next save retry.
        set_aside_before_save = false;
        set_aside_failure_said = false;
    }
    (void)write_settings_file(file, *text);
}

void PluginPreferences::quarantine(const std::filesystem::path& path, std::string reason) {
    quarantine_host_version = std::string(kHostingLibraryVersion);
    quarantined_paths.insert(path);
    quarantine_reasons.insert_or_assign(path, std::move(reason));
}

// The two directions are not symmetrical. Disabling records the one pair of bundle and class,
// while enabling also drops the bare class id, which had switched that class off in every bundle.
void PluginPreferences::set_enabled(const PluginClassKey& key, bool enabled) {
    if (enabled) {
        disabled_classes.erase(key);
        disabled_uids.erase(key.class_id);
    } else {
        disabled_classes.insert(key);
    }
}

void PluginPreferences::set_bank_override(const PluginClassKey& key, bool on) {
    if (on) {
        bank_overrides.insert(key);
    } else {
        bank_overrides.erase(key);
    }
}

// The bytes 0 and 1 mark which set follows, so moving a key from bank_overrides to
// disabled_classes changes the input even though the key is the same. The sets are sorted, so the
// order in which choices were made has no effect.
std::uint64_t PluginPreferences::bank_cache_signature() const {
    base::SipHasher13 hasher(0, 0);
    hasher.update(std::array<std::uint8_t, 1>{0});
    feed_keys(hasher, bank_overrides);
    hasher.update(std::array<std::uint8_t, 1>{1});
    feed_keys(hasher, disabled_classes);
    feed_length(hasher, disabled_uids.size());
    for (const auto& uid : disabled_uids) {
        feed_length(hasher, uid.size());
        feed_bytes(hasher, uid);
    }
    return hasher.finish();
}

// A class is dropped when either its pair of bundle and uid or its uid alone is disabled. With uid
// X in disabled_uids, every copy of X goes; with just the pair (A, X) in disabled_classes, the
// copy in bundle B stays.
std::vector<InstrumentInfo> enabled_instruments(const std::vector<InstrumentInfo>& instruments,
                                                const PluginPreferences& preferences) {
    std::vector<InstrumentInfo> out;
    for (const auto& info : instruments) {
        if (!preferences.disabled_classes.contains(PluginClassKey{info.path, info.uid}) &&
            !preferences.disabled_uids.contains(info.uid)) {
            out.push_back(info);
        }
    }
    return out;
}

}  // namespace quova_app_catalog
