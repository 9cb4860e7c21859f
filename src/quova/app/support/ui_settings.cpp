#include "quova/app/support/ui_settings.h"

#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <system_error>
#include <variant>

#include "base/json.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "quova/app/support/config_paths.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"

namespace quova_app_support::ui_settings {

std::atomic<bool> REDUCED_MOTION{false};
std::atomic<bool> SHOW_DIAGNOSTICS{false};

namespace {

/// The file holds four short values; anything longer is not ours.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;

/// The keys in the order they are written, and the order of an array's elements.
constexpr std::array<std::string_view, 4> kKeys{"theme", "language", "reduced_motion", "show_diagnostics"};

/// Stores one value into its field; false when its JSON type is wrong.
bool read_field(UiSettings& s, std::size_t field, const base::JsonValue& value) {
    if (field < 2) {
        const auto* text = value.if_string();
        if (!text) {
            return false;
        }
        (field == 0 ? s.theme : s.language) = *text;
        return true;
    }
    const auto* flag = value.if_bool();
    if (!flag) {
        return false;
    }
    (field == 2 ? s.reduced_motion : s.show_diagnostics) = *flag;
    return true;
}

std::optional<UiSettings> read_record(const base::JsonValue& value) {
    UiSettings s;
    if (const auto* array = value.if_array()) {
        // An array gives the fields in order; missing trailing ones keep their defaults.
        if (array->size() > kKeys.size()) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!read_field(s, i, (*array)[i])) {
                return std::nullopt;
            }
        }
        return s;
    }
    const auto* object = value.if_object();
    if (!object) {
        return std::nullopt;
    }
    // The parser refuses a key given twice; keys other than the four are ignored with any value.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (const auto* member = object->find(kKeys[i])) {
            if (!read_field(s, i, *member)) {
                return std::nullopt;
            }
        }
    }
    return s;
}

std::optional<std::filesystem::path> ui_settings_path() {
    return config_paths::quova_config_file("ui.json");
}

}  // namespace

UiSettings UiSettings::parse(std::string_view text) {
    const auto parsed = base::parse_json(text);
    if (!parsed) {
        return {};
    }
    return read_record(*parsed).value_or(UiSettings{});
}

UiSettings UiSettings::load_from(const std::filesystem::path& path) {
    const auto text = base::read_file(path, kMaxFileBytes);
    return text && base::is_valid_utf8(*text) ? parse(*text) : UiSettings{};
}

UiSettings UiSettings::load() {
    const auto path = ui_settings_path();
    return path ? load_from(*path) : UiSettings{};
}

std::string UiSettings::to_text() const {
    base::JsonObject object;
    object.set(std::string(kKeys[0]), base::JsonValue(theme));
    object.set(std::string(kKeys[1]), base::JsonValue(language));
    object.set(std::string(kKeys[2]), base::JsonValue(reduced_motion));
    object.set(std::string(kKeys[3]), base::JsonValue(show_diagnostics));
    return base::write_json_pretty(base::JsonValue(std::move(object)));
}

void UiSettings::save_to(const std::filesystem::path& path) const {
    // Each step stops silently on failure: the new choice stays in effect for this run.
    if (!path.has_parent_path()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return;
    }
    std::filesystem::path temporary = path;
    temporary.replace_extension(path.extension().string() + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return;
        }
        const std::string text = to_text();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            return;
        }
    }
    // A reader finds the old file or the new one, never a partial one.
    std::filesystem::rename(temporary, path, error);
}

void UiSettings::make_active() const {
    theme::set_active_index(theme::palette_index(theme).value_or(0));
    i18n::set_active(language == "es" ? i18n::Lang::Spanish : i18n::Lang::English);
    REDUCED_MOTION.store(reduced_motion, std::memory_order_relaxed);
    SHOW_DIAGNOSTICS.store(show_diagnostics, std::memory_order_relaxed);
}

UiSettings UiSettings::from_active() {
    UiSettings s;
    s.theme = std::string(theme::PALETTES[theme::active_index()].name);
    s.language = std::string(i18n::lang_code(i18n::active()));
    s.reduced_motion = REDUCED_MOTION.load(std::memory_order_relaxed);
    s.show_diagnostics = SHOW_DIAGNOSTICS.load(std::memory_order_relaxed);
    return s;
}

void UiSettings::save_active() {
    if (const auto path = ui_settings_path()) {
        from_active().save_to(*path);
    }
}

}  // namespace quova_app_support::ui_settings
