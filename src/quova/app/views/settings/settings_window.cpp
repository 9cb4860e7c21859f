/*
 * Frames the settings pages: the caller passes a function that draws the page's column and gets
 * back what the user asked for, a close or another page. settings_frame draws the rail, then runs
 * that function, which can build its column from page_header, page_body and a footer, in this
 * order. The body needs the footer's height before the footer is drawn, so page_footer leaves it
 * in the context's temporary data for page_body to read a frame later. Nothing here switches the
 * page itself; apply_settings_outcome turns the outcome into the `open` flag and a request.
 */
#include "quova/app/views/settings/settings_window.h"

#include <algorithm>

#include "gui/modal.h"
#include "gui/scroll_area.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/form_rows.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_settings {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
using Theme = quova_ui::theme::Theme;

constexpr float kRailWidth = 148;
constexpr float kRailGap = 28;
constexpr float kPageWidth = 580;
constexpr float kFooterHeightGuess = 46;
constexpr float kMinBodyHeight = 80;
// Kept free at the right of the contents. It is wider than the 6-point bar, which floats and takes
// little room of its own.
constexpr float kBodyScrollRoom = 10;
constexpr float kScrollBarWidth = 6;
constexpr float kKeyWidth = 72;
constexpr std::uint8_t kBackdropAlpha = 125;

// One id serves every page, so after a page change the first body is still sized by the previous
// page's footer.
const gui::Id& footer_height_id() {
    static const gui::Id id = gui::Id::of("settings_page_footer_height");
    return id;
}

std::optional<SettingsPage> page_rail(gui::Ui& ui, const Theme& t, SettingsPage current) {
    std::optional<SettingsPage> choice;
    ui.allocate_ui_with_layout({kRailWidth, 0}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& rail) {
        rail.set_width(kRailWidth);
        rail.spacing_mut().item_spacing.y = 2;
        surfaces::section_heading(rail, t, i18n::tr("Settings"));
        rail.add_space(4);
        for (const auto& texts : quova_app_shell::kSettingsPages) {
            // A click on the page already shown reports nothing, so a choice always means a real
            // change.
            if (parts::nav_row(rail, t, i18n::tr(texts.title), texts.page == current).clicked() &&
                texts.page != current) {
                choice = texts.page;
            }
        }
    });
    return choice;
}

}  // namespace

float settings_page_height(float window_height) {
    // A window of 700 gives 556, one of 1000 is capped at 566, and one of 400 would give 256 but
    // gets 280.
    return std::max(std::min(window_height - 144, 566.0F), 280.0F);
}

void apply_settings_outcome(const SettingsFrameOutcome& outcome, bool& open,
                            quova_app_shell::NativeShellAction& action) {
    if (outcome.close) {
        open = false;
    }
    // Not an else: a close and a rail choice reported in the same frame are both carried out.
    if (outcome.page_choice) {
        action.open_settings_page = outcome.page_choice;
    }
}

SettingsFrameOutcome settings_frame(gui::Context& ctx, SettingsPage page,
                                    const std::function<bool(gui::Ui&)>& contents) {
    const Theme t = quova_app_support::ui_theme::active();
    const bool popup_guard = quova_app_views::form_rows::popup_open_at_frame_start(ctx);
    const float height = settings_page_height(ctx.screen_rect().height());
    SettingsFrameOutcome outcome;
    bool page_close = false;
    const auto shown =
        gui::Modal(gui::Id::of("settings_window"))
            .frame(frames::dialog_frame(t))
            .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
            .show(ctx, [&](gui::Ui& ui) {
                surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                    gui::Rect rail_rect;
                    const auto row = body.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& r) {
                        // Without automatic spacing the gap is exactly kRailGap, which the
                        // position of the dividing line relies on.
                        r.spacing_mut().item_spacing.x = 0;
                        outcome.page_choice = page_rail(r, t, page);
                        // Taken before the gap is added, so the right edge is the rail's own; the
                        // line then falls 14 points further, in the middle of the 28-point gap.
                        rail_rect = r.min_rect();
                        r.add_space(kRailGap);
                        r.allocate_ui_with_layout({kPageWidth, height}, gui::Layout::top_down(gui::Align::Min),
                                                  [&](gui::Ui& column) {
                                                      column.set_width(kPageWidth);
                                                      // Equal minimum and maximum fix the column's height,
                                                      // so short and long pages give a window of the same
                                                      // size.
                                                      column.set_min_height(height);
                                                      column.set_max_height(height);
                                                      page_close = contents(column);
                                                  });
                    });
                    // Painted after the row because the line's length is the finished row's
                    // height.
                    const gui::Rect spanned = row.response.rect;
                    parts::etched_vline(body.painter(), t, spanned.top(), spanned.bottom(),
                                        rail_rect.right() + kRailGap / 2);
                });
            });
    // While a popup was open at the frame's start, the click or Escape that dismissed it must not also close
    // the window.
    const bool modal_close = !popup_guard && shown.should_close;
    // The guard covers only the modal's own closing; the page's close key or Done counts even if a
    // popup was open.
    outcome.close = modal_close || page_close;
    return outcome;
}

bool page_header(gui::Ui& ui, const Theme& t, SettingsPage page) {
    const auto& texts = quova_app_shell::settings_page_texts(page);
    // The callback is empty because the click is passed on through the return value.
    const bool closed =
        frames::dialog_header_ex(ui, t, i18n::tr(texts.title), i18n::tr(texts.subtitle), frames::CloseAction{[] {}});
    ui.add_space(texts.gap_after_header);
    return closed;
}

void page_body(gui::Ui& ui, std::string_view key, const std::function<void(gui::Ui&)>& contents) {
    const float footer = ui.ctx().data().get_temp<float>(footer_height_id()).value_or(kFooterHeightGuess);
    // With 500 points left and a 46-point footer the body gets 454; with 100 left it would get 54,
    // so the minimum of 80 applies.
    const float height = std::max(ui.available_height() - footer, kMinBodyHeight);
    // The scope keeps the scroll bar's style changes from reaching the footer drawn afterwards.
    ui.scope([&](gui::Ui& scoped) {
        quova_app_views_settings::thin_floating_scroll_bar(scoped);
        // The key gives each page its own scroll state. Equal heights without shrinking keep a
        // short body at full size, so the footer does not move up.
        gui::ScrollArea::vertical().id_salt(key).auto_shrink(false).max_height(height).min_scrolled_height(height).show(
            scoped, [&](gui::Ui& inner) {
                inner.set_width(std::max(inner.available_width() - kBodyScrollRoom, 0.0F));
                contents(inner);
            });
    });
}

void page_footer(gui::Ui& ui, const std::function<void(gui::Ui&)>& contents) {
    const float top = ui.cursor().top();
    contents(ui);
    const float height = ui.min_rect().bottom() - top;
    // A footer that took no height leaves the last measurement in place.
    if (height > 0) {
        ui.ctx().data().insert_temp(footer_height_id(), height);
    }
}

void thin_floating_scroll_bar(gui::Ui& ui) {
    auto& spacing = ui.spacing_mut();
    spacing.scroll_bar_width = kScrollBarWidth;
    spacing.scroll_bar.handle_min_length = 12;
    spacing.scroll_bar.collapsed_width = 2;
    spacing.scroll_bar.interact_opacity = 0.6F;
    spacing.scroll_bar.outer_margin = 0;
    spacing.scroll_bar.allocated_width = 4;
}

bool done_footer(gui::Ui& ui, const Theme& t) {
    bool done = false;
    page_footer(ui, [&](gui::Ui& footer) {
        frames::dialog_footer(footer, t, [&](gui::Ui& keys) {
            keys.spacing_mut().item_spacing.x = 10;
            done = field::action_key_ex(keys, t, i18n::tr("Done"), field::KeyTone::Primary, kKeyWidth).clicked();
        });
    });
    return done;
}

}  // namespace quova_app_views_settings
