// Interface translation: every visible text is written in English and looked up at the moment it is shown. In
// Spanish a built-in table supplies the translation; a text the table lacks is shown in English.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quova_app_support::i18n {

enum class Lang : std::uint8_t { English = 0, Spanish = 1 };

/// The code the settings file and the language menu use: "en" or "es".
[[nodiscard]] std::string_view lang_code(Lang lang);

/// The process-wide interface language; written on the UI thread only, read from anywhere.
extern std::atomic<std::uint8_t> ACTIVE;
[[nodiscard]] Lang active();
void set_active(Lang lang);
[[nodiscard]] inline bool active_is_spanish() {
    return active() == Lang::Spanish;
}

/// The text to show: the text itself, or its Spanish twin (of static lifetime). Never allocates.
[[nodiscard]] std::string_view tr_in(Lang lang, std::string_view text);
[[nodiscard]] inline std::string_view tr_in(bool spanish, std::string_view text) {
    return tr_in(spanish ? Lang::Spanish : Lang::English, text);
}

/// The template translated, then each "{}" filled in turn with the next argument. Extra arguments are dropped,
/// placeholders without one stay as "{}", and an argument is never scanned for placeholders.
[[nodiscard]] std::string tr_fmt_in(Lang lang, std::string_view pattern, std::span<const std::string_view> args);
[[nodiscard]] inline std::string tr_fmt_in(Lang lang, std::string_view pattern,
                                           std::initializer_list<std::string_view> args) {
    return tr_fmt_in(lang, pattern, std::span<const std::string_view>(args.begin(), args.size()));
}
[[nodiscard]] inline std::string tr_fmt_in(bool spanish, std::string_view pattern,
                                           std::initializer_list<std::string_view> args) {
    return tr_fmt_in(spanish ? Lang::Spanish : Lang::English, pattern, args);
}

/// Shorthands for the active language.
[[nodiscard]] inline std::string_view tr(std::string_view text) {
    return tr_in(active(), text);
}
[[nodiscard]] inline std::string tr_fmt(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return tr_fmt_in(active(), pattern, args);
}

/// How many pairs the Spanish table holds (builds it on first use).
[[nodiscard]] std::size_t spanish_table_size();

}  // namespace quova_app_support::i18n
