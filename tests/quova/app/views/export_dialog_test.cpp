/*
 * Checks the export dialog in two ways: the number of notes computed directly from the export
 * state, and the format list driven by pointer through a GUI harness. The dialog writes a picked
 * format straight into the state, which the tests read back.
 */
#include "quova/app/views/export_dialog.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views {
namespace {

using quova_app_shell::ExportFormat;
using quova_app_shell::ExportUi;

TEST(ExportDialog, NotesFollowTheFormatAndTheAudioLayout) {
    struct Case {
        ExportFormat format;
        bool stems;
        std::uint32_t shared_banks;
        std::size_t notes;
    };
    // The last column is the number of notes expected; MIDI has none, and FLAC stems with a shared
    // bank have four.
    const Case cases[] = {
        {ExportFormat::Midi, false, 0, 0}, {ExportFormat::Pdf, false, 0, 1}, {ExportFormat::Wav, false, 3, 2},
        {ExportFormat::Wav, true, 0, 3},   {ExportFormat::Flac, true, 1, 4},
    };
    for (const auto& c : cases) {
        ExportUi ui;
        ui.format = c.format;
        ui.options.bounce_stems = c.stems;
        ui.shared_output_banks = c.shared_banks;
        EXPECT_EQ(export_format_notes(ui).size(), c.notes) << static_cast<int>(c.format) << " " << c.stems;
    }
}

TEST(ExportDialog, AFormatPickedFromTheListIsTheOneExported) {
    ExportUi state;
    state.open = true;
    quova_app_shell::NativeShellAction action;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    h.set_body([&](gui::Context& ctx) { export_dialog_window(ctx, state, action); });
    h.run();
    h.run();
    // The closed list is labelled with the current format, so it is found as "PDF" at first and as
    // "SVG" after the pick.
    ASSERT_TRUE(h.click("PDF", gui::WidgetRole::ComboBox));
    ASSERT_TRUE(h.click("SVG"));
    EXPECT_EQ(state.format, ExportFormat::Svg);
    // A row of the list answers the pointer along the list's whole width, not only over its label.
    const auto combo = h.find("SVG", gui::WidgetRole::ComboBox);
    ASSERT_TRUE(combo);
    ASSERT_TRUE(h.click("SVG", gui::WidgetRole::ComboBox));
    h.run();
    const auto flac = h.find("FLAC");
    ASSERT_TRUE(flac);
    // Takes the height from the FLAC row but a point 12 inside the list's right edge, well away
    // from the short label.
    h.click_at({combo->rect.right() - 12, flac->rect.center().y});
    h.run();
    EXPECT_EQ(state.format, ExportFormat::Flac);
}

}  // namespace
}  // namespace quova_app_views
