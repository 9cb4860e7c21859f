/*
 * Draws the table of one selected bank, loaded or parked, and turns the musician's edits into
 * wiring ops. table_ui looks the rack up, gathers the facts, lock reason and output buses of this
 * frame into a Table, then draws header, output mode, captions, rows and actions from it. Pickers
 * and cells inside a row do not submit; they leave one op in a shared `pending`, which
 * table_row_ui hands to bank_menu::submit once the row is drawn. Text being typed outlives the
 * frame in BanksUi, and field_outcome decides when it is committed or dropped.
 */
#include "quova/app/views/banks/bank_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/unicode.h"
#include "faderly/form.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_submit.h"
#include "quova/app/views/banks/bank_template_ui.h"
#include "quova/app/views/banks/bank_view_helpers.h"
#include "quova/app/views/track_header/route_chip.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/state_size.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/button.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"

namespace quova_app_views_banks {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
namespace field = quova_ui::widgets::field;
namespace parts = quova_ui::widgets::form_parts;
using quova_app_shell::ShellState;
using Kind = wiring::WiringRefusal::Kind;
using Theme = quova_ui::theme::Theme;

constexpr float kRowHeight = 26;
constexpr float kNameWidth = 180;
constexpr float kFieldHeight = 24;
// Widths in the order of kTitles, shared by the heading and the rows; cells address them by index,
// so a new column has to be added in both arrays, in table_header's sizing and in table_row_ui.
// The first width is a minimum that channel_column_width may raise.
constexpr std::array<float, 7> kColumns{70, 150, 60, 92, 110, 116, 64};
// These are translation keys, looked up when the heading is drawn. The last column holds the
// remove control and has an empty title, which table_header leaves untranslated.
constexpr std::array<std::string_view, 7> kTitles{"Ch", "Part", "Score", "Output", "Instrument", "Status", ""};
// This limit and the budget below only fill in the parked caption; changing them changes the
// wording and not how many banks are kept.
constexpr std::size_t kMaxParkedBanks = 4;
constexpr std::string_view kParkedBudget = "24.0 MB";

using quova_ui::fonts::ui_font;

// What `first` and `second` mean depends on the kind: ChannelTaken takes the occupant, OutputTaken
// the output's label and then its occupant, RemoveFirst the part and then the bank holding it.
// Channel 0 stands for kinds that are called without a channel.
std::string refusal(Kind kind, std::string first = {}, std::string second = {}, std::uint8_t channel = 0) {
    return wiring::WiringRefusal{kind, std::move(first), std::move(second), channel}.message_in(i18n::active());
}

/// Everything the rows of one frame share.
struct Table {
    // The first three members are references, so a Table must not outlive the call of table_ui
    // that builds it.
    const racks::InstrumentRack& rack;
    const ShellState& shell;
    const BanksContext& context;
    BankFacts facts;
    std::string label;
    std::string product;
    // Empty means the wiring may be edited. When set, it both disables the controls that check it
    // and serves as their hover text, so the two cannot disagree.
    std::optional<std::string> lock_reason;
    std::vector<std::uint32_t> buses;
    // Kept apart from lock_reason because a frozen part also locks the bank, while a new instance
    // is held back by playback alone.
    bool playing = false;
};

// A rack without bank data takes the colour of bank 1 and is not marked as advanced.
void lamp(gui::Ui& ui, const Theme& t, const Table& table) {
    gui::Rect r;
    ui.allocate_exact_size({12, kRowHeight}, gui::Sense::hover(), &r);
    const bool advanced = table.rack.bank && table.rack.bank->admission != racks::BankAdmission::Curated;
    quova_app_views_track_header::paint_route_lamp_state(
        ui.painter(), t, wiring::bank_color(table.rack.bank ? table.rack.bank->number : 1),
        {advanced, table.facts.parked, table.facts.rerouting}, r.center());
}

/// A field that keeps its text in `edit` while focused; the committed text when it lost focus without Escape.
template <class Key>
std::optional<std::string> committed_field(gui::Ui& ui, const Theme& t, gui::Id salt, FieldEdit<Key>& edit,
                                           const Key& owner, const std::string& current, std::string_view hint,
                                           float width) {
    // One FieldEdit serves all fields of its kind, for example the instrument labels of all rows,
    // and `owner` tells whose text it holds. A field that is not the owner starts from the current
    // value again each frame.
    std::string buffer = edit.owner == owner ? edit.buffer : current;
    parts::TextWellOptions options;
    options.hint = hint;
    std::optional<std::string> committed;
    ui.allocate_ui_with_layout({width, kFieldHeight}, gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& c) {
        const auto response = parts::text_well(c, t, salt, buffer, options, width);
        const bool escape = c.input().key_pressed(gui::Key::Escape);
        // field_outcome takes the text by value, so `buffer` is still intact when the branch below
        // moves it into `edit`.
        auto outcome = field_outcome(response.has_focus(), escape, response.lost_focus(), buffer, current);
        if (outcome.keep) {
            edit.buffer = std::move(buffer);
            edit.owner = owner;
            return;
        }
        // Unfocused fields pass here in each frame too. Without the owner test, any of them would
        // wipe the text being typed in another field.
        if (edit.owner == owner) {
            edit.owner.reset();
        }
        committed = std::move(outcome.commit);
    });
    return committed;
}

// ---- header

void header_row(gui::Ui& ui, BanksUi& state, const Table& table, quova_app_shell::InstrumentRequests& requests) {
    // The rename and the editor request go out from here directly, without the `pending` op that
    // table rows use.
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const auto& rack = table.rack;
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        lamp(row, t, table);
        text(row, i18n::tr_fmt_in(lang, "Bank {}", {std::to_string(rack.bank ? rack.bank->number : 0)}), t.text);
        const std::string name = rack.bank && rack.bank->name ? *rack.bank->name : std::string();
        // The rack id is part of both the widget id and the edit's owner, so selecting another
        // bank does not carry half-typed text over to it. An unnamed bank starts as an empty field
        // showing the hint.
        if (auto renamed =
                committed_field(row, t, gui::Id::of(std::make_tuple(std::string_view("bank_name"), rack.id)),
                                state.bank_name_edit, rack.id, name, i18n::tr_in(lang, "Name this bank"), kNameWidth)) {
            bank_menu::submit(table.shell, table.context.catalog, wiring::op::Rename{*renamed, rack.id}, std::nullopt,
                              false, requests);
        }
        text(row, table.product, t.text_muted);
        // Several facts can hold at once but one word is shown: parked wins over faulted, faulted
        // over frozen, frozen over re-routing. A bank that is both faulted and frozen reads
        // "Faulted".
        const auto& f = table.facts;
        if (f.parked || f.faulted || f.frozen || f.rerouting) {
            text(row,
                 i18n::tr_in(lang, f.parked    ? "Parked · not loaded"
                                   : f.faulted ? "Faulted"
                                   : f.frozen  ? "Frozen"
                                               : "Re-routing…"),
                 t.text_muted);
        }
        // This leaves the row's lambda only, so a parked bank gets no Editor key, since its
        // plug-in is not loaded.
        if (f.parked) {
            return;
        }
        const auto* row_info = quova_app_catalog::bank_catalog::catalog_row_for_rack(rack, table.context.catalog);
        // The test for members also protects front() below: an empty bank has no part through
        // which its editor could be requested.
        const bool editor = !rack.members.empty() && row_info && row_info->has_gui;
        if (key(row, editor, t, i18n::tr_in(lang, "Editor")).clicked()) {
            requests.open_editor = rack.members.front().part_index;
        }
    });
}

// Offers the two output modes as segments. A rack without bank data counts as per-part.
void output_mode_ui(gui::Ui& ui, const Table& table, quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const bool shared = table.rack.bank && table.rack.bank->output_mode == racks::BankOutputMode::SharedMain;
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        row.set_min_height(kRowHeight);
        text(row, i18n::tr_in(lang, "Output"), t.text_muted);
        // The order matters: index 0 is per-part and index 1 is shared, and both the preselected
        // index and the translation of `chosen` back into a mode rely on it.
        const std::array<quova_ui::widgets::segmented::Segment, 2> segments{
            {{i18n::tr_in(lang, "Per-part outputs"), std::nullopt},
             {i18n::tr_in(lang, "Shared main output"), std::nullopt}}};
        const bool flat = false;
        const std::string salt = "bank_output_mode_" + std::to_string(table.rack.id);
        const auto chosen = quova_ui::widgets::segmented::segmented(
            row, t, flat, ui_font(13), salt, segments, std::size_t(shared ? 1 : 0), !table.lock_reason,
            table.lock_reason ? std::optional<std::string_view>(*table.lock_reason) : std::nullopt);
        // Choosing the segment that is already active submits nothing, so no op is planned that
        // would change nothing.
        if (chosen && *chosen != std::size_t(shared ? 1 : 0)) {
            bank_menu::submit(table.shell, table.context.catalog,
                              wiring::op::SetOutputMode{table.rack.id, *chosen == 1 ? racks::BankOutputMode::SharedMain
                                                                                    : racks::BankOutputMode::PerPart},
                              std::nullopt, false, requests);
        }
    });
}

// Explains the bank in words: first the output mode, then an advanced plug-in, then the lock, and
// for a parked bank the session's parking limits.
void captions(gui::Ui& ui, const Table& table) {
    const auto lang = i18n::active();
    const auto& rack = table.rack;
    const bool shared = rack.bank && rack.bank->output_mode == racks::BankOutputMode::SharedMain;
    if (shared) {
        namespace bank_catalog = quova_app_catalog::bank_catalog;
        const auto* row = bank_catalog::catalog_row_for_rack(rack, table.context.catalog);
        // A plug-in without a catalog row or curation gives null here, and output_label is still
        // asked for a label with it.
        const auto* curation = row ? bank_catalog::curation_for(row->vendor, row->name) : nullptr;
        caption(ui, i18n::tr_fmt_in(lang,
                                    "The whole bank returns on one mixer strip from {}'s main output. Part faders and "
                                    "pan are inactive; muting or soloing a part holds back its MIDI.",
                                    {table.product}));
        // Bus 0 is the plug-in's main output, so its label is what the musician has to select
        // inside the plug-in.
        caption(ui, i18n::tr_fmt_in(lang,
                                    "Set every instrument inside {} to its main output ({}) — other outputs are not "
                                    "heard in this mode.",
                                    {table.product, bank_catalog::output_label(curation, 0, lang)}));
    } else {
        caption(ui, i18n::tr_in(lang, "Each part returns on its own mixer strip from its own output of the plug-in."));
        // The pattern takes a channel and then an output number. Here both are filled with the
        // range 1…16; the hover text in output_cell fills the same pattern with the row's own
        // numbers.
        const std::string_view hint = wiring::setup_hint_pattern(rack, table.context.catalog);
        caption(ui, display_safe(i18n::tr_fmt_in(lang, hint, {"1…16", "1…16"})));
    }
    if (rack.bank && rack.bank->admission != racks::BankAdmission::Curated) {
        caption(ui, i18n::tr_in(lang, "Advanced bank — this plug-in is not on Quova's curated bank list."));
    }
    if (table.lock_reason) {
        caption(ui, *table.lock_reason);
    }
    if (!table.facts.parked) {
        return;
    }
    // The sum covers all parked racks of the session and not just the selected one, because the
    // limits in the caption are for the session.
    std::uint64_t bytes = 0;
    for (const auto& parked : *table.shell.parked_racks) {
        bytes += parked.state.bytes().size();
    }
    caption(ui,
            i18n::tr_fmt_in(lang,
                            "Parked banks keep their plug-in state without loading it. This session keeps at most {} "
                            "(now {} · {} of {}); the oldest go first when you save.",
                            {std::to_string(kMaxParkedBanks), std::to_string(table.shell.parked_racks->size()),
                             wiring::state_size(lang, bytes), kParkedBudget}));
}

/// The channel column: 70, or as much wider as the language's longest channel label ("Ch 16") needs beside the
/// combo field's arrow key, so that no label is cut in the combo.
float channel_column_width(gui::Ui& ui, i18n::Lang lang) {
    constexpr float kComboChrome = 36;  // the combo's arrow key and its text insets
    // The highest channel number stands for the widest label. A label 30 wide gives 66, so the
    // column stays at 70; one 40.5 wide gives 76.5, rounded up to 77.
    const auto widest = ui.fonts().layout_no_wrap(
        i18n::tr_fmt_in(lang, "Ch {}", {std::to_string(wiring::kBankChannels)}), gui::FontId::proportional(13), {});
    return std::max(kColumns[0], std::ceil(widest->size().x + kComboChrome));
}

// The first column is measured with the same function as in the rows, and the spacing of 6 is the
// same as in table_row_ui; if either differed, the titles would drift away from their columns.
void table_header(gui::Ui& ui, gui::Color colour) {
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 6;
        for (std::size_t i = 0; i < kColumns.size(); ++i) {
            cell(row, i == 0 ? channel_column_width(row, lang) : kColumns[i], [&](gui::Ui& c) {
                c.add(gui::Label(kTitles[i].empty() ? std::string() : std::string(i18n::tr_in(lang, kTitles[i])))
                          .font(ui_font(11))
                          .color(colour));
            });
        }
    });
}

// ---- one row

void channel_picker(gui::Ui& popup, const Table& table, const TableRow& row, std::size_t part,
                    std::optional<wiring::WiringOp>& pending) {
    // Lists the bank's channels for the one part of this row. What a channel offers depends on who
    // uses it: nothing for the row's own, a swap with a fellow member, a plain move when free, a
    // greyed entry otherwise.
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const auto state = quova_app_shell::wiring_state(table.shell);
    quova_ui::menu::tighten(popup);
    // Only records the op. table_row_ui submits it after all cells of the row are drawn.
    const auto choose = [&](wiring::WiringOp op) {
        pending = std::move(op);
        popup.close_menu();
    };
    // The shortcut appears only when it would change something and can succeed. With score channel
    // 3 and row channel 5 it is offered as long as channel 3 has no occupant.
    if (row.score_channel && *row.score_channel != row.channel &&
        !wiring::channel_occupant(lang, state, table.rack, *row.score_channel)) {
        auto entry = quova_ui::menu::MenuRow(
                         i18n::tr_fmt_in(lang, "Match score channel · Ch {}", {std::to_string(*row.score_channel)}))
                         .with_theme(t);
        if (entry.ui(popup).clicked()) {
            choose(wiring::op::SetChannel{part, *row.score_channel});
        }
        quova_ui::menu::separator(popup, t);
    }
    // The order of the tests counts: fellow members are looked for before channel_occupant is
    // asked, so that a channel held inside this bank can be offered as a swap before it could be
    // greyed as taken.
    for (std::uint8_t c = 1; c <= wiring::kBankChannels; ++c) {
        auto entry = quova_ui::menu::MenuRow(i18n::tr_fmt_in(lang, "Ch {}", {std::to_string(c)})).with_theme(t);
        std::optional<wiring::WiringOp> op;
        std::optional<std::string> hover;
        if (c == row.channel) {
            entry.check_state = true;
        } else if (const auto other = std::ranges::find_if(
                       table.rack.members,
                       [&](const racks::RackMemberRoute& m) {
                           // Stored channels count from 0 and the menu from 1, so a member stored
                           // with channel 9 matches entry 10. Members on another event bus or
                           // without an explicit channel are no swap partners and fall through to
                           // the occupant test.
                           const auto* fixed = std::get_if<racks::RackMidiRoute::Explicit>(&m.midi.value);
                           return m.event_bus == 0 && fixed && fixed->channel + 1 == c && m.part_index != part;
                       });
                   other != table.rack.members.end()) {
            // A member may point past the end of the score's parts; its name is then empty instead
            // of being read out of range.
            const std::string name = other->part_index < table.shell.parts.size()
                                         ? table.shell.parts[other->part_index].name
                                         : std::string();
            entry.hint = i18n::tr_fmt_in(lang, "Swap with {}", {name});
            op = wiring::op::Swap{part, other->part_index};
            hover = swap_hint(table.shell, part, other->part_index);
        } else if (auto occupant = wiring::channel_occupant(lang, state, table.rack, c); !occupant) {
            entry.hint = std::string(i18n::tr_in(lang, "free"));
            op = wiring::op::SetChannel{part, c};
        } else {
            // Neither free nor a swap partner: the entry stays visible but disabled, names its
            // occupant and explains the refusal on hover. `op` stays empty.
            entry.hint = *occupant;
            entry.enabled = false;
            hover = refusal(Kind::ChannelTaken, *occupant, {}, c);
        }
        auto response = entry.ui(popup);
        if (hover) {
            response.on_hover_text_at_pointer(*hover);
        }
        // `op` is empty for the row's own channel and for a taken one, so a click on either
        // changes nothing and leaves the menu open.
        if (response.clicked() && op) {
            choose(std::move(*op));
        }
    }
}

void output_picker(gui::Ui& popup, const Table& table, const TableRow& row, std::size_t part,
                   std::optional<wiring::WiringOp>& pending) {
    namespace bank_catalog = quova_app_catalog::bank_catalog;
    // Lists the buses that table_ui worked out for this bank, labelled by the plug-in's curation
    // where there is one.
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const auto state = quova_app_shell::wiring_state(table.shell);
    quova_ui::menu::tighten(popup);
    const auto* catalog_row = bank_catalog::catalog_row_for_rack(table.rack, table.context.catalog);
    const auto* curation = catalog_row ? bank_catalog::curation_for(catalog_row->vendor, catalog_row->name) : nullptr;
    for (const std::uint32_t bus : table.buses) {
        const std::string label = bank_catalog::output_label(curation, bus, lang);
        const auto occupant = wiring::bus_occupant(lang, state, table.rack, bus, part);
        auto entry = quova_ui::menu::MenuRow(label).with_theme(t);
        entry.hint = occupant.value_or(std::string());
        entry.check_state = bus == row.output_bus;
        // The row's present bus stays enabled even if an occupant is reported for it, so the
        // checked entry is never greyed.
        entry.enabled = bus == row.output_bus || !occupant;
        auto response = entry.ui(popup);
        if (!entry.enabled) {
            // An entry is disabled only when an occupant was found, so reading `*occupant` is
            // valid here.
            response.on_hover_text_at_pointer(refusal(Kind::OutputTaken, label, *occupant));
        }
        if (response.clicked() && entry.enabled && bus != row.output_bus) {
            pending = wiring::op::SetOutput{part, bus};
            popup.close_menu();
        }
    }
}

/// One row a part of the score, for a menu that gives this bank a part: a part that another bank holds is greyed
/// and says why. Answers the part picked.
std::optional<std::size_t> part_rows(gui::Ui& menu, const Table& table) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    std::optional<std::size_t> picked;
    for (std::size_t part = 0; part < table.shell.parts.size(); ++part) {
        // A part with a dedicated rack of its own can still be picked. Any shared rack or bank
        // counts as holding it, this one included, and the refusal names that rack.
        const auto* bank = quova_app_shell::rack_routing_part(table.shell, part);
        const bool held = bank && !quova_app_shell::is_dedicated_rack(*bank);
        auto entry = quova_ui::menu::MenuRow(table.shell.parts[part].name).with_theme(t);
        entry.hint = current_wiring(table.shell, table.context.catalog, part);
        entry.enabled = !held;
        auto response = entry.ui(menu);
        if (held) {
            response.on_hover_text_at_pointer(
                refusal(Kind::RemoveFirst, table.shell.parts[part].name, wiring::rack_bank_label(lang, *bank)));
        }
        // The index returned is the part's position in the score, the same numbering the wiring
        // ops use. Without a click the answer is empty.
        if (response.clicked() && !held) {
            picked = part;
        }
    }
    return picked;
}

/// The part cell of a row without members: reconnect a reserved channel, restore or assign a part.
void part_picker(gui::Ui& ui, const Table& table, const TableRow& row, std::optional<wiring::WiringOp>& pending) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    // A reserved channel shows the name of the part that left; any other row without members shows
    // as free.
    const std::string shown = row.reserved ? *row.reserved : std::string(i18n::tr_in(lang, "— free —"));
    ui.scope_builder(gui::UiBuilder{}.with_disabled(table.lock_reason.has_value()), [&](gui::Ui& scoped) {
        faderly::form::ComboField combo(std::make_tuple(std::string_view("bank_row_part"), table.rack.id, row.channel),
                                        shown);
        combo.width = kColumns[1];
        // The popup may be wider than its column so that part names and wiring hints fit: 150 - 8
        // = 142, so 260 applies.
        combo.popup_width = std::max(kColumns[1] - 8, 260.0f);
        combo.theme = quova_ui::daw::daw_theme(t);
        auto shown_combo = combo.show(scoped, [&](gui::Ui& popup) {
            quova_ui::menu::tighten(popup);
            if (row.reserved) {
                quova_ui::menu::heading(popup, t, i18n::tr_in(lang, "Reconnect"));
            }
            // One pick, three ops. Reserved is tested first, so a reserved channel in a parked
            // bank asks for Reconnect and not Restore. Reconnect names the reservation instead of
            // a channel; the other two place the part on this row's channel.
            if (const auto part = part_rows(popup, table)) {
                if (row.reserved) {
                    pending = wiring::op::Reconnect{*row.reserved, table.rack.id, *part};
                } else if (table.facts.parked) {
                    pending = wiring::op::Restore{table.rack.id, *part, row.channel};
                } else {
                    pending = wiring::op::Assign{wiring::BankTarget{wiring::BankTarget::Existing{table.rack.id}}, *part,
                                                 row.channel};
                }
                popup.close_menu();
            }
        });
        if (table.lock_reason) {
            shown_combo.response.on_hover_text_at_pointer(*table.lock_reason);
        } else if (row.reserved) {
            shown_combo.response.on_hover_text(i18n::tr_fmt_in(lang, "{} (not in score)", {*row.reserved}) + "\n" +
                                               std::string(i18n::tr_in(lang,
                                                                       "Pick a part to reconnect this reserved "
                                                                       "channel.")));
        }
    });
}

// The text is a translation key, translated by status_cell when it is drawn.
struct StatusLook {
    std::string_view text;
    parts::LensStatus lens;
};

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when a status is added. Free gives an empty text.
constexpr StatusLook status_look(RowStatus status) {
    switch (status) {
        case RowStatus::Clash:
            return {"Clash", parts::LensStatus::Fault};
        case RowStatus::Faulted:
            return {"Faulted", parts::LensStatus::Fault};
        case RowStatus::Frozen:
            return {"Frozen", parts::LensStatus::Warn};
        case RowStatus::Rerouting:
            return {"Re-routing…", parts::LensStatus::Warn};
        case RowStatus::Reserved:
            return {"Reserved", parts::LensStatus::Off};
        case RowStatus::Parked:
            return {"Parked", parts::LensStatus::Off};
        case RowStatus::Playing:
            return {"Playing", parts::LensStatus::Ok};
        case RowStatus::Free:
            break;
    }
    return {"", parts::LensStatus::Off};
}

// The longer explanation behind a status. Those that speak for themselves get none, and
// status_cell then shows no hover text.
std::optional<std::string> status_hover(const Table& table, const TableRow& row) {
    const auto lang = i18n::active();
    switch (row.status) {
        case RowStatus::Clash:
            // Names the second member, so a row marked Clash must hold at least two.
            return i18n::tr_fmt_in(lang, "Ch {} is also used by {} in {} — this bank is not playing.",
                                   {std::to_string(row.channel), row.members[1].second, table.label});
        case RowStatus::Rerouting:
            return std::string(i18n::tr_in(
                lang, "The new routing applies as soon as the plug-in's lane is free; the plug-in keeps playing."));
        case RowStatus::Reserved:
            return std::string(i18n::tr_in(lang,
                                           "This voice left the score; its channel stays reserved until it "
                                           "returns, is reconnected, or is freed."));
        default:
            return std::nullopt;
    }
}

/// Why the part cannot be removed from the table.
std::optional<std::string> remove_refusal(const Table& table, std::size_t part) {
    // The lock is reported before the last-part rule, since it blocks every removal whatever the
    // bank holds.
    if (table.lock_reason) {
        return table.lock_reason;
    }
    // Compares part indices, so several routes of the same part do not count as another part. A
    // bank with one part and one reserved channel may still lose that part; with neither others
    // nor reservations the removal is refused.
    const bool others = std::ranges::any_of(table.rack.members, [&](const auto& m) { return m.part_index != part; });
    const bool reserved = table.rack.bank && !table.rack.bank->unplaced.empty();
    if (!others && !reserved) {
        return refusal(Kind::LastPart, table.label, table.product);
    }
    return std::nullopt;
}

/// What every cell of a table row reads, and the op a cell's control asks for.
struct RowCells {
    const Table& table;
    const TableRow& row;
    // Theme and language are read once per row and shared by its cells.
    Theme t;
    i18n::Lang lang;
    bool single = false;   // one part plays the channel, so its controls can be edited
    bool enabled = false;  // the table is not locked
    // Falls back to 0 when the row has no part or several, which is also a real part's index; read
    // it only after checking `single`.
    std::size_t part = 0;  // that one part
    // Refers to a local of table_row_ui. There is one slot for the whole row, so if two cells
    // asked in the same frame the later one would win.
    std::optional<wiring::WiringOp>& pending;
};

// The channel becomes a combo only when exactly one part plays it and the table is unlocked.
// Otherwise it is plain text, muted for a channel that is neither used nor reserved.
void channel_cell(gui::Ui& c, const RowCells& r, float width) {
    const std::string channel_text = i18n::tr_fmt_in(r.lang, "Ch {}", {std::to_string(r.row.channel)});
    if (!(r.single && r.enabled)) {
        text(c, channel_text, r.row.members.empty() && !r.row.reserved ? r.t.text_muted : r.t.text);
        return;
    }
    faderly::form::ComboField combo(
        std::make_tuple(std::string_view("bank_row_channel"), r.table.rack.id, r.row.channel), channel_text);
    combo.width = width;
    combo.popup_width = std::max(width - 8, 220.0f);
    combo.theme = quova_ui::daw::daw_theme(r.t);
    combo.show(c, [&](gui::Ui& popup) { channel_picker(popup, r.table, r.row, r.part, r.pending); });
}

// A row without members offers the part picker; one with members lists their names, joined by
// commas. In a clash the names are drawn in the danger colour.
void parts_cell(gui::Ui& c, const RowCells& r) {
    if (r.row.members.empty()) {
        part_picker(c, r.table, r.row, r.pending);
        return;
    }
    std::string names;
    for (const auto& [index, name] : r.row.members) {
        names += (names.empty() ? "" : ", ") + name;
    }
    text(c, names, r.row.status == RowStatus::Clash ? r.t.danger : r.t.text);
}

/// The channel the score gives the part, with an arrow where the bank wires it elsewhere.
void score_channel_cell(gui::Ui& c, const RowCells& r) {
    if (!r.row.score_channel) {
        return;
    }
    // With score channel 3 wired to channel 5 the cell reads "3 →" and the hover text gives both;
    // with equal channels it is just the number.
    if (*r.row.score_channel == r.row.channel) {
        text(c, std::to_string(r.row.channel), r.t.text_muted);
        return;
    }
    text(c, std::to_string(*r.row.score_channel) + " →", r.t.text_muted)
        .on_hover_text(
            i18n::tr_fmt_in(r.lang, "Score channel {} → wired to {} Ch {}",
                            {std::to_string(*r.row.score_channel), r.table.label, std::to_string(r.row.channel)}));
}

// Rows without an output label stay blank. The label is editable under the same two conditions as
// the channel.
void output_cell(gui::Ui& c, const RowCells& r) {
    if (!r.row.output_label) {
        return;
    }
    if (!(r.single && r.enabled)) {
        text(c, *r.row.output_label, r.t.text_muted);
        return;
    }
    faderly::form::ComboField combo(
        std::make_tuple(std::string_view("bank_row_output"), r.table.rack.id, r.row.channel), *r.row.output_label);
    combo.width = kColumns[3];
    combo.popup_width = std::max(kColumns[3] - 8, 200.0f);
    combo.theme = quova_ui::daw::daw_theme(r.t);
    const auto shown = combo.show(c, [&](gui::Ui& popup) { output_picker(popup, r.table, r.row, r.part, r.pending); });
    // Output buses are counted from 1 for the musician.
    const std::uint32_t number =
        r.row.output_bus == std::numeric_limits<std::uint32_t>::max() ? r.row.output_bus : r.row.output_bus + 1;
    shown.response.on_hover_text(
        display_safe(i18n::tr_fmt_in(r.lang, wiring::setup_hint_pattern(r.table.rack, r.table.context.catalog),
                                     {std::to_string(r.row.channel), std::to_string(number)})));
}

void label_cell(gui::Ui& c, const RowCells& r, BanksUi& state) {
    // Unlike the channel and output cells, this one does not look at the lock: the label can be
    // typed while those are plain text. A parked bank, or a row without exactly one part, shows
    // the label as text.
    if (r.single && !r.table.facts.parked) {
        // The owner pairs rack and part, so text typed for a part in one bank does not turn up for
        // the same part in another.
        const auto owner = std::pair{r.table.rack.id, r.part};
        if (auto label = committed_field(
                c, r.t, gui::Id::of(std::make_tuple(std::string_view("bank_label"), r.table.rack.id, r.part)),
                state.label_edit, owner, r.row.label.value_or(std::string()), i18n::tr_in(r.lang, "unassigned"),
                kColumns[4])) {
            r.pending = wiring::op::SetLabel{*label, r.part};
        }
    } else if (r.row.label) {
        text(c, *r.row.label, r.t.text_muted);
    }
}

// Lens and word carry the same hover text, so the explanation appears over either. Free rows are
// left empty.
void status_cell(gui::Ui& c, const RowCells& r) {
    if (r.row.status == RowStatus::Free) {
        return;
    }
    c.spacing_mut().item_spacing.x = 6;
    const auto look = status_look(r.row.status);
    auto lens = parts::status_lens(c, r.t, look.lens, kRowHeight);
    auto label = text(c, i18n::tr_in(r.lang, look.text), r.t.text_muted);
    if (auto hover = status_hover(r.table, r.row)) {
        lens.on_hover_text(*hover);
        label.on_hover_text(*hover);
    }
}

/// A part's remove button, or the key that frees a channel reserved for a part that left.
void remove_cell(gui::Ui& c, const RowCells& r) {
    // Rows with several members get no control here, as `part` would not say which of them to
    // remove.
    if (r.single) {
        const auto reason = remove_refusal(r.table, r.part);
        c.scope_builder(gui::UiBuilder{}.with_disabled(reason.has_value()), [&](gui::Ui& k) {
            auto close = quova_ui::widgets::frames::close_button(k, r.t);
            if (reason) {
                close.on_hover_text_at_pointer(*reason);
            } else {
                close.on_hover_text(i18n::tr_fmt_in(r.lang, "Remove from {}", {r.table.label}));
                if (close.clicked()) {
                    r.pending = wiring::op::Remove{r.part};
                }
            }
        });
    } else if (r.row.reserved) {
        // `enabled` is false exactly when the table has a lock reason, so reading that reason in
        // the other branch is valid.
        auto free = key(c, r.enabled, r.t, i18n::tr_in(r.lang, "Free"));
        free.on_hover_text_at_pointer(r.enabled ? i18n::tr_fmt_in(r.lang, "Free Ch {} — forget {}'s reserved wiring",
                                                                  {std::to_string(r.row.channel), *r.row.reserved})
                                                : *r.table.lock_reason);
        if (free.clicked()) {
            r.pending = wiring::op::ForgetReserved{*r.row.reserved, r.table.rack.id};
        }
    }
}

void table_row_ui(gui::Ui& ui, BanksUi& state, const Table& table, const TableRow& row,
                  quova_app_shell::InstrumentRequests& requests) {
    // Declared before the cells because RowCells binds a reference to it.
    std::optional<wiring::WiringOp> pending;
    const bool single = row.members.size() == 1;
    const RowCells cells{table,
                         row,
                         quova_app_support::ui_theme::active(),
                         i18n::active(),
                         single,
                         !table.lock_reason,
                         single ? row.members.front().first : 0,
                         pending};
    ui.horizontal([&](gui::Ui& line) {
        line.spacing_mut().item_spacing.x = 6;
        const float channel_width = channel_column_width(line, cells.lang);
        // The measured width is passed on, so the combo fills the cell even where the column is
        // wider than its minimum.
        cell(line, channel_width, [&](gui::Ui& c) { channel_cell(c, cells, channel_width); });
        cell(line, kColumns[1], [&](gui::Ui& c) { parts_cell(c, cells); });
        cell(line, kColumns[2], [&](gui::Ui& c) { score_channel_cell(c, cells); });
        cell(line, kColumns[3], [&](gui::Ui& c) { output_cell(c, cells); });
        cell(line, kColumns[4], [&](gui::Ui& c) { label_cell(c, cells, state); });
        cell(line, kColumns[5], [&](gui::Ui& c) { status_cell(c, cells); });
        cell(line, kColumns[6], [&](gui::Ui& c) { remove_cell(c, cells); });
    });
    // Submits after the whole row is drawn, so a row sends at most one op per frame.
    if (pending) {
        bank_menu::submit(table.shell, table.context.catalog, std::move(*pending), std::nullopt, false, requests);
    }
}

// ---- actions

void restore_menu(gui::Ui& ui, const Table& table, quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    std::optional<std::size_t> chosen;
    ui.scope_builder(gui::UiBuilder{}.with_disabled(table.lock_reason.has_value()), [&](gui::Ui& scoped) {
        auto [response, ran] = parts::menu_key(scoped, t, i18n::tr_in(lang, "Restore to"), [&](gui::Ui& menu) {
            // The pick is carried out of the menu through `chosen` and submitted below, after the
            // menu has been drawn.
            chosen = part_rows(menu, table);
            if (chosen) {
                menu.close_menu();
            }
        });
        (void)ran;
        if (table.lock_reason) {
            response.on_hover_text_at_pointer(*table.lock_reason);
        }
    });
    if (chosen) {
        // No channel is given here, while the part picker of a row restores to that row's channel.
        bank_menu::submit(table.shell, table.context.catalog, wiring::op::Restore{table.rack.id, *chosen, std::nullopt},
                          std::nullopt, false, requests);
    }
}

void action_row(gui::Ui& ui, BanksUi& state, const Table& table, quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        // A parked bank can be restored, saved or deleted; grouping parts into it and making
        // another instance are offered for loaded banks only.
        if (table.facts.parked) {
            restore_menu(row, table, requests);
            save_key(row, state, table.rack, table.context);
        } else {
            if (key(row, !table.lock_reason, t, i18n::tr_in(lang, "Group into bank…")).clicked()) {
                state.start_group(wiring::BankTarget{wiring::BankTarget::Existing{table.rack.id}}, {});
            }
            // Tests `playing` rather than the lock: a frozen part stops changes to this bank but
            // does not stop a new one being started from the same plug-in.
            auto fresh = key(row, !table.playing, t, i18n::tr_in(lang, "New instance…"));
            fresh.on_hover_text_at_pointer(i18n::tr_fmt_in(
                lang, "A new, empty {} instance — for parts beyond this bank's sixteen channels", {table.product}));
            if (fresh.clicked()) {
                // The target is built from this rack's plug-in, and the second argument leaves the
                // list of parts to group empty.
                state.start_group(wiring::BankTarget{wiring::BankTarget::New{
                                      wiring::NewBankPlugin::from_rack(table.rack, table.context.catalog)}},
                                  {});
            }
            save_key(row, state, table.rack, table.context);
        }
        auto remove = danger_key(row, i18n::tr_fmt_in(lang, "Delete {}…", {table.label}), !table.lock_reason);
        if (table.lock_reason) {
            remove.on_hover_text_at_pointer(*table.lock_reason);
        } else if (remove.clicked()) {
            // The click goes straight to submit; this row asks nothing itself before deleting.
            bank_menu::submit(table.shell, table.context.catalog, wiring::op::DeleteBank{table.rack.id}, std::nullopt,
                              false, requests);
        }
    });
}

/// The loaded rack that is not a dedicated instrument, else the parked bank, with this id.
std::pair<const racks::InstrumentRack*, bool> find_bank(const ShellState& shell, racks::RackId id) {
    // Loaded racks are searched first and win if the id is also parked. The pointer returned leads
    // into the shell's own lists, so it must not be kept beyond their next change.
    for (const auto& rack : *shell.racks) {
        if (rack.id == id && !quova_app_shell::is_dedicated_rack(rack)) {
            return {&rack, false};
        }
    }
    for (const auto& rack : *shell.parked_racks) {
        if (rack.id == id && rack.bank) {
            return {&rack, true};
        }
    }
    return {nullptr, false};
}

}  // namespace

// Part indices beyond the end of part_frozen count as not frozen, so the list may be shorter than
// the score.
bool plays_frozen_part(const ShellState& shell, const racks::InstrumentRack& rack) {
    return std::ranges::any_of(rack.members, [&](const racks::RackMemberRoute& m) {
        return m.part_index < shell.part_frozen.size() && shell.part_frozen[m.part_index];
    });
}

// Playback is tested first and locks parked banks too. Frozen parts matter only for a loaded bank,
// as a parked one is not playing them.
std::optional<std::string> lock_reason(const ShellState& shell, const racks::InstrumentRack& bank, bool parked) {
    if (shell.transport == quova_app_shell::Transport::Playing) {
        return refusal(Kind::PlaybackRunning);
    }
    if (!parked && plays_frozen_part(shell, bank)) {
        return refusal(Kind::BankFrozen, wiring::rack_bank_label(i18n::active(), bank));
    }
    return std::nullopt;
}

// Decides from the field's state alone. Focused without Escape keeps the text for the next frame;
// losing focus commits it if it differs apart from surrounding blanks; all else, Escape included,
// drops it. With "Strings" current, " Strings " is dropped, while "Brass " is committed just as
// typed, trailing blank included. Clearing the field commits an empty text.
FieldOutcome field_outcome(bool focused, bool escape, bool lost_focus, std::string typed, std::string_view current) {
    if (focused && !escape) {
        return {true, std::nullopt};
    }
    if (lost_focus && !escape && base::trim(typed) != base::trim(current)) {
        return {false, std::move(typed)};
    }
    return {};
}

void table_ui(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context, racks::RackId selected,
              quova_app_shell::InstrumentRequests& requests) {
    // The selected id may belong to no bank any more; nothing is drawn then.
    const auto [rack, parked] = find_bank(shell, selected);
    if (!rack) {
        return;
    }
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    Table table{*rack, shell, context, {}, {}, {}, {}, {}, false};
    const auto snapshot = context.routing.runtime_snapshots.find(rack->id);
    // A status text in the rack's runtime snapshot counts as a fault. A rack without a snapshot
    // has no runtime fault but can still be faulted by validation below.
    const bool runtime_fault = snapshot != context.routing.runtime_snapshots.end() && snapshot->second.status_text;
    table.playing = shell.transport == quova_app_shell::Transport::Playing;
    // The facts have to be complete before table_rows is called, since it receives them along with
    // the rack, and the header and captions read them too.
    table.facts.parked = parked;
    table.facts.rerouting = std::ranges::find(state.rerouting_banks, rack->id) != state.rerouting_banks.end();
    table.facts.frozen = !parked && plays_frozen_part(shell, *rack);
    table.facts.faulted = runtime_fault || racks::invalid_rack_ids(*shell.racks).contains(rack->id);
    table.label = wiring::rack_bank_label(lang, *rack);
    table.product = quova_app_racks_part_map::rack_product_name(*rack, context.catalog);
    table.lock_reason = lock_reason(shell, *rack, parked);
    wiring::BusLayouts layouts;
    // The output layout in the runtime snapshot is passed on when it is known. If the snapshot is
    // absent or lists no buses, the map stays empty, and table_output_buses has the rack and
    // catalog to go by.
    if (snapshot != context.routing.runtime_snapshots.end() && !snapshot->second.output_bus_channels.empty()) {
        layouts[rack->id] = std::vector<std::size_t>(snapshot->second.output_bus_channels.begin(),
                                                     snapshot->second.output_bus_channels.end());
    }
    table.buses = wiring::table_output_buses(*rack, context.catalog, layouts);

    header_row(ui, state, table, requests);
    output_mode_ui(ui, table, requests);
    captions(ui, table);
    ui.add_space(4);
    table_header(ui, t.text_muted);
    field::etched_rule(ui, t);
    const auto rows = table_rows(*rack, context.catalog, table.facts, shell);
    // Leaves 420 of the window's height for everything around the list, within limits: a window
    // 900 high would give 480 and is held to 432, 700 gives 280, and 500 would give 80 and is
    // raised to 216.
    const float height = std::clamp(ui.ctx().screen_rect().height() - 420, 216.0f, 432.0f);
    gui::ScrollArea::vertical()
        .id_salt(std::make_tuple(std::string_view("bank_rows"), rack->id))
        .max_height(height)
        .show(ui, [&](gui::Ui& list) {
            list.spacing_mut().item_spacing.y = 0;
            for (const auto& row : rows) {
                // Ids inside a row are scoped by its channel rather than its position in the list,
                // so a widget keeps its identity when other rows come or go.
                list.push_id(gui::Id::of(std::make_tuple(std::string_view("bank_row"), row.channel)),
                             [&](gui::Ui& scoped) { table_row_ui(scoped, state, table, row, requests); });
                gui::Rect r;
                // Reserves a strip one unit high for the rule under the row; with the vertical
                // spacing set to 0 above, it sits directly between two rows.
                list.allocate_exact_size({list.available_width(), 1}, gui::Sense::hover(), &r);
                parts::etched_hline(list.painter(), t, r.left(), r.right(), r.center().y);
            }
        });
    ui.add_space(6);
    action_row(ui, state, table, requests);
}

}  // namespace quova_app_views_banks
