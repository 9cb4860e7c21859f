/*
 * Loads the template library lazily and derives from it what the template views draw. Each path
 * that needs the library goes through loaded, which also passes the load notice on to the window.
 * The rows are kept with the CatalogKey they were built from and are rebuilt when a fresh key
 * differs. Outcomes of library actions come back through report, which sets the notice line.
 */
#include "quova/app/views/banks/templates_ui.h"

#include "quova/app/banks/template_capture.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views_banks {

namespace i18n = quova_app_support::i18n;
namespace banks = quova_app_banks;

PreviewRequest PreviewRequest::create(std::string template_id, std::uint64_t wiring_revision,
                                      std::uint64_t parts_revision, std::optional<std::vector<std::size_t>> parts) {
    // The aggregate takes its values in member order, so parts comes before the two revisions here
    // although it is the last parameter.
    return {std::move(template_id), std::move(parts), wiring_revision, parts_revision, false};
}

banks::BankTemplateLibrary& TemplatesUi::loaded() {
    if (!library) {
        library = banks::BankTemplateLibrary::load();
        // The exchange empties the library's own notice, so the text is handed over once. A load
        // without a notice leaves the window's current one standing.
        if (auto load_notice = std::exchange(library->notice, std::nullopt)) {
            notice = std::move(load_notice);
        }
    }
    return *library;
}

bool TemplatesUi::locked() {
    const auto& lib = loaded();
    return lib.read_only || lib.skipped_unreadable;
}

CatalogKey catalog_key(const TemplatesUi& state, const TemplateCatalog& inputs) {
    return {inputs.instruments.data(),
            inputs.instruments.size(),
            inputs.catalog.data(),
            inputs.catalog.size(),
            state.library ? state.library->revision : 0,
            inputs.preferences.bank_cache_signature()};
}

const std::vector<TemplateRow>& TemplatesUi::rows(const TemplateCatalog& inputs) {
    const auto& lib = loaded();
    // Built after loaded(), so the key carries the real library revision and not the 0 that stands
    // for no library.
    const auto key = catalog_key(*this, inputs);
    if (rows_cache && rows_cache->first == key) {
        return rows_cache->second;
    }
    const auto lang = i18n::active();
    std::vector<TemplateRow> built;
    built.reserve(lib.templates.size());
    for (const auto& bank_template : lib.templates) {
        auto row = banks::template_row(lang, bank_template, inputs.instruments, inputs.catalog, inputs.preferences);
        built.push_back({std::move(row.id), std::move(row.name), std::move(row.detail), std::move(row.unavailable)});
    }
    rows_cache.emplace(key, std::move(built));
    return rows_cache->second;
}

void TemplatesUi::report(const base::Result<std::optional<std::string>, banks::TemplateError>& outcome) {
    if (outcome) {
        notice = *outcome;
        offers_reload = false;
        return;
    }
    notice = outcome.error().message(i18n::active());
    offers_reload = outcome.error().kind == banks::TemplateError::Kind::ChangedElsewhere;
}

void TemplatesUi::start_save(const quova_app_racks::InstrumentRack& bank,
                             const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    loaded();
    save_draft = SaveDraft{banks::default_template_name(i18n::active(), bank, catalog), std::nullopt, bank.id, false};
}

void TemplatesUi::install_in_memory(std::vector<banks::BankTemplate> templates) {
    banks::BankTemplateLibrary memory;
    memory.templates = std::move(templates);
    library = std::move(memory);
    // The new library's revision could equal the one in a cached key, so comparing keys would not
    // be enough to retire the old rows and preview.
    rows_cache.reset();
    preview_cache.reset();
}

}  // namespace quova_app_views_banks
