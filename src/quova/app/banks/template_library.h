// The bank template library: bank-templates.json in the settings folder and one state file per template in
// the folder bank-templates. An unreadable file is set aside, never overwritten; a file with unreadable
// templates is backed up before it is first rewritten; a change another window made first is refused instead
// of lost; and every change is all or nothing, the list restored when writing fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/app/banks/bank_template.h"
#include "quova/app/racks/plugin_state.h"

namespace quova_app_banks {

/// What the library remembers of the file it last read or wrote, to tell whether it is still that file.
struct Fingerprint {
    std::uint64_t len = 0;
    std::uint64_t hash = 0;
    [[nodiscard]] static Fingerprint of(std::string_view bytes);
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

using TemplateResult = base::Result<void, TemplateError>;

struct BankTemplateLibrary {
    std::optional<Fingerprint> fingerprint;
    std::vector<BankTemplate> templates;
    std::optional<std::filesystem::path> file_path;
    std::optional<std::filesystem::path> state_dir;
    std::optional<std::string> notice;  // translated
    std::uint64_t revision = 0;
    bool read_only = false;
    bool skipped_unreadable = false;

    /// The library of the user's settings folder; never fails, problems end in `notice` and the flags.
    [[nodiscard]] static BankTemplateLibrary load();
    /// The library kept in this settings folder ("quova" inside the configuration folder); none: no folder.
    [[nodiscard]] static BankTemplateLibrary load_from(const std::optional<std::filesystem::path>& settings_folder);

    /// Reads bank-templates.json again into this value.
    void read_file();
    /// Whether a change may be written now.
    [[nodiscard]] TemplateResult writable() const;
    /// Stores a new template (a fresh id when its own is taken or invalid) and its state file.
    [[nodiscard]] TemplateResult add(BankTemplate bank_template, std::span<const std::uint8_t> state = {});
    [[nodiscard]] TemplateResult remove(std::string_view id);
    [[nodiscard]] TemplateResult rename(std::string_view id, std::string_view name);
    /// Keep readable templates: backs the file up and allows changes again; gives the backup's file name.
    [[nodiscard]] base::Result<std::optional<std::string>, TemplateError> acknowledge_dropped();
    [[nodiscard]] base::Result<std::optional<quova_app_racks::SharedPluginState>, TemplateError> load_state(
        std::string_view id) const;
    [[nodiscard]] std::optional<std::filesystem::path> state_path(std::string_view id) const;
    [[nodiscard]] const BankTemplate* find(std::string_view id) const;

    /// Writes the list; the changes above call it.
    [[nodiscard]] TemplateResult persist();
    /// Removes state files no template refers to.
    void sweep_orphans() const;
};

/// Crash-safe write through a flushed temporary sibling "{name}.{pid}-{counter}.tmp" and a rename.
[[nodiscard]] TemplateResult write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
/// "{path}.{seconds}-{counter}.{suffix}".
[[nodiscard]] std::filesystem::path timestamped(const std::filesystem::path& path, std::string_view suffix);

}  // namespace quova_app_banks
