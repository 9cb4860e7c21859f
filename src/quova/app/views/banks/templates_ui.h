// What the Banks window keeps of its bank templates between frames: its copy of the template library, the
// rename in progress, the open preview, the save dialog, the delete confirmation, the notice line, and the
// template rows and preview last computed with the inputs they were computed from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "quova/app/banks/bank_template.h"
#include "quova/app/banks/template_library.h"
#include "quova/app/banks/template_preview.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_views_banks {

/// A text being typed and what it edits; no owner while no edit is in progress.
template <class Key>
struct FieldEdit {
    std::string buffer;
    std::optional<Key> owner;
};

/// The template a preview shows and the parts it places; none places every part of the score.
struct PreviewRequest {
    std::string template_id;
    std::optional<std::vector<std::size_t>> parts;
    std::uint64_t wiring_revision = 0;
    std::uint64_t parts_revision = 0;
    /// Apply with the plug-in state the template keeps.
    bool load_saved_instruments = false;

    [[nodiscard]] static PreviewRequest create(std::string template_id, std::uint64_t wiring_revision,
                                               std::uint64_t parts_revision,
                                               std::optional<std::vector<std::size_t>> parts);
};

/// The open save-as-template dialog.
struct SaveDraft {
    std::string name;
    /// The last failure of this save.
    std::optional<std::string> error;
    quova_app_racks::RackId bank = 0;
    bool include_state = false;
};

/// One template as the list and the menus show it.
struct TemplateRow {
    std::string id;
    std::string name;
    /// "{product} · {n} channels", with " · instruments {size}" when it keeps a plug-in state.
    std::string plugin_line;
    /// Why it cannot be applied now; none when it is ready.
    std::optional<std::string> problem;
};

/// The catalog the rows were built from: the two lists by identity, the library and the bank admissions.
struct CatalogKey {
    const void* instruments = nullptr;
    std::size_t instruments_size = 0;
    const void* catalog = nullptr;
    std::size_t catalog_size = 0;
    std::uint64_t library_revision = 0;
    std::uint64_t bank_signature = 0;
    friend bool operator==(const CatalogKey&, const CatalogKey&) = default;
};

/// Everything a computed preview depends on.
struct PreviewKey {
    std::string template_id;
    std::optional<std::vector<std::size_t>> parts;
    CatalogKey catalog;
    std::uint64_t wiring_revision = 0;
    std::uint64_t parts_revision = 0;
    std::uint64_t rack_state_revision = 0;
    std::uint64_t freeze_revision = 0;
    bool playing = false;
    friend bool operator==(const PreviewKey&, const PreviewKey&) = default;
};

/// The catalog inputs the template views resolve plug-ins with.
struct TemplateCatalog {
    const std::vector<quova_app_catalog::InstrumentInfo>& instruments;
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog;
    const quova_app_catalog::PluginPreferences& preferences;
};

struct TemplatesUi {
    std::optional<quova_app_banks::BankTemplateLibrary> library;
    FieldEdit<std::string> rename;
    std::optional<PreviewRequest> preview_request;
    std::optional<SaveDraft> save_draft;
    std::optional<std::string> pending_delete;
    std::optional<std::string> notice;
    /// The last failure was a change another window made first; the notice offers to read the file again.
    bool offers_reload = false;
    std::optional<std::tuple<PreviewKey, quova_app_banks::BankTemplate, quova_app_banks::TemplatePreview>>
        preview_cache;
    std::optional<std::pair<CatalogKey, std::vector<TemplateRow>>> rows_cache;

    /// The library, read from the settings folder the first time it is needed; its load notice becomes ours.
    quova_app_banks::BankTemplateLibrary& loaded();
    /// Neither saving, renaming nor deleting is allowed until the musician acts on the notice.
    [[nodiscard]] bool locked();
    /// The template rows, built again only when the library or the catalog changed.
    const std::vector<TemplateRow>& rows(const TemplateCatalog& inputs);
    /// A success sets the notice to its message (none clears it); a failure shows the error's text.
    void report(const base::Result<std::optional<std::string>, quova_app_banks::TemplateError>& outcome);
    /// Opens the save dialog for this bank under the name the bank is offered as a template.
    void start_save(const quova_app_racks::InstrumentRack& bank,
                    const std::vector<quova_app_catalog::InstrumentInfo>& catalog);
    /// Puts these templates in place of the library, kept in memory only.
    void install_in_memory(std::vector<quova_app_banks::BankTemplate> templates);
};

[[nodiscard]] CatalogKey catalog_key(const TemplatesUi& state, const TemplateCatalog& inputs);

}  // namespace quova_app_views_banks
