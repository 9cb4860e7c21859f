/*
 * Draws the settings page of the AI Pianist add-on and turns its keys into calls on the installer.
 * An open frame takes one copy of the install state, and the status line, progress bar and key are
 * all derived from it, so they agree with each other. Cancelling and removing act straight from
 * the page. A download takes two steps: the page's key raises a flag, the flag brings up a modal
 * warning over the window, and the warning's own key starts the install. While work is running the
 * page keeps requesting frames to follow it.
 */
#include "quova/app/views/settings/addons_page.h"

#include <cmath>
#include <cstdlib>

#include "base/overloaded.h"
#include "gui/modal.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/form_rows.h"
#include "quova/app/views/settings/settings_window.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

#ifndef QUOVA_AI_PIANIST_SOURCE_URL
// Gives the macro a literal when the build sets none, so that kSourceAddress can still be a
// constant.
#define QUOVA_AI_PIANIST_SOURCE_URL ""
#endif

namespace quova_app_views_settings {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
namespace rows = quova_app_views::form_rows;
namespace pianist = quova_app_ai_pianist;
using Theme = quova_ui::theme::Theme;

constexpr float kBodySpacing = 10;
constexpr float kKeyWidth = 72;
constexpr float kProgressWidth = 300;
constexpr float kWarningWidth = 460;
// Seconds between frames while an install runs, so progress is redrawn about five times a second
// without input.
constexpr double kProgressRepaint = 0.2;
constexpr std::uint8_t kBackdropAlpha = 125;

/// The model's public page, a setting of the build; the Source note is left out while it is empty.
// The setting is empty by default, which is all the check sees.
constexpr std::string_view kSourceAddress = QUOVA_AI_PIANIST_SOURCE_URL;  // NOLINT(readability-redundant-string-init)

// Each entry is one paragraph and is translated as a whole. Neighbouring literals join, so the
// commas alone separate paragraphs: dropping one would merge two and change the text looked up.
// The sizes in the last entry are fixed wording, not taken from the installer.
constexpr std::string_view kWarningParagraphs[] = {
    "The AI Pianist model is not part of Quova: it is VirtuosoNet, a research model by Dasaem Jeong, Taegyun Kwon, "
    "Yoojin Kim, Kyogu Lee and Juhan Nam, published at ISMIR 2019, and it is neither made, reviewed nor supported by "
    "the makers of Quova.",
    "Quova will download the authors' original file from their Hugging Face page, check it, and convert it on this "
    "computer. Nothing is sent anywhere else.",
    "The model is published without a license. Use it for personal, non-commercial purposes only; you are "
    "responsible for respecting its authors' rights.",
    "Download size: 180 MB (about 60 MB once installed).",
};

// Tests for existence, not value: a variable set to "0" or to nothing still counts as present.
bool present(const char* name) {
    return std::getenv(name) != nullptr;
}

// Decimal megabytes, rounded to the nearest whole number: 180,400,000 bytes give "180", 1,500,000
// give "2" and 400,000 give "0".
std::string megabytes(std::uint64_t bytes) {
    return std::to_string(static_cast<std::uint64_t>(std::llround(double(bytes) / 1e6)));
}

// The label is kept untranslated; addons_body translates it when drawing the key.
struct KeyChoice {
    std::string_view label;
    field::KeyTone tone;
};

// Picks the one key that fits the state. Installing has none, as the page offers no action at that
// point, and Failed offers the download again as a retry. There is no catch-all handler, so a
// state type added to the variant fails to compile until it is handled here.
std::optional<KeyChoice> key_for(const pianist::InstallState& state) {
    return std::visit(base::overloaded{
                          [](const pianist::NotInstalled&) -> std::optional<KeyChoice> {
                              return KeyChoice{"Download…", field::KeyTone::Primary};
                          },
                          [](const pianist::Downloading&) -> std::optional<KeyChoice> {
                              return KeyChoice{"Cancel download", field::KeyTone::Plain};
                          },
                          [](const pianist::Installing&) -> std::optional<KeyChoice> { return std::nullopt; },
                          [](const pianist::Installed&) -> std::optional<KeyChoice> {
                              return KeyChoice{"Remove", field::KeyTone::Danger};
                          },
                          [](const pianist::Failed&) -> std::optional<KeyChoice> {
                              return KeyChoice{"Download…", field::KeyTone::Primary};
                          },
                      },
                      state);
}

// Works from the `install` copy throughout. A click changes the installer or `state`, while the
// rest of this frame still draws the state from before the click.
void addons_body(gui::Ui& ui, const Theme& t, AddOnsSettingsUi& state, pianist::Installer& installer,
                 const pianist::InstallState& install) {
    ui.spacing_mut().item_spacing.y = kBodySpacing;
    surfaces::recessed_group(ui, t, i18n::tr("AI Pianist (VirtuosoNet)"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kBodySpacing;
        rows::form_note(g, t,
                        i18n::tr("A learned pianist that plays the piano parts with human timing, dynamics and "
                                 "pedalling. Used by the AI Pianist playback style."));
        rows::form_row(g, t, i18n::tr("Status"), [&](gui::Ui& row) {
            // A failure's message can be a long sentence; it wraps within the page rather than running past it.
            const float width = row.available_width();
            row.allocate_ui_with_layout({width, 0}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& cell) {
                cell.set_width(width);
                cell.add(gui::Label(status_text(install)).wrap().color(t.text).selectable(false));
            });
        });
        if (const auto* downloading = std::get_if<pianist::Downloading>(&install)) {
            // The lower bound of 1 avoids dividing by zero while the total is still 0: 0 of 0
            // gives 0. With 45,000,000 of 180,000,000 bytes the bar stands at 0.25. The division
            // is done in double, as a float cannot hold byte counts of this size exactly.
            const float fraction =
                float(double(downloading->received) / double(std::max<std::uint64_t>(downloading->total, 1)));
            rows::form_row(g, t, "", [&](gui::Ui& row) { parts::progress_groove(row, t, fraction, kProgressWidth); });
        }
        rows::form_row(g, t, "", [&](gui::Ui& row) {
            const auto key = key_for(install);
            // The missing key is tested first, so the optional is not read when empty and no key
            // is drawn. In a frame without a click the row ends here.
            if (!key || !field::action_key_ex(row, t, i18n::tr(key->label), key->tone, kKeyWidth).clicked()) {
                return;
            }
            // These branches must match the labels chosen in key_for. The last one serves both
            // NotInstalled and Failed.
            if (std::holds_alternative<pianist::Downloading>(install)) {
                // Raises a flag for the installer and returns at once; the page shows the effect
                // when a later frame reads a changed state.
                installer.cancel.store(true);
            } else if (std::holds_alternative<pianist::Installed>(install)) {
                // The result replaces that of an earlier removal, so an old message disappears
                // once a later attempt reports none. It is kept in `state` because the click lasts
                // one frame and the message must stay readable.
                state.remove_error = installer.remove();
            } else {
                // "Download…" only asks; the download starts from the warning.
                state.show_third_party_warning = true;
            }
        });
        if (state.remove_error && !state.remove_error->empty()) {
            rows::form_note(g, t, *state.remove_error);
        }
        if (!kSourceAddress.empty()) {
            rows::form_note(g, t, std::string(i18n::tr("Source:")) + " " + std::string(kSourceAddress));
        }
    });
}

// The keys merely record a choice while the modal is drawn; it is acted on afterwards, once
// drawing is finished.
void third_party_warning(gui::Context& ctx, AddOnsSettingsUi& state, pianist::Installer& installer) {
    const Theme t = quova_app_support::ui_theme::active();
    enum class Choice : std::uint8_t { None, Download, Cancel };
    Choice choice = Choice::None;
    const auto shown =
        gui::Modal(gui::Id::of("addon_third_party_warning"))
            .frame(frames::dialog_frame(t))
            .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
            .show(ctx, [&](gui::Ui& ui) {
                surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                    body.set_max_width(kWarningWidth);
                    surfaces::section_heading(body, t, i18n::tr("Third-party add-on"));
                    body.add_space(6);
                    for (std::string_view paragraph : kWarningParagraphs) {
                        body.add(gui::Label(i18n::tr(paragraph)).wrap().color(t.text).selectable(false));
                        body.add_space(4);
                    }
                    body.add_space(8);
                    body.horizontal([&](gui::Ui& keys) {
                        keys.spacing_mut().item_spacing.x = 10;
                        if (field::action_key_ex(keys, t, i18n::tr("Download"), field::KeyTone::Primary, kKeyWidth)
                                .clicked()) {
                            choice = Choice::Download;
                        }
                        if (field::action_key_ex(keys, t, i18n::tr("Cancel"), field::KeyTone::Plain, kKeyWidth)
                                .clicked()) {
                            choice = Choice::Cancel;
                        }
                    });
                });
            });
    // A clicked key takes precedence over a dismissal in the same frame. Dismissing counts as
    // Cancel, so leaving the warning this way never starts a download.
    if (choice == Choice::None && shown.should_close) {
        choice = Choice::Cancel;
    }
    // With no decision yet the flag stays set, and the warning is drawn again in the next frame.
    if (choice == Choice::None) {
        return;
    }
    state.show_third_party_warning = false;
    if (choice == Choice::Download) {
        // The callback is handed to the installer and holds its own copy of the handle, so it does
        // not refer to `ctx` or to locals of this frame.
        const gui::RepaintHandle repaint = ctx.repaint_handle();
        installer.start_install([repaint] { repaint.request_repaint(); });
    }
    // The warning has already been drawn in this frame; another one is needed to take it off the
    // screen and show the new status.
    ctx.request_repaint();
}

}  // namespace

// Outside a screenshot run both flags keep their defaults, whatever the other variables say. The
// warning needs QUOVA_OPEN_ADDONS as well, because addons_settings_window draws nothing while the
// page is closed.
AddOnsSettingsUi AddOnsSettingsUi::for_screenshot() {
    AddOnsSettingsUi ui;
    if (present("QUOVA_SCREENSHOT")) {
        ui.open = present("QUOVA_OPEN_ADDONS");
        ui.show_third_party_warning = present("QUOVA_ADDONS_WARNING");
    }
    return ui;
}

// A download of 45,300,000 out of 180,000,000 bytes reads "Downloading… 45 / 180 MB". A failure's
// message is appended as the installer gave it, untranslated.
std::string status_text(const pianist::InstallState& state) {
    return std::visit(base::overloaded{
                          [](const pianist::NotInstalled&) { return std::string(i18n::tr("Not installed")); },
                          [](const pianist::Downloading& d) {
                              return std::string(i18n::tr("Downloading…")) + " " + megabytes(d.received) + " / " +
                                     megabytes(d.total) + " MB";
                          },
                          [](const pianist::Installing&) { return std::string(i18n::tr("Installing…")); },
                          [](const pianist::Installed&) { return std::string(i18n::tr("Installed")); },
                          [](const pianist::Failed& f) { return std::string(i18n::tr("Failed:")) + " " + f.message; },
                      },
                      state);
}

void addons_settings_window(gui::Context& ctx, AddOnsSettingsUi& state, pianist::Installer& installer,
                            quova_app_shell::NativeShellAction& action) {
    if (!state.open) {
        return;
    }
    // Read once per frame and passed down, so a change during drawing cannot pair the status of
    // one state with the key of another.
    const auto install = installer.install_state();
    // These two states advance without user input, so frames have to be requested; in the other
    // states the page can rest.
    if (std::holds_alternative<pianist::Downloading>(install) || std::holds_alternative<pianist::Installing>(install)) {
        ctx.request_repaint_after(kProgressRepaint);
    }
    const auto outcome = settings_frame(ctx, SettingsPage::AddOns, [&](gui::Ui& column) {
        const Theme t = quova_app_support::ui_theme::active();
        bool close = page_header(column, t, SettingsPage::AddOns);
        page_body(column, quova_app_shell::settings_page_texts(SettingsPage::AddOns).body_key,
                  [&](gui::Ui& body) { addons_body(body, t, state, installer, install); });
        // The footer call must stand to the left of the `||`. The other way round, a click on the
        // header's close control would skip the call and leave the footer undrawn in that frame.
        close = done_footer(column, t) || close;
        return close;
    });
    // Applied after the frame has been drawn, so the open flag is not changed while the page's
    // contents are still being laid out.
    apply_settings_outcome(outcome, state.open, action);
    // Drawn after the window, so that it lies on top and takes Escape and backdrop clicks.
    if (state.show_third_party_warning) {
        third_party_warning(ctx, state, installer);
    }
}

}  // namespace quova_app_views_settings
