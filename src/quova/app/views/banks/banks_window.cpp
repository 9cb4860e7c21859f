/*
 * Draws the Banks dialog and keeps its selection valid from frame to frame. On each call the bank
 * list is rebuilt from the loaded and parked racks, a screenshot stage may adjust the state, the
 * selection is repaired, and then the list is drawn beside the view that state.view names. Clicks
 * in the list only write to BanksUi, while the group, preview and table views also receive the
 * frame's requests. Loaded banks come before parked ones, an order that the headings and the
 * lookups by number depend on. Confirmations follow the window, and closing resets the state last.
 */
#include <algorithm>
#include <cmath>

#include "faderly/form.h"
#include "gui/widgets.h"
#include "gui/window.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_group.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/banks/bank_table.h"
#include "quova/app/views/banks/bank_template_ui.h"
#include "quova/app/views/banks/bank_view_helpers.h"
#include "quova/app/views/banks/banks_ui.h"
#include "quova/app/views/track_header/route_chip.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/state_size.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_banks {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
using quova_app_shell::ShellState;
using Theme = quova_ui::theme::Theme;

// List, gap, one point rule, gap and right column add up to 212 + 8 + 1 + 8 + 722 = 951, which
// must stay within these 960 points when a width is changed.
constexpr float kContentWidth = 960;
constexpr float kListWidth = 212;
constexpr float kTableWidth = 722;
constexpr float kColumnGap = 8;
constexpr float kRowHeight = 26;
constexpr float kLampInset = 12;
constexpr float kTitleInset = 24;
constexpr float kRightInset = 8;
constexpr float kTitleRoom = 30;

using quova_ui::fonts::ui_font;

BankListEntry entry_of(const racks::InstrumentRack& rack, bool parked,
                       const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    BankListEntry entry;
    entry.title = bank_title(rack, catalog);
    entry.rack = rack.id;
    entry.state_bytes = rack.state.bytes().size();
    entry.number = rack.bank ? rack.bank->number : 0;
    entry.parked = parked;
    // A rack without bank data is not marked advanced; only a bank with an admission other than
    // Curated is.
    entry.advanced = rack.bank && rack.bank->admission != racks::BankAdmission::Curated;
    const auto used = wiring::used_channels(rack);
    // The count covers channels, not parts, so several members on one channel add one. The narrow
    // type is enough because there are at most 16.
    entry.used_channels = std::uint8_t(std::ranges::count(used, true));
    return entry;
}

void sort_by_number(std::vector<BankListEntry>& entries) {
    // The sort is stable, so entries with equal numbers keep the order of their racks. Racks
    // without bank data carry 0 and come first: 3, 0, 1 becomes 0, 1, 3.
    std::ranges::stable_sort(entries, {}, &BankListEntry::number);
}

std::string playback_refusal() {
    // A refusal value is built only for its translated message, so the tooltips here use the same
    // wording as the wiring code.
    return wiring::WiringRefusal{wiring::WiringRefusal::Kind::PlaybackRunning, {}, {}, 0}.message_in(i18n::active());
}

/// The selected bank when it is a loaded rack that is not a dedicated instrument.
std::optional<wiring::BankTarget> selected_target(const BanksUi& state, const ShellState& shell) {
    // Only the loaded racks are searched. A selection found only among the parked racks gives no
    // target, and the group form then opens without one.
    const auto* rack = racks::rack_with_id(*shell.racks, state.selected);
    if (!rack || quova_app_shell::is_dedicated_rack(*rack)) {
        return std::nullopt;
    }
    return wiring::BankTarget{wiring::BankTarget::Existing{rack->id}};
}

void list_row(gui::Ui& ui, BanksUi& state, const BankListEntry& entry, const Theme& t) {
    const auto lang = i18n::active();
    gui::Rect r;
    auto response = ui.allocate_exact_size({ui.available_width(), kRowHeight}, gui::Sense::click(), &r);
    // The selection outlives a change of view, but it is highlighted only while the table is
    // showing, because the other views are not about the selected bank alone.
    const bool highlighted = state.view == BanksView::Table && state.selected == entry.rack;
    // The row is painted by hand on a bare allocated area, so its role, selected state and title
    // have to be reported explicitly.
    response.widget_info(
        gui::WidgetInfo::selected_labeled(gui::WidgetRole::SelectableLabel, true, highlighted, entry.title));
    if (response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
    }
    auto& painter = ui.painter();
    if (highlighted) {
        painter.add(faderly::form::well_shape(quova_ui::daw::daw_theme(t), r, {}, 4));
    }
    const bool rerouting = std::ranges::find(state.rerouting_banks, entry.rack) != state.rerouting_banks.end();
    quova_app_views_track_header::paint_route_lamp_state(painter, t, wiring::bank_color(entry.number),
                                                         {entry.advanced, entry.parked, rerouting},
                                                         {r.left() + kLampInset, r.center().y});
    // A parked bank shows the size of its stored state and a loaded one its channel use, for
    // example "5/16".
    const std::string right =
        entry.parked ? wiring::state_size(lang, entry.state_bytes) : std::to_string(entry.used_channels) + "/16";
    // This text is drawn before the title because its measured left edge decides how much room the
    // title gets.
    const auto right_rect = painter.text({r.right() - kRightInset, r.center().y}, gui::Align2::RightCenter, right,
                                         ui_font(11), t.text_muted);
    const gui::Color ink = highlighted || response.hovered() ? t.text : t.text_muted;
    // In a 212 point row with a 30 point text on the right, that text starts at 174, leaving 174 -
    // 24 - 30 = 120 for the title. The floor of 1 keeps the width positive when the row is too
    // narrow.
    const float room = std::max(right_rect.left() - (r.left() + kTitleInset) - kTitleRoom, 1.0f);
    auto title = faderly::form::truncated_galley(painter, entry.title, ui_font(13), ink, room);
    painter.galley({r.left() + kTitleInset, r.center().y - title->size().y / 2}, title, ink);
    if (response.clicked()) {
        state.selected = entry.rack;
        // Choosing a bank also leaves the group form, the templates or the preview. The right
        // column is drawn after the list, so it shows the new view in the same frame.
        state.view = BanksView::Table;
    }
}

void bank_list_ui(gui::Ui& ui, BanksUi& state, const std::vector<BankListEntry>& entries, const ShellState& shell,
                  const BanksContext& context) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.spacing_mut().item_spacing.y = 2;
    surfaces::section_heading(ui, t, i18n::tr_in(lang, "Banks"));
    if (entries.empty()) {
        caption(ui, i18n::tr_in(lang, "No banks yet."));
    }
    bool parked_heading = false;
    for (const auto& entry : entries) {
        // One flag is enough for the heading because bank_list puts every parked entry behind the
        // loaded ones; with a mixed order, loaded banks would appear under "Parked".
        if (entry.parked && !parked_heading) {
            ui.add_space(6);
            surfaces::section_heading(ui, t, i18n::tr_in(lang, "Parked"));
            parked_heading = true;
        }
        // The widget id comes from the rack id and not from the position, so a row keeps its
        // identity when banks are added, parked or renumbered.
        ui.push_id(gui::Id::of(std::make_tuple(std::string_view("bank_list_row"), entry.rack)),
                   [&](gui::Ui& row) { list_row(row, state, entry, t); });
    }
    ui.add_space(8);
    // Grouping and new banks from a template are both disabled during playback, and each gets the
    // refusal text as its reason.
    const bool playing = shell.transport == quova_app_shell::Transport::Playing;
    auto group = key(ui, !playing, t, i18n::tr_in(lang, "Group into bank…"));
    if (playing) {
        group.on_hover_text_at_pointer(playback_refusal());
    }
    if (group.clicked()) {
        // The form starts with no part ticked and with the selected bank as its target when that
        // bank is loaded.
        state.start_group(selected_target(state, shell), {});
    }
    new_from_template_menu(ui, state, shell, context, i18n::tr_in(lang, "New from template"), std::nullopt,
                           playing ? std::optional(playback_refusal()) : std::nullopt);
}

void empty_ui(gui::Ui& ui, BanksUi& state) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.add_space(12);
    text(ui, i18n::tr_in(lang, "No banks in this session yet."), t.text);
    caption(ui, i18n::tr_in(lang,
                            "Group parts into a bank to play them from one multitimbral plug-in such as Kontakt, "
                            "Opus, HALion or ARIA Player."));
    ui.add_space(8);
    if (key(ui, true, t, i18n::tr_in(lang, "Group into bank…")).clicked()) {
        // No target is passed because there is no bank to extend: select_first_when_needed ran
        // earlier in the frame, so a selection of 0 means the list is empty.
        state.start_group(std::nullopt, {});
    }
}

void right_column(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context,
                  quova_app_shell::InstrumentRequests& requests) {
    // The notice comes before the switch so that it stays visible in every view, including those
    // that return early.
    notice_ui(ui, state);
    switch (state.view) {
        case BanksView::Group:
            group_ui(ui, state, shell, context, requests);
            return;
        case BanksView::Templates:
            templates_view(ui, state, shell, context);
            return;
        case BanksView::Preview:
            preview_view(ui, state, shell, context, requests);
            return;
        case BanksView::Table:
            break;
    }
    if (state.selected == 0) {
        empty_ui(ui, state);
    } else {
        table_ui(ui, state, shell, context, state.selected, requests);
    }
}

/// Stages the Banks window for a documentation screenshot, once, when the scene's session is there.
void apply_screenshot_stage(BanksUi& state, const ShellState& shell, const std::vector<BankListEntry>& entries,
                            const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    // Besides filling the template list this opens the window on its table, so a stage that wants
    // another view has to set it afterwards.
    const auto install_templates = [&] {
        state.templates.install_in_memory(bank_review_scene::templates());
        state.open_on(entries.empty() ? 0 : entries.front().rack);
    };
    namespace scene = bank_review_scene;
    // The stage is applied once; repeating it each frame would undo whatever is done in the window
    // afterwards.
    if (state.screenshot_applied || scene::dialog_stage() == scene::DialogStage::None) {
        return;
    }
    // Returning without setting the flag makes the stage wait, and it is tried again each frame
    // until the scene has its parts and at least one rack.
    if (shell.parts.size() < scene::kSceneParts || shell.racks->empty()) {
        return;
    }
    state.screenshot_applied = true;
    const auto first_live = std::ranges::find(entries, false, &BankListEntry::parked);
    switch (scene::dialog_stage()) {
        case scene::DialogStage::Group: {
            std::optional<wiring::BankTarget> target;
            if (first_live != entries.end()) {
                target = wiring::BankTarget{wiring::BankTarget::Existing{first_live->rack}};
            }
            state.start_group(std::move(target), {6, 7});
            break;
        }
        case scene::DialogStage::Table:
            // The list can be empty although racks exist, because dedicated instruments are left
            // out of it; open_on(0) then opens the window without choosing a bank.
            state.open_on(entries.empty() ? 0 : entries.front().rack);
            break;
        case scene::DialogStage::Parked: {
            const auto parked = std::ranges::find(entries, true, &BankListEntry::parked);
            state.open_on(parked == entries.end() ? 0 : parked->rack);
            break;
        }
        case scene::DialogStage::Template: {
            install_templates();
            // The preview is started with the current wiring and parts revisions, in that order,
            // since a change of either makes it out of date.
            const auto view = quova_app_shell::rack_document_view(shell);
            start_preview(state, view.routing_revision, view.projection_revision, "review-winds", std::nullopt);
            break;
        }
        case scene::DialogStage::Templates:
            install_templates();
            // This has to follow install_templates, whose open_on call sets the view to Table.
            state.view = BanksView::Templates;
            break;
        case scene::DialogStage::SaveTemplate:
            install_templates();
            // Loaded banks come first, so a parked first entry means that no bank is loaded and no
            // save draft is started.
            if (!entries.empty() && !entries.front().parked) {
                if (const auto* bank = racks::rack_with_id(*shell.racks, entries.front().rack)) {
                    state.templates.start_save(*bank, catalog);
                }
            }
            break;
        case scene::DialogStage::None:
        case scene::DialogStage::Other:
            break;
    }
}

void select_first_when_needed(BanksUi& state, const std::vector<BankListEntry>& entries) {
    // A requested number stays pending until a bank with it is listed. With banks 1 and 2 listed
    // and 4 requested, the selection stays as it is and moves in the first frame that lists 4. If
    // a loaded and a parked bank share the number, the loaded one is found first.
    if (state.select_bank_number) {
        const auto found = std::ranges::find(entries, *state.select_bank_number, &BankListEntry::number);
        if (found != entries.end()) {
            state.selected = found->rack;
            state.select_bank_number.reset();
        }
    }
    // A selection whose rack has left the list falls back to the first entry, or to 0 when the
    // list is empty, so the table is not asked for a bank that is gone.
    if (std::ranges::find(entries, state.selected, &BankListEntry::rack) == entries.end() || state.selected == 0) {
        state.selected = entries.empty() ? 0 : entries.front().rack;
    }
}

}  // namespace

void BanksUi::start_group(std::optional<wiring::BankTarget> target, std::set<std::size_t> parts) {
    open = true;
    view = BanksView::Group;
    group_target = std::move(target);
    group_parts = std::move(parts);
}

void BanksUi::open_on(racks::RackId bank) {
    open = true;
    view = BanksView::Table;
    // With 0 the earlier selection is kept, and select_first_when_needed replaces it if it is no
    // longer listed.
    if (bank != 0) {
        selected = bank;
    }
}

std::vector<BankListEntry> bank_list(std::span<const racks::InstrumentRack> live,
                                     std::span<const racks::InstrumentRack> parked,
                                     const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    std::vector<BankListEntry> loaded;
    for (const auto& rack : live) {
        if (!quova_app_shell::is_dedicated_rack(rack)) {
            loaded.push_back(entry_of(rack, false, catalog));
        }
    }
    sort_by_number(loaded);
    std::vector<BankListEntry> kept;
    for (const auto& rack : parked) {
        // A parked rack without bank data is left out, whereas a loaded one is listed with number
        // 0.
        if (rack.bank) {
            kept.push_back(entry_of(rack, true, catalog));
        }
    }
    sort_by_number(kept);
    // The two groups are sorted separately and then joined, so numbers do not mix them: loaded 3
    // and 1 with parked 2 are listed as 1, 3, 2.
    loaded.insert(loaded.end(), kept.begin(), kept.end());
    return loaded;
}

void banks_window(gui::Context& ctx, BanksUi& state, const ShellState& shell, const BanksContext& context,
                  quova_app_shell::InstrumentRequests& requests) {
    const auto entries = bank_list(*shell.racks, *shell.parked_racks, context.catalog);
    // This runs before the check for an open window because a screenshot stage opens the window
    // itself.
    apply_screenshot_stage(state, shell, entries, context.catalog);
    if (!state.open) {
        return;
    }
    // The selection has to be settled before anything is drawn, since the list highlight and the
    // right column both read it. A requested bank number therefore also waits while the window is
    // closed.
    select_first_when_needed(state, entries);
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    // The distance from the top is 12 percent of the screen height, held between 40 and 140
    // points: a height of 1000 gives 120, a height of 300 gives 40.
    const float drop = std::clamp(ctx.screen_rect().height() * 0.12f, 40.0f, 140.0f);
    // The rule between the columns is 336 to 552 points long: a screen height of 700 gives 280 +
    // 120 = 400, and from 852 upwards it stays at 552.
    const float rule = std::clamp(ctx.screen_rect().height() - 420, 216.0f, 432.0f) + 120;
    bool close = false;
    // The id is a fixed string, so the window remains the same one when the language changes its
    // title. The built-in title bar is off because header_row draws the title and the close key.
    gui::Window(std::string(i18n::tr_in(lang, "Banks")))
        .id(gui::Id::of("banks_dialog"))
        .title_bar(false)
        .frame(frames::dialog_frame(t))
        .anchor(gui::Align2::CenterTop, {0, drop})
        .show(ctx, [&](gui::Ui& ui) {
            surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                body.set_width(kContentWidth);
                bool closed = false;
                frames::header_row(body, t, i18n::tr_in(lang, "Banks"),
                                   i18n::tr_in(lang,
                                               "One plug-in instance plays several parts, each on its own MIDI "
                                               "channel"),
                                   frames::CloseAction{[] {}}, closed);
                // The header reports its close key through this flag, its callback being empty. It
                // is merged with the Done key's flag and acted on after drawing, so the state does
                // not change halfway through the frame.
                close = close || closed;
                body.add_space(6);
                field::etched_rule(body, t);
                body.add_space(4);
                body.horizontal([&](gui::Ui& row) {
                    // Automatic spacing is switched off so that only the explicit gaps count
                    // towards the row's width.
                    row.spacing_mut().item_spacing.x = 0;
                    row.allocate_ui_with_layout({kListWidth, 0}, gui::Layout::top_down(gui::Align::Min),
                                                [&](gui::Ui& list) {
                                                    list.set_width(kListWidth);
                                                    bank_list_ui(list, state, entries, shell, context);
                                                });
                    row.add_space(kColumnGap);
                    gui::Rect line;
                    row.allocate_exact_size({1, rule}, gui::Sense::hover(), &line);
                    parts::etched_vline(row.painter(), t, line.top(), line.bottom(), line.center().x);
                    row.add_space(kColumnGap);
                    row.allocate_ui_with_layout({kTableWidth, 0}, gui::Layout::top_down(gui::Align::Min),
                                                [&](gui::Ui& column) {
                                                    column.set_width(kTableWidth);
                                                    right_column(column, state, shell, context, requests);
                                                });
                });
                frames::footer_row(body, t, [&](gui::Ui& row) {
                    // Laying out from the right puts the Done key at the right edge of the footer.
                    row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
                        if (field::action_key(right, t, i18n::tr_in(lang, "Done"), field::KeyTone::Plain).clicked()) {
                            close = true;
                        }
                    });
                });
            });
        });
    // The confirmation is drawn after the main window and only while a grouping waits for an
    // answer.
    if (state.pending_group) {
        group_confirmation_window(ctx, state, shell, requests);
    }
    template_modals(ctx, state, shell, context);
    // Closing comes last, after the dialogs have used the state. It drops an unanswered grouping
    // and the open preview, so neither returns at the next opening, while the selected bank is
    // kept.
    if (close) {
        state.open = false;
        state.view = BanksView::Table;
        state.pending_group.reset();
        state.templates.preview_request.reset();
    }
}

}  // namespace quova_app_views_banks
