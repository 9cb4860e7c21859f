/*
 * Keeps a list of bank templates in memory together with its JSON file and a folder of state
 * files. load_from sets the paths, and read_file fills the list, the fingerprint of the bytes read
 * and the flags that block changes. add, remove and rename first ask writable, then change the
 * list, call persist and undo the list change if that fails. A state file is written before the
 * list names its template and deleted after the list has dropped it, so an interruption in between
 * leaves an unreferenced file, which sweep_orphans can remove on a later read.
 */
#include "quova/app/banks/template_library.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/atomic_file.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "quova/app/banks/template_file.h"
#include "quova/app/support/config_paths.h"
#include "quova/app/wiring/state_size.h"

namespace quova_app_banks {

namespace fs = std::filesystem;
namespace i18n = quova_app_support::i18n;
using Kind = TemplateError::Kind;

namespace {

constexpr std::string_view kListName = "bank-templates.json";
constexpr std::string_view kStateFolderName = "bank-templates";
constexpr std::string_view kStateExtension = ".state";

TemplateError error(Kind kind, std::string detail = {}) {
    return {kind, std::move(detail), {}};
}

fs::path with_suffix(const fs::path& path, const std::string& suffix) {
    fs::path out = path;
    // operator+= extends the last name itself, where operator/ would start a new path component:
    // list.json and .bad give list.json.bad.
    out += suffix;
    return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string file_name_text(const fs::path& path) {
    return base::utf8_lossy(path.filename().string());
}

/// A set-aside copy of the list lies beside it: the templates it held may still own state files.
bool set_aside_copy_exists(const fs::path& list) {
    // Matches names built by timestamped with the suffix bad, such as
    // bank-templates.json.1700000000-3.bad. The .bak copies from acknowledge_dropped do not count.
    std::error_code ec;
    const std::string prefix = list.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(list.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".bad")) {
            return true;
        }
    }
    return false;
}

}  // namespace

Fingerprint Fingerprint::of(std::string_view bytes) {
    return {bytes.size(), quova_app_racks::plugin_state_hash(as_bytes(bytes))};
}

fs::path timestamped(const fs::path& path, std::string_view suffix) {
    return with_suffix(
        path, "." + std::to_string(unix_seconds()) + "-" + std::to_string(next_unique()) + "." + std::string(suffix));
}

TemplateResult write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (!path.has_parent_path()) {
        return base::fail(error(Kind::NoSettingsFolder));
    }
    base::AtomicWriteOptions options;
    options.create_folders = true;
    // The process id keeps two running instances from writing into the same temporary file.
    options.temporary =
        with_suffix(path, "." + std::to_string(::getpid()) + "-" + std::to_string(next_unique()) + ".tmp");
    if (auto written = base::write_file_atomically(path, bytes, options); !written) {
        return base::fail(error(Kind::SaveFailed, written.error().detail));
    }
    return {};
}

BankTemplateLibrary BankTemplateLibrary::load() {
    const auto config = quova_app_support::config_paths::user_config_folder();
    return load_from(config ? std::optional<fs::path>(*config / "quova") : std::nullopt);
}

BankTemplateLibrary BankTemplateLibrary::load_from(const std::optional<fs::path>& settings_folder) {
    BankTemplateLibrary library;
    if (!settings_folder) {
        // With no folder both paths stay unset, and writable uses the unset file_path to report
        // NoSettingsFolder for this read-only library.
        library.read_only = true;
        return library;
    }
    library.file_path = *settings_folder / kListName;
    library.state_dir = *settings_folder / kStateFolderName;
    library.read_file();
    return library;
}

void BankTemplateLibrary::read_file() {
    if (!file_path) {
        return;
    }
    // A repeated read starts from nothing, so the flags, notice and fingerprint of the previous
    // file cannot outlast it. The revision rises even if the read then fails.
    templates.clear();
    read_only = false;
    skipped_unreadable = false;
    fingerprint.reset();
    notice.reset();
    ++revision;

    std::error_code ec;
    const auto status = fs::status(*file_path, ec);
    // The missing file is tested before ec because fs::status may set ec for it too. A first start
    // lands here: empty list, no fingerprint, changes allowed.
    if (status.type() == fs::file_type::not_found) {
        sweep_orphans();
        return;
    }
    if (ec) {
        read_only = true;
        notice = i18n::tr_fmt("Bank templates could not be read ({}); continuing without them.", {ec.message()});
        return;
    }
    std::string reason;
    const auto size = fs::file_size(*file_path, ec);
    if (!ec && size > kMaxTemplateFileBytes) {
        reason = std::string(i18n::tr("the file is too large"));
    } else if (auto bytes = base::read_file(*file_path, kMaxTemplateFileBytes); !bytes) {
        reason = bytes.error().detail;
    } else if (auto parsed = parse_template_file(*bytes); !parsed) {
        reason = parsed.error();
    } else {
        // Taken from the raw bytes, before sanitize changes the list, because writable compares it
        // with the file on disk.
        fingerprint = Fingerprint::of(*bytes);
        // Templates of a newer file are still loaded for use, but read_only blocks saving, which
        // would write the file back as version 1.
        if (parsed->version > kTemplateFileVersion) {
            read_only = true;
            notice = error(Kind::NewerVersion).message(i18n::active());
        }
        templates = std::move(parsed->templates);
        if (const std::size_t dropped = sanitize(templates); dropped > 0) {
            skipped_unreadable = true;
            notice = i18n::tr_fmt(
                "{} bank templates could not be read and were skipped. Nothing is changed until you "
                "choose Keep readable templates; the original file is backed up first.",
                {std::to_string(dropped)});
        }
        sweep_orphans();
        return;
    }
    // Unreadable: set it aside so that the next save cannot overwrite what the musician may still recover.
    const fs::path aside = timestamped(*file_path, "bad");
    // After a successful rename no list file exists and the fingerprint is empty, so writable
    // allows changes and the next save starts a new file. If the rename fails the old file is
    // still in place, and read_only protects it.
    fs::rename(*file_path, aside, ec);
    if (!ec) {
        notice =
            i18n::tr_fmt("Bank templates could not be read ({}); continuing without them. The file was kept as {}.",
                         {reason, file_name_text(aside)});
    } else {
        read_only = true;
        notice = i18n::tr_fmt("Bank templates could not be read ({}); continuing without them.", {reason});
    }
}

TemplateResult BankTemplateLibrary::writable() const {
    if (read_only) {
        return base::fail(error(file_path ? Kind::NewerVersion : Kind::NoSettingsFolder));
    }
    if (skipped_unreadable) {
        return base::fail(error(Kind::SkippedUnreadable));
    }
    // A library kept only in memory has no file that another window could have changed.
    if (!file_path) {
        return {};
    }
    // File and fingerprint have to agree on existence: a remembered file that is gone, or a file
    // present where none was remembered, means something else changed the folder.
    std::error_code ec;
    if (fs::status(*file_path, ec).type() == fs::file_type::not_found) {
        if (fingerprint) {
            return base::fail(error(Kind::ChangedElsewhere));
        }
        return {};
    }
    if (!fingerprint) {
        return base::fail(error(Kind::ChangedElsewhere));
    }
    // A file of another length was changed elsewhere; only one of the remembered length is read to compare it.
    const auto size = fs::file_size(*file_path, ec);
    if (ec) {
        return base::fail(error(Kind::SaveFailed, ec.message()));
    }
    if (size != fingerprint->len) {
        return base::fail(error(Kind::ChangedElsewhere));
    }
    auto bytes = base::read_file(*file_path, static_cast<std::size_t>(fingerprint->len));
    if (!bytes) {
        return base::fail(error(Kind::SaveFailed, bytes.error().detail));
    }
    if (Fingerprint::of(*bytes) != *fingerprint) {
        return base::fail(error(Kind::ChangedElsewhere));
    }
    return {};
}

const BankTemplate* BankTemplateLibrary::find(std::string_view id) const {
    const auto it = std::ranges::find(templates, id, &BankTemplate::id);
    return it == templates.end() ? nullptr : &*it;
}

std::optional<fs::path> BankTemplateLibrary::state_path(std::string_view id) const {
    // The id becomes a file name here, so one that fails the check gives no path, as does a
    // library without a state folder.
    if (!state_dir || !valid_template_id(id)) {
        return std::nullopt;
    }
    return *state_dir / (std::string(id) + std::string(kStateExtension));
}

TemplateResult BankTemplateLibrary::persist() {
    // The text is built before anything on disk is touched, so a template that cannot be written
    // leaves the old file intact.
    auto text = write_template_file(templates);
    if (!text) {
        return base::fail(error(Kind::SaveFailed, text.error()));
    }
    // A library kept only in memory (the demonstration scene's) changes only this window's copy.
    if (file_path) {
        TRY(write_atomic(*file_path, as_bytes(*text)));
        // Remembering the bytes just written lets the next writable call recognise this library's
        // own save; without it the following change would be refused as ChangedElsewhere.
        fingerprint = Fingerprint::of(*text);
    }
    ++revision;
    return {};
}

TemplateResult BankTemplateLibrary::add(BankTemplate bank_template, std::span<const std::uint8_t> state) {
    TRY(writable());
    if (templates.size() >= kMaxTemplates) {
        return base::fail(error(Kind::TooMany));
    }
    if (bank_template.slots.empty()) {
        return base::fail(error(Kind::NoChannels));
    }
    // A taken id would make two templates share one state file, so it is replaced before the path
    // is built.
    if (!valid_template_id(bank_template.id) || find(bank_template.id) != nullptr) {
        bank_template.id = new_template_id();
    }
    std::vector<BankTemplate> one{std::move(bank_template)};
    (void)sanitize(one);
    BankTemplate added = std::move(one.front());
    // load_state later demands exactly this length from the file; 0 records that there is no state
    // and no file to look for.
    added.state_bytes = state.size();
    const auto path = state_path(added.id);
    if (!state.empty()) {
        if (state.size() > kMaxTemplateStateBytes) {
            const auto lang = i18n::active();
            return base::fail(TemplateError{Kind::StateTooLarge, quova_app_wiring::state_size(lang, state.size()),
                                            quova_app_wiring::state_size(lang, kMaxTemplateStateBytes)});
        }
        if (!path) {
            return base::fail(error(Kind::NoSettingsFolder));
        }
        TRY(write_atomic(*path, state));
    }
    const std::string id = added.id;
    templates.push_back(std::move(added));
    if (auto persisted = persist(); !persisted) {
        std::erase_if(templates, [&](const BankTemplate& t) { return t.id == id; });
        if (path && !state.empty()) {
            std::error_code ignored;
            fs::remove(*path, ignored);
        }
        return persisted;
    }
    return {};
}

TemplateResult BankTemplateLibrary::remove(std::string_view id) {
    TRY(writable());
    const auto it = std::ranges::find(templates, id, &BankTemplate::id);
    if (it == templates.end()) {
        return base::fail(error(Kind::NotFound));
    }
    // The index outlives the erase, which invalidates the iterator, and puts the template back in
    // its old place if saving fails.
    const auto position = it - templates.begin();
    BankTemplate removed = std::move(*it);
    templates.erase(it);
    if (auto persisted = persist(); !persisted) {
        templates.insert(templates.begin() + position, std::move(removed));
        return persisted;
    }
    // The list is already saved without the template, so StateNotRemoved reports a leftover file,
    // not an undone removal. A file that is already gone counts as success.
    if (const auto path = state_path(id)) {
        std::error_code ec;
        fs::remove(*path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            return base::fail(error(Kind::StateNotRemoved, ec.message()));
        }
    }
    return {};
}

TemplateResult BankTemplateLibrary::rename(std::string_view id, std::string_view name) {
    TRY(writable());
    const std::string wanted = bounded(name);
    const auto it = std::ranges::find(templates, id, &BankTemplate::id);
    if (it == templates.end()) {
        return base::fail(error(Kind::NotFound));
    }
    // The bounded form is what gets stored, so it is also what is compared: a name that is empty
    // or unchanged after bounding succeeds without a write or a new revision.
    if (wanted.empty() || wanted == it->name) {
        return {};
    }
    std::string old = std::exchange(it->name, wanted);
    const auto position = it - templates.begin();
    if (auto persisted = persist(); !persisted) {
        templates[static_cast<std::size_t>(position)].name = std::move(old);
        return persisted;
    }
    return {};
}

base::Result<std::optional<std::string>, TemplateError> BankTemplateLibrary::acknowledge_dropped() {
    if (!skipped_unreadable) {
        return std::optional<std::string>{};
    }
    std::optional<std::string> backup_name;
    std::error_code ec;
    if (file_path && fs::status(*file_path, ec).type() != fs::file_type::not_found && !ec) {
        const fs::path backup = timestamped(*file_path, "bak");
        fs::copy_file(*file_path, backup, ec);
        if (ec) {
            return base::fail(error(Kind::SaveFailed, ec.message()));
        }
        backup_name = file_name_text(backup);
    }
    // The list file itself is left as it was, so the fingerprint still matches and the next change
    // is the one that writes the shortened list.
    skipped_unreadable = false;
    notice.reset();
    ++revision;
    return backup_name;
}

base::Result<std::optional<quova_app_racks::SharedPluginState>, TemplateError> BankTemplateLibrary::load_state(
    std::string_view id) const {
    const BankTemplate* found = find(id);
    if (found == nullptr) {
        return base::fail(error(Kind::NotFound));
    }
    if (found->state_bytes == 0) {
        return std::optional<quova_app_racks::SharedPluginState>{};
    }
    const auto path = state_path(id);
    if (!path) {
        return base::fail(error(Kind::StateMissing));
    }
    std::error_code ec;
    const auto status = fs::status(*path, ec);
    if (status.type() == fs::file_type::not_found) {
        return base::fail(error(Kind::StateMissing));
    }
    // A failed status skips the size query, which would overwrite its ec, so the next test rejects
    // both failures alike.
    const auto size = ec ? 0 : fs::file_size(*path, ec);
    if (ec || size > kMaxTemplateStateBytes || size != found->state_bytes) {
        return base::fail(error(Kind::StateUnreadable));
    }
    auto bytes = base::read_file(*path, kMaxTemplateStateBytes);
    // The file can change between the size query and the read, so the length is checked again on
    // the bytes actually held.
    if (!bytes || bytes->size() != found->state_bytes) {
        return base::fail(error(Kind::StateUnreadable));
    }
    return std::optional<quova_app_racks::SharedPluginState>(
        quova_app_racks::SharedPluginState(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
}

void BankTemplateLibrary::sweep_orphans() const {
    if (read_only || skipped_unreadable || !state_dir) {
        return;
    }
    // While a set-aside list exists its templates may come back; their state files are not orphans yet.
    if (file_path && set_aside_copy_exists(*file_path)) {
        return;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*state_dir, ec)) {
        const fs::path& path = entry.path();
        if (path.extension() != kStateExtension) {
            continue;
        }
        const std::string stem = path.stem().string();
        // Only names that state_path could have built are candidates; foreign files stay.
        // Temporary files end in .tmp and were already skipped by the extension test.
        if (!base::is_valid_utf8(stem) || !valid_template_id(stem) || find(stem) != nullptr) {
            continue;
        }
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

}  // namespace quova_app_banks
