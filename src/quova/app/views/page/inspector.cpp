/*
 * Draws the score page's inspector: a scrolling form of view settings above a strip with page
 * keys, a page readout and an export button. form_row lays out each setting, putting the label
 * beside or above its control by the width at hand and telling the control when to take its narrow
 * form. Setting edits are written straight into the caller's ScoreViewSettings and reported by the
 * returned flag. Page moves go to the shell state and an export to the action, and neither counts
 * as a settings change.
 */
#include "quova/app/views/page/inspector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "faderly/form.h"
#include "gui/scroll_area.h"
#include "gui/text/fonts.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views_page {
namespace {

namespace field = quova_ui::widgets::field;
namespace parts = quova_ui::widgets::form_parts;

// Below this width a form row puts its label above the control. Beside a label the control starts
// at 118, which is the 108 label column and a gap of 10.
constexpr float kNarrowForm = 210.0f;
constexpr float kNarrowPane = 220.0f;
constexpr float kLabelColumn = 108.0f;
constexpr float kControlStart = 118.0f;
constexpr float kRowHeight = 24.0f;
constexpr float kRowGap = 8.0f;
constexpr float kExportWidth = 120.0f;
// A slider row's least width: its track of at least 40, the 8 between, and its value field of 60.
constexpr float kSliderRowWidth = 40.0f + 8.0f + 60.0f;

// Returns a string of its own, so callers can keep it or point views into it.
std::string tr(std::string_view text) {
    return std::string(quova_app_support::i18n::tr_in(quova_app_support::i18n::active_is_spanish(), text));
}

constexpr std::array<std::pair<PagePreset, std::string_view>, 4> kPaperLabels{{
    {PagePreset::A4Portrait, "A4 Portrait"},
    {PagePreset::A4Landscape, "A4 Landscape"},
    {PagePreset::LetterPortrait, "Letter Portrait"},
    {PagePreset::LetterLandscape, "Letter Landscape"},
}};
constexpr std::array<std::pair<quova_render::PageBreakMode, std::string_view>, 3> kBreakLabels{{
    {quova_render::PageBreakMode::Automatic, "Automatic"},
    {quova_render::PageBreakMode::SourceBreaks, "Source breaks"},
    {quova_render::PageBreakMode::Continuous, "Continuous"},
}};
constexpr std::array<std::pair<PageFitMode, std::string_view>, 3> kFitLabels{{
    {PageFitMode::Manual, "Manual"},
    {PageFitMode::FitWidth, "Fit width"},
    {PageFitMode::FitPage, "Fit page"},
}};

// These words are stored in the settings and read back through page_break_mode_from_persisted, so
// the two must stay in step. A value outside the enum is written as "automatic" as well.
std::string_view persisted_breaks(quova_render::PageBreakMode mode) {
    switch (mode) {
        case quova_render::PageBreakMode::SourceBreaks:
            return "source";
        case quova_render::PageBreakMode::Continuous:
            return "continuous";
        case quova_render::PageBreakMode::Automatic:
            break;
    }
    return "automatic";
}

// The returned rows are views into `keep`, so the caller must hold that array, unmoved and
// unchanged, for as long as it uses the rows.
template <class T, std::size_t N>
std::array<std::pair<T, std::string_view>, N> translated(const std::array<std::pair<T, std::string_view>, N>& rows,
                                                         std::array<std::string, N>& keep) {
    std::array<std::pair<T, std::string_view>, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        keep[i] = tr(rows[i].second);
        out[i] = {rows[i].first, keep[i]};
    }
    return out;
}

/// One labelled row: the label beside the control (wide) or above it (narrow); `control` gets the width.
/// A control given less than `least_width` beside its label takes its narrow form there.
template <class F>
bool form_row(gui::Ui& ui, std::string_view name, std::string_view label, std::string_view hover, F&& control,
              float least_width = 0) {
    const auto& theme = quova_app_support::ui_theme::active();
    const float width = ui.available_rect_before_wrap().width();
    const bool narrow = width < kNarrowForm;
    const auto font = quova_ui::fonts::ui_font(12);
    const auto top = ui.cursor().top();
    const float left = ui.cursor().left();
    float control_left = left + kControlStart;
    float control_width = std::max(width - kControlStart, 1.0f);
    float line_top = top;
    // A label longer than its column (a translation, say) goes above its control rather than off the pane.
    const bool label_too_wide =
        !label.empty() && ui.fonts().layout_no_wrap(std::string(tr(label)), font, theme.text)->size().x > kLabelColumn;
    // Both cases give the control the full width, 20 below the row's top, but only a narrow pane
    // forces its narrow form. A long label in a pane 230 wide leaves a control of 230, which can
    // still be a slider.
    if (narrow || label_too_wide) {
        const auto label_rect = gui::Rect::from_min_size({left, top}, {width, 16});
        if (!label.empty()) {
            ui.painter().text({left, label_rect.center().y}, gui::Align2::LeftCenter, tr(label), font, theme.text);
            // The id is built from the row's name and not its label, so it stays the same when the
            // language changes.
            auto hovered =
                ui.interact(label_rect, ui.make_persistent_id(std::string("inspector_label:") + std::string(name)),
                            gui::Sense::hover());
            if (!hover.empty()) {
                hovered.on_hover_text(tr(hover));
            }
        }
        line_top = top + 16 + 4;
        control_left = left;
        control_width = std::max(width, 1.0f);
    } else if (!label.empty()) {
        const auto label_rect = gui::Rect::from_min_size({left, top}, {kLabelColumn, kRowHeight});
        ui.painter().text({left + kLabelColumn, label_rect.center().y}, gui::Align2::RightCenter, tr(label), font,
                          theme.text);
        auto hovered =
            ui.interact(label_rect, ui.make_persistent_id(std::string("inspector_label:") + std::string(name)),
                        gui::Sense::hover());
        if (!hover.empty()) {
            hovered.on_hover_text(tr(hover));
        }
    }
    bool changed = false;
    // The area reaches one unit above and one below the 24-high row.
    const auto area = gui::Rect::from_min_size({control_left, line_top - 1}, {control_width, kRowHeight + 2});
    ui.allocate_ui_at_rect(area, [&](gui::Ui& row) {
        row.push_id(gui::Id::of(std::string("inspector_field:") + std::string(name)), [&](gui::Ui& inner) {
            // With the label beside it, a pane 220 wide leaves the control 102, less than the 108
            // a slider row needs, so it takes its narrow form. From 226 on the slider fits.
            changed = control(inner, control_width, narrow || control_width < least_width);
        });
    });
    ui.add_space(kRowGap);
    return changed;
}

/// A scripted screenshot asks for the paper list held open: both variables present, whatever their values.
bool open_paper_popup_for_screenshot() {
    // The static is set on the first call, so later changes to the environment have no effect.
    static const bool wanted =
        std::getenv("QUOVA_SCREENSHOT") != nullptr && std::getenv("QUOVA_SCREENSHOT_COMBO") != nullptr;
    return wanted;
}

/// Opens the paper combo's list once per run, in the region that then draws the combo.
void open_paper_list_once(gui::Ui& row) {
    // The flag lives in the context's temporary data and is set before the list is opened, so a
    // list the user has closed is not forced open on the next frame.
    const gui::Id opened = gui::Id::of(std::string_view("inspector_screenshot_combo_opened"));
    auto& data = row.ctx().data();
    if (data.get_temp<bool>(opened)) {
        return;
    }
    data.insert_temp(opened, true);
    // The popup's id depends on the region and the field name, so both must be the ones the combo
    // itself is drawn with.
    row.ctx().memory().open_popup_id(faderly::form::ComboField(std::string_view("score_view_paper"), "").popup_id(row));
}

}  // namespace

// Brings any stored page into the range shown: page 9 of 5 gives 5, page 0 gives 1, and with no
// pages at all the answer is 1.
std::uint32_t shown_page(std::uint32_t current_page, std::uint32_t page_count) {
    return current_page == 0 ? 1 : std::min(current_page, std::max<std::uint32_t>(page_count, 1));
}

// Page 2 of 12 reads "2 / 12", or "2/12" when narrow. A current page past the end is shown as the
// last one, so 7 of 5 reads "5 / 5".
std::string page_readout(std::uint32_t current_page, std::uint32_t page_count, bool narrow) {
    if (page_count == 0) {
        return narrow ? "—/—" : "— / —";
    }
    const auto p = std::to_string(shown_page(current_page, page_count));
    const auto n = std::to_string(page_count);
    return p + (narrow ? "/" : " / ") + n;
}

// Does not limit the page itself, so callers must pass one within the score. The pan goes back to
// zero, and the shell is marked as changed here only if there was a pan to undo.
void go_to_page(quova_app_shell::ShellState& shell, std::uint32_t page) {
    quova_app_shell::set_current_page(shell, page);
    constexpr float kEpsilon = 1.1920929e-7f;
    if (std::fabs(shell.page_pan_x) > kEpsilon || std::fabs(shell.page_pan_y) > kEpsilon) {
        shell.changed = true;
    }
    shell.page_pan_x = 0;
    shell.page_pan_y = 0;
    shell.page_user_scrolled = true;
}

// The rows are joined with |= because it always evaluates its right side; a short-circuiting ||
// would stop drawing rows after the first change.
bool score_view_form(gui::Ui& ui, ScoreViewSettings& settings) {
    const auto& theme = quova_app_support::ui_theme::active();
    bool changed = false;
    std::array<std::string, 4> paper_keep;
    const auto papers = translated(kPaperLabels, paper_keep);
    const bool hold_paper_open = open_paper_popup_for_screenshot();
    changed |= form_row(ui, "paper", "Paper", "", [&](gui::Ui& row, float width, bool) {
        // The popup must be opened in the same region that draws the combo just below, or its id
        // would not match.
        if (hold_paper_open) {
            open_paper_list_once(row);
        }
        return field::combo_value(row, theme, "score_view_paper", settings.page,
                                  std::span<const std::pair<PagePreset, std::string_view>>(papers), width);
    });
    std::array<std::string, 3> break_keep;
    const auto breaks = translated(kBreakLabels, break_keep);
    changed |= form_row(ui, "breaks", "Breaks", "", [&](gui::Ui& row, float width, bool) {
        // The setting is a stored word, so the combo works on a decoded copy. The word is
        // rewritten only when another mode is picked, which leaves an unfamiliar one untouched
        // until then.
        const auto read = quova_render::page_break_mode_from_persisted(settings.breaks);
        auto chosen = read;
        const bool picked = field::combo_value(
            row, theme, "score_view_breaks", chosen,
            std::span<const std::pair<quova_render::PageBreakMode, std::string_view>>(breaks), width);
        if (chosen != read) {
            settings.breaks = std::string(persisted_breaks(chosen));
        }
        return picked;
    });
    // Builds the control for a percentage row. The inner closure refers to the setting itself, so
    // an edit is written straight into it, and `range` is copied because the parameter is gone by
    // the time the row is drawn.
    const auto numeric = [&](std::uint32_t& value, std::pair<std::uint32_t, std::uint32_t> range) {
        return [&value, range, &theme](gui::Ui& row, float width, bool narrow) {
            return narrow ? field::field_value(row, theme, value, range, "%", width)
                          : field::field_slider(row, theme, value, range, "%", width);
        };
    };
    changed |= form_row(ui, "notation_size", "Notation size",
                        "Scales the notation itself — larger sizes re-paginate the score",
                        numeric(settings.layout_scale, {quova_render::kMinLayoutScale, quova_render::kMaxLayoutScale}),
                        kSliderRowWidth);
    changed |= form_row(ui, "render_sharpness", "Render sharpness",
                        "Page image detail — higher is crisper at the same notation size and pagination",
                        numeric(settings.scale, {quova_render::kMinRenderScale, quova_render::kMaxRenderScale}),
                        kSliderRowWidth);
    std::array<std::string, 3> fit_keep;
    const auto fits = translated(kFitLabels, fit_keep);
    changed |= form_row(ui, "view", "View", "", [&](gui::Ui& row, float width, bool) {
        return field::combo_value(row, theme, "score_view_fit", settings.fit,
                                  std::span<const std::pair<PageFitMode, std::string_view>>(fits), width);
    });
    // The empty label draws nothing, but the button still lines up with the other controls.
    const bool reset = form_row(ui, "reset", "", "", [&](gui::Ui& row, float, bool) {
        return field::field_button(row, theme, 0, tr("Reset"), 72).clicked();
    });
    // Defaults are set after all rows have run, so they override any edit made in the same frame.
    // The result is true even if the settings were already at their defaults.
    if (reset) {
        settings = ScoreViewSettings{};
        return true;
    }
    return changed;
}

// The margins take 12 from each side, so the one-line strip needs a pane at least 244 wide, which
// leaves the 220 tested below.
bool inspector_pane_ui(gui::Ui& ui, ScoreViewSettings& settings, quova_app_shell::ShellState& shell,
                       quova_app_shell::NativeShellAction& action, std::uint32_t page_count) {
    const auto& theme = quova_app_support::ui_theme::active();
    const auto outer = ui.available_rect_before_wrap();
    const auto inner = gui::Rect({outer.left() + 12, outer.top() + 10}, {outer.max.x - 12, outer.max.y - 10});
    bool changed = false;
    ui.allocate_ui_at_rect(inner, [&](gui::Ui& pane) {
        const float w = inner.width();
        const float h = inner.height();
        // The strip keeps 36 of the height, or 72 when it takes two lines, and the form scrolls in
        // the rest. A height of 400 leaves 364 or 328, and a very low pane still gives the form
        // 48.
        const float form_height = std::max(h - (w < kNarrowPane ? 72.0f : 36.0f), 48.0f);
        gui::ScrollArea::vertical().auto_shrink(false).max_height(form_height).show(pane, [&](gui::Ui& form) {
            changed = score_view_form(form, settings);
        });
        pane.add_space(8);
        // Both keys work from this limited number and not the stored one. With 9 stored and 5
        // pages, Previous goes to 4 and Next is disabled.
        const std::uint32_t p = shown_page(shell.current_page, page_count);
        const auto navigation = [&](gui::Ui& row) {
            row.spacing_mut().item_spacing.x = 2;
            // A disabled region stays disabled, so each key gets a region of its own: a dimmed Previous key
            // must not take the readout, Next and the export button with it.
            const auto key = [&](parts::ChevronDir dir, bool enabled, std::string_view hover) {
                return row
                    .scope([&](gui::Ui& inner) {
                        inner.set_enabled(enabled);
                        return parts::chevron_key_dir(inner, theme, dir).on_hover_text(tr(hover)).clicked();
                    })
                    .inner;
            };
            if (key(parts::ChevronDir::Left, p > 1, "Previous page")) {
                go_to_page(shell, std::max<std::uint32_t>(p - 1, 1));
            }
            // With 110 left the readout is 58 wide and uses the tight "2/12" form. The spaced form
            // appears only at the full 64, which takes at least 116.
            const float readout = std::clamp(row.available_rect_before_wrap().width() - 52.0f, 44.0f, 64.0f);
            parts::lcd_readout(row, theme, page_readout(shell.current_page, page_count, readout < 64.0f), readout)
                .on_hover_text(tr("Page"));
            // With no pages p is 1 and the count test alone disables the key; otherwise it stops
            // at the last page, so p + 1 never passes the end.
            if (key(parts::ChevronDir::Right, page_count > 0 && p < std::max<std::uint32_t>(page_count, 1),
                    "Next page")) {
                go_to_page(shell, p + 1);
            }
        };
        const auto export_button = [&](gui::Ui& row, float width) {
            // The short label is for buttons under 120 wide; its hover text still gives the full
            // wording.
            const auto label = tr(width < kExportWidth ? "Export…" : "Export pages…");
            if (field::field_button(row, theme, 0, label, width).on_hover_text(tr("Export pages…")).clicked()) {
                // Nothing is exported here: the command is left in the action for the caller.
                action.menu_command = "file.export";
            }
        };
        if (w < kNarrowPane) {
            pane.horizontal(navigation);
            pane.add_space(4);
            export_button(pane, pane.available_rect_before_wrap().width());
        } else {
            // The keys are laid out from the left first, then the export button takes what is left
            // from the right edge, up to 120 wide.
            pane.horizontal([&](gui::Ui& row) {
                navigation(row);
                row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
                    export_button(right, std::min(right.available_rect_before_wrap().width(), kExportWidth));
                });
            });
        }
    });
    return changed;
}

}  // namespace quova_app_views_page
