/*
 * Draws the Plug-ins page and collects what the user asks for in it. While the page is open,
 * plugin_manager_window builds it anew from the page's state and the inputs: the format control,
 * the scan's progress, the search field, the three lists and the footer. One needle made from the
 * search text filters all three lists. Requests to scan, skip, retry or change the format are left
 * in the action, and the preferences are only read; the query, the open flag and the focus request
 * are changed in place.
 */
#include "quova/app/views/settings/plugin_manager_window.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>

#include "base/text_case.h"
#include "base/utf8.h"
#include "gui/widgets.h"
#include "quova/app/catalog/instrument_category.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/form_rows.h"
#include "quova/app/views/settings/plugin_manager_rows.h"
#include "quova/app/views/settings/settings_window.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_settings {

namespace {

constexpr float kPreferredFormatWidth = 150;

namespace catalog = quova_app_catalog;
namespace categories = quova_app_catalog::instrument_category;
namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
namespace rows = quova_app_views::form_rows;
using Theme = quova_ui::theme::Theme;
using Format = catalog::PreferredInstrumentFormat;

constexpr float kListRoom = 10;
constexpr float kSectionGap = 12;
// Also the height of the scroll target in effect_section, which has to match the heading drawn
// there.
constexpr float kHeadingHeight = 22;
constexpr float kHeadingSize = 11;
constexpr float kHeadingLetterSpacing = 0.6F;
constexpr float kHeadingLineInset = 10;
constexpr float kHeadingLineMinGap = 24;
constexpr float kFormatHintGap = 6;
constexpr float kKeyGap = 10;
// The width plugin_rows::key gives its keys, so that Done matches the others in the footer.
constexpr float kKeyWidth = 72;
constexpr float kProbeTextSize = 13;
// What the counter beside the groove needs: 104 for its width and 10 for the gap between the two.
constexpr float kGrooveRoom = 114;
constexpr float kCounterWidth = 104;
constexpr float kFormatRowGap = 12;

struct FormatSegment {
    Format format;
    std::string_view label;
};
// An entry's position is its segment's index in the control. preferred_format_control goes through
// this table in both directions, so the labels and formats cannot get out of step.
constexpr std::array<FormatSegment, 2> kFormatSegments{{{Format::Vst3, "VST3"}, {Format::AudioUnitV2, "AUv2"}}};

/// Format tags in the order rows of one product are listed: "AUv2" sorts before "VST3".
int format_rank(const catalog::PluginClassInfo& info) {
    return info.is_vst3() ? 1 : 0;
}

// Sorts pointers, so the components themselves are neither copied nor moved. What they point to
// has to outlive the returned list, and `less` has to be a strict ordering, as the two sort
// functions at the end of the file are.
template <class Info>
std::vector<const Info*> sorted_rows(std::vector<const Info*> list, bool (*less)(const Info&, const Info&)) {
    // Stable, so rows that compare equal keep the order in which the catalog listed them.
    std::stable_sort(list.begin(), list.end(), [&](const Info* a, const Info* b) { return less(*a, *b); });
    return list;
}

// Components with the same product key count once: three rows with two different keys among them
// give 2.
template <class Info>
std::size_t products_among(const std::vector<const Info*>& list) {
    std::set<catalog::ProductKey> keys;
    for (const Info* info : list) {
        keys.insert(catalog::product_key(*info));
    }
    return keys.size();
}

std::string count_text(std::size_t products, std::size_t components) {
    return i18n::tr_fmt("{} products · {} components", {std::to_string(products), std::to_string(components)});
}

void instrument_section(gui::Ui& ui, const Theme& t, const PluginManagerInputs& in, const std::string& needle,
                        quova_app_shell::NativeShellAction& action) {
    const auto shown = sorted_rows(catalog::matching_instruments(in.instruments, needle), &sort_instrument_rows);
    // Built from all instruments, not just those shown, so that a search does not change the
    // category a row gets from its product.
    const auto products = categories::categories_by_product(in.instruments);
    section_heading(ui, t, i18n::tr("Detected instrument components"), count_text(products_among(shown), shown.size()));
    for (const auto* instrument : shown) {
        plugin_rows::component_row(ui, *instrument, in.preferences, categories::row_category(products, *instrument),
                                   action);
    }
    if (!shown.empty()) {
        return;
    }
    // The search is checked first: with text in the field, an empty list says that nothing
    // matches, even while a scan is running.
    if (!needle.empty()) {
        plugin_rows::caption(ui, t, i18n::tr("No matching instruments."));
    } else if (in.scan_running) {
        plugin_rows::caption(ui, t, i18n::tr("Instrument components will appear as they are detected."));
    } else {
        plugin_rows::caption(ui, t, i18n::tr("No instrument components have been detected."));
    }
}

void effect_section(gui::Ui& ui, const Theme& t, PluginManagerUi& state, const PluginManagerInputs& in,
                    const std::string& needle, quova_app_shell::NativeShellAction& action) {
    // Returns before focus_effects is looked at, so a request to show the effects waits until
    // there are some.
    if (state.effects.empty()) {
        return;
    }
    ui.add_space(kSectionGap);
    if (state.focus_effects) {
        // The cursor stands where section_heading will draw next, so this rectangle is the
        // heading's own place.
        const gui::Rect target = gui::Rect::from_min_size(ui.cursor().min, {ui.available_width(), kHeadingHeight});
        ui.scroll_to_rect(target);
        // The request is dropped only when the heading's top left corner is within the visible
        // part of the list. Until then it is repeated each time the section is drawn, since the
        // scrolling may not take effect at once.
        if (ui.clip_rect().contains(target.min)) {
            state.focus_effects = false;
        }
    }
    const auto shown = sorted_rows(catalog::matching_effects(state.effects, needle), &sort_effect_rows);
    section_heading(ui, t, i18n::tr("Detected effect components"), count_text(products_among(shown), shown.size()));
    for (const auto* effect : shown) {
        plugin_rows::effect_row(ui, *effect, in.preferences, action);
    }
    // There are effects at this point, so an empty list can only come from the search.
    if (shown.empty()) {
        plugin_rows::caption(ui, t, i18n::tr("No matching effects."));
    }
}

void skipped_section(gui::Ui& ui, const Theme& t, const PluginManagerUi& state, const PluginManagerInputs& in,
                     const std::string& needle, quova_app_shell::NativeShellAction& action) {
    const auto skipped = catalog::matching_quarantined(in.preferences, needle);
    // With no match the section goes, heading included, whereas the effects keep their heading and
    // show a note.
    if (skipped.empty()) {
        return;
    }
    ui.add_space(kSectionGap);
    section_heading(ui, t, i18n::tr("Skipped or incompatible"), std::to_string(skipped.size()));
    for (const auto& bundle : skipped) {
        plugin_rows::quarantined_row(ui, bundle, t, action, state, in.preferences);
    }
}

void footer(gui::Ui& ui, const Theme& t, PluginManagerUi& state, const PluginManagerInputs& in,
            quova_app_shell::NativeShellAction& action) {
    page_footer(ui, [&](gui::Ui& f) {
        frames::footer_row(f, t, [&](gui::Ui& keys) {
            keys.spacing_mut().item_spacing.x = kKeyGap;
            const auto scan_label = in.instruments.empty() ? "Scan plug-ins" : "Rescan";
            if (plugin_rows::key(keys, !in.scan_running, t, i18n::tr(scan_label)).clicked()) {
                action.rescan_plugins = true;
            }
            const bool can_retry = !in.scan_running && !in.preferences.quarantined_paths.empty();
            if (plugin_rows::key(keys, can_retry, t, i18n::tr("Retry all skipped"))
                    .on_hover_text(i18n::tr("Clear every quarantine and probe the skipped bundles on the next scan"))
                    .clicked()) {
                // Takes all quarantined bundles, not just those the search shows. The preferences
                // stay as they are here; the paths are only requested.
                action.unquarantine_paths.insert(action.unquarantine_paths.end(),
                                                 in.preferences.quarantined_paths.begin(),
                                                 in.preferences.quarantined_paths.end());
            }
            // Laying out from the right puts Done at the far end of the row, away from the scan
            // keys.
            keys.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
                if (field::action_key_ex(right, t, i18n::tr("Done"), field::KeyTone::Primary, kKeyWidth).clicked()) {
                    state.open = false;
                }
            });
        });
    });
}

void page_contents(gui::Ui& column, const Theme& t, PluginManagerUi& state, const PluginManagerInputs& in,
                   quova_app_shell::NativeShellAction& action, bool& close) {
    // The header's wish to close leaves through `close`, which the frame's callback returns. The
    // Done key in the footer clears state.open directly instead.
    close = page_header(column, t, SettingsPage::Plugins);
    preferred_format_control(column, t, in.preferences, action);
    if (in.scan_running) {
        scan_progress(column, t, state, action);
        column.add_space(6);
    } else if (state.scan_stopped) {
        plugin_rows::caption(column, t, i18n::tr("Scan stopped. Discovered plug-ins are still available."));
        column.add_space(4);
    }
    // The width is kept from going below 0 when the column is narrower than the room left beside
    // the field.
    parts::text_well(column, t, gui::Id::of("plugin_manager_search"), state.query,
                     {.hint = i18n::tr("Search instruments and effects"), .search = true},
                     std::max(column.available_width() - kListRoom, 0.0F));
    column.add_space(8);
    // Made after the search field has been drawn, so that text typed in this frame already filters
    // the lists below.
    const std::string needle = catalog::search_needle(state.query);
    page_body(column, quova_app_shell::settings_page_texts(SettingsPage::Plugins).body_key, [&](gui::Ui& list) {
        // Rows follow each other without a gap; the sections add their own space where they need
        // it.
        list.spacing_mut().item_spacing.y = 0;
        instrument_section(list, t, in, needle, action);
        effect_section(list, t, state, in, needle, action);
        skipped_section(list, t, state, in, needle, action);
    });
    footer(column, t, state, in, action);
}

}  // namespace

// Orders by name and vendor without regard to case, then by format and path. With equal vendors,
// "Piano" as AUv2 (rank 0) comes before "piano" as VST3 (rank 1), because the names are equal in
// lower case and the format decides. The path settles the order of two copies in the same format.
bool sort_instrument_rows(const catalog::InstrumentInfo& a, const catalog::InstrumentInfo& b) {
    if (auto c = base::to_lowercase(a.name) <=> base::to_lowercase(b.name); c != 0) {
        return c < 0;
    }
    if (auto c = base::to_lowercase(a.vendor) <=> base::to_lowercase(b.vendor); c != 0) {
        return c < 0;
    }
    if (auto c = format_rank(a) <=> format_rank(b); c != 0) {
        return c < 0;
    }
    return catalog::compare_paths(a.path, b.path) < 0;
}

// Like the instruments, but without the format step. One bundle can hold several effects, whose
// paths are then equal, so the uid decides last.
bool sort_effect_rows(const catalog::EffectInfo& a, const catalog::EffectInfo& b) {
    if (auto c = base::to_lowercase(a.name) <=> base::to_lowercase(b.name); c != 0) {
        return c < 0;
    }
    if (auto c = base::to_lowercase(a.vendor) <=> base::to_lowercase(b.vendor); c != 0) {
        return c < 0;
    }
    if (auto c = catalog::compare_paths(a.path, b.path); c != 0) {
        return c < 0;
    }
    return a.uid < b.uid;
}

void preferred_format_control(gui::Ui& ui, const Theme& t, const catalog::PluginPreferences& preferences,
                              quova_app_shell::NativeShellAction& action) {
    const auto row = ui.horizontal([&](gui::Ui& r) {
        r.spacing_mut().item_spacing.x = kFormatRowGap;
        field::field_label(r, t, 0, i18n::tr("Preferred format"), rows::kLabelWidth);
        std::array<std::string_view, kFormatSegments.size()> labels{};
        // The first segment is shown as selected if the preference matches none of them.
        std::size_t selected = 0;
        for (std::size_t i = 0; i < kFormatSegments.size(); ++i) {
            labels[i] = kFormatSegments[i].label;
            if (kFormatSegments[i].format == preferences.preferred_instrument_format) {
                selected = i;
            }
        }
        if (const auto choice =
                parts::segmented_well(r, t, "preferred_instrument_format", labels, selected, kPreferredFormatWidth)) {
            // Only a request: the selected segment is read from the preferences, so it moves once
            // those have changed.
            action.preferred_format = kFormatSegments[*choice].format;
        }
    });
    // Covers the whole row, label included, so that the hint appears anywhere over it. It senses
    // hovering only, which leaves the clicks to the segments.
    ui.interact(row.response.rect, gui::Id::of("preferred_format_hint"), gui::Sense::hover())
        .on_hover_text(i18n::tr("Choose VST3 for cross-platform sessions and shared racks. Choose AUv2 on this Mac "
                                "when that exact AU version is verified more reliable. Detection alone does not "
                                "prove a preset or sound library will produce audio."));
    ui.add_space(kFormatHintGap);
}

void scan_progress(gui::Ui& ui, const Theme& t, const PluginManagerUi& state,
                   quova_app_shell::NativeShellAction& action) {
    surfaces::recessed_group(ui, t, i18n::tr("Scanning plug-ins…"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = 8;
        g.horizontal([&](gui::Ui& top) {
            // The keys are placed first, from the right edge inwards, with Stop scan outermost.
            // The text then gets the width that remains and is truncated to it, so a long bundle
            // name cannot push the keys out.
            top.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& keys) {
                keys.spacing_mut().item_spacing.x = kKeyGap;
                if (plugin_rows::key(keys, true, t, i18n::tr("Stop scan")).clicked()) {
                    action.stop_scan = true;
                }
                // Between bundles there is nothing to skip, so the key is not drawn at all then.
                if (state.probing && plugin_rows::key(keys, true, t, i18n::tr("Skip & quarantine")).clicked()) {
                    action.skip_scanned_plugin = true;
                }
                keys.with_layout(gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& text) {
                    const gui::FontId font = parts::body_font(text, kProbeTextSize);
                    if (state.probing) {
                        text.add(gui::Label(catalog::bundle_label(state.probing->path))
                                     .font(font)
                                     .color(t.text)
                                     .selectable(false)
                                     .truncate())
                            .on_hover_text(base::utf8_lossy(state.probing->path.string()));
                    } else {
                        text.add(gui::Label(i18n::tr("Looking for plug-in bundles…"))
                                     .font(font)
                                     .color(t.text_muted)
                                     .selectable(false)
                                     .truncate());
                    }
                });
            });
        });
        g.horizontal([&](gui::Ui& bottom) {
            bottom.spacing_mut().item_spacing.x = kKeyGap;
            // The total is known only while a bundle is being probed. Otherwise it is 0, which the
            // next line tests before dividing, and the groove is empty.
            const std::uint64_t total = state.probing ? state.probing->total : 0;
            // With 3 bundles completed of 12 the fraction is 0.25. The cap matters because the
            // counter is kept apart from the total and also counts the initial Audio Unit list,
            // which is not among the VST 3 bundles.
            const float fraction = total == 0 ? 0.0F : std::min(float(double(state.completed) / double(total)), 1.0F);
            parts::progress_groove(bottom, t, fraction, std::max(bottom.available_width() - kGrooveRoom, 0.0F));
            if (state.probing) {
                // The index starts at 0, so index 4 of 12 reads "5 of 12". The largest value is
                // shown unchanged, since adding 1 would wrap it to 0.
                const std::uint64_t shown = state.probing->index == std::numeric_limits<std::uint64_t>::max()
                                                ? state.probing->index
                                                : state.probing->index + 1;
                parts::lcd_readout(bottom, t, i18n::tr_fmt("{} of {}", {std::to_string(shown), std::to_string(total)}),
                                   kCounterWidth);
            } else {
                parts::lcd_readout_ex(bottom, t, "—", true, kCounterWidth);
            }
        });
    });
}

// Title at the left, count at the right, both centred on the heading's height, with an etched line
// between them if there is room. The texts are laid out before anything is painted, because their
// sizes give the rectangles that the reports, the painting and the line share.
void section_heading(gui::Ui& ui, const Theme& t, std::string_view title, std::string_view count) {
    gui::Rect r;
    ui.allocate_exact_size({ui.available_width(), kHeadingHeight}, gui::Sense::hover(), &r);
    const gui::FontId font = quova_ui::fonts::ui_font(kHeadingSize);
    gui::TextFormat format;
    format.font = font;
    format.color = t.text_muted;
    format.extra_letter_spacing = kHeadingLetterSpacing;
    gui::LayoutJob title_job;
    title_job.append(title, 0, format);
    const auto title_layout = ui.fonts().layout_job(std::move(title_job));
    const auto count_layout = ui.fonts().layout_no_wrap(std::string(count), font, t.text_muted);
    const float cy = r.center().y;
    const gui::Rect title_rect =
        gui::Rect::from_min_size({r.left(), cy - title_layout->size().y / 2}, title_layout->size());
    const gui::Rect count_rect = gui::Rect::from_min_size(
        {r.right() - count_layout->size().x, cy - count_layout->size().y / 2}, count_layout->size());
    // Both texts are reported, so that the heading reads as it looks.
    for (const auto& [rect, text] : {std::pair{title_rect, title}, std::pair{count_rect, count}}) {
        ui.interact(rect, ui.id().with(text), gui::Sense::hover())
            .widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Label, true, std::string(text)));
    }
    // Only the painting is skipped when the heading is scrolled out of view. Its space is already
    // taken and its texts are reported, so the length of the list does not depend on what is
    // visible.
    if (ui.is_rect_visible(r)) {
        auto& painter = ui.painter();
        painter.galley(title_rect.min, title_layout, t.text_muted);
        painter.galley(count_rect.min, count_layout, t.text_muted);
        // The line is inset by 10 at each end, so a gap of 24 would leave just 4 points of it; at
        // that width or less it is left out.
        if (count_rect.left() - title_rect.right() > kHeadingLineMinGap) {
            parts::etched_hline(painter, t, title_rect.right() + kHeadingLineInset,
                                count_rect.left() - kHeadingLineInset, cy);
        }
    }
    ui.add_space(2);
}

// Does nothing while the page is closed, and the search text and scan results stay in the state
// for the next time it opens.
void plugin_manager_window(gui::Context& ctx, PluginManagerUi& state, const PluginManagerInputs& inputs,
                           quova_app_shell::NativeShellAction& action) {
    if (!state.open) {
        return;
    }
    const auto outcome = settings_frame(ctx, SettingsPage::Plugins, [&](gui::Ui& column) {
        const Theme t = quova_app_support::ui_theme::active();
        bool close = false;
        page_contents(column, t, state, inputs, action, close);
        return close;
    });
    // Comes after the page has been built, when the Done key may already have cleared state.open.
    apply_settings_outcome(outcome, state.open, action);
}

}  // namespace quova_app_views_settings
