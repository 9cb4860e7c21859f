/*
 * Draws the window that shows one effect chain and offers effects to add to it, rebuilt in each
 * frame while a target is set. effects_window fixes the sizes and gives window_body a scroll area
 * of fixed height; window_body stacks the chain list, the failure and busy lines, and the catalog.
 * Requests go into the frame's action, while the search text, the category, the target and the
 * reverb switch are written straight into the shell state. Inside catalog_section the inputs run
 * before the filtering, so the list answers to what was typed in the same frame.
 */
#include "quova/app/views/effects/effects_window.h"
#include "quova/app/views/window_fit.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/unicode.h"
#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "gui/window.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/effects/effect_offers.h"
#include "quova/app/views/effects/effect_rows.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_effects {
namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace form_parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
using quova_app_shell::EffectTarget;
using Theme = quova_ui::theme::Theme;

constexpr float kWindowWidth = 700;
constexpr float kMinWindowWidth = 480;
constexpr float kWindowSideRoom = 64;
// Height held back from the free area before the two body limits apply: an area 700 high leaves a
// body of 540, while one of 400 leaves 240, which is raised to 300.
constexpr float kHeightRoom = 160;
constexpr float kMinBodyHeight = 300;
constexpr float kMaxBodyHeight = 600;
constexpr float kScanKeyWidth = 72;
constexpr float kProgressWidth = 96;
constexpr float kScrollBarRoom = 12;

bool is_master(const EffectTarget& target) {
    return target.kind == EffectTarget::Kind::Master;
}

gui::Response hint(gui::Ui& ui, const Theme& t, std::string_view text) {
    return ui.add(gui::Label(text).color(t.text_muted).wrap().selectable(false));
}

// A rounded box with the theme's fill around one of the window's lists.
void list_box(gui::Ui& ui, const Theme& t, std::string_view id, float height,
              const std::function<void(gui::Ui&)>& rows) {
    gui::Frame::group(ui.style())
        .with_inner_margin(gui::Margin::same(8))
        .with_corner_radius(gui::CornerRadius::same(6))
        .with_stroke({1, t.border})
        .with_fill(t.panel)
        .show(ui, [&](gui::Ui& box) {
            // Minimum and maximum are the same height and shrinking is off, so the box keeps its
            // size however few rows it holds and what follows it does not jump. The chain list and
            // the catalog list pass different salts, which keeps their scroll positions apart.
            gui::ScrollArea::vertical()
                .id_salt(id)
                .auto_shrink(false, false)
                .min_scrolled_height(height)
                .max_height(height)
                .show(box, rows);
        });
}

// Both texts are translated in here, so callers pass the English source text and not a result of
// tr.
void empty_list(gui::Ui& ui, const Theme& t, std::string_view title, std::string_view line) {
    ui.add(gui::Label(i18n::tr(title)).color(t.text).selectable(false));
    hint(ui, t, i18n::tr(line));
}

// Holds references, so it is built for a single call. The chain it names must outlive that call,
// which holds for what target_chain returns.
struct ChainSection {
    const quova_audio::fx::EffectChain& chain;
    const EffectTarget& target;
    float height;
};

// `pending` is the frame's one effect request. The catalog rows and the Retry key are given the
// same field later in the pass, so a later request replaces an earlier one.
void chain_list(gui::Ui& ui, const Theme& t, const quova_app_shell::EffectsUi& state, const ChainSection& section,
                std::optional<quova_app_shell::EffectAction>& pending) {
    list_box(ui, t, "effect_slots", section.height, [&](gui::Ui& list) {
        if (section.chain.empty()) {
            empty_list(list, t, "No effects inserted", "Choose an effect below to start the chain.");
            return;
        }
        // disable() acts on the whole ui it is called on; the child scope confines it to the slot
        // rows, which cannot be used while an earlier change is still being applied.
        list.scope([&](gui::Ui& rows) {
            if (state.busy) {
                rows.disable();
            }
            for (std::size_t i = 0; i < section.chain.size(); ++i) {
                effect_slot_row(rows, t, section.target, section.chain[i], i, section.chain.size(), state.faulted,
                                pending);
            }
        });
    });
}

// The layout runs from right to left, so the key added first stands rightmost: Stop scan while
// scanning, then Rescan, then Manage plug-ins. Reordering the calls reorders the keys on screen.
void scan_row(gui::Ui& ui, const Theme& t, const EffectCatalogView& catalog, bool busy,
              quova_app_shell::NativeShellAction& action) {
    ui.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& row) {
        // The scanning test comes first because calling action_key_ex already draws the key;
        // swapped, the key would show without a scan too.
        if (catalog.scanning &&
            field::action_key_ex(row, t, i18n::tr("Stop scan"), field::KeyTone::Plain, kScanKeyWidth).clicked()) {
            action.stop_scan = true;
        }
        // The scope belongs to Rescan alone, so Manage plug-ins stays usable during a scan or a
        // chain change.
        row.scope([&](gui::Ui& key) {
            if (catalog.scanning || busy) {
                key.disable();
            }
            const std::string_view label = catalog.scanning ? i18n::tr("Scanning…") : i18n::tr("Rescan");
            if (field::action_key_ex(key, t, label, field::KeyTone::Plain, kScanKeyWidth).clicked()) {
                action.rescan_plugins = true;
            }
        });
        if (field::action_key_ex(row, t, i18n::tr("Manage plug-ins…"), field::KeyTone::Plain, kScanKeyWidth)
                .clicked()) {
            action.open_plugin_settings = static_cast<std::uint8_t>(quova_app_shell::PluginSettingsView::Effects);
        }
    });
}

void quarantine_line(gui::Ui& ui, const Theme& t, const quova_app_catalog::PluginPreferences& preferences) {
    const std::size_t skipped = preferences.quarantined_paths.size();
    if (skipped == 0) {
        return;
    }
    // One bundle has a text of its own, since filling a number into the plural text would not give
    // the singular wording.
    if (skipped == 1) {
        hint(ui, t, i18n::tr("1 bundle skipped during scan · open Manage plug-ins to retry"));
    } else {
        hint(ui, t,
             i18n::tr_fmt("{} bundles skipped during scan · open Manage plug-ins to retry", {std::to_string(skipped)}));
    }
}

// `groups` counts the rows left by search and category, `products` what is offered before either
// is applied, so the line can read "3 of 40 effects".
void status_row(gui::Ui& ui, const Theme& t, const EffectCatalogView& catalog, std::size_t groups,
                std::size_t products) {
    ui.horizontal([&](gui::Ui& row) {
        hint(row, t, i18n::tr_fmt("{} of {} effects", {std::to_string(groups), std::to_string(products)}));
        if (catalog.scanning) {
            float fraction = 0;
            std::string text(i18n::tr("Discovering plug-ins…"));
            // Without progress the scan has no total yet: the bar stays at zero beside the general
            // text.
            if (catalog.progress) {
                const auto [index, total] = *catalog.progress;
                // The index counts from zero and the text from one. The largest index is kept as
                // it is, because adding one would wrap it round to zero.
                const std::uint64_t shown = index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
                // Index 4 of 20 shows as 5 of 20 and fills a quarter. A total of zero divides by
                // one instead, and the clamp below holds the bar at full when the index runs past
                // the total.
                fraction = static_cast<float>(shown) / static_cast<float>(std::max<std::uint64_t>(total, 1));
                text = i18n::tr_fmt("Scanning {} of {}", {std::to_string(shown), std::to_string(total)});
            }
            (void)form_parts::progress_groove(row, t, std::clamp(fraction, 0.0f, 1.0f), kProgressWidth);
            hint(row, t, text);
        } else if (catalog.scan_stopped) {
            hint(row, t, i18n::tr("Scan stopped"));
        }
    });
}

struct CatalogSection {
    const EffectCatalogView& catalog;
    const quova_app_catalog::PluginPreferences& preferences;
    const EffectTarget& target;
    float height;
};

// The order of the steps matters: the search field and the chips change the state first, then the
// effects are filtered by category, grouped by the query and counted, and the list is drawn last
// from those groups.
void catalog_section(gui::Ui& ui, const Theme& t, quova_app_shell::EffectsUi& state, const CatalogSection& section,
                     quova_app_shell::NativeShellAction& action) {
    const auto preferred = section.preferences.preferred_instrument_format;
    scan_row(ui, t, section.catalog, state.busy, action);
    quarantine_line(ui, t, section.preferences);
    ui.add_space(4);
    (void)form_parts::text_well(ui, t, gui::Id::of("effect_search"), state.query,
                                {.hint = i18n::tr("Search by effect name or maker"), .search = true},
                                ui.available_size().x);
    const auto offered = offered_effects(section.catalog.effects, section.preferences);
    // The chips are built from the offered effects before the category filter, so choosing one
    // category does not make the other keys disappear. A click changes state.category in time for
    // the loop below.
    category_chips(ui, t, offered, preferred, state.category);
    std::vector<const EffectInfo*> shown;
    for (const EffectInfo* effect : offered) {
        if (!state.category || in_category(*effect, *state.category)) {
            shown.push_back(effect);
        }
    }
    const EffectGroups groups = listed_groups(shown, state.query, preferred);
    status_row(ui, t, section.catalog, groups.size(), product_count(offered));
    ui.add_space(4);
    // A query of nothing but spaces does not count as a search, but a chosen category does, even
    // with an empty query. This decides only which text an empty list shows.
    const bool searching = !base::trim(state.query).empty() || state.category.has_value();
    list_box(ui, t, "effect_catalog", section.height, [&](gui::Ui& list) {
        // The reasons are tested from the nearest to the most general: the user's own filter, then
        // a running scan, then effects that were found but are not offered, and last a catalog
        // with nothing to explain. With a filter set, the advice to clear it wins even during a
        // scan.
        if (groups.empty()) {
            if (searching) {
                empty_list(list, t, "No matching effects", "Try another name or category, or clear the search.");
            } else if (section.catalog.scanning) {
                empty_list(list, t, "Discovering effects…", "Effects will appear here as the scan progresses.");
            } else if (!section.catalog.effects.empty() && offered.empty()) {
                empty_list(list, t, "No effects enabled", "Enable effects in Manage plug-ins to add them here.");
            } else {
                empty_list(list, t, "No effects found", "Rescan to discover installed effects.");
            }
            return;
        }
        for (const auto& group : groups) {
            // A group without a representative has no version to show or to build an id from, so
            // it is skipped.
            const EffectInfo* first = representative(group, preferred);
            if (!first) {
                continue;
            }
            // The id comes from the effect and not from its place in the list, so a row keeps its
            // widget state when filtering moves it. The uid is mixed in because a path alone would
            // clash if one file held two effects.
            list.push_id(gui::Id::of(first->path.string()).with(first->uid), [&](gui::Ui& row) {
                effect_catalog_row(row, t, group, *first, section.target, state.busy, action.effect_action);
            });
        }
    });
}

void window_body(gui::Ui& ui, const Theme& t, quova_app_shell::ShellState& shell, const EffectTarget& target,
                 const CatalogSection& catalog, float body_height, quova_app_shell::NativeShellAction& action) {
    auto& state = shell.effects_ui;
    // Room for the body's scroll bar beside the lists.
    ui.set_max_width(ui.available_size().x - kScrollBarRoom);
    ui.add_space(6);
    hint(ui, t, i18n::tr("Effects run top to bottom. Changing the chain stops playback."));
    if (is_master(target)) {
        // The check box edits a copy; the shell is written, and marked as changed, only when the
        // value really differs.
        bool reverb = shell.reverb;
        if (field::led_check(ui, t, reverb, i18n::tr("Built-in instrument reverb")).changed() &&
            reverb != shell.reverb) {
            shell.reverb = reverb;
            shell.changed = true;
        }
    }
    ui.add_space(8);
    (void)surfaces::section_heading(ui, t, i18n::tr("Effect chain"));
    // The temporary section lives until the call returns, which is as long as the list needs its
    // references.
    chain_list(ui, t, state, {target_chain(*shell.effects, target), target, slot_list_height(body_height)},
               action.effect_action);
    if (state.notice) {
        ui.add_space(6);
        effect_notice(ui, t, *state.notice);
    }
    if (state.busy) {
        ui.horizontal([&](gui::Ui& row) {
            (void)row.spinner();
            hint(row, t, i18n::tr("Updating effects…"));
        });
    }
    // Retry is offered only when slots have failed and no change is running. Its request replaces
    // one that a slot row may have left in the same pass.
    if (!state.faulted.empty() && !state.busy &&
        field::action_key(ui, t, i18n::tr("Retry effects"), field::KeyTone::Plain).clicked()) {
        action.effect_action = quova_app_shell::effect::Retry{};
    }
    ui.add_space(12);
    (void)surfaces::section_heading(ui, t, i18n::tr("Add effect"));
    catalog_section(ui, t, state, catalog, action);
}

}  // namespace

// The part index is checked against the shell's parts, while target_chain checks it against the
// stored chains. The two can differ: with three parts and one stored chain, part index 2 is shown
// by name over an empty list.
std::string effects_title(const quova_app_shell::ShellState& shell, const EffectTarget& target) {
    if (is_master(target)) {
        return std::string(i18n::tr("Master effects"));
    }
    if (target.part < shell.parts.size()) {
        return i18n::tr_fmt("Effects on {}", {shell.parts[target.part].name});
    }
    return std::string(i18n::tr("Part effects"));
}

const quova_audio::fx::EffectChain& target_chain(const quova_audio::fx::EffectGraphConfig& graph,
                                                 const EffectTarget& target) {
    // The result is a reference, so the empty chain must be static; a local one would be gone
    // before the caller reads it.
    static const quova_audio::fx::EffectChain kNoChain;
    if (is_master(target)) {
        return graph.master;
    }
    return target.part < graph.parts.size() ? graph.parts[target.part] : kNoChain;
}

// A fifth of the body within limits: 540 gives 108, while the lowest body height of 300 would give
// 60 and is raised to 72.
float slot_list_height(float body_height) {
    return std::clamp(0.2f * body_height, 72.0f, 132.0f);
}

// Two fifths of the body within limits, so a body of 540 gives 216. Both lists together stay below
// the body's height, and the rest of the content scrolls with them.
float catalog_list_height(float body_height) {
    return std::clamp(0.4f * body_height, 100.0f, 280.0f);
}

void effects_window(gui::Context& ctx, quova_app_shell::ShellState& shell, const EffectCatalogView& catalog,
                    const quova_app_catalog::PluginPreferences& preferences,
                    quova_app_shell::NativeShellAction& action) {
    if (!shell.effects_ui.target) {
        return;
    }
    // Copied out of the optional, so the references handed to the sections stay valid for the
    // whole pass, whatever happens to the stored target.
    const EffectTarget target = *shell.effects_ui.target;
    const Theme t = quova_app_support::ui_theme::active();
    const gui::Rect content = ctx.available_rect();
    const float body_height = std::clamp(content.height() - kHeightRoom, kMinBodyHeight, kMaxBodyHeight);
    // The inner maximum keeps the upper limit from falling below the lower one, which std::clamp
    // does not allow. An area 600 wide gives 536; one of 500 would leave 436 and gives 480.
    const float width =
        std::clamp(kWindowWidth, kMinWindowWidth, std::max(content.width() - kWindowSideRoom, kMinWindowWidth));
    const std::string title = effects_title(shell, target);
    const std::string_view subtitle = is_master(target) ? i18n::tr("After master volume · before output protection")
                                                        : i18n::tr("Before part volume and pan");
    bool open = true;
    bool closed = false;
    // The id is fixed because the title changes with the target and the language.
    // keep_window_within below looks the window up by the same id, so the two must match.
    gui::Window(title)
        .id(gui::Id::of("effect_chain"))
        .open(&open)
        .title_bar(false)
        .frame(quova_ui::widgets::frames::dialog_frame(t))
        .default_width(width)
        .default_pos({content.center().x - kWindowWidth / 2, content.center().y - body_height / 2})
        .show(ctx, [&](gui::Ui& ui) {
            ui.set_width(width);
            // The window's own title bar is off, so the header drawn here reports the close key
            // through its result.
            closed = quova_ui::widgets::frames::dialog_header_ex(ui, t, title, subtitle, [] {});
            gui::ScrollArea::vertical()
                .id_salt("effects_body")
                .auto_shrink(false, false)
                .min_scrolled_height(body_height)
                .max_height(body_height)
                .show(ui, [&](gui::Ui& body) {
                    window_body(body, t, shell, target,
                                {catalog, preferences, target, catalog_list_height(body_height)}, body_height, action);
                });
        });
    quova_app_views::keep_window_within(ctx, gui::Id::of("effect_chain"), content);
    // Closing is applied after drawing, from either signal. Without a target the next frame
    // returns at the top, and the query and category remain in the state.
    if (closed || !open) {
        shell.effects_ui.target.reset();
    }
}

}  // namespace quova_app_views_effects
