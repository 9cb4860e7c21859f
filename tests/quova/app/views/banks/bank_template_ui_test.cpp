// The Banks window's template side as the musician meets it: which instruments a template may keep, what the
// notice line says after each outcome, the template rows, and applying a preview.
#include "quova/app/views/banks/bank_template_ui.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/banks/template_capture.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/banks/bank_review_scene.h"

namespace quova_app_views_banks {
namespace {

namespace banks = quova_app_banks;
namespace racks = quova_app_racks;
using quova_app_shell::ShellState;
constexpr auto kEn = quova_app_support::i18n::Lang::English;
// This is 67,108,864 bytes. The cases below rely on its being the largest state a template
// accepts: that size passes and one byte more is refused.
constexpr std::uint64_t kLimit = 64ull * 1024 * 1024;

// The bank has one member, part 2, and the editor cases are chosen around that index. The state
// holds the given number of zero bytes; with 0 there is still a state object, but an empty one,
// which counts as nothing loaded.
racks::InstrumentRack bank_with_state(std::size_t bytes) {
    racks::InstrumentRack rack;
    rack.id = 7;
    rack.bank = racks::BankMeta{};
    rack.bank->number = 1;
    racks::RackMemberRoute member;
    member.part_index = 2;
    rack.members.push_back(member);
    rack.state = racks::SharedPluginState(std::vector<std::uint8_t>(bytes, 0));
    return rack;
}

TEST(TemplateSave, TheLoadedInstrumentsGoAlongOnlyWhenTheyCan) {
    struct Case {
        std::size_t bytes;
        std::optional<std::size_t> editor_part;
        // An empty refusal means that the instruments may go along.
        std::optional<std::string> refusal;
    };
    // The expected texts come from TemplateError itself, so the cases fix the kind and its
    // arguments, not the wording. One byte over the limit still rounds to 64.0 MB, which is why
    // the last case has the same figure twice.
    const std::vector<Case> cases{
        {0, std::nullopt, "Nothing is loaded in this bank's plug-in yet."},
        {16, 2, banks::TemplateError{banks::TemplateError::Kind::EditorOpen, {}, {}}.message(kEn)},
        {16, 3, std::nullopt},  // the editor belongs to a part outside the bank
        {kLimit, std::nullopt, std::nullopt},
        {kLimit + 1, std::nullopt,
         banks::TemplateError{banks::TemplateError::Kind::StateTooLarge, "64.0 MB", "64.0 MB"}.message(kEn)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(include_refusal(bank_with_state(c.bytes), c.editor_part), c.refusal) << c.bytes << " bytes";
}

TEST(TemplateNotice, EachOutcomeReplacesTheLineAndOnlyAConflictOffersReload) {
    TemplatesUi templates;
    // A failure of this kind sets both the line and the reload offer, so the next report has
    // something to replace and to withdraw.
    templates.report(base::fail(banks::TemplateError{banks::TemplateError::Kind::ChangedElsewhere, {}, {}}));
    ASSERT_TRUE(templates.notice);
    EXPECT_TRUE(templates.offers_reload);
    templates.report(std::string("Saved template “Winds”."));
    EXPECT_EQ(templates.notice, "Saved template “Winds”.");
    EXPECT_FALSE(templates.offers_reload);
    // An optional without a text is a success with nothing to say, and it empties the line.
    templates.report(std::optional<std::string>());
    EXPECT_FALSE(templates.notice);
}

struct Scene {
    std::vector<quova_app_catalog::InstrumentInfo> catalog = bank_review_scene::catalog();
    quova_app_catalog::PluginPreferences preferences = bank_review_scene::preferences();
    // The scene has one catalog and passes it for both catalog arguments. A new TemplateCatalog is
    // made on each call, from members that stay the same.
    [[nodiscard]] TemplateCatalog inputs() const { return {catalog, catalog, preferences}; }
};

TEST(TemplateRows, NameThePlugInTheChannelsAndTheKeptInstrumentsAndFlagAMissingPlugIn) {
    Scene scene;
    TemplatesUi templates;
    templates.install_in_memory(bank_review_scene::templates());
    // This is a reference to the cached rows, which the address comparison below depends on. Its
    // elements are read before the library changes, because the rebuild replaces them.
    const auto& rows = templates.rows(scene.inputs());
    ASSERT_EQ(rows.size(), 4u);
    // The size of the kept instruments ends the line only for a template that has some; the second
    // row has none and stops after the channels.
    EXPECT_EQ(rows[0].plugin_line, "Kontakt 7 · 4 channels · instruments 2.4 MB");
    EXPECT_FALSE(rows[0].problem);
    EXPECT_EQ(rows[1].plugin_line, "Kontakt 7 · 4 channels");
    EXPECT_EQ(rows[3].id, "review-orchestra");
    EXPECT_TRUE(rows[3].problem);

    // The same inputs give the cached rows; a changed library builds them again.
    EXPECT_EQ(&templates.rows(scene.inputs()), &rows);
    templates.library->templates.pop_back();
    // The test changes the library directly, so it has to raise the revision itself; the count
    // alone is not what marks a change.
    ++templates.library->revision;
    EXPECT_EQ(templates.rows(scene.inputs()).size(), 3u);
}

// Only the names are set, and their order gives the part indices. The shell has no racks, so a
// bank made from it is the first.
ShellState score_of(std::initializer_list<std::string_view> names) {
    ShellState shell;
    for (const auto name : names) {
        quova_app_shell::PartRow row;
        row.name = std::string(name);
        shell.parts.push_back(row);
    }
    return shell;
}

TEST(TemplatePreview, ApplyingHandsOverOneChangeAndSelectsTheNewBankOnceItExists) {
    Scene scene;
    BanksUi state;
    state.templates.install_in_memory(bank_review_scene::templates());
    const auto shell = score_of({"Flute", "Oboe", "Violin"});
    const auto view = quova_app_shell::rack_document_view(shell);
    // The preview remembers the revisions it was opened at, and commit_preview compares them with
    // the shell's. Here they agree, so the change may go out.
    start_preview(state, view.routing_revision, view.projection_revision, "review-winds", std::nullopt);
    EXPECT_EQ(state.view, BanksView::Preview);

    const auto& bank_template = *state.templates.library->find("review-winds");
    // The template's plug-in is resolved first, because preview() takes the result. Its lines and
    // ops are then what commit_preview hands over.
    const auto resolved = banks::resolve_plugin(kEn, bank_template, scene.catalog, scene.catalog, scene.preferences);
    const auto preview =
        banks::preview(kEn, quova_app_shell::wiring_state(shell), scene.catalog, resolved, bank_template, std::nullopt);
    ASSERT_EQ(preview.lines.size(), 2u);

    quova_app_shell::InstrumentRequests requests;
    EXPECT_TRUE(commit_preview(state, shell, bank_template, preview, requests));
    ASSERT_TRUE(requests.wiring_change_set);
    // Both preview lines end up in a single op, so the bank arrives as one change.
    EXPECT_EQ(requests.wiring_change_set->ops.size(), 1u);
    // The bank does not exist until the change is applied, so it is remembered by the number it
    // will get, which is 1 in a score without banks.
    EXPECT_EQ(state.select_bank_number, 1);
    EXPECT_EQ(state.view, BanksView::Table);
    EXPECT_FALSE(state.templates.preview_request);
}

TEST(TemplatePreview, AChangeOfWiringUnderAnOpenPreviewClosesItWithoutApplying) {
    Scene scene;
    BanksUi state;
    state.templates.install_in_memory(bank_review_scene::templates());
    const auto shell = score_of({"Flute"});
    const auto view = quova_app_shell::rack_document_view(shell);
    // A recorded revision one ahead of the shell's stands for a change made while the preview was
    // open. It is enough that the two differ.
    start_preview(state, view.routing_revision + 1, view.projection_revision, "review-winds", std::nullopt);
    const auto& bank_template = *state.templates.library->find("review-winds");
    // The preview itself is computed from the current shell, which leaves the recorded revision as
    // the thing out of step.
    const auto preview =
        banks::preview(kEn, quova_app_shell::wiring_state(shell), scene.catalog,
                       banks::resolve_plugin(kEn, bank_template, scene.catalog, scene.catalog, scene.preferences),
                       bank_template, std::nullopt);

    quova_app_shell::InstrumentRequests requests;
    EXPECT_FALSE(commit_preview(state, shell, bank_template, preview, requests));
    EXPECT_FALSE(requests.wiring_change_set);
    EXPECT_FALSE(state.templates.preview_request);
    EXPECT_EQ(state.view, BanksView::Table);
    ASSERT_TRUE(state.templates.notice);
    // Only a part of the sentence is compared, so the rest of its wording may change.
    EXPECT_NE(state.templates.notice->find("template preview was open"), std::string::npos);
}

TEST(TemplatePreview, ALongMatchDetailWrapsWithinItsColumnInsteadOfBeingCut) {
    Scene scene;
    BanksUi state;
    state.templates.install_in_memory(bank_review_scene::templates());
    auto shell = score_of({"Soprano", "Alto", "Tenor", "Bass", "Violin I", "Violin II", "Flute", "Piano"});
    // The last part, Piano, gets score channel 2, which leads to the line matched by score channel
    // instead of by name.
    shell.parts.back().score_channel = 2;
    bank_review_scene::install(shell);
    // The view is taken after install() has changed the shell, so that the preview opens at the
    // current revisions.
    const auto view = quova_app_shell::rack_document_view(shell);
    start_preview(state, view.routing_revision, view.projection_revision, "review-winds", std::nullopt);

    const quova_app_wiring::RackRoutingUi routing;
    const BanksContext context{std::nullopt, scene.catalog, scene.catalog, scene.preferences, routing};
    quova_app_shell::InstrumentRequests requests;
    // The window is narrow on purpose: in a wide one the long detail could fit on one line and
    // nothing would wrap.
    gui::Harness h{quova_app_support::theme::font_definitions(), {760, 600}};
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { preview_view(ui, state, shell, context, requests); });
    });
    h.run();

    const auto short_detail = h.find("matched by part name");
    const auto long_detail = h.find("matched by score channel · Replaces Pianoteq 8 (dedicated)");
    ASSERT_TRUE(short_detail && long_detail);
    // The short detail keeps the row's one line; the long one takes more lines in the same column.
    EXPECT_LT(short_detail->rect.height(), 20);
    // A second line roughly doubles the height. The factor 1.5 leaves room for padding: if the
    // short label is 18 points high, the long one must exceed 27.
    EXPECT_GT(long_detail->rect.height(), 1.5f * short_detail->rect.height());
    EXPECT_NEAR(long_detail->rect.left(), short_detail->rect.left(), 0.5f);
    // The column must end in the left half of the window, here by 380 of 760 points, so the text
    // may not spill to the right instead of wrapping.
    EXPECT_LE(long_detail->rect.right(), h.screen_size().x / 2);
}

}  // namespace
}  // namespace quova_app_views_banks
