/*
 * Builds and draws the menu section through which one part joins a bank, changes its channel,
 * leaves, or has its bank deleted. The work is split in two: model() reads the shell once and
 * settles labels, channels and refusal reasons, and banks_section_ui draws that result without
 * deciding again what is allowed. Clicks in the section and its submenus write to one shared
 * optional op, which is submitted after drawing is done. Opening the bank table is the exception
 * and goes straight into the requests. The ops carry model.part as an index, so the model must
 * belong to the shell it is drawn with.
 */
#include "quova/app/views/banks/bank_menu.h"

#include <algorithm>

#include "gui/menu.h"
#include "gui/widgets.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_table.h"
#include "quova/app/views/banks/bank_view_helpers.h"
#include "quova/app/views/menu_rows.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/planner.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"

namespace quova_app_views_banks::bank_menu {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using quova_app_shell::ShellState;
using Kind = wiring::WiringRefusal::Kind;

constexpr float kNoteWidth = 270;
constexpr float kChannelsMinWidth = 250;
constexpr float kNewBankMinWidth = 220;
// bank_group.cpp has a constant with the same wording; change both together, or the menu and the
// group form will give different advice.
constexpr std::string_view kNoBankHosts =
    "No bank-capable plug-ins found. Kontakt, Opus, HALion and ARIA Player can host banks. Others: Plug-in Manager ▸ "
    "Treat as bank (advanced).";

// Words a refusal in the active language. Kinds that don't need a name or a channel leave the
// defaults; ChannelTaken is the one here that passes a channel.
std::string refusal(Kind kind, std::string first = {}, std::string second = {}, std::uint8_t channel = 0) {
    return wiring::WiringRefusal{kind, std::move(first), std::move(second), channel}.message_in(i18n::active());
}

// Gives the member's channel as the user counts it, 1 to 16. Empty when the route isn't an
// explicit one, lies on an event bus other than 0, or holds a channel above 15.
std::optional<std::uint8_t> explicit_channel(const racks::RackMemberRoute& member) {
    const auto* fixed = std::get_if<racks::RackMidiRoute::Explicit>(&member.midi.value);
    if (member.event_bus != 0 || !fixed || fixed->channel > 15) {
        return std::nullopt;
    }
    // Routes store channels from zero, the menu and the ops count from one: a stored 0 becomes 1,
    // and a stored 15 becomes 16.
    return std::uint8_t(fixed->channel + 1);
}

// What model() finds out about the part once and passes to entry_for for each bank. A part index
// beyond the shell's parts leaves the name empty and the score channel unset.
struct PartFacts {
    std::string name;
    std::optional<std::uint8_t> score_channel;
    /// The shared rack or bank the part plays in.
    const racks::InstrumentRack* current = nullptr;
};

// Works out what the menu can offer for one bank. The part is either already in it on a known
// channel, can join on a suggested channel, or is refused with a reason; the channel rows are then
// derived from that result.
BankEntry entry_for(const ShellState& shell, const wiring::WiringState& state, const racks::InstrumentRack& rack,
                    std::size_t part, const PartFacts& facts,
                    const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    const auto lang = i18n::active();
    BankEntry entry;
    entry.title = bank_title(rack, catalog);
    entry.rack = rack.id;
    entry.number = rack.bank ? rack.bank->number : 0;
    const auto used = wiring::used_channels(rack);
    entry.used = std::uint8_t(std::ranges::count(used, true));
    const std::string name = wiring::rack_bank_label(lang, rack);
    // Compares addresses, not ids, so both pointers must refer to racks in the shell's own list.
    if (facts.current == &rack) {
        const auto member = std::ranges::find(rack.members, part, &racks::RackMemberRoute::part_index);
        if (member != rack.members.end()) {
            // A member without an explicit channel is not marked as Current. It goes on through
            // the checks below, where it can still be offered a channel in this same bank.
            if (const auto channel = explicit_channel(*member)) {
                entry.state = BankEntry::State::Current;
                entry.channel = *channel;
            }
        }
    }
    if (entry.state != BankEntry::State::Current) {
        // The order decides which reason is shown. Membership in another bank comes first, as the
        // part has to leave that one before this bank's own condition matters; then a frozen part
        // in this bank; and only then whether a channel can be suggested.
        if (facts.current && facts.current != &rack) {
            entry.reason = refusal(Kind::RemoveFirst, facts.name, wiring::rack_bank_label(lang, *facts.current));
        } else if (plays_frozen_part(shell, rack)) {
            entry.reason = refusal(Kind::BankFrozen, name);
        } else if (const auto suggested = wiring::suggest_channel(used, facts.score_channel)) {
            entry.state = BankEntry::State::Available;
            // The suggested channel is also the one assigned when the bank's row itself is
            // clicked, without opening the channel list.
            entry.channel = *suggested;
        } else {
            entry.reason = refusal(Kind::BankFull, name, quova_app_racks_part_map::rack_product_name(rack, catalog));
            // Set only when the bank is full; it makes the channel submenu offer another instance
            // of the same product.
            entry.new_instance = wiring::NewBankPlugin::from_rack(rack, catalog);
        }
    }
    // One row per channel, counted from 1 like entry.channel. Current and suggested exclude each
    // other, since they depend on different states, but a row can be both suggested and the score
    // channel, for instance when both are 3.
    for (std::uint8_t c = 1; c <= wiring::kBankChannels; ++c) {
        ChannelRow row;
        row.channel = c;
        row.occupant = wiring::channel_occupant(lang, state, rack, c);
        // The bank's refusal is copied to each row, so that a free channel of a refused bank can
        // explain itself too.
        row.reason = entry.reason;
        row.current = entry.state == BankEntry::State::Current && entry.channel == c;
        row.score = facts.score_channel == c;
        row.suggested = entry.state == BankEntry::State::Available && entry.channel == c;
        entry.channels.push_back(std::move(row));
    }
    return entry;
}

/// The row id the next menu row of this region takes, for a row that opens a submenu from its right end.
gui::Id next_zone_id(gui::Ui& ui) {
    // Must give the same id that the row derives for its submenu, from the same label and the next
    // automatic id. Call it right before drawing the row: a widget drawn in between would take
    // that automatic id and the result would name the wrong row.
    return ui.id().with(std::pair{std::string_view("submenu_zone"), ui.next_auto_id().value()});
}

// Lists the bank's channels with their occupants. The same click means two different ops,
// depending on whether the part already plays in this bank.
void channels_submenu(gui::Ui& sub, const BankEntry& entry, std::size_t part, const quova_ui::theme::Theme& t,
                      std::optional<wiring::WiringOp>& chosen, quova_app_shell::InstrumentRequests& requests) {
    const auto lang = i18n::active();
    sub.set_min_width(kChannelsMinWidth);
    for (const auto& row : entry.channels) {
        const std::string holder = row.occupant ? *row.occupant : std::string(i18n::tr_in(lang, "free"));
        auto item =
            quova_ui::menu::MenuRow(i18n::tr_fmt_in(lang, "Ch {}", {std::to_string(row.channel)}) + " · " + holder)
                .with_theme(t);
        // A row has room for one hint. When the suggested channel is also the score channel,
        // "Suggested" wins.
        if (row.suggested) {
            item.hint = i18n::tr_in(lang, "Suggested");
        } else if (row.score) {
            item.hint = i18n::tr_in(lang, "Score channel");
        }
        if (row.current) {
            item.check_state = true;
        }
        const auto reason = row.disabled_reason();
        // A row acts when nothing refuses it, it isn't the channel already in use, and the bank
        // isn't blocked.
        const bool acts = !reason && !row.current && entry.state != BankEntry::State::Blocked;
        // The current channel stays enabled so that it isn't greyed out, though acts is false and
        // a click on it does nothing.
        item.enabled = acts || row.current;
        auto response = item.ui(sub);
        if (reason) {
            response.on_hover_text_at_pointer(*reason);
        }
        if (!acts || !response.clicked()) {
            continue;
        }
        // A part already in this bank only moves to another channel; a part from outside is
        // assigned to the bank with the channel that was clicked.
        if (entry.state == BankEntry::State::Current) {
            chosen = wiring::op::SetChannel{part, row.channel};
        } else {
            chosen =
                wiring::op::Assign{wiring::BankTarget{wiring::BankTarget::Existing{entry.rack}}, part, row.channel};
        }
        sub.close_menu();
    }
    if (entry.new_instance) {
        quova_ui::menu::separator(sub, t);
        if (quova_ui::menu::MenuRow(i18n::tr_fmt_in(lang, "New instance of {}", {entry.new_instance->product}))
                .with_theme(t)
                .ui(sub)
                .clicked()) {
            // A new instance is requested without a channel; nothing in this menu picks one for
            // it.
            chosen = wiring::op::Assign{wiring::BankTarget{wiring::BankTarget::New{*entry.new_instance}}, part,
                                        std::nullopt};
            sub.close_menu();
        }
    }
    quova_ui::menu::separator(sub, t);
    if (quova_ui::menu::MenuRow(std::string(i18n::tr_in(lang, "Open bank table…"))).with_theme(t).ui(sub).clicked()) {
        // Goes into the requests and not into chosen, because opening the table doesn't change the
        // wiring.
        requests.open_banks = entry.rack;
        sub.close_menu();
    }
}

void new_bank_submenu(gui::Ui& sub, const BankMenuModel& model, const quova_ui::theme::Theme& t,
                      std::optional<wiring::WiringOp>& chosen) {
    const auto lang = i18n::active();
    sub.set_min_width(kNewBankMinWidth);
    // model() sets this note only when new_banks is empty, so returning here skips no rows.
    if (model.empty_note) {
        wrapped_note(sub, *model.empty_note);
        return;
    }
    // The heading is drawn once, at the first advanced entry, so the advanced entries have to come
    // last in new_banks. For one ordinary and two advanced entries the menu shows a row, a
    // separator, the heading and two rows.
    bool advanced_heading = false;
    bool rows_above = false;
    for (const auto& entry : model.new_banks) {
        if (entry.advanced && !advanced_heading) {
            // The separator parts the advanced rows from the others; with none above, it would stand alone.
            if (rows_above) {
                quova_ui::menu::separator(sub, t);
            }
            quova_ui::menu::heading(sub, t, i18n::tr_in(lang, "Advanced"));
            advanced_heading = true;
        }
        rows_above = true;
        auto item = quova_ui::menu::MenuRow(entry.name).with_theme(t);
        if (entry.advanced) {
            item.hint = i18n::tr_in(lang, "Advanced");
        }
        if (item.ui(sub).clicked()) {
            chosen =
                wiring::op::Assign{wiring::BankTarget{wiring::BankTarget::New{entry.plugin}}, model.part, std::nullopt};
            sub.close_menu();
        }
    }
}

}  // namespace

// Decides in three steps: the current channel never has a reason, a free one takes over the bank's
// reason if there is one, and an occupied one names its occupant. On an occupied channel the
// occupant is thus reported even when the bank itself is refused.
std::optional<std::string> ChannelRow::disabled_reason() const {
    if (current) {
        return std::nullopt;
    }
    if (!occupant) {
        return reason;
    }
    return refusal(Kind::ChannelTaken, *occupant, {}, channel);
}

// Empty for a blocked bank, which has no channel to show; the caller then leaves out the dot as
// well. Otherwise it is the current or the suggested channel, for example "Ch 5".
std::string BankEntry::detail() const {
    if (state == State::Blocked) {
        return {};
    }
    return i18n::tr_fmt_in(i18n::active(), "Ch {}", {std::to_string(channel)});
}

// Gathers everything the section shows for one part. Reasons are stored next to the items they
// disable, so the drawing code only has to test whether one is present.
BankMenuModel model(const ShellState& shell, std::size_t part,
                    const std::vector<quova_app_catalog::InstrumentInfo>& instruments,
                    const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                    const quova_app_catalog::PluginPreferences& preferences) {
    const auto lang = i18n::active();
    const auto state = quova_app_shell::wiring_state(shell);
    BankMenuModel out;
    out.part = part;
    PartFacts facts;
    // An index past the end is tolerated: the part simply has no name and no score channel.
    if (part < shell.parts.size()) {
        facts.name = shell.parts[part].name;
        facts.score_channel = shell.parts[part].score_channel;
    }
    const auto* playing_rack = wiring::rack_playing(state, part);
    // The pointer must name the shell's own rack, which the entries are built from.
    if (playing_rack && !quova_app_shell::is_dedicated_rack(*playing_rack)) {
        facts.current = racks::rack_with_id(*shell.racks, playing_rack->id);
    }
    const std::string current_name = facts.current ? wiring::rack_bank_label(lang, *facts.current) : std::string();

    // These conditions block the whole section, and only the first one that applies is reported:
    // playback, then a frozen part in the current bank, then the part itself being frozen. The
    // index is checked against part_frozen because that list may be shorter than the parts.
    if (shell.transport == quova_app_shell::Transport::Playing) {
        out.blocked = refusal(Kind::PlaybackRunning);
    } else if (facts.current && plays_frozen_part(shell, *facts.current)) {
        out.blocked = refusal(Kind::BankFrozen, current_name);
    } else if (part < shell.part_frozen.size() && shell.part_frozen[part]) {
        out.blocked = refusal(Kind::PartFrozen, facts.name);
    }

    // Dedicated racks are left out because a part can't join them; the part's own one is named
    // separately in out.dedicated.
    for (const auto& rack : *shell.racks) {
        if (!quova_app_shell::is_dedicated_rack(rack)) {
            out.entries.push_back(entry_for(shell, state, rack, part, facts, catalog));
        }
    }
    // Banks are listed by number, with racks that have none first as 0. Ties keep the shell's
    // order.
    std::ranges::stable_sort(out.entries, {}, &BankEntry::number);

    out.new_banks = new_bank_products(instruments, preferences);
    if (out.new_banks.empty()) {
        out.empty_note = std::string(i18n::tr_in(lang, kNoBankHosts));
    }
    if (playing_rack && quova_app_shell::is_dedicated_rack(*playing_rack)) {
        out.dedicated = quova_app_racks_part_map::rack_product_name(*playing_rack, catalog);
    }
    if (facts.current) {
        // Its presence disables the "New bank" row: a part has to leave its current bank before it
        // can start another.
        out.in_bank = refusal(Kind::RemoveFirst, facts.name, current_name);
        // The item starts with the section's blocking reason, so the last-part rule below is
        // applied only when nothing more general stands in the way.
        LeaveItem leave{i18n::tr_fmt_in(lang, "Remove from {}", {current_name}), out.blocked};
        // Tests the members and doesn't count them, since a part may have several routes in one
        // bank. Members 4 and 4 make part 4 the only part; members 4 and 7 don't.
        const bool only_part = std::ranges::all_of(
            facts.current->members, [&](const racks::RackMemberRoute& m) { return m.part_index == part; });
        // Unplaced entries still belong to the bank, so its last placed part may be removed
        // without the last-part refusal.
        const bool reserved = facts.current->bank && !facts.current->bank->unplaced.empty();
        if (!leave.reason && only_part && !reserved) {
            leave.reason = refusal(Kind::LastPart, current_name,
                                   quova_app_racks_part_map::rack_product_name(*facts.current, catalog));
        }
        out.leave = std::move(leave);
        out.delete_label = i18n::tr_fmt_in(lang, "Delete {}…", {current_name});
        // Deleting takes only the section's blocking reason. It isn't subject to the last-part
        // rule, so a bank with a single part can be deleted where removing the part is refused.
        out.delete_blocked = out.blocked;
    }
    return out;
}

void wrapped_note(gui::Ui& ui, std::string_view text) {
    const auto t = quova_app_support::ui_theme::active();
    ui.scope([&](gui::Ui& note) {
        // Limits the width so that a long text wraps inside the menu and doesn't stretch it.
        note.set_max_width(kNoteWidth);
        note.add(gui::Label(display_safe(text)).font(quova_ui::fonts::ui_font(11)).color(t.text_muted).wrap());
    });
}

// Opens the given submenu when the surrounding menu appears, and leaves it alone afterwards so the
// user can move to another. Call it before the row is drawn, on each frame the menu is shown,
// because the test depends on an unbroken series of frame numbers.
void force_open_next(gui::Ui& ui, gui::Id submenu_row) {
    // Outside a menu there is no state to write to, so nothing happens.
    if (!ui.menu_id()) {
        return;
    }
    auto& ctx = ui.ctx();
    const gui::Id marker = ui.menu_id()->with("quova_bank_menu_forced");
    const auto last = ctx.data().get_temp<std::uint64_t>(marker);
    const std::uint64_t frame = ctx.frame_nr();
    // Not shown in the frame before: the surrounding menu has just opened.
    if (!last || *last + 1 < frame) {
        ctx.data().get_temp_mut_or_default<gui::MenuState>(*ui.menu_id()).open_submenu = submenu_row;
    }
    // Written on every call that gets this far, also when nothing was forced. Without it each
    // frame would look like a fresh opening and the submenu would keep springing back.
    ctx.data().insert_temp(marker, frame);
}

// Draws the model and submits at most one op per call. The row and submenu callbacks capture
// chosen by reference, so it has to outlive the whole section.
void banks_section_ui(gui::Ui& ui, const ShellState& shell, const BankMenuModel& model,
                      const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                      quova_app_shell::InstrumentRequests& requests, AutoOpen auto_open) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    std::optional<wiring::WiringOp> chosen;
    quova_ui::menu::heading(ui, t, i18n::tr_in(lang, "Banks"));
    // The reason is drawn before the disabled scope begins, so it isn't greyed out along with the
    // rows it explains.
    if (model.blocked) {
        quova_ui::menu::note(ui, t, *model.blocked);
    }
    ui.scope_builder(gui::UiBuilder{}.with_disabled(model.blocked.has_value()), [&](gui::Ui& section) {
        if (model.dedicated) {
            wrapped_note(section, i18n::tr_fmt_in(lang, "Joining a bank replaces {} (dedicated).", {*model.dedicated}));
        }
        for (std::size_t i = 0; i < model.entries.size(); ++i) {
            const auto& entry = model.entries[i];
            auto row = quova_ui::menu::MenuRow(entry.title).with_theme(t);
            // Occupied channels first, then the part's own or suggested channel if there is one:
            // "5/16 · Ch 6".
            row.hint = std::to_string(entry.used) + "/16";
            if (const auto detail = entry.detail(); !detail.empty()) {
                row.hint += " · " + detail;
            }
            if (entry.state == BankEntry::State::Current) {
                row.check_state = true;
            }
            row.enabled = !entry.reason;
            // The id comes from the rack and not from its position, so a row's state stays with
            // its bank when the sorted list changes.
            section.push_id(
                gui::Id::of(std::make_tuple(std::string_view("bank_entry"), entry.rack)), [&](gui::Ui& scoped) {
                    // Has to happen inside this id scope and before the row is drawn, since the
                    // computed id depends on both.
                    if (i == 0 && auto_open == AutoOpen::FirstBank) {
                        force_open_next(scoped, next_zone_id(scoped));
                    }
                    auto shown = quova_app_views::menu_rows::row_with_submenu(
                        scoped, row, i18n::tr_in(lang, "Channels"),
                        [&](gui::Ui& sub) { channels_submenu(sub, entry, model.part, t, chosen, requests); });
                    if (entry.reason) {
                        shown.row.on_hover_text_at_pointer(*entry.reason);
                    }
                    // Only an available bank reacts to a click on its row. On the current bank the
                    // row does nothing, and changing the channel is left to the submenu.
                    if (entry.state == BankEntry::State::Available && shown.row.clicked()) {
                        chosen = wiring::op::Assign{wiring::BankTarget{wiring::BankTarget::Existing{entry.rack}},
                                                    model.part, entry.channel};
                        scoped.close_menu();
                    }
                });
        }
        section.scope_builder(gui::UiBuilder{}.with_disabled(model.in_bank.has_value()), [&](gui::Ui& scoped) {
            auto row = quova_ui::menu::MenuRow(std::string(i18n::tr_in(lang, "New bank"))).with_theme(t);
            row.enabled = !model.in_bank;
            if (auto_open == AutoOpen::NewBank) {
                // This row opens its submenu as a whole, so its plain automatic id is used here
                // and not the zone id of the bank rows.
                force_open_next(scoped, scoped.next_auto_id());
            }
            if (model.in_bank) {
                // Drawn as wide as the submenu rows around it, with its chevron at the menu's edge.
                row.submenu = true;
                scoped.scope_builder(gui::UiBuilder{}.with_layout(gui::Layout::top_down(gui::Align::Min)),
                                     [&](gui::Ui& column) { row.ui(column).on_hover_text_at_pointer(*model.in_bank); });
                // Leaves only this callback; the remove and delete rows below are still drawn.
                return;
            }
            quova_ui::menu::submenu_row(scoped, row, [&](gui::Ui& sub) {
                quova_ui::menu::tighten(sub);
                new_bank_submenu(sub, model, t, chosen);
            });
        });
        if (model.leave) {
            auto row = quova_ui::menu::MenuRow(model.leave->label).with_theme(t);
            row.enabled = !model.leave->reason;
            auto response = row.ui(section);
            if (model.leave->reason) {
                response.on_hover_text_at_pointer(*model.leave->reason);
            } else if (response.clicked()) {
                // Remove names just the part; the bank it leaves follows from where the part plays
                // now.
                chosen = wiring::op::Remove{model.part};
                section.close_menu();
            }
        }
        if (model.delete_label) {
            quova_ui::menu::separator(section, t);
            auto row = quova_ui::menu::MenuRow(*model.delete_label).with_theme(t);
            row.enabled = !model.delete_blocked;
            auto response = row.ui(section);
            if (model.delete_blocked) {
                response.on_hover_text_at_pointer(*model.delete_blocked);
            } else if (response.clicked()) {
                // Delete is likewise addressed through the part and carries no rack id, so the op
                // refers to the bank this part plays in.
                chosen = wiring::op::Delete{model.part};
                section.close_menu();
            }
        }
    });
    // Submitted after the section is drawn, so the wiring request is made once, outside the nested
    // callbacks.
    if (chosen) {
        submit(shell, catalog, std::move(*chosen), std::nullopt, false, requests);
    }
}

}  // namespace quova_app_views_banks::bank_menu
