/*
 * Draws the About dialog as a single modal that holds one of three pages, and keeps the chosen
 * page in the context's temporary data between frames. On a frame with the dialog open,
 * about_modal reads that page, lets the matching page function draw it and stores the page that
 * function leaves behind. The page functions get the page by reference and return true when a
 * Close control was clicked. They never touch the open flag: about_modal clears it and forgets the
 * page, so both ways of closing end in the same place.
 */
#include "quova/app/views/settings/about_modal.h"

#include <cstdlib>
#include <string>

#include "gui/modal.h"
#include "gui/widgets.h"
#include "quova/app/support/brand_mark.h"
#include "quova/app/support/build_identity.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/menu_bar.h"
#include "quova/app/views/settings/legal_text.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

#ifndef QUOVA_RIGHTS_LINE
// An empty literal keeps build_about_texts compiling when the build sets no line; the summary page
// tests for emptiness before drawing it.
#define QUOVA_RIGHTS_LINE ""
#endif

namespace quova_app_views_settings {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace surfaces = quova_ui::widgets::surfaces;
using Theme = quova_ui::theme::Theme;

constexpr float kSummaryWidth = 380;
constexpr float kLegalWidth = 680;
constexpr float kKeyWidth = 72;
constexpr gui::Vec2 kLockupSize{202.60167F, 48};
// Both values are in seconds. The note lasts 1.5 s, and while it shows, another frame is requested
// after 0.1 s, so it also expires when no input arrives, about 1.6 s after the click at the
// latest.
constexpr double kCopiedSeconds = 1.5;
constexpr double kCopiedRepaint = 0.1;
constexpr std::uint8_t kBackdropAlpha = 125;

/// The credits: our engraving and notation libraries, the embedded General MIDI bank and the interface's toolkit,
/// window layer and GPU layer.
constexpr std::string_view kCredits =
    "Engraving: stavel · Notation: orvik-core\nSoundFont: FluidR3 Mono GM · UI: gui / SDL2 / OpenGL";

using quova_ui::fonts::ui_font;

// Every read, write and removal of the stored page goes through this one id; a differing id in one
// place would leave a stale page behind.
const gui::Id& page_id() {
    static const gui::Id id = gui::Id::of("about_modal_page");
    return id;
}

// The id depends on the text's title, so copying the notices does not show "Copied" on the licence
// page. The title is used before translation, so the interface language does not affect the id.
gui::Id copied_id(LegalText which) {
    return gui::Id::of("about_legal_copied").with(legal_title(which));
}

void centred_label(gui::Ui& ui, std::string_view text, float size, gui::Color color) {
    ui.add(gui::Label(text).font(ui_font(size)).color(color).halign(gui::Align::Center).selectable(false));
}

/// The address without its scheme, as the link shows it.
std::string_view without_scheme(std::string_view address) {
    if (const auto at = address.find("://"); at != std::string_view::npos) {
        address.remove_prefix(at + 3);
    }
    return address;
}

// Returns true when either Close control was clicked. A click on one of the two text keys changes
// `page` instead, which takes effect in the next frame.
bool about_summary_page(gui::Ui& ui, const Theme& t, const AboutTexts& texts, AboutPage& page) {
    bool close = false;
    ui.set_width(kSummaryWidth);
    ui.with_layout(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& row) {
        if (frames::close_button(row, t).on_hover_text(i18n::tr("Close")).clicked()) {
            close = true;
        }
    });
    // The palette's secondary text, a step brighter than the muted text of the dialog frames.
    const gui::Color secondary = gui::Color::hex(quova_app_support::theme::active_palette().text_secondary);
    ui.vertical_centered([&](gui::Ui& col) {
        gui::Rect lockup;
        // Reserves the space in the layout and hands back its rectangle, which the lockup is then
        // painted into.
        col.allocate_exact_size(kLockupSize, gui::Sense::hover(), &lockup);
        quova_app_support::brand_mark::paint_brand_lockup(col.painter(), lockup);
        col.add_space(8);
        centred_label(col, i18n::tr_fmt("Version {}", {quova_app_support::package_version()}), 12, secondary);
        if (!texts.rights.empty()) {
            centred_label(col, texts.rights, 12, secondary);
        }
        if (!texts.website.empty()) {
            col.add_space(12);
            // The label shows the shortened address, but a click opens the full one, scheme
            // included.
            gui::Response link = col.add(gui::Label(without_scheme(texts.website))
                                             .font(ui_font(12))
                                             .color(t.accent)
                                             .sense(gui::Sense::click())
                                             .selectable(false));
            if (link.hovered()) {
                col.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
            }
            if (link.clicked()) {
                col.ctx().open_url(std::string(texts.website));
            }
        }
        col.add_space(12);
        field::etched_rule(col, t);
        col.add_space(8);
        centred_label(col, i18n::tr(kCredits), 11, secondary);
        col.add_space(12);
        col.horizontal([&](gui::Ui& keys) {
            keys.spacing_mut().item_spacing.x = 10;
            // The test comes first in the condition, so without an agreement the key is not drawn
            // at all, rather than drawn and ignored.
            if (texts.has_license_agreement &&
                field::action_key_ex(keys, t, i18n::tr("License agreement"), field::KeyTone::Plain, kKeyWidth)
                    .clicked()) {
                page = AboutPage::Eula;
            }
            if (field::action_key_ex(keys, t, i18n::tr("Third-party notices"), field::KeyTone::Plain, kKeyWidth)
                    .clicked()) {
                page = AboutPage::Notices;
            }
            keys.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
                if (field::action_key_ex(right, t, i18n::tr("Close"), field::KeyTone::Primary, kKeyWidth).clicked()) {
                    close = true;
                }
            });
        });
    });
    return close;
}

// Shows either legal text, chosen by `which`, with the same return value and use of `page` as the
// summary.
bool about_legal_page(gui::Ui& ui, const Theme& t, LegalText which, AboutPage& page) {
    bool close = false;
    ui.set_width(kLegalWidth);
    ui.horizontal([&](gui::Ui& row) {
        row.add(gui::Label(i18n::tr(legal_title(which))).font(ui_font(14)).strong().color(t.text).selectable(false));
        row.with_layout(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& right) {
            if (frames::close_button(right, t).on_hover_text(i18n::tr("Close")).clicked()) {
                close = true;
            }
        });
    });
    ui.add_space(4);
    legal_text_page(ui, t, which);
    ui.add_space(12);
    auto& data = ui.ctx().data();
    const double now = ui.input().time;
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 10;
        if (field::action_key_ex(row, t, i18n::tr("Back"), field::KeyTone::Plain, kKeyWidth).clicked()) {
            page = AboutPage::Summary;
        }
        // Items are placed from the right edge inwards: Close is outermost, then Copy, then the
        // "Copied" note, which can come and go without moving the keys.
        row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
            right.spacing_mut().item_spacing.x = 10;
            if (field::action_key_ex(right, t, i18n::tr("Close"), field::KeyTone::Primary, kKeyWidth).clicked()) {
                close = true;
            }
            if (field::action_key_ex(right, t, i18n::tr("Copy"), field::KeyTone::Plain, kKeyWidth)
                    .on_hover_text(i18n::tr("Copy the full text to the clipboard"))
                    .clicked()) {
                // The embedded text itself, not its wrapped lines.
                right.ctx().copy_text(std::string(legal_text(which)));
                // Stamped before the check below, so the note appears in the frame of the click.
                // Another click overwrites the time and starts the 1.5 s again.
                data.insert_temp(copied_id(which), now);
            }
            if (const auto copied = data.get_temp<double>(copied_id(which))) {
                // Copied at 10.0, the note still shows at 11.4 and the stamp is removed at 11.6.
                // Leaving the page keeps the stamp, so coming back within the time shows the note
                // again.
                if (now - *copied < kCopiedSeconds) {
                    right.add(gui::Label(i18n::tr("Copied"))
                                  .font(ui_font(11))
                                  .color(gui::Color::hex(quova_app_support::theme::active_palette().text_secondary))
                                  .selectable(false));
                    right.ctx().request_repaint_after(kCopiedRepaint);
                } else {
                    data.remove<double>(copied_id(which));
                }
            }
        });
    });
    return close;
}

}  // namespace

// An absent text equals neither word and so falls through to the summary, as does a different
// spelling such as "EULA".
AboutPage about_page_from_text(std::optional<std::string_view> text) {
    if (text == "eula") {
        return AboutPage::Eula;
    }
    if (text == "notices") {
        return AboutPage::Notices;
    }
    return AboutPage::Summary;
}

AboutTexts build_about_texts() {
    // AboutTexts holds views, so the address needs an owner that outlives the call. The static is
    // filled on the first call and keeps that value for the rest of the run.
    static const std::string website = quova_app_views::menu_bar::web_addresses().website;
    return AboutTexts{QUOVA_RIGHTS_LINE, website, !legal_text(LegalText::LicenseAgreement).empty()};
}

void about_modal(gui::Context& ctx, bool& open) {
    about_modal(ctx, open, build_about_texts());
}

void about_modal(gui::Context& ctx, bool& open, const AboutTexts& texts) {
    auto& data = ctx.data();
    // Also covers a caller that clears the flag itself: the next opening starts from the default
    // page.
    if (!open) {
        data.remove<AboutPage>(page_id());
        return;
    }
    // The lambda runs in every open frame, because the argument of value_or is evaluated even when
    // a page is stored. It must therefore stay cheap and free of side effects.
    AboutPage page = data.get_temp<AboutPage>(page_id()).value_or([] {
        if (std::getenv("QUOVA_SCREENSHOT") == nullptr) {
            return AboutPage::Summary;
        }
        const char* choice = std::getenv("QUOVA_OPEN_ABOUT");
        return about_page_from_text(choice ? std::optional<std::string_view>(choice) : std::nullopt);
    }());
    // A build without a licence agreement has no page to show for it.
    if (page == AboutPage::Eula && !texts.has_license_agreement) {
        // The summary offers no key to this page without an agreement, but the environment choice
        // can still name it. The replacement is what gets stored below.
        page = AboutPage::Summary;
    }
    const Theme t = quova_app_support::ui_theme::active();
    // The page functions may change `page` while drawing; this copy records what was really on
    // screen.
    const AboutPage shown_page = page;
    bool close = false;
    const auto shown =
        gui::Modal(gui::Id::of("about_modal"))
            .frame(frames::dialog_frame(t))
            .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
            .show(ctx, [&](gui::Ui& ui) {
                surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                    close =
                        page == AboutPage::Summary
                            ? about_summary_page(body, t, texts, page)
                            : about_legal_page(
                                  body, t,
                                  page == AboutPage::Notices ? LegalText::Notices : LegalText::LicenseAgreement, page);
                });
            });
    // Closing wins over a page change made in the same frame, since the page is then removed
    // rather than stored.
    if (close || shown.should_close) {
        open = false;
        data.remove<AboutPage>(page_id());
    } else {
        data.insert_temp(page_id(), page);
        // A key chose another page: it is drawn in the next frame, which is asked for at once.
        if (page != shown_page) {
            // Without this request the new page could wait for the next input before it appears.
            ctx.request_repaint();
        }
    }
}

}  // namespace quova_app_views_settings
