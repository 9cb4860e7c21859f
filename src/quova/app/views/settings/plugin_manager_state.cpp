/*
 * Folds the events of a plug-in scan into the page's state and the preferences. take_scan_event
 * runs one branch for the type of event it gets, and the small methods above it keep the counter,
 * the probed bundle and the failure messages in step. scan_started has to come before a scan's
 * events, because effects are appended and the counter only grows until it clears them.
 */
#include "quova/app/views/settings/plugin_manager_state.h"

#include <cstdlib>
#include <limits>

#include "base/overloaded.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views_settings {

namespace catalog = quova_app_catalog;
namespace scan_event = catalog::scan_event;
namespace i18n = quova_app_support::i18n;

namespace {

// Stays at the largest value instead of wrapping to 0, which would throw the progress back.
void count_one(std::uint64_t& count) {
    if (count < std::numeric_limits<std::uint64_t>::max()) {
        ++count;
    }
}

}  // namespace

PluginManagerUi PluginManagerUi::at_start() {
    PluginManagerUi ui;
    // The variable's presence decides, whatever its value.
    ui.open = std::getenv("QUOVA_OPEN_PLUGIN_MANAGER") != nullptr;
    return ui;
}

void PluginManagerUi::completed_one() {
    count_one(completed);
    probing.reset();
}

void PluginManagerUi::succeeded(const std::filesystem::path& bundle) {
    // A message left by an earlier failure goes once the bundle has loaded.
    failures.erase(bundle);
    completed_one();
}

void PluginManagerUi::failed(const std::filesystem::path& bundle, std::string message) {
    failures.insert_or_assign(bundle, std::move(message));
    completed_one();
}

void PluginManagerUi::scan_started() {
    scanning = true;
    scan_stopped = false;
    probing.reset();
    completed = 0;
    effects.clear();
}

void PluginManagerUi::scan_ended() {
    scanning = false;
    probing.reset();
}

void take_scan_event(PluginManagerUi& ui, catalog::PluginPreferences& preferences, const catalog::ScanEvent& event) {
    std::visit(base::overloaded{
                   [&](const scan_event::Probing& e) {
                       ui.probing = ProbingBundle{e.path, e.index, e.total};
                   },
                   [&](const scan_event::Instruments& e) {
                       // The initial Audio Unit list has no bundle and counts once too.
                       for (const auto& instrument : e.instruments) {
                           // The first instrument with a path names the bundle; the return then
                           // leaves the branch, so a bundle with several instruments counts once.
                           if (!instrument.path.empty()) {
                               ui.succeeded(instrument.path);
                               return;
                           }
                       }
                       ui.completed_one();
                   },
                   [&](const scan_event::Effects& e) {
                       for (const auto& effect : e.effects) {
                           ui.failures.erase(effect.path);
                       }
                       ui.effects.insert(ui.effects.end(), e.effects.begin(), e.effects.end());
                       // Runs over the whole list, not just the new effects, so that twins
                       // reported by separate events can share a category.
                       catalog::inherit_effect_categories(ui.effects);
                   },
                   [&](const scan_event::Failed& e) {
                       preferences.quarantine(e.path, e.message);
                       ui.failed(e.path, e.message);
                   },
                   [&](const scan_event::Skipped& e) {
                       // Both texts are read by the musician (the second in the manager, the first when the
                       // bundle is listed as set aside), so both are kept in the interface's language.
                       preferences.quarantine(e.path, std::string(i18n::tr(catalog::kSkippedByUserReason)));
                       ui.failed(e.path, std::string(i18n::tr(kSkippedDuringScan)));
                   },
                   [&](const scan_event::Quarantined& e) {
                       // try_emplace keeps a message that is already there, so a more exact reason
                       // from this run is not replaced by the general one.
                       ui.failures.try_emplace(e.path, std::string(i18n::tr(kQuarantinedEarlier)));
                       ui.completed_one();
                   },
                   [&](const scan_event::Finished&) { ui.scan_ended(); },
               },
               event);
}

}  // namespace quova_app_views_settings
