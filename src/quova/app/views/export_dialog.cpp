/*
 * Lets the user pick an export format with its options and turns the choice into a request for the
 * frame. The format combo is drawn first, then per_format_options picks the rows and notes for the
 * value just chosen, so a change shows in the same pass. The choices are edited in place in the
 * dialog's state, and the keys only set local flags. Once the modal is drawn these flags decide
 * whether a request is left and whether the dialog closes.
 */
#include "quova/app/views/export_dialog.h"

#include <array>

#include "gui/modal.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/form_rows.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace surfaces = quova_ui::widgets::surfaces;
using quova_app_shell::ExportFormat;
using quova_app_shell::ExportUi;
using quova_app_shell::TiffPageScope;
using Theme = quova_ui::theme::Theme;

constexpr float kDialogWidth = 440;
constexpr float kKeyWidth = 72;
// Keeps the Output group at least this high, so that switching to a format with fewer rows does
// not shrink the dialog below it.
constexpr float kOutputMinHeight = 158;
constexpr std::uint8_t kBackdropAlpha = 125;

// The factor is what the option stores, and the text beside it is only its label.
constexpr std::array<std::pair<float, std::string_view>, 3> kScales{{{1.0F, "1×"}, {2.0F, "2×"}, {3.0F, "3×"}}};

/// One labelled combo row.
template <class T>
void option_row(gui::Ui& ui, const Theme& t, std::string_view label, std::string_view key, T& value,
                std::span<const std::pair<T, std::string_view>> choices) {
    // The callback captures the arguments by reference, so it has to run before form_row returns.
    // Callers may therefore pass a local array as choices.
    form_rows::form_row(ui, t, label,
                        [&](gui::Ui& row) { field::combo_value(row, t, key, value, choices, row.available_width()); });
}

// Formats in one case share an option: a scale chosen for PNG is still set for TIFF, and a stems
// choice for WAV carries over to FLAC. Switching formats resets nothing here.
void per_format_options(gui::Ui& ui, const Theme& t, ExportUi& state) {
    const bool spanish = i18n::active_is_spanish();
    const auto tr = [&](std::string_view text) { return i18n::tr_in(spanish, text); };
    switch (state.format) {
        case ExportFormat::Png:
        case ExportFormat::Tiff:
            // The type is spelled out in these calls because it cannot be deduced from an array
            // passed where a span is expected.
            option_row<float>(ui, t, tr("Scale"), "export_image_scale", state.options.image_scale, kScales);
            if (state.format == ExportFormat::Tiff) {
                const std::array<std::pair<TiffPageScope, std::string_view>, 2> pages{
                    {{TiffPageScope::CurrentPage, tr("Current page")}, {TiffPageScope::AllPages, tr("All pages")}}};
                option_row<TiffPageScope>(ui, t, tr("Pages"), "export_tiff_pages", state.options.tiff_pages, pages);
            }
            break;
        case ExportFormat::Midi: {
            // Built in each pass and not as a constant, since the labels depend on the active
            // language.
            const std::array<std::pair<bool, std::string_view>, 2> timing{
                {{true, tr("Humanized (current style + layers)")}, {false, tr("Flat")}}};
            option_row<bool>(ui, t, tr("Timing"), "export_midi_timing", state.options.midi_humanized, timing);
            break;
        }
        case ExportFormat::Wav:
        case ExportFormat::Flac: {
            const std::array<std::pair<bool, std::string_view>, 2> layout{
                {{false, tr("Mixed")}, {true, tr("Stems (one file per part)")}}};
            option_row<bool>(ui, t, tr("Layout"), "export_bounce_layout", state.options.bounce_stems, layout);
            break;
        }
        // The remaining formats have no option row, but they still reach the notes below.
        default:
            break;
    }
    // Read after the rows above, so the notes already follow a layout that was changed in this
    // pass.
    for (const std::string_view note : export_format_notes(state)) {
        const std::string_view shown = tr(note);
        if (!shown.empty()) {
            // In the value column, under the controls they explain, as every form of the settings sets notes.
            quova_app_views::form_rows::form_note(ui, t, shown);
        }
    }
}

}  // namespace

// The views point to string literals and stay valid after the return. They double as translation
// keys, so a changed wording here needs the same change in the translations.
std::vector<std::string_view> export_format_notes(const ExportUi& ui) {
    switch (ui.format) {
        case ExportFormat::Abc:
            return {"Writes the current ABC source."};
        case ExportFormat::MusicXml:
            return {"Writes the compiled MusicXML."};
        case ExportFormat::Svg:
            return {"One SVG per page — multi-page scores export a .zip."};
        case ExportFormat::Png:
            return {"Multi-page scores export a .zip of PNG pages."};
        case ExportFormat::Tiff:
            return {"Current page writes one image; All pages writes one multi-page TIFF."};
        case ExportFormat::Pdf:
            return {"A single multi-page PDF."};
        case ExportFormat::Midi:
            return {};
        case ExportFormat::Wav:
        case ExportFormat::Flac: {
            std::vector<std::string_view> notes{
                "Bounce honors mixer + instrument assignments and follows the transport's reverb setting; stems keep "
                "gain/pan, ignore mute/solo."};
            // The notes grow with the choice: a mixed bounce has two, stems have three, and stems
            // with at least one shared output bank have four. Shared banks go unmentioned for a
            // mixed bounce, where no stem files are written.
            if (ui.options.bounce_stems) {
                notes.emplace_back("Files are named “<name> - <part>” next to the file you pick.");
                if (ui.shared_output_banks != 0) {
                    notes.emplace_back(
                        "Banks with a shared main output export as one stem per bank; their parts have no stem of "
                        "their own.");
                }
            }
            notes.emplace_back("44.1 kHz, 16-bit stereo.");
            return notes;
        }
    }
    // Reached by a format value outside the cases above, which simply gets no notes.
    return {};
}

void export_dialog_window(gui::Context& ctx, ExportUi& state, quova_app_shell::NativeShellAction& action) {
    if (!state.open) {
        return;
    }
    const Theme t = quova_app_support::ui_theme::active();
    // Must be read before the combos are drawn, because drawing them can close their popup. The
    // answer is needed at the end to tell a key press or click meant for the popup from one meant
    // for the dialog.
    const bool popup_at_start = form_rows::popup_open_at_frame_start(ctx);
    // The language is looked up once, so the dialog's own texts agree within one pass.
    const bool spanish = i18n::active_is_spanish();
    const auto tr = [&](std::string_view text) { return i18n::tr_in(spanish, text); };
    bool export_pressed = false;
    bool cancelled = false;
    const auto shown =
        gui::Modal(gui::Id::of("export_dialog"))
            .frame(frames::dialog_frame(t))
            .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
            .show(ctx, [&](gui::Ui& ui) {
                surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                    body.set_width(kDialogWidth);
                    bool closed = false;
                    frames::header_row(body, t, tr("Export"), tr("Save the score, its pages or an audio bounce"),
                                       frames::CloseAction{[] {}}, closed);
                    // The header reports through its own flag, which is merged so that its close
                    // key ends in the same path as Cancel.
                    cancelled = cancelled || closed;
                    body.add_space(6);
                    field::etched_rule(body, t);
                    body.add_space(4);
                    surfaces::recessed_group(body, t, tr("Output"), [&](gui::Ui& group) {
                        group.set_min_height(kOutputMinHeight);
                        group.spacing_mut().item_spacing.y = 10;
                        // Nine is the number of formats that export_format_notes handles. The loop
                        // runs to this size, so kExportFormats must have at least nine entries,
                        // and a tenth would not be listed until the size is raised.
                        std::array<std::pair<ExportFormat, std::string_view>, 9> formats{};
                        for (std::size_t i = 0; i < formats.size(); ++i) {
                            formats[i] = {quova_app_shell::kExportFormats[i].format,
                                          quova_app_shell::kExportFormats[i].label};
                        }
                        option_row<ExportFormat>(group, t, tr("Format"), "export_format_combo", state.format, formats);
                        per_format_options(group, t, state);
                    });
                    frames::dialog_footer(body, t, [&](gui::Ui& keys) {
                        keys.spacing_mut().item_spacing.x = 10;
                        // Right to left: the primary key stands rightmost.
                        if (field::action_key_ex(keys, t, tr("Export…"), field::KeyTone::Primary, kKeyWidth)
                                .clicked()) {
                            export_pressed = true;
                        }
                        if (field::action_key_ex(keys, t, tr("Cancel"), field::KeyTone::Plain, kKeyWidth).clicked()) {
                            cancelled = true;
                        }
                    });
                });
            });
    // Export is tested first and wins if both flags are set. The request takes the whole options,
    // including those that do not concern the format: TIFF pages set earlier travel along with a
    // PDF.
    if (export_pressed) {
        action.export_request = quova_app_shell::ExportRequest{state.format, state.options};
        state.open = false;
    } else if (cancelled || (shown.should_close && !popup_at_start)) {
        state.open = false;
    }
}

}  // namespace quova_app_views
