/*
 * Checks the assistant's settings page and the helpers behind it: provider presets, prices, the
 * model list, capability chips and the text shown for tool runs. Page tests build an editable
 * state from a configuration, draw it in a harness and then read either the edited state or the
 * requests left in the action record. The helper tests call the functions directly, without a
 * window. Edits stay in the page state until Apply or Test puts a configuration into the record,
 * and several tests rest on that separation.
 */
#include "quova/app/views/settings/vovidar_settings_page.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/settings/vovidar_capabilities.h"
#include "quova/app/views/settings/vovidar_provider_rows.h"
#include "quova/llm/capabilities/capability_support.h"
#include "quova/llm/presets/models.h"

namespace quova_app_views_settings {
namespace {

namespace config = quova_llm::config;
using config::BackendKind;
using config::ProviderPreset;

// The state and the action record are open to the tests, which may edit them between frames. The
// body captures this, so a Page must not be copied or moved after construction.
struct Page {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 1000}};
    VovidarSettingsUi state;
    quova_app_shell::NativeShellAction action;
    // The configuration is turned into page state once, here. Later changes to the caller's object
    // do not reach the page.
    explicit Page(const config::VovidarConfig& active = {}) : state(VovidarSettingsUi::from_config(active)) {
        state.open = true;
        h.set_body([this](gui::Context& ctx) { vovidar_settings_window(ctx, state, action); });
        h.run();
    }
    [[nodiscard]] bool has(std::string_view label) const { return h.find(label).has_value(); }
};

TEST(VovidarSettings, TheMockBackendOpensAsOpenAiCompatibleAndApplySavesACopy) {
    config::VovidarConfig active;
    active.backend = BackendKind::Mock;
    Page p(active);
    EXPECT_EQ(p.state.config.backend, BackendKind::OpenAi);
    EXPECT_TRUE(p.has("Provider"));
    ASSERT_TRUE(p.h.click("Apply"));
    // The requests are optionals, so their presence is asserted before they are read.
    ASSERT_TRUE(p.action.vovidar.config);
    EXPECT_EQ(p.action.vovidar.config->backend, BackendKind::OpenAi);
    // Apply leaves the window open, which lets the same page go on to the Test key.
    EXPECT_TRUE(p.state.open);
    ASSERT_TRUE(p.h.click("Test"));
    ASSERT_TRUE(p.action.vovidar.test_connection);
    EXPECT_EQ(p.action.vovidar.test_connection->backend, BackendKind::OpenAi);
}

TEST(VovidarSettings, FooterKeysStandRightToLeftWithTheTestKeyAtTheLeftEnd) {
    Page p;
    auto apply = p.h.find("Apply");
    auto cancel = p.h.find("Cancel");
    auto test = p.h.find("Test");
    auto backend = p.h.find("Backend");
    ASSERT_TRUE(apply && cancel && test && backend);
    // From left to right the keys stand Test, Cancel, Apply, with gaps between them. Test lines up
    // with the left edge of the Backend label to within one point.
    EXPECT_GT(apply->rect.left(), cancel->rect.right());
    EXPECT_GT(cancel->rect.left(), test->rect.right());
    EXPECT_NEAR(test->rect.left(), backend->rect.left(), 1);
}

TEST(VovidarSettings, LocalBackendShowsItsOwnRowsAndNoAdvancedGroup) {
    config::VovidarConfig active;
    active.backend = BackendKind::Llama;
    Page p(active);
    EXPECT_TRUE(p.has("Local model"));
    EXPECT_TRUE(p.has("GGUF path"));
    EXPECT_TRUE(p.has("Temperature"));
    EXPECT_FALSE(p.has("Thinking"));
    EXPECT_FALSE(p.has("Request JSON"));
    EXPECT_FALSE(p.has("Refresh models"));
    // The backend choice edits the state at once, and the rows for the new backend are already
    // there when the click returns.
    ASSERT_TRUE(p.h.click("Anthropic"));
    EXPECT_EQ(p.state.config.backend, BackendKind::Anthropic);
    EXPECT_TRUE(p.has("Get an Anthropic API key →"));
    EXPECT_TRUE(p.has("Request JSON"));
}

TEST(VovidarSettings, LimitSpendStartsAtOneDollarEveryTime) {
    Page p;
    EXPECT_TRUE(p.has("unlimited"));
    EXPECT_TRUE(p.has("Limit spend"));
    auto& budget = p.state.config.budget;
    // The helper changes the budget without drawing, so the page needs the run further down before
    // "unlimited" disappears.
    set_spend_limited(budget, true);
    EXPECT_EQ(budget.session_usd, 1.0);
    budget.session_usd = 3.5;
    set_spend_limited(budget, false);
    EXPECT_FALSE(budget.session_usd);
    set_spend_limited(budget, true);
    // The earlier 3.5 is not remembered: switching the limit off clears the amount, and switching
    // it on starts again at 1.0.
    EXPECT_EQ(budget.session_usd, 1.0);
    p.h.run();
    EXPECT_FALSE(p.has("unlimited"));
}

TEST(VovidarSettings, InvalidAdvancedParametersKeepApplyDisabled) {
    config::VovidarConfig active;
    active.backend = BackendKind::OpenAi;
    EXPECT_TRUE(advanced_params_valid(active));
    // The text is well-formed JSON but an array, and the check refuses it. The parameters are
    // stored per backend, which is why choosing the local one below makes Apply available again.
    active.set_advanced_params_text(BackendKind::OpenAi, "[1, 2]");
    EXPECT_FALSE(advanced_params_valid(active));
    Page p(active);
    EXPECT_FALSE(p.h.find("Apply")->info.enabled);
    // The result of the click is ignored on purpose, since the key is disabled; what counts is
    // that no configuration was requested.
    p.h.click("Apply");
    EXPECT_FALSE(p.action.vovidar.config);
    // The local backend has no advanced group, so its settings check out.
    ASSERT_TRUE(p.h.click("Local (llama)"));
    EXPECT_TRUE(p.h.find("Apply")->info.enabled);
}

TEST(VovidarSettings, CancelKeepsTheEditsForTheNextOpening) {
    Page p;
    ASSERT_TRUE(p.h.click("Local (llama)"));
    ASSERT_TRUE(p.h.click("Cancel"));
    EXPECT_FALSE(p.state.open);
    // Cancel closes the window without undoing the edit or asking for anything to be saved.
    EXPECT_EQ(p.state.config.backend, BackendKind::Llama);
    EXPECT_FALSE(p.action.vovidar.config);
}

TEST(VovidarSettings, ReasoningNoteFollowsTheThinkingSwitch) {
    config::VovidarConfig c;
    c.backend = BackendKind::OpenAi;
    c.openai.preset = ProviderPreset::Mimo;
    c.openai.model = "mimo-v2.6-pro";
    c.openai.thinking = false;
    // The expected caption depends on the preset tables: "Thinking is off" is right only where the
    // model has a switch for it. With thinking on, the caption is the same in both cases.
    const bool toggles = quova_llm::presets::openai_thinking_toggle(c.openai.preset, c.openai.model);
    EXPECT_EQ(reasoning_display_note(c).caption, toggles ? "Thinking is off — no reasoning is requested."
                                                         : "Display only — reasoning is always requested.");
    c.openai.thinking = true;
    EXPECT_EQ(reasoning_display_note(c).caption, "Display only — reasoning is always requested.");
}

TEST(ProviderRows, PresetsFillTheirEndpointAndBoundTheReplyTokens) {
    config::VovidarConfig c;
    c.backend = BackendKind::OpenAi;
    c.openai.api_key = "groq-key";
    c.openai.base_url = "https://elsewhere.example/v1";
    c.openai.model = "typed";
    // Choosing a preset replaces the typed URL and model but keeps the key.
    apply_preset(c, ProviderPreset::Groq);
    EXPECT_EQ(c.openai.base_url, quova_llm::presets::default_base_url(ProviderPreset::Groq));
    EXPECT_EQ(c.openai.model, "openai/gpt-oss-120b");
    EXPECT_EQ(c.openai.api_key, "groq-key");

    c.openai.max_tokens = 16384;
    c.openai.thinking = true;
    // Moving from Groq to Mimo switches thinking off and raises the reply limit from 16384 to
    // 131072. Choosing Mimo again while it is already active leaves the user's thinking switch
    // alone.
    apply_preset(c, ProviderPreset::Mimo);
    EXPECT_FALSE(c.openai.thinking);
    EXPECT_EQ(c.openai.max_tokens, 131072u);
    c.openai.thinking = true;
    apply_preset(c, ProviderPreset::Mimo);
    EXPECT_TRUE(c.openai.thinking);

    // Gemini caps the limit at 65536: 100000 is cut down to it, while 16384 already fits and
    // stays.
    for (auto [before, after] : {std::pair<std::uint64_t, std::uint64_t>{100000, 65536}, {16384, 16384}}) {
        c.openai.max_tokens = before;
        apply_preset(c, ProviderPreset::Gemini);
        EXPECT_EQ(c.openai.max_tokens, after);
    }

    const std::string url = c.openai.base_url;
    const std::string model = c.openai.model;
    // Custom has no endpoint of its own to fill in, so the URL and model left by Gemini remain.
    apply_preset(c, ProviderPreset::Custom);
    EXPECT_EQ(c.openai.base_url, url);
    EXPECT_EQ(c.openai.model, model);
}

TEST(ProviderRows, PriceCaptionsTrimTheirDecimalsAndNeedBothHalves) {
    // Trailing zeros go, and the point with them: 3.0 is shown as "$3", while 0.15 keeps both
    // decimals.
    EXPECT_EQ(model_caption("Model", std::pair{0.15, 3.0}), "Model · $0.15/$3 per MTok");
    EXPECT_EQ(model_caption("Model", std::nullopt), "Model");
    config::VovidarConfig c;
    c.budget.input_usd_per_mtok = 1.0;
    // An input price alone gives no price at all. Once the output price is set too, the pair from
    // the budget is used even for a model id that no table knows.
    EXPECT_FALSE(model_price(c, "no-such-model-anywhere"));
    c.budget.output_usd_per_mtok = 2.0;
    EXPECT_EQ(model_price(c, "no-such-model-anywhere"), (std::pair{1.0, 2.0}));
}

TEST(ProviderRows, CustomEndpointHidesTheKeyAndTypedModelsSelectListEntries) {
    config::VovidarConfig active;
    active.backend = BackendKind::OpenAi;
    apply_preset(active, ProviderPreset::Custom);
    Page p(active);
    EXPECT_TRUE(p.has("Base URL"));
    EXPECT_FALSE(p.has("API key"));

    config::VovidarConfig listed;
    listed.backend = BackendKind::OpenAi;
    apply_preset(listed, ProviderPreset::Groq);
    const auto entries = quova_llm::presets::suggested_models(ProviderPreset::Groq);
    ASSERT_FALSE(entries.empty());
    // Taking the id from the suggestions keeps the test valid when the list changes. Because the
    // id is a listed one, the page does not switch to a typed model and shows no "Model id" field.
    listed.openai.model = std::string(entries[0].id);
    Page q(listed);
    EXPECT_FALSE(q.state.openai_custom_model);
    EXPECT_TRUE(q.has("API key"));
    EXPECT_FALSE(q.has("Model id"));
}

TEST(ModelCatalog, AChangedConnectionDropsTheListAndItsSearch) {
    ModelCatalogUi catalog;
    config::VovidarConfig c;
    c.backend = BackendKind::OpenAi;
    auto connection = quova_llm::models::ModelConnection::from_config(c);
    catalog.sync(connection);
    catalog.models = std::vector<quova_llm::models::AvailableModel>{{"a", "A", std::nullopt}};
    catalog.filter = "A";
    // A sync with an equal connection must keep the list, as the page may sync repeatedly. Adding
    // one character to the key below makes the connection differ, and both list and search text
    // are dropped.
    catalog.sync(connection);
    EXPECT_TRUE(catalog.models);
    c.openai.api_key += "x";
    catalog.sync(quova_llm::models::ModelConnection::from_config(c));
    EXPECT_FALSE(catalog.models);
    EXPECT_TRUE(catalog.filter.empty());
}

TEST(ModelCatalog, AResultForAnOlderConnectionIsDropped) {
    ModelCatalogUi catalog;
    config::VovidarConfig c;
    c.backend = BackendKind::OpenAi;
    c.openai.base_url = "http://127.0.0.1:9/v1";  // nothing listens there
    catalog.sync(quova_llm::models::ModelConnection::from_config(c));
    auto [sender, receiver] = base::make_channel<ModelFetchResult>();
    catalog.receiver = std::move(receiver);
    // pending records the connection a request was made for. sync compares it with the current one
    // to decide whether an arriving result still counts.
    catalog.pending = catalog.connection;
    // The result is sent before sync runs, so a single call finds it. Taking it also clears the
    // receiver, which marks the request as finished.
    sender.send(std::vector<quova_llm::models::AvailableModel>{{"m", "m", 8192}});
    catalog.sync(catalog.connection);
    ASSERT_TRUE(catalog.models);
    EXPECT_FALSE(catalog.receiver);

    auto [late_sender, late_receiver] = base::make_channel<ModelFetchResult>();
    catalog.receiver = std::move(late_receiver);
    catalog.pending = catalog.connection;
    // Only the key differs, and that is enough to make the request an older one. Its failure is
    // neither shown nor allowed to remove the list fetched before.
    catalog.pending->api_key = "older";
    late_sender.send(base::fail(std::string("too late")));
    catalog.sync(catalog.connection);
    EXPECT_FALSE(catalog.error);
    EXPECT_TRUE(catalog.models);

    // The sender is destroyed without sending, as when a fetch ends early. sync turns the closed
    // channel into an error message and keeps the models it already has.
    auto [gone_sender, gone_receiver] = base::make_channel<ModelFetchResult>();
    catalog.receiver = std::move(gone_receiver);
    catalog.pending = catalog.connection;
    { auto dropped = std::move(gone_sender); }
    catalog.sync(catalog.connection);
    EXPECT_EQ(catalog.error, "Model discovery stopped unexpectedly.");
    EXPECT_TRUE(catalog.models);
}

TEST(CapabilityRow, UnsupportedSwitchShowsOffAndKeepsItsValue) {
    config::VovidarConfig active;
    active.backend = BackendKind::Llama;
    active.capabilities.web_search = true;
    Page p(active);
    const auto web = p.h.find("Web search");
    ASSERT_TRUE(web);
    // A result that tests true here means the capability is not available. The checks depend on it
    // because the answer comes from the capability tables and not from the page.
    if (quova_llm::capabilities::capability_support(active, BackendKind::Llama,
                                                    quova_llm::capabilities::Capability::WebSearch)) {
        EXPECT_FALSE(web->info.enabled);
        EXPECT_EQ(web->info.selected, false);
        // The switch shows off, but the stored choice is still on, so it can take effect again
        // with a backend that supports it.
        EXPECT_TRUE(p.state.config.capabilities.web_search);
    }
}

namespace capability = vovidar_capabilities;

TEST(CapabilityChips, GlyphsFollowTheSwitchesAndTheChipItsGlyphs) {
    EXPECT_TRUE(capability::active_glyphs(false, false).empty());
    const auto both = capability::active_glyphs(true, true);
    // Web search comes first and image input second; with the first one off, image input moves up
    // to index 0.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].label, "Web search");
    EXPECT_EQ(capability::active_glyphs(false, true).at(0).label, "Image input");

    gui::Harness h{quova_app_support::theme::font_definitions(), {400, 200}};
    std::pair<bool, bool> on{true, false};
    // The body writes the width during each frame and reads the switches by reference, so changing
    // on and running again is enough to measure the other case.
    float width = 0;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            const float before = ui.cursor().left();
            ui.horizontal([&](gui::Ui& row) {
                capability::capability_chips(row, on.first, on.second);
                width = row.min_rect().width();
            });
            (void)before;
        });
    });
    h.run();
    EXPECT_FLOAT_EQ(width, 26);
    on = {true, true};
    h.run();
    // The second glyph adds 19 to the 26 of a chip with one glyph.
    EXPECT_FLOAT_EQ(width, 45);
}

TEST(SourcesRow, LongTitlesAreCutAfterFortySevenCharacters) {
    // Counted in characters, not bytes: each "é" is one.
    const std::string_view exact = "éééééééééééééééééééééééééééééééééééééééééééééééé";
    // The spaces at both ends are removed before counting, so this title still fits and gets no
    // ellipsis.
    EXPECT_EQ(capability::source_title(" éééééééééééééééééééééééééééééééééééééééééééééééé "), exact);
    EXPECT_EQ(capability::source_title("ééééééééééééééééééééééééééééééééééééééééééééééééz"),
              "ééééééééééééééééééééééééééééééééééééééééééééééé…");
}

TEST(ToolDisplay, NamesAndSummariesOfProviderToolRuns) {
    EXPECT_EQ(capability::tool_display_name("web_search"), "Web search");
    EXPECT_EQ(capability::tool_display_name("bash_code_execution"), "Filtering results");
    // A tool without a display name of its own is shown under its raw name.
    EXPECT_EQ(capability::tool_display_name("something_else"), "something_else");
    // A summary that is a JSON object is turned into words, and other text passes through
    // unchanged. An error wins over the query beside it, and an unknown code has its underscores
    // replaced by spaces. The counts 0, 1 and 5 cover the singular and the plural, and an empty
    // object gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"query":"plagal cadence","results":5})", "“plagal cadence” · 5 results"},
        {R"({"results":1})", "1 result"},
        {R"({"results":0})", "0 results"},
        {R"({"query":"q"})", "“q”"},
        {"{}", ""},
        {R"({"error":"max_uses_exceeded","query":"q"})", "Search limit reached for this reply"},
        {R"({"error":"some_new_code"})", "some new code"},
        {"not run — the reply hit the output-token cap", "not run — the reply hit the output-token cap"},
        {"plain words", "plain words"},
    };
    // The raw summary is added to the message so that a failure tells which row of the table it
    // came from.
    for (const auto& [summary, shown] : cases)
        EXPECT_EQ(capability::tool_display_summary(summary), shown) << summary;
}

}  // namespace
}  // namespace quova_app_views_settings
