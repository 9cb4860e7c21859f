/*
 * Checks the plug-in manager page, the wording of its rows and the handling of scan events. The
 * page draws from the instrument list, the preferences and PluginManagerUi, and leaves what the
 * user asks for in action without applying it to the preferences. take_scan_event is the other way
 * in: it moves scan results into PluginManagerUi and writes quarantine entries into the
 * preferences. The plugin_rows functions are called directly for cases that need no window. In the
 * page tests a field is changed first and show draws it afterwards.
 */
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/settings/plugin_manager_rows.h"
#include "quova/app/views/settings/plugin_manager_window.h"

namespace quova_app_views_settings {
namespace {

namespace catalog = quova_app_catalog;
namespace ic = quova_audio::instrument_component;
using catalog::EffectInfo;
using catalog::InstrumentInfo;

// Instrument and effect entries share the fields filled here, so one template builds both; tests
// adjust further fields, such as capabilities, on the result.
template <class Info = InstrumentInfo>
Info vst3(std::string name, std::string vendor, std::string path, std::string category = "Instrument") {
    Info info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.path = std::move(path);
    info.category = std::move(category);
    info.uid = "0123456789ABCDEF0123456789ABCDEF";
    info.component = std::make_shared<const ic::InstrumentComponent>(ic::Vst3Component{info.path, info.uid});
    return info;
}

template <class Info = InstrumentInfo>
Info audio_unit(std::string name, std::string vendor, std::string category = "") {
    Info info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.category = std::move(category);
    info.component = std::make_shared<const ic::InstrumentComponent>(
        ic::AudioUnitV2Component{{0x61756d75, 1, 2}, info.vendor + ": " + info.name, 1, std::nullopt});
    // The uid of an Audio Unit entry is the identity key of its component, so the component must
    // be built first.
    info.uid = info.component->identity_key();
    return info;
}

// Holds the page with its inputs and the requests it makes. The fixture does not clear action
// between frames, so a request can still be read after later frames have run.
struct Page {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 900}};
    PluginManagerUi state;
    catalog::PluginPreferences preferences;
    std::vector<InstrumentInfo> instruments;
    bool scan_running = false;
    quova_app_shell::NativeShellAction action;

    Page() {
        state.open = true;
        h.set_body([this](gui::Context& ctx) {
            plugin_manager_window(ctx, state, {preferences, instruments, scan_running}, action);
        });
    }
    void show() { h.run(); }
    [[nodiscard]] bool has(std::string_view label) const { return h.find(label).has_value(); }
    /// The labels of the rows' titles, top to bottom.
    [[nodiscard]] float top_of(std::string_view label) const { return h.find(label)->rect.top(); }
};

TEST(PluginManager, EmptyCatalogInvitesAScanAndSaysWhatTheFirstScanWillShow) {
    Page p;
    p.show();
    EXPECT_TRUE(p.has("Scan plug-ins"));
    EXPECT_TRUE(p.has("No instrument components have been detected."));
    EXPECT_FALSE(p.has("Detected effect components"));
    // A scan that runs but has no bundle under probe offers nothing to skip.
    p.scan_running = true;
    p.show();
    EXPECT_TRUE(p.has("Instrument components will appear as they are detected."));
    EXPECT_TRUE(p.has("Looking for plug-in bundles…"));
    EXPECT_FALSE(p.has("Skip & quarantine"));
}

TEST(PluginManager, RowsSortByNameThenFormatAndSearchKeepsTheEffectsSection) {
    Page p;
    p.instruments = {vst3("Zither", "Acme", "/v/Zither.vst3"), vst3("Organ", "Acme", "/v/Organ.vst3"),
                     audio_unit("Organ", "Acme")};
    p.state.effects = {vst3<EffectInfo>("Plate", "Acme", "/v/Plate.vst3", "Fx|Reverb")};
    p.show();
    EXPECT_TRUE(p.has("Rescan"));
    // The two Organ components of one vendor count as one product, so 3 instrument components make
    // 2 products; the effect is not counted.
    EXPECT_TRUE(p.has("2 products · 3 components"));
    const auto organs = p.h.find_all("Organ");
    ASSERT_EQ(organs.size(), 2u);
    EXPECT_LT(organs[0].rect.top(), organs[1].rect.top());
    EXPECT_LT(p.top_of("Organ"), p.top_of("Zither"));
    // The Audio Unit row of the same product comes first.
    const auto au_detail = p.h.find("Acme · AUv2 · Keys");
    const auto vst_detail = p.h.find("Acme · VST3 · Keys");
    ASSERT_TRUE(au_detail && vst_detail);
    EXPECT_LT(au_detail->rect.top(), vst_detail->rect.top());
    EXPECT_TRUE(p.has("Acme · VST3 · Reverb"));

    // No instrument or effect matches, yet the effects heading stays with its own message.
    p.state.query = "  nothing ";
    p.show();
    EXPECT_TRUE(p.has("No matching instruments."));
    EXPECT_TRUE(p.has("0 products · 0 components"));
    EXPECT_TRUE(p.has("Detected effect components"));
    EXPECT_TRUE(p.has("No matching effects."));
}

TEST(PluginManager, TogglingALedAsksForThatClassOnly) {
    Page p;
    p.instruments = {vst3("Organ", "Acme", "/v/Organ.vst3")};
    p.show();
    const auto row = p.h.find("Organ");
    ASSERT_TRUE(row);
    // The LED is not looked up by label but found as the checkbox whose centre is less than 20
    // units above or below the centre of the row's title.
    std::optional<gui::WidgetRecord> led;
    for (const auto& w : p.h.widgets())
        if (w.info.role == gui::WidgetRole::Checkbox && std::abs(w.rect.center().y - row->rect.center().y) < 20)
            led = w;
    ASSERT_TRUE(led);
    p.h.click_at(led->rect.center());
    p.h.run();
    ASSERT_EQ(p.action.plugin_enabled.size(), 1u);
    // The key is path and class identity together, since one VST3 bundle may hold several classes.
    EXPECT_EQ(p.action.plugin_enabled[0].first, (catalog::PluginClassKey{"/v/Organ.vst3", p.instruments[0].uid}));
    EXPECT_FALSE(p.action.plugin_enabled[0].second);
    EXPECT_TRUE(p.action.bank_overrides.empty());
}

TEST(PluginManager, ScanProgressCountsTheProbedBundleAndOffersSkipOnlyWhileProbing) {
    Page p;
    p.scan_running = true;
    p.state.scanning = true;
    // The index 3 counts from zero, so this bundle is the fourth of 10; its title is the file name
    // without the extension.
    p.state.probing = ProbingBundle{"/v/Fourth One.vst3", 3, 10};
    p.state.completed = 3;
    p.show();
    EXPECT_TRUE(p.has("4 of 10"));
    EXPECT_TRUE(p.has("Fourth One"));
    ASSERT_TRUE(p.h.click("Skip & quarantine"));
    EXPECT_TRUE(p.action.skip_scanned_plugin);
    ASSERT_TRUE(p.h.click("Stop scan"));
    EXPECT_TRUE(p.action.stop_scan);
    // During a scan the button stays in place but is disabled, so a second scan cannot be started
    // from here.
    EXPECT_FALSE(p.h.find("Scan plug-ins")->info.enabled);

    p.scan_running = false;
    p.state.scan_stopped = true;
    p.show();
    EXPECT_TRUE(p.has("Scan stopped. Discovered plug-ins are still available."));
}

TEST(PluginManager, SkippedBundlesShowThisRunsFailureFirstAndCanBeRetried) {
    Page p;
    // Crashy has a stored reason and a failure from this run, Quiet just a stored reason. The
    // newer failure replaces the stored text in the row.
    p.preferences.quarantine("/v/Crashy.vst3", "stored reason");
    p.preferences.quarantine("/v/Quiet.vst3", "it was quiet");
    p.state.failures["/v/Crashy.vst3"] = "The probe crashed.";
    p.show();
    EXPECT_TRUE(p.has("Skipped or incompatible"));
    EXPECT_TRUE(p.has("The probe crashed."));
    EXPECT_FALSE(p.has("stored reason"));
    EXPECT_TRUE(p.has("it was quiet"));
    ASSERT_TRUE(p.h.click("Retry all skipped"));
    EXPECT_EQ(p.action.unquarantine_paths.size(), 2u);

    p.state.query = "crashy";
    p.show();
    EXPECT_FALSE(p.has("it was quiet"));
    p.state.query = "zzz";
    p.show();
    // With no skipped bundle left after the search the heading goes too, unlike that of the
    // effects.
    EXPECT_FALSE(p.has("Skipped or incompatible"));
}

TEST(PluginManager, PreferredFormatAndDoneAreRequestsOrCloseThePage) {
    Page p;
    p.show();
    ASSERT_TRUE(p.h.click("AUv2"));
    EXPECT_EQ(p.action.preferred_format, catalog::PreferredInstrumentFormat::AudioUnitV2);
    EXPECT_EQ(p.preferences.preferred_instrument_format, catalog::PreferredInstrumentFormat::Vst3);
    ASSERT_TRUE(p.h.click("General"));
    EXPECT_EQ(p.action.open_settings_page, quova_app_shell::SettingsPage::General);
    ASSERT_TRUE(p.h.click("Done"));
    EXPECT_FALSE(p.state.open);
}

TEST(PluginManagerRows, BankStateFollowsEligibility) {
    catalog::PluginPreferences preferences;
    // The note depends on vendor and product name: the same product as an Audio Unit points to its
    // VST3 version, and a product that is not known gets no note until an override is set.
    const auto curated = vst3("Kontakt 8", "Native Instruments", "/v/Kontakt.vst3");
    EXPECT_EQ(plugin_rows::bank_row_state(curated, preferences).note, "Can host a bank");
    const auto au_of_curated = audio_unit("Kontakt 8", "Native Instruments");
    EXPECT_EQ(plugin_rows::bank_row_state(au_of_curated, preferences).note, "Banks use the VST3 version of Kontakt 8");
    auto unknown = vst3("Synth One", "Acme", "/v/Synth.vst3");
    EXPECT_FALSE(plugin_rows::bank_row_state(unknown, preferences).note);
    preferences.set_bank_override({unknown.path, unknown.uid}, true);
    const auto advanced = plugin_rows::bank_row_state(unknown, preferences);
    EXPECT_TRUE(advanced.treated_as_bank);
    EXPECT_EQ(advanced.note,
              "Treated as a bank (advanced) — Quova can't verify that this plug-in plays different "
              "channels as separate instruments.");
}

TEST(PluginManagerRows, BankMenuOffersTheOppositeOfTheCurrentChoice) {
    Page p;
    p.instruments = {vst3("Synth One", "Acme", "/v/Synth.vst3"), vst3("Kontakt 8", "Native Instruments", "/v/K.vst3")};
    p.show();
    const auto title = p.h.find("Synth One");
    ASSERT_TRUE(title);
    // The secondary button opens the row's menu, which offers bank treatment because this plug-in
    // is not treated as a bank yet.
    p.h.click_at(title->rect.center(), gui::PointerButton::Secondary);
    p.h.run();
    ASSERT_TRUE(p.h.click("Treat as bank (advanced)"));
    ASSERT_EQ(p.action.bank_overrides.size(), 1u);
    EXPECT_TRUE(p.action.bank_overrides[0].second);
    EXPECT_TRUE(p.action.plugin_enabled.empty());
    EXPECT_TRUE(p.has("Can host a bank"));
}

TEST(PluginManagerRows, EffectNotesSayWhyAnEffectCannotBeUsed) {
    struct Case {
        EffectInfo effect;
        std::optional<std::string> note;
    };
    auto no_outputs = vst3<EffectInfo>("Meter", "A", "/v/M.vst3", "Fx|Analyzer");
    // The capabilities are changed after building, as the defaults pass: Plate below has them
    // untouched and gets no note.
    no_outputs.capabilities.audio_output_buses = 0;
    auto midi_inputs = vst3<EffectInfo>("Arp", "A", "/v/A.vst3", "Fx");
    midi_inputs.capabilities.event_input_buses = 1;
    // A VST3 category needs Fx to count as an effect, so Reverb alone is ambiguous, while the
    // Audio Unit with that same category is accepted. Instrument together with Fx counts as driven
    // by MIDI, as does an event input bus.
    const Case cases[] = {
        {vst3<EffectInfo>("Plate", "A", "/v/P.vst3", "Fx|Reverb"), std::nullopt},
        {vst3<EffectInfo>("Both", "A", "/v/B.vst3", "Instrument|Fx"), "MIDI-driven effects are not supported"},
        {midi_inputs, "MIDI-driven effects are not supported"},
        {vst3<EffectInfo>("Odd", "A", "/v/O.vst3", "Reverb"), "Unknown or ambiguous plug-in role"},
        {audio_unit<EffectInfo>("Room", "A", "Reverb"), std::nullopt},
        {no_outputs, "No audio input or output bus"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugin_rows::effect_note(c.effect), c.note) << c.effect.name;
}

TEST(PluginManagerRows, AvailabilityAndMetaLines) {
    using State = catalog::ComponentAvailability::State;
    EXPECT_EQ(plugin_rows::availability_status({State::NotChecked, ""}).label, "Detected; availability not checked");
    EXPECT_TRUE(plugin_rows::availability_status({State::Detected, ""}).help);
    EXPECT_FALSE(plugin_rows::availability_status({State::CheckFailed, "x"}).help);
    auto piano = vst3("Grand", "Acme", "/v/G.vst3");
    piano.version = " 2.1 ";
    EXPECT_EQ(plugin_rows::instrument_meta_line(piano, catalog::instrument_category::InstrumentCategory::Piano),
              "Acme · VST3 · Version 2.1 · Piano");
}

TEST(PluginManagerState, ScanEventsCountBundlesAndQuarantineFailures) {
    PluginManagerUi ui;
    catalog::PluginPreferences preferences;
    // This failure predates the scan; it must be gone once the bundle delivers instruments.
    ui.failures["/v/Old.vst3"] = "failed before";
    ui.scan_started();
    take_scan_event(ui, preferences, catalog::scan_event::Probing{"/v/Old.vst3", 0, 3});
    take_scan_event(ui, preferences, catalog::scan_event::Instruments{{vst3("Old", "A", "/v/Old.vst3")}});
    EXPECT_FALSE(ui.probing);
    EXPECT_FALSE(ui.failures.contains("/v/Old.vst3"));
    take_scan_event(ui, preferences, catalog::scan_event::Failed{"/v/Bad.vst3", "It crashed."});
    take_scan_event(ui, preferences, catalog::scan_event::Skipped{"/v/Slow.vst3"});
    // For a skipped bundle the quarantine event follows the skip and must not overwrite its
    // notice. Older has no notice at this point, so it gets the one about an earlier scan.
    take_scan_event(ui, preferences, catalog::scan_event::Quarantined{"/v/Slow.vst3"});
    take_scan_event(ui, preferences, catalog::scan_event::Quarantined{"/v/Older.vst3"});
    // One instrument result, one failure, one skip and two quarantine events have come in, and the
    // count stands at 5. The effects event further down leaves it there.
    EXPECT_EQ(ui.completed, 5u);
    EXPECT_EQ(ui.failures["/v/Bad.vst3"], "It crashed.");
    EXPECT_EQ(ui.failures["/v/Slow.vst3"], "Skipped during scan");
    EXPECT_EQ(ui.failures["/v/Older.vst3"], "Quarantined from an earlier scan");
    EXPECT_EQ(preferences.quarantine_reasons.at("/v/Slow.vst3"), "Skipped by the user during scan");
    EXPECT_TRUE(preferences.quarantined_paths.contains("/v/Bad.vst3"));
    take_scan_event(ui, preferences,
                    catalog::scan_event::Effects{{vst3<EffectInfo>("Plate", "A", "/v/Bad.vst3", "Fx|Reverb")}});
    // Effects found in a bundle clear its failure, just as instruments do.
    EXPECT_EQ(ui.effects.size(), 1u);
    EXPECT_FALSE(ui.failures.contains("/v/Bad.vst3"));
    EXPECT_EQ(ui.completed, 5u);
    take_scan_event(ui, preferences, catalog::scan_event::Finished{});
    EXPECT_FALSE(ui.scanning);
}

TEST(PluginManagerState, ScanNoticesAreKeptInTheInterfacesLanguage) {
    quova_app_support::i18n::set_active(quova_app_support::i18n::Lang::Spanish);
    PluginManagerUi ui;
    catalog::PluginPreferences preferences;
    ui.scan_started();
    take_scan_event(ui, preferences, catalog::scan_event::Skipped{"/v/Slow.vst3"});
    take_scan_event(ui, preferences, catalog::scan_event::Quarantined{"/v/Older.vst3"});
    // The language is shared by the whole process, so it goes back to English before the checks.
    // The texts stored above stay Spanish, which shows that they are translated when the event is
    // taken in, not when they are read.
    quova_app_support::i18n::set_active(quova_app_support::i18n::Lang::English);
    EXPECT_EQ(ui.failures["/v/Slow.vst3"], "Omitido durante el escaneo");
    EXPECT_EQ(preferences.quarantine_reasons.at("/v/Slow.vst3"), "Omitido por el usuario durante el escaneo");
    EXPECT_EQ(ui.failures["/v/Older.vst3"], "En cuarentena desde un escaneo anterior");
}

}  // namespace
}  // namespace quova_app_views_settings
