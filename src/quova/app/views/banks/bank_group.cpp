/*
 * Draws the form that groups several parts into one bank, and the dialog that asks before
 * dedicated instruments are replaced. group_ui redraws the whole form from the shell, and BanksUi
 * carries the state between its pieces: the parts column edits group_parts, the preview column
 * turns that into group_ops, group_count and group_replaced, and the footer consumes those three.
 * The drawing order is therefore part of the logic: target, selection, parts, preview, footer. A
 * click on the group key either commits at once or parks the ops in pending_group, where
 * group_confirmation_window commits or drops them.
 */
#include "quova/app/views/banks/bank_group.h"

#include <algorithm>

#include "faderly/form.h"
#include "gui/modal.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/racks/bank_numbering.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_submit.h"
#include "quova/app/views/banks/bank_table.h"
#include "quova/app/views/banks/bank_template_ui.h"
#include "quova/app/views/banks/bank_view_helpers.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/group_preview.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_banks {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace surfaces = quova_ui::widgets::surfaces;
using quova_app_shell::ShellState;

constexpr float kTargetWidth = 320;
// Shared by the parts list and the preview list, so both scroll areas stop growing at the same
// height.
constexpr float kListHeight = 300;
/// A column's section heading above its list.
constexpr float kHeadingRoom = 30;
constexpr float kModalWidth = 430;
// Width handed to the "Replace and group" key of the confirmation dialog.
constexpr float kKeyWidth = 72;
constexpr std::uint8_t kBackdropAlpha = 125;
// Handed to tr_in as it stands, so the text is also what the translation is looked up by;
// rewording it here means updating the translations with it.
constexpr std::string_view kNoBankHosts =
    "No bank-capable plug-ins found. Kontakt, Opus, HALion and ARIA Player can host banks. Others: Plug-in Manager ▸ "
    "Treat as bank (advanced).";

using quova_ui::fonts::ui_font;

// Builds a WiringRefusal on the spot and lets it word itself in the active language, so the form
// uses the same wording as other refusals. The channel is fixed at 0 because the kinds raised in
// this file concern playback, a frozen bank or a part to remove first, not a channel.
std::string refusal(wiring::WiringRefusal::Kind kind, std::string first, std::string second = {}) {
    return wiring::WiringRefusal{kind, std::move(first), std::move(second), 0}.message_in(i18n::active());
}

/// The bank that already plays the part, when it is a shared rack or bank.
const racks::InstrumentRack* bank_of(const ShellState& shell, std::size_t part) {
    // Null has two meanings here: no rack routes the part, or a dedicated rack does. Callers treat
    // both as free to group; a dedicated rack is dealt with later, through group_replaced.
    const auto* rack = quova_app_shell::rack_routing_part(shell, part);
    return rack && !quova_app_shell::is_dedicated_rack(*rack) ? rack : nullptr;
}

// Shows the stored target and lets the user change it. group_ui has to reconcile group_target with
// the choices first; otherwise the field could show the placeholder while a target that is no
// longer listed is still stored.
void target_row(gui::Ui& ui, BanksUi& state, const std::vector<GroupTargetChoice>& choices) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        text(row, i18n::tr_in(lang, "Bank"), t.text);
        std::string shown(i18n::tr_in(lang, "Choose a bank…"));
        for (const auto& choice : choices) {
            // Matched by value, not by position, because the choices are rebuilt on each draw and
            // an index could come to mean another bank. Taking the label from the fresh choice
            // also keeps its free-channel count current.
            if (state.group_target && choice.target == *state.group_target) {
                shown = choice.label;
            }
        }
        faderly::form::ComboField combo("group_target", shown);
        combo.width = kTargetWidth;
        combo.popup_width = kTargetWidth - 8;
        combo.theme = quova_ui::daw::daw_theme(t);
        combo.show(row, [&](gui::Ui& popup) {
            // The note appears only when there are no choices at all. A list made up of blocked
            // banks still shows its rows, so their reasons can be read.
            if (choices.empty()) {
                quova_ui::menu::note(popup, t, display_safe(i18n::tr_in(lang, kNoBankHosts)));
            }
            for (const auto& choice : choices) {
                auto entry = quova_ui::menu::MenuRow(choice.label).with_theme(t);
                entry.check_state = state.group_target && choice.target == *state.group_target;
                entry.enabled = !choice.blocked;
                auto response = entry.ui(popup);
                // A blocked bank stays in the list, disabled, with its reason as hover text, so
                // the user learns why it can't be picked.
                if (choice.blocked) {
                    response.on_hover_text_at_pointer(*choice.blocked);
                }
                // Blocked is tested again next to the click, so this row can't store a blocked
                // target whatever the widget reports.
                if (response.clicked() && !choice.blocked) {
                    state.group_target = choice.target;
                    popup.close_menu();
                }
            }
        });
    });
}

// Draws the keys that change the ticks in bulk and the template menu that works on them. The keys
// run first, so the reason and the part list given to the menu already reflect a click made in
// this frame.
void selection_row(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        if (key(row, true, t, i18n::tr_in(lang, "Select all")).clicked()) {
            // Starts from an empty set so that indices of parts that have since joined a bank, or
            // no longer exist, don't survive. With five parts of which part 2 plays in a shared
            // bank, the result is 0, 1, 3 and 4.
            state.group_parts.clear();
            for (std::size_t part = 0; part < shell.parts.size(); ++part) {
                if (!bank_of(shell, part)) {
                    state.group_parts.insert(part);
                }
            }
        }
        if (key(row, !state.group_parts.empty(), t, i18n::tr_in(lang, "Clear selection")).clicked()) {
            state.group_parts.clear();
        }
        // Why a template can't be used now; it stays empty when one can. Playback is tested first,
        // so during playback the user reads that reason even when nothing is ticked.
        std::optional<std::string> reason;
        if (shell.transport == quova_app_shell::Transport::Playing) {
            reason = refusal(wiring::WiringRefusal::Kind::PlaybackRunning, {});
        } else if (state.group_parts.empty()) {
            reason = std::string(i18n::tr_in(lang, "Tick the parts the template should place first."));
        }
        // The ticked parts are copied into a vector of their own, so the menu's argument doesn't
        // depend on later edits to group_parts.
        new_from_template_menu(row, state, shell, context, i18n::tr_in(lang, "From template"),
                               std::vector<std::size_t>(state.group_parts.begin(), state.group_parts.end()),
                               std::move(reason));
    });
}

// Lists the parts with a tick box and their current wiring. Parts outside a shared bank can be
// ticked; the others are shown for information, either as members of the chosen target or as held
// by another bank.
void parts_column(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    surfaces::section_heading(ui, t, i18n::tr_in(lang, "Parts"));
    // Null when no target is set or the target is a new bank. No part then counts as already in
    // the target.
    const auto* existing =
        state.group_target ? std::get_if<wiring::BankTarget::Existing>(&state.group_target->value) : nullptr;
    gui::ScrollArea::vertical().id_salt("group_parts_scroll").max_height(kListHeight).show(ui, [&](gui::Ui& list) {
        list.spacing_mut().item_spacing.y = 2;
        for (std::size_t part = 0; part < shell.parts.size(); ++part) {
            const auto* bank = bank_of(shell, part);
            // Example: a part plays in bank A. With A as the target it is in_target and drawn
            // ticked; with bank B as the target it is held, and its hover text says it must be
            // removed from A first. Its box is disabled in both cases.
            const bool in_target = bank && existing && bank->id == existing->bank;
            const bool held = bank && !in_target;
            // A working copy for the check widget. The tick of an in_target part comes from the
            // wiring and not from group_parts, so it must not be written back there.
            bool ticked = in_target || state.group_parts.contains(part);
            // The id is built from the part index, since two parts may have the same name and
            // would otherwise risk sharing widget state.
            list.push_id(gui::Id::of(std::make_tuple(std::string_view("group_part"), part)), [&](gui::Ui& row) {
                row.horizontal([&](gui::Ui& line) {
                    line.spacing_mut().item_spacing.x = 8;
                    // Only the check box sits in the disabled scope. The wiring label after it is
                    // drawn outside, so it looks the same for parts that can't be ticked.
                    line.scope_builder(gui::UiBuilder{}.with_disabled(bank != nullptr), [&](gui::Ui& check) {
                        auto response = field::led_check(check, t, ticked, shell.parts[part].name);
                        if (held) {
                            response.on_hover_text_at_pointer(refusal(wiring::WiringRefusal::Kind::RemoveFirst,
                                                                      shell.parts[part].name,
                                                                      wiring::rack_bank_label(lang, *bank)));
                        }
                        // The second condition keeps parts of a shared bank out of group_parts
                        // even if the disabled box were to report a change.
                        if (response.changed() && !bank) {
                            if (ticked) {
                                state.group_parts.insert(part);
                            } else {
                                state.group_parts.erase(part);
                            }
                        }
                    });
                    line.add(
                        gui::Label(current_wiring(shell, context.catalog, part)).font(ui_font(11)).color(t.text_muted));
                });
            });
        }
    });
}

// Plans the grouping for the current ticks and target, draws the plan, then stores its results for
// the footer. The ops that get committed therefore come from the same preview the user sees.
void preview_column(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    surfaces::section_heading(ui, t, i18n::tr_in(lang, "Preview"));
    wiring::GroupPreview preview;
    // Without a target there is nothing to plan: the preview stays default-constructed and
    // group_preview is not called.
    if (state.group_target) {
        preview = wiring::group_preview(lang, quova_app_shell::wiring_state(shell), context.catalog,
                                        std::vector<std::size_t>(state.group_parts.begin(), state.group_parts.end()),
                                        *state.group_target);
    }
    gui::ScrollArea::vertical().id_salt("group_preview_scroll").max_height(kListHeight).show(ui, [&](gui::Ui& list) {
        // Also shown when parts are ticked but none could be placed. The skipped list further down
        // then gives the reason for each of them.
        if (preview.lines.empty()) {
            caption(list, i18n::tr_in(lang, "Tick the parts to group."));
        }
        if (auto summary = preview.split_summary(lang)) {
            list.add(gui::Label(*summary).font(ui_font(13)).color(t.accent).wrap());
            list.add_space(4);
        }
        for (const auto& line : preview.lines) {
            list.add(gui::Label(line.text(lang)).font(ui_font(11)).color(t.text).wrap());
        }
        // Skipped parts are listed in the muted colour and don't add to the count, which is taken
        // from the lines. Four lines and one skipped part give "Group 4 parts".
        for (const auto& [name, reason] : preview.skipped) {
            std::string text = name;
            text.append(" — ").append(reason);
            list.add(gui::Label(text).font(ui_font(11)).color(t.text_muted).wrap());
        }
    });
    // The hand-over to the footer, written on each draw even when the plan is empty. That way a
    // plan from earlier ticks or another target can't remain behind the group key.
    state.group_count = preview.lines.size();
    state.group_ops = preview.ops();
    state.group_replaced = preview.replaced_dedicated(lang);
}

// Draws Cancel and the group key, and acts on them. It must run after preview_column, whose count,
// ops and replacement lines it reads; run earlier, it would offer the plan of the previous frame.
void footer(gui::Ui& ui, BanksUi& state, const ShellState& shell, quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const bool playing = shell.transport == quova_app_shell::Transport::Playing;
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        if (key(row, true, t, i18n::tr_in(lang, "Cancel")).clicked()) {
            // Cancel only switches the view; the ticks and the target are left as they are.
            state.view = BanksView::Table;
        }
        // One part has its own phrase because the plural can't be formed by filling in the number.
        // Zero uses the plural form, on a key that is disabled.
        const std::string label = state.group_count == 1
                                      ? std::string(i18n::tr_in(lang, "Group 1 part"))
                                      : i18n::tr_fmt_in(lang, "Group {} parts", {std::to_string(state.group_count)});
        auto group = key(row, state.group_count != 0 && !playing, t, label);
        if (playing) {
            group.on_hover_text_at_pointer(refusal(wiring::WiringRefusal::Kind::PlaybackRunning, {}));
        }
        if (!group.clicked()) {
            return;
        }
        // The lists are taken out with exchange, which leaves empty ones behind, so the same ops
        // can't be handed over twice. The preview column fills them again the next time the form
        // is drawn.
        auto ops = std::exchange(state.group_ops, {});
        auto replaced = std::exchange(state.group_replaced, {});
        // Lines in replaced mean that dedicated instruments would be lost, so the ops wait
        // together with those lines until the dialog is answered. The view stays on the form
        // meanwhile. With nothing to replace, the grouping is committed immediately.
        if (!replaced.empty()) {
            state.pending_group = std::pair{std::move(ops), std::move(replaced)};
        } else {
            commit_group(state, shell, std::move(ops), requests);
        }
    });
}

}  // namespace

// Existing banks come before new ones, and that order matters: group_ui takes the first choice
// that isn't blocked as its default, so a bank of the session is preferred to a new instance.
std::vector<GroupTargetChoice> group_targets(const ShellState& shell, const BanksContext& context) {
    const auto lang = i18n::active();
    std::vector<const racks::InstrumentRack*> banks;
    for (const auto& rack : *shell.racks) {
        if (!quova_app_shell::is_dedicated_rack(rack)) {
            banks.push_back(&rack);
        }
    }
    // Racks without a bank number sort as 0 and come first; the stable sort keeps racks with equal
    // keys in the shell's order. Numbers 5, none and 2 are listed as none, 2, 5.
    std::ranges::stable_sort(banks, {}, [](const racks::InstrumentRack* r) { return r->bank ? r->bank->number : 0; });
    std::vector<GroupTargetChoice> choices;
    for (const auto* rack : banks) {
        const auto used = wiring::used_channels(*rack);
        // Counts the occupied channels and subtracts: with sixteen channels and six in use, the
        // label says 10 free. A bank with none free is still offered, as the count has no part in
        // blocking it.
        const auto free = wiring::kBankChannels - std::ranges::count(used, true);
        std::optional<std::string> blocked;
        // A frozen part among those the bank plays is the one condition that blocks a target here.
        if (plays_frozen_part(shell, *rack)) {
            blocked = refusal(wiring::WiringRefusal::Kind::BankFrozen, wiring::rack_bank_label(lang, *rack));
        }
        choices.push_back(
            {i18n::tr_fmt_in(lang, "{} — {} free", {bank_title(*rack, context.catalog), std::to_string(free)}),
             wiring::BankTarget{wiring::BankTarget::Existing{rack->id}}, std::move(blocked)});
    }
    // The entry is taken by non-const reference because its plug-in is moved into the target. The
    // label is built from the name first, before anything is moved out.
    for (auto& entry : bank_menu::new_bank_products(context.instruments, context.preferences)) {
        std::string label = entry.advanced ? i18n::tr_fmt_in(lang, "New bank · {} (advanced)", {entry.name})
                                           : i18n::tr_fmt_in(lang, "New bank · {}", {entry.name});
        choices.push_back(
            {std::move(label), wiring::BankTarget{wiring::BankTarget::New{std::move(entry.plugin)}}, std::nullopt});
    }
    return choices;
}

// Draws the whole form for one frame. The target is settled before the first row is drawn, so the
// rows, the preview and the footer all work with the same one.
void group_ui(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context,
              quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.add(gui::Label(i18n::tr_in(lang, "Group into bank")).font(ui_font(14)).color(t.text));
    caption(ui, i18n::tr_in(lang,
                            "Choose the parts and the bank. Each part keeps its score channel when it is free; the "
                            "others take the lowest free channels in score order. You can change any of them "
                            "afterwards."));
    ui.add_space(6);
    // Rebuilt on each draw, so that banks added, removed or frozen while the form is open show up
    // without any notification.
    const auto choices = group_targets(shell, context);
    // Known means that the stored target is still listed. A bank that was deleted fails this test,
    // as does a new-bank plug-in that is no longer offered.
    const bool known = state.group_target && std::ranges::any_of(choices, [&](const GroupTargetChoice& c) {
                           return c.target == *state.group_target;
                       });
    if (!known) {
        const auto first = std::ranges::find_if(choices, [](const GroupTargetChoice& c) { return !c.blocked; });
        // With no choice available the target becomes empty, and the field shows its placeholder.
        // The explicit optional type is needed because nullopt and a plain BankTarget have no
        // common type for the conditional.
        state.group_target = first == choices.end() ? std::nullopt : std::optional<wiring::BankTarget>(first->target);
    }
    target_row(ui, state, choices);
    ui.add_space(6);
    selection_row(ui, state, shell, context);
    ui.add_space(4);
    ui.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
        // The gap between the columns is taken off before halving: a width of 608 with a gap of 8
        // gives two columns of 300.
        const float half = (row.available_width() - row.spacing().item_spacing.x) / 2;
        const auto column = [&](const std::function<void(gui::Ui&)>& body) {
            // The height is the list's limit plus room for the heading, 300 + 30 = 330.
            row.allocate_ui_with_layout({half, kListHeight + kHeadingRoom}, gui::Layout::top_down(gui::Align::Min),
                                        [&](gui::Ui& c) {
                                            // Pins the column to its half, so short part names or
                                            // an empty preview don't make it narrower.
                                            c.set_width(half);
                                            body(c);
                                        });
        };
        // Parts are drawn before the preview so that a tick made in this frame is already in the
        // plan and in the footer's count.
        column([&](gui::Ui& c) { parts_column(c, state, shell, context); });
        column([&](gui::Ui& c) { preview_column(c, state, shell, context); });
    });
    ui.add_space(8);
    footer(ui, state, shell, requests);
}

// Call this only while pending_group holds a value, since it is dereferenced without a test. The
// dialog reads its lines from there and empties it once the user has answered.
void group_confirmation_window(gui::Context& ctx, BanksUi& state, const ShellState& shell,
                               quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    std::string body(i18n::tr_in(lang,
                                 "Grouping replaces these dedicated instruments; their plug-in state and settings "
                                 "are discarded:"));
    for (const auto& line : state.pending_group->second) {
        body += "\n• " + line;
    }
    // The callbacks only record the answer; it is acted on after the modal has finished drawing,
    // so the state doesn't change in the middle of the dialog.
    bool confirmed = false;
    bool cancelled = false;
    const auto shown = gui::Modal(gui::Id::of("group_into_bank_confirmation"))
                           .frame(frames::dialog_frame(t))
                           .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
                           .show(ctx, [&](gui::Ui& ui) {
                               surfaces::dialog_body(ui, t, [&](gui::Ui& inner) {
                                   inner.set_width(kModalWidth);
                                   inner.add(gui::Label(i18n::tr_in(lang, "Replace dedicated instruments?"))
                                                 .font(ui_font(14))
                                                 .color(t.text));
                                   inner.add_space(8);
                                   inner.add(gui::Label(body).wrap());
                                   inner.add_space(12);
                                   // Right to left: "Replace and group" stands rightmost, Cancel to its left.
                                   frames::dialog_footer(inner, t, [&](gui::Ui& row) {
                                       row.spacing_mut().item_spacing.x = 10;
                                       // Replacing dedicated instruments is destructive: the key carries
                                       // the danger lamp.
                                       confirmed = field::action_key_ex(row, t, i18n::tr_in(lang, "Replace and group"),
                                                                        field::KeyTone::Danger, kKeyWidth)
                                                       .clicked();
                                       cancelled = key(row, true, t, i18n::tr_in(lang, "Cancel")).clicked();
                                   });
                               });
                           });
    if (confirmed) {
        // The pending pair is moved out and the optional reset before the commit, so the dialog's
        // state is already closed when the ops are handed over.
        auto pending = std::move(*state.pending_group);
        state.pending_group.reset();
        commit_group(state, shell, std::move(pending.first), requests);
    } else if (cancelled || shown.should_close) {
        // Cancelling, or closing the modal in another way, drops the waiting ops and nothing else.
        // The ticks and the target stay, so the user is back at the same form.
        state.pending_group.reset();
    }
}

// Also works out the number of the bank to select, which differs by target: an existing bank is
// looked up, while the number of a new one has to be predicted.
void commit_group(BanksUi& state, const ShellState& shell, std::vector<wiring::WiringOp> ops,
                  quova_app_shell::InstrumentRequests& requests) {
    std::optional<std::uint16_t> number;
    const auto* existing =
        state.group_target ? std::get_if<wiring::BankTarget::Existing>(&state.group_target->value) : nullptr;
    if (existing) {
        // The rack is looked up again by id, and its number is used only if it is still a shared
        // rack with a bank number. Otherwise the number stays empty, and no other bank is guessed
        // in its place.
        if (const auto* rack = racks::rack_with_id(*shell.racks, existing->bank);
            rack && !quova_app_shell::is_dedicated_rack(*rack) && rack->bank) {
            number = rack->bank->number;
        }
    } else if (auto lowest = racks::lowest_free_bank_number(*shell.racks, *shell.parked_racks);
               lowest && *lowest != 0) {
        // A new bank isn't among the racks yet, so the lowest free number is taken as the one it
        // will get. Parked racks take part in the search because they can hold numbers too; 0 is
        // refused, as these views use it for a rack without a number.
        number = lowest;
    }
    state.select_bank_number = number;
    // This assignment replaces whatever op list the requests held; it does not append to it.
    requests.wiring_ops = std::move(ops);
    // Clears the ticks because those parts are now being grouped. The target is kept.
    state.group_parts.clear();
    state.view = BanksView::Table;
}

}  // namespace quova_app_views_banks
