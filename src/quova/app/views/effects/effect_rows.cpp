/*
 * Draws the rows of the Effects window: the slots of a chain, the category chips, the catalog
 * entries with their other versions, and the failure notice. The rows do not change the chain; a
 * click stores one action in the caller's pending slot, and a later write in the same frame
 * replaces an earlier one. Admission is asked again for every version drawn, so a key's enabled
 * look, its hover text and the action it may write come from the same answer. What outlives a
 * frame here is the open state of the notice details, kept in the context's temporary data.
 */
#include "quova/app/views/effects/effect_rows.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gui/menu.h"
#include "gui/popup.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views_effects {
namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace form_parts = quova_ui::widgets::form_parts;
namespace effect = quova_app_shell::effect;
using gui::Align;
using gui::Layout;

// Fixed so that the Add keys line up down the catalog.
constexpr float kAddKeyWidth = 56;
constexpr float kChipMinWidth = 0;
constexpr float kQuietEntryHeight = 20;
constexpr float kQuietFontSize = 11;
constexpr float kNoticeScrollHeight = 120;
constexpr float kSlotGap = 4;

gui::Response hint_label(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text) {
    return ui.add(gui::Label(text).color(t.text_muted).truncate().selectable(false));
}

// Turns the 0-based position into the number shown: 0 gives "01", 9 gives "10", and 99 gives
// "100", since the width is a minimum. The buffer holds the 20 digits of the largest 64-bit value
// and the terminator.
std::string two_digits(std::size_t position) {
    char text[24];
    std::snprintf(text, sizeof text, "%02zu", position + 1);
    return text;
}

// A key that is drawn dimmed and inert unless `enabled`.
template <class F>
gui::Response enabled_if(gui::Ui& ui, bool enabled, F&& draw) {
    gui::Response response;
    // Disabling acts on the whole Ui it is called on, so the scope confines it to this key and
    // leaves the rest of the row live.
    ui.scope([&](gui::Ui& inner) {
        if (!enabled) {
            inner.disable();
        }
        // The response is carried out of the scope so that callers can chain hover texts and click
        // tests on it.
        response = draw(inner);
    });
    return response;
}

// The quiet entry of a row: a small label with a right-pointing chevron that opens its menu.
void quiet_submenu(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view label,
                   const std::function<void(gui::Ui&)>& body) {
    const gui::FontId font = form_parts::body_font(ui, kQuietFontSize);
    // The text is laid out before space is allocated, because the entry's width is the text's
    // width plus the chevron's room.
    auto layout = ui.fonts().layout_no_wrap(std::string(label), font, t.text_muted);
    constexpr float kChevronRoom = 12;
    gui::Rect r;
    const gui::Response entry =
        ui.allocate_exact_size({layout->size().x + kChevronRoom, kQuietEntryHeight}, gui::Sense::click(), &r);
    // The entry is painted by hand, so its role and label have to be reported explicitly.
    entry.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(), std::string(label)));
    const gui::Color ink = entry.hovered() ? t.text : t.text_muted;
    // Half the text height is taken off the centre line, which centres the label vertically.
    ui.painter().galley({r.left(), r.center().y - layout->size().y / 2}, layout, ink);
    const float cx = r.right() - 5;
    const float cy = r.center().y;
    // Two strokes meeting at the right: the tip lies 3.5 points inside the right edge and the open
    // ends 7 points inside, all within the 12 points reserved.
    ui.painter().line({{cx - 2, cy - 3.5f}, {cx + 1.5f, cy}, {cx - 2, cy + 3.5f}}, {1.2f, ink});
    if (entry.hovered()) {
        entry.on_hover_cursor(gui::CursorIcon::PointingHand);
    }
    // Inside an open menu the entry must nest as a submenu; elsewhere it opens a popup of its own
    // below itself.
    if (ui.menu_id()) {
        gui::submenu_behavior(ui, entry, body);
    } else {
        gui::menu_popup_below(entry, body);
    }
}

}  // namespace

void effect_slot_row(gui::Ui& ui, const quova_ui::theme::Theme& t, const EffectTarget& target,
                     const quova_audio::fx::EffectSlot& slot, std::size_t position, std::size_t count,
                     std::span<const std::uint64_t> faulted, std::optional<EffectAction>& pending) {
    // Widget ids hang on the slot's id rather than its position, so interaction state stays with
    // an effect when it moves. This needs ids that are unique within the chain.
    ui.push_id(gui::Id::of(slot.id), [&](gui::Ui& row) {
        const float height = row.style().spacing.interact_size.y;
        row.allocate_ui_with_layout(
            {row.available_size().x, height}, Layout::left_to_right(Align::Center), [&](gui::Ui& line) {
                line.add(gui::Label(two_digits(position)).color(t.chrome.text_faint).selectable(false));
                // Laid out from the right edge, so the order in code is the reverse of the order
                // on screen: Remove ends up rightmost. The keys take their width first and the
                // name is cut to what remains.
                line.with_layout(Layout::right_to_left(Align::Center), [&](gui::Ui& keys) {
                    if (field::action_key(keys, t, i18n::tr("Remove"), field::KeyTone::Danger).clicked()) {
                        pending = effect::Remove{target, slot.id};
                    }
                    // Written as an addition because count - 1 would wrap for an empty chain. With
                    // count 3, positions 0 and 1 can move down and position 2 cannot.
                    const bool has_next = position + 1 < count;
                    if (enabled_if(keys, has_next, [&](gui::Ui& k) { return form_parts::chevron_key(k, t, false); })
                            .on_hover_text(i18n::tr("Move down"))
                            .clicked()) {
                        pending = effect::Move{target, slot.id, false};
                    }
                    // The last argument of Move is true for up and false for down, matching the
                    // chevron's flag.
                    if (enabled_if(keys, position != 0, [&](gui::Ui& k) { return form_parts::chevron_key(k, t, true); })
                            .on_hover_text(i18n::tr("Move up"))
                            .clicked()) {
                        pending = effect::Move{target, slot.id, true};
                    }
                    if (field::action_key(keys, t, i18n::tr("Editor"), field::KeyTone::Plain).clicked()) {
                        pending = effect::OpenEditor{slot.id};
                    }
                    keys.with_layout(Layout::left_to_right(Align::Center), [&](gui::Ui& name_row) {
                        // The lamp shows the opposite of bypass, so the value is inverted here and
                        // inverted back when the action is written.
                        bool enabled = !slot.bypass;
                        const bool lamp_changed = field::led_check(name_row, t, enabled, "")
                                                      .on_hover_text(i18n::tr("Enable effect"))
                                                      .changed();
                        const gui::Response name = name_row.add(gui::Label(slot.name)
                                                                    .color(t.text)
                                                                    .truncate()
                                                                    .sense(gui::Sense::click())
                                                                    .selectable(false));
                        name.on_hover_text(slot.name);
                        if (name.hovered()) {
                            name.on_hover_cursor(gui::CursorIcon::PointingHand);
                        }
                        // A click on the name acts as a click on the lamp. The new value is taken
                        // from the slot, not from the local flag: for an active slot bypass is
                        // false, so enabled becomes false and the action asks for bypass = true.
                        if (name.clicked()) {
                            enabled = slot.bypass;
                        }
                        if (lamp_changed || name.clicked()) {
                            pending = effect::SetBypass{target, slot.id, !enabled};
                        }
                    });
                });
            });
        // Faults are matched by slot id, and the message goes below the line, so a faulted row is
        // taller than the others.
        if (std::ranges::find(faulted, slot.id) != faulted.end()) {
            row.add(gui::Label(i18n::tr("Faulted · retry to restore this effect")).color(t.danger).selectable(false));
        }
        row.add_space(kSlotGap);
    });
}

void category_chips(gui::Ui& ui, const quova_ui::theme::Theme& t, const std::vector<const EffectInfo*>& offered,
                    quova_app_catalog::PreferredInstrumentFormat preferred, std::optional<EffectCategory>& category) {
    // Counted over all offered effects, not over the current selection, so choosing a chip does
    // not change the numbers on the others.
    const CategoryCounts counts = category_counts(offered, preferred);
    ui.horizontal_wrapped([&](gui::Ui& row) {
        const std::string all = i18n::tr_fmt("{} {}", {i18n::tr("All"), std::to_string(counts.all)});
        // No chosen category means "All", so this chip is lit exactly when the optional is empty.
        if (form_parts::toggle_key(row, t, all, !category.has_value(), kChipMinWidth).clicked()) {
            category.reset();
        }
        for (const auto& [chip, count] : counts.categories) {
            const std::string label = i18n::tr_fmt(
                "{} {}", {i18n::tr(quova_app_catalog::effect_category_label(chip)), std::to_string(count)});
            // An empty optional equals no category, so under "All" none of these chips is lit.
            const bool chosen = category == chip;
            if (form_parts::toggle_key(row, t, label, chosen, kChipMinWidth).clicked()) {
                if (chosen) {
                    // Clicking the lit chip again clears the filter and returns to "All".
                    category.reset();
                } else {
                    category = chip;
                }
            }
        }
    });
}

void effect_catalog_row(gui::Ui& ui, const quova_ui::theme::Theme& t, const std::vector<const EffectInfo*>& versions,
                        const EffectInfo& shown, const EffectTarget& target, bool insertion_blocked,
                        std::optional<EffectAction>& pending) {
    // Judged for the version the row shows; the others in the group are judged one by one in their
    // menu.
    const Admission admitted = admission(shown, insertion_blocked);
    ui.with_layout(Layout::right_to_left(Align::Center), [&](gui::Ui& line) {
        const gui::Response add = enabled_if(line, admitted.allowed, [&](gui::Ui& k) {
            return field::action_key_ex(k, t, i18n::tr("Add"), field::KeyTone::Plain, kAddKeyWidth);
        });
        // The reason is attached for both states, because an enabled key and a disabled one take
        // their hover text through different calls.
        add.on_hover_text(i18n::tr(admitted.reason));
        add.on_disabled_hover_text(i18n::tr(admitted.reason));
        // Admission is tested again beside the click, so the insertion does not depend on the
        // disabled drawing alone.
        if (add.clicked() && admitted.allowed) {
            pending = effect::Insert{target, insertion(shown)};
        }
        line.add(gui::Label(version_format(shown)).color(t.text_muted).selectable(false));
        // Nested last, after the key and the format label have taken their width, so the names get
        // the remaining space and are truncated there.
        line.with_layout(Layout::top_down(Align::Min), [&](gui::Ui& names) {
            names.add(gui::Label(shown.name).color(t.text).truncate().selectable(false)).on_hover_text(shown.name);
            const std::string_view kind =
                midi_driven(shown)
                    ? i18n::tr("MIDI effect · not supported")
                    : i18n::tr(quova_app_catalog::effect_category_label(quova_app_catalog::effect_category(shown)));
            // An effect without a maker (an Audio Unit that names none) shows its kind alone.
            hint_label(names, t,
                       shown.vendor.empty() ? std::string(kind) : i18n::tr_fmt("{} · {}", {shown.vendor, kind}))
                .on_hover_text(shown.vendor + "\n" + origin_text(shown));
        });
    });
    // A lone version is the shown one, which the menu skips, so the entry would open an empty
    // menu.
    if (versions.size() > 1) {
        other_versions(ui, t, versions, shown, target, insertion_blocked, pending);
    }
    (void)field::etched_rule(ui, t);
}

void other_versions(gui::Ui& ui, const quova_ui::theme::Theme& t, const std::vector<const EffectInfo*>& versions,
                    const EffectInfo& shown, const EffectTarget& target, bool insertion_blocked,
                    std::optional<EffectAction>& pending) {
    quiet_submenu(ui, t, i18n::tr("Other versions"), [&](gui::Ui& menu) {
        quova_ui::menu::tighten(menu);
        for (const EffectInfo* version : versions) {
            // Compared by address, not by content: shown must refer to the very object listed in
            // versions, or it would be offered a second time.
            if (version == &shown) {
                continue;
            }
            // A group can mix formats, and the role test differs between them, so one version may
            // be addable while its neighbour is not.
            const Admission admitted = admission(*version, insertion_blocked);
            auto row = quova_ui::menu::MenuRow::new_row(other_version_label(versions, *version)).with_theme(t);
            row.enabled = admitted.allowed;
            gui::Response clicked;
            // A scope for each entry keeps one refused version from disabling those after it.
            menu.scope([&](gui::Ui& entry) {
                if (!admitted.allowed) {
                    entry.disable();
                }
                clicked = row.ui(entry);
            });
            if (admitted.allowed) {
                clicked.on_hover_text(origin_text(*version));
                // The click is read only on the admitted branch, so a refused version cannot write
                // an action.
                if (clicked.clicked()) {
                    pending = effect::Insert{target, insertion(*version)};
                    // Closed by hand once the choice is stored; a refused entry leaves the menu
                    // open.
                    menu.close_menu();
                }
            } else {
                clicked.on_disabled_hover_text(i18n::tr(admitted.reason));
            }
        }
    });
}

void effect_notice(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view notice) {
    const std::optional<std::string_view> headline = notice_headline(notice);
    // A short notice is shown as it is, without the headline, the toggle or the copy key.
    if (!headline) {
        ui.add(gui::Label(notice).color(t.danger).wrap().selectable(false));
        return;
    }
    ui.add(gui::Label(i18n::tr(*headline)).color(t.danger).wrap().selectable(false));
    // The id depends on the enclosing Ui and not on the notice, so details left open stay open
    // when another long notice takes its place there.
    const gui::Id open_id = ui.id().with("effect_notice_details");
    bool& open = ui.ctx().data().get_temp_mut_or_default<bool>(open_id);
    // The arrow is chosen before the click is handled: on the frame of a click the details already
    // appear or vanish, and the arrow follows on the next one.
    const std::string title = std::string(open ? "▾ " : "▸ ") + std::string(i18n::tr("Technical details"));
    const gui::Response header = ui.add(gui::Label(title).color(t.text_muted).sense(gui::Sense::click()));
    header.widget_info(
        gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(), std::string(i18n::tr("Technical details"))));
    if (header.clicked()) {
        open = !open;
    }
    if (!open) {
        return;
    }
    // Copies the untranslated notice in full, including what the scroll area hides.
    if (field::action_key(ui, t, i18n::tr("Copy details"), field::KeyTone::Plain).clicked()) {
        ui.ctx().copy_text(std::string(notice));
    }
    // The height limit keeps a long notice from pushing the rest of the window away; the text is
    // selectable here, unlike the headline.
    gui::ScrollArea::vertical()
        .id_salt("effect_notice_scroll")
        .max_height(kNoticeScrollHeight)
        .auto_shrink(false, true)
        .show(ui, [&](gui::Ui& body) { body.add(gui::Label(notice).wrap().selectable(true)); });
}

}  // namespace quova_app_views_effects
