// A bank template: a saved recipe for a bank (its plug-in, which channel plays which part, which output each
// channel uses, one shared output or one per part, and optionally the plug-in's loaded instruments), offered
// in every score. The records and the errors of the template library and of capturing a template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/support/i18n.h"

namespace quova_app_banks {

using quova_app_support::i18n::Lang;

inline constexpr std::size_t kMaxTemplates = 256;
inline constexpr std::size_t kMaxTemplateIdBytes = 64;
/// Names, vendor, product, part names, instrument names, labels and bank names keep this many characters.
inline constexpr std::size_t kMaxTemplateTextChars = 80;
inline constexpr std::uint64_t kMaxTemplateFileBytes = 4ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxTemplateStateBytes = 64ull * 1024 * 1024;

struct TemplatePlugin {
    std::string vendor;
    std::string product;
    std::string uid;  // compared without regard to ASCII case
    std::string format;
    std::string path;
    friend bool operator==(const TemplatePlugin&, const TemplatePlugin&) = default;
};

struct TemplateSlot {
    std::uint8_t channel = 0;  // 1 to 16 as shown
    std::string part_name;
    std::optional<std::string> instrument_name;
    std::optional<std::string> label;
    std::optional<std::uint32_t> output_bus;  // none: the channel heard the downmix of all outputs
    friend bool operator==(const TemplateSlot&, const TemplateSlot&) = default;
};

struct BankTemplate {
    std::string id;
    std::string name;
    TemplatePlugin plugin;
    std::optional<std::string> bank_name;
    bool shared_output = false;
    std::vector<TemplateSlot> slots;  // by channel, one slot per channel
    std::uint64_t state_bytes = 0;    // 0: no saved state
    std::uint64_t created_unix = 0;
    friend bool operator==(const BankTemplate&, const BankTemplate&) = default;
};

struct TemplateError {
    enum class Kind : std::uint8_t {
        NewerVersion,
        SkippedUnreadable,
        ChangedElsewhere,
        TooMany,
        NoSettingsFolder,
        SaveFailed,
        NotFound,
        StateTooLarge,
        StateMissing,
        StateUnreadable,
        StateNotRemoved,
        NoChannels,
        EditorOpen,
    };
    Kind kind = Kind::SaveFailed;
    std::string detail;  // the system's reason, or the state's size text
    std::string limit;   // StateTooLarge: the limit's size text

    [[nodiscard]] std::string message(Lang lang) const;
    friend bool operator==(const TemplateError&, const TemplateError&) = default;
};

/// 1 to 64 bytes of ASCII letters, digits, hyphens and underscores.
[[nodiscard]] bool valid_template_id(std::string_view id);
/// "bt-{nanoseconds since 1970}-{counter}", both in lowercase hexadecimal.
[[nodiscard]] std::string new_template_id();
/// Trimmed and cut to its first 80 characters.
[[nodiscard]] std::string bounded(std::string_view text);
/// As `bounded`, an empty result becoming none.
[[nodiscard]] std::optional<std::string> bounded_opt(const std::optional<std::string>& text);
/// Applies the reading limits in place; returns how many templates were dropped (dropped slots do not count).
std::size_t sanitize(std::vector<BankTemplate>& templates);

/// Whole seconds since 1970; 0 when the clock is before it.
[[nodiscard]] std::uint64_t unix_seconds();

/// The one process-wide counter behind template ids, temporary and backup names: its next value.
std::uint64_t next_unique();

}  // namespace quova_app_banks
