/*
 * Draws the editor for a shared rack's routing draft and the buttons that finish it, plus the
 * controls for a part's native editor. Each frame the widgets read the draft in the state's open
 * request, and a changed widget sends an edit back through `apply`, so the next frame shows the
 * result. Detaching a part, removing a return, dissolving and converting only open a confirmation.
 * Apply hands the request over to the frame's requests and leaves the state waiting. Since the
 * request can vanish in the middle of a frame, it is tested again between sections.
 */
#include "quova/app/views/instruments/rack_routing_panel.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/unicode.h"
#include "faderly/form.h"
#include "faderly/menu.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_view_helpers.h"
#include "quova/app/views/instruments/dialog_parts.h"
#include "quova/app/views/instruments/instrument_mapping.h"
#include "quova/app/wiring/catalog_evidence.h"
#include "quova/ui/daw.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_instruments {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
namespace parts = quova_ui::widgets::form_parts;
namespace field = quova_ui::widgets::field;
using quova_app_catalog::InstrumentInfo;
using quova_app_shell::ShellState;
using Theme = quova_ui::theme::Theme;
using quova_app_views_banks::cell;

constexpr float kAttachWidth = 230;
constexpr float kChannelComboWidth = 64;
constexpr float kBusComboWidth = 132;
constexpr float kNumberFieldWidth = 64;
constexpr float kReturnLabelWidth = 120;
constexpr float kMixFieldWidth = 60;
constexpr float kToggleWidth = 24;
constexpr float kActionWidth = 72;
constexpr float kReturnItemGap = 6;
constexpr float kChevronGap = 4;
// The return gain field and the clamp before its edit share this limit, which is the rack's own
// strip limit.
constexpr double kMaxReturnGain = racks::kMaxStripGain;
// Channels are stored from 0 to 15 and shown as 1 to 16.
constexpr std::uint8_t kChannels = 16;

// Member grid columns.
constexpr float kPartColumn = 96;
constexpr float kOrderColumn = 48;
constexpr float kChannelColumn = 70;
constexpr float kBusColumn = 140;
constexpr float kInstrumentColumn = 170;

// Compared with the whole advisory line and also used as the key for its translation. If the
// wording here and in the validation drifts apart, the line is still shown, but untranslated.
constexpr std::string_view kUnversionedEvidence =
    "Cached layout has no kavlo version; runtime layout remains authoritative.";
// This and the next text frame the version in an advisory line; `advisory_text` cuts out what
// stands between them.
constexpr std::string_view kVersionedEvidenceStart = "Cached layout came from kavlo ";
constexpr std::string_view kVersionedEvidenceEnd = "; runtime layout remains authoritative.";

// Both path and uid must match, because one plug-in file can hold several plug-ins. The first
// match wins, and null means the catalog has no such entry. The pointer refers into `catalog`, so
// it must not outlive a change to that vector.
const InstrumentInfo* catalog_row(const std::vector<InstrumentInfo>& catalog, const racks::RackDraft& draft) {
    for (const auto& row : catalog) {
        if (row.path == draft.plugin.path && row.uid == draft.plugin.uid.text()) {
            return &row;
        }
    }
    return nullptr;
}

// Falls back to the uid when the plug-in is not in the catalog or its name is blank, so the
// heading is based on something that identifies the plug-in.
std::string plugin_label(const std::vector<InstrumentInfo>& catalog, const racks::RackDraft& draft) {
    if (const auto* row = catalog_row(catalog, draft); row && !base::is_blank(row->name)) {
        return std::string(base::trim(row->name));
    }
    return std::string(draft.plugin.uid.text());
}

// Membership goes by part index; the position in the member list is only the order.
bool is_member(const racks::RackDraft& draft, std::size_t part) {
    return std::ranges::any_of(draft.members, [&](const auto& m) { return m.part_index == part; });
}

/// The names the source rack's verified identity reports.
std::vector<std::string> exposed_names_of(const ShellState& shell, const racks::RackDraft& draft) {
    // A draft for a new rack has no source rack yet, so there is no running instrument to ask for
    // names.
    if (!draft.rack_id) {
        return {};
    }
    // The id may name a rack that has since left the document, or one without members; both mean
    // no names.
    const auto* rack = racks::rack_with_id(*shell.racks, *draft.rack_id);
    if (!rack || rack->members.empty()) {
        return {};
    }
    // The first member stands for the whole rack here, since its members share one instrument.
    const auto* identity = quova_app_shell::part_instrument_identity(shell, rack->members.front().part_index);
    if (!identity) {
        return {};
    }
    // Names are taken only from a verified identity that carries rows; any other status leaves the
    // label editor without suggestions.
    const auto* verified = std::get_if<racks::identity_status::Verified>(&identity->status);
    if (!verified || !verified->rows) {
        return {};
    }
    return instrument_mapping::exposed_names(*verified->rows);
}

// Validation reports its advisories as English text, so the known lines are recognised by their
// wording and translated here. An unknown line is returned unchanged.
std::string advisory_text(i18n::Lang lang, const std::string& line) {
    if (line == kUnversionedEvidence) {
        return std::string(i18n::tr_in(lang, kUnversionedEvidence));
    }
    // The size test keeps the subtraction below from wrapping around should a line be shorter than
    // start and end together.
    if (line.starts_with(kVersionedEvidenceStart) && line.ends_with(kVersionedEvidenceEnd) &&
        line.size() >= kVersionedEvidenceStart.size() + kVersionedEvidenceEnd.size()) {
        // Takes the text between the fixed start and end, so the version can be put into a
        // translated sentence whose word order may differ.
        const std::string version =
            line.substr(kVersionedEvidenceStart.size(),
                        line.size() - kVersionedEvidenceStart.size() - kVersionedEvidenceEnd.size());
        return i18n::tr_fmt_in(lang, "Cached layout came from kavlo {}; runtime layout remains authoritative.",
                               {version});
    }
    return line;
}

// Gives a translated placeholder for an index beyond the list, so callers need no range check of
// their own.
std::string part_name(std::span<const std::string> names, std::size_t part, i18n::Lang lang) {
    return part < names.size() ? names[part] : std::string(i18n::tr_in(lang, "Missing part"));
}

// The one path by which the widgets here change the draft. It may replace the draft's lists, so
// callers iterate over copies and finish reading the old draft before calling.
void apply(InstrumentsUi& state, racks::RackEdit edit) {
    // A refused edit leaves the draft as it was; the panel says nothing about it.
    (void)state.rack_routing.apply_edit(std::move(edit));
}

// ---- evidence lines

void evidence_captions(gui::Ui& ui, i18n::Lang lang, const racks::RackDraftApplyRequest& request,
                       const std::vector<InstrumentInfo>& catalog) {
    // Two independent captions follow: what the catalog recorded about the outputs, and what the
    // opened rack reported. They may disagree; `output_bus_choices` prefers the reported layout.
    const auto* row = catalog_row(catalog, request.draft);
    if (row && row->capabilities.audio_output_buses) {
        caption(ui, i18n::tr_fmt_in(lang, "Cached evidence (advisory): {} audio outputs",
                                    {std::to_string(*row->capabilities.audio_output_buses)}));
    } else {
        caption(ui, i18n::tr_in(lang, "Cached evidence (advisory): output layout unknown"));
    }
    // The runtime list holds one entry per bus, so its size is the bus count.
    if (request.runtime.bus_channels) {
        caption(ui, i18n::tr_fmt_in(lang, "Runtime-confirmed layout: {} output buses",
                                    {std::to_string(request.runtime.bus_channels->size())}));
    } else {
        caption(ui, i18n::tr_in(lang, "Runtime-confirmed layout: available after this rack opens"));
    }
}

// ---- members

void attach_combo(gui::Ui& ui, InstrumentsUi& state, std::span<const std::string> names,
                  const std::vector<std::size_t>& attachable, bool channel_free) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    auto& attach = state.attach_part;
    // A remembered part may since have joined this draft or another rack. Dropping it keeps the
    // combo from showing a part that can no longer be attached.
    if (attach && std::ranges::find(attachable, *attach) == attachable.end()) {
        attach.reset();
    }
    const std::string text = attach ? part_name(names, *attach, lang) : std::string(i18n::tr_in(lang, "Attach part…"));
    std::optional<std::size_t> chosen;
    // Attaching needs both a part to attach and a free MIDI channel, so the combo is disabled when
    // either is lacking.
    ui.scope_builder(gui::UiBuilder{}.with_disabled(!channel_free || attachable.empty()), [&](gui::Ui& scoped) {
        faderly::form::ComboField combo("rack_attach_part", text);
        combo.width = kAttachWidth;
        combo.theme = quova_ui::daw::daw_theme(t);
        combo.show(scoped, [&](gui::Ui& popup) {
            for (std::size_t part : attachable) {
                if (faderly::menu::option(popup, combo.theme, attach == part, part_name(names, part, lang)).clicked()) {
                    chosen = part;
                }
            }
        });
    });

    if (!chosen) {
        return;
    }
    // Picking a part attaches it at once, so the choice is cleared and the combo returns to its
    // prompt.
    attach.reset();
    const auto& draft = state.rack_routing.request->draft;
    // The new member gets the next available channel and the lowest bus no route uses. Both are
    // worked out from the draft as it is before the edit, so the part does not count against
    // itself. Without a free channel nothing is attached.
    if (auto channel = wiring::next_available_channel(draft)) {
        apply(state, racks::edit::SetMemberRoute{*chosen, 0, *channel, first_free_bus(draft)});
    }
}

void channel_cell(gui::Ui& ui, InstrumentsUi& state, const racks::RackMemberRoute& member) {
    const auto t = quova_app_support::ui_theme::active();
    // Null when the member has no fixed channel. The field then reads "Source" and no entry in the
    // list is marked.
    const auto* fixed = std::get_if<racks::RackMidiRoute::Explicit>(&member.midi.value);
    // Stored channel 9 is shown as 10.
    const std::string text =
        fixed ? std::to_string(fixed->channel + 1) : std::string(i18n::tr_in(i18n::active(), "Source"));
    // The part index in the id keeps each member's popup apart from the others, also after the
    // order changes.
    faderly::form::ComboField combo(std::make_tuple(std::string_view("rack_member_channel"), member.part_index), text);
    combo.width = kChannelComboWidth;
    combo.theme = quova_ui::daw::daw_theme(t);
    std::optional<std::uint8_t> chosen;
    combo.show(ui, [&](gui::Ui& popup) {
        for (std::uint8_t c = 0; c < kChannels; ++c) {
            if (faderly::menu::option(popup, combo.theme, fixed && fixed->channel == c, std::to_string(c + 1))
                    .clicked()) {
                chosen = c;
                popup.close_menu();
            }
        }
    });
    // The edit is applied after the popup has been drawn, so the draft stays the same while its
    // entries are built.
    if (chosen) {
        apply(state, racks::edit::SetMemberChannel{member.part_index, *chosen});
    }
}

// Stands in the bus column for a member that has no single output bus. The popup explains which
// buses are mixed, and its one action switches the member to an explicit bus, after which
// `member_editor` draws `bus_picker` instead.
void all_buses_cell(gui::Ui& ui, InstrumentsUi& state, const racks::RackMemberRoute& member,
                    std::span<const wiring::OutputBusChoice> choices) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const std::string text(i18n::tr_in(lang, "Default outputs"));
    faderly::form::ComboField combo(std::make_tuple(std::string_view("rack_member_all_buses"), member.part_index),
                                    text);
    // Matches the widths `bus_picker` uses, which shows a number field when no buses are known and
    // a combo otherwise.
    combo.width = choices.empty() ? kNumberFieldWidth : kBusComboWidth;
    combo.theme = quova_ui::daw::daw_theme(t);
    bool choose = false;
    combo.show(ui, [&](gui::Ui& popup) {
        quova_ui::menu::note(
            popup, t,
            i18n::tr_in(lang, "Dedicated playback mixes the main bus and the buses the plug-in activates by default."));
        for (const auto& choice : choices) {
            const std::string label = choice.option_label(lang);
            // The flag has three states: unset means the catalog does not describe this bus, so
            // the label stands without a claim; true means it is mixed by default; false means it
            // is heard only when routed explicitly.
            if (!choice.active_by_default) {
                quova_ui::menu::note(popup, t, label);
            } else if (*choice.active_by_default) {
                quova_ui::menu::note(popup, t, i18n::tr_fmt_in(lang, "{} · mixed", {label}));
            } else {
                quova_ui::menu::note(popup, t, i18n::tr_fmt_in(lang, "{} · route explicitly", {label}));
            }
        }
        if (quova_ui::menu::item(popup, t, i18n::tr_in(lang, "Choose one output bus…")).clicked()) {
            choose = true;
            popup.close_menu();
        }
    });
    if (choose) {
        // Starts from the first bus, index 0; another one can be picked once the bus picker has
        // taken this cell's place.
        apply(state, racks::edit::SetMemberOutputBus{member.part_index, 0});
    }
}

// `position` and `count` refer to the member list the caller copied, and serve only the order
// keys. The other edits address the member by part index, so they do not depend on where the row
// stands.
void member_editor(gui::Ui& ui, InstrumentsUi& state, const racks::RackMemberRoute& member, std::size_t position,
                   std::size_t count, std::span<const std::string> names,
                   std::span<const wiring::OutputBusChoice> choices, std::span<const std::string> exposed) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const std::size_t part = member.part_index;
    // The id comes from the part, not the position, so a row's widget state moves along when the
    // member is reordered.
    ui.push_id(gui::Id::of(std::make_tuple(std::string_view("rack_member_row"), part)), [&](gui::Ui& scoped) {
        scoped.horizontal([&](gui::Ui& row) {
            cell(row, kPartColumn, [&](gui::Ui& c) { c.add(gui::Label(part_name(names, part, lang)).truncate()); });
            cell(row, kOrderColumn, [&](gui::Ui& c) {
                c.spacing_mut().item_spacing.x = kChevronGap;
                // Disabled on the first row, where `position - 1` would wrap around.
                c.scope_builder(gui::UiBuilder{}.with_disabled(position == 0), [&](gui::Ui& k) {
                    if (parts::chevron_key(k, t, true).on_hover_text(i18n::tr_in(lang, "Move up")).clicked()) {
                        apply(state, racks::edit::MoveMember{position, position - 1});
                    }
                });
                // Disabled on the last row, which has no following place. With three members,
                // position 2 gives 3 >= 3.
                c.scope_builder(gui::UiBuilder{}.with_disabled(position + 1 >= count), [&](gui::Ui& k) {
                    if (parts::chevron_key(k, t, false).on_hover_text(i18n::tr_in(lang, "Move down")).clicked()) {
                        apply(state, racks::edit::MoveMember{position, position + 1});
                    }
                });
            });
            cell(row, kChannelColumn, [&](gui::Ui& c) { channel_cell(c, state, member); });
            cell(row, kBusColumn, [&](gui::Ui& c) {
                // A member either has one output bus or uses the default mix. The form of its
                // output decides which of the two editors fills the cell.
                if (const auto* bus = std::get_if<racks::RackMemberOutput::Bus>(&member.output.value)) {
                    if (auto picked = bus_picker(
                            c, c.make_persistent_id(std::make_tuple(std::string_view("rack_member_bus"), part)),
                            bus->output_bus, choices)) {
                        apply(state, racks::edit::SetMemberOutputBus{part, *picked});
                    }
                } else {
                    all_buses_cell(c, state, member, choices);
                }
            });
            cell(row, kInstrumentColumn, [&](gui::Ui& c) {
                c.push_id(
                    gui::Id::of(std::make_tuple(std::string_view("member_instrument"), part)), [&](gui::Ui& inner) {
                        if (auto label = instrument_mapping::label_editor(inner, member.instrument_label, exposed)) {
                            apply(state, racks::edit::SetMemberLabel{part, *label});
                        }
                    });
            });
            if (key(row, i18n::tr_in(lang, "Detach"), true).clicked()) {
                // Only asks; the draft keeps the member until the confirmation is answered.
                state.rack_routing.confirmation = wiring::confirm::DetachPart{part};
            }
        });
    });
}

void members_grid(gui::Ui& ui, InstrumentsUi& state, std::span<const std::string> names,
                  std::span<const wiring::OutputBusChoice> choices, std::span<const std::string> exposed) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.push_id(gui::Id::of("rack_members"), [&](gui::Ui& grid) {
        grid.horizontal([&](gui::Ui& head) {
            // The headings use the same column widths as the cells in `member_editor`, so a width
            // changed in the constants moves both. The texts are translation keys.
            constexpr std::array<std::pair<std::string_view, float>, 5> headings{
                {{"Part", kPartColumn},
                 {"Order", kOrderColumn},
                 {"MIDI channel", kChannelColumn},
                 {"Output bus", kBusColumn},
                 {"Internal instrument", kInstrumentColumn}}};
            for (const auto& [text, width] : headings) {
                cell(head, width, [&](gui::Ui& c) { column_heading(c, t, i18n::tr_in(lang, text)); });
            }
        });
        // The draft is copied: an edit made by a row replaces it while the rows are drawn.
        const auto members = state.rack_routing.request->draft.members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            // A row's edit could end the editing session, in which case the remaining rows have no
            // draft to work on.
            if (!state.rack_routing.request) {
                break;
            }
            member_editor(grid, state, members[i], i, members.size(), names, choices, exposed);
        }
    });
}

// ---- returns

void return_editor(gui::Ui& ui, InstrumentsUi& state, const racks::DraftReturnRoute& route,
                   std::span<const wiring::OutputBusChoice> choices) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    // The id is built from the return's kind and number, not its label, so typing a new name does
    // not change the identity of the field being typed in.
    const auto salt = [&](std::string_view what) {
        return gui::Id::of(std::make_tuple(what, route.id.kind, route.id.number));
    };
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = kReturnItemGap;
        // The text field edits a copy, and the draft's label changes only through the rename edit.
        std::string label = route.label;
        if (parts::text_well(row, t, salt("rack_return_label"), label, {}, kReturnLabelWidth).changed()) {
            apply(state, racks::edit::RenameReturn{route.id, label});
        }
        inline_label(row, t, i18n::tr_in(lang, "Bus"));
        // An answer comes back only when the bus differs from the current one, so drawing the row
        // does not by itself cause an edit.
        if (auto picked = bus_picker(row, row.make_persistent_id(salt("rack_return_bus")), route.output_bus, choices)) {
            apply(state, racks::edit::SetReturnOutputBus{route.id, *picked});
        }
        // Gain, pan, mute and solo are edited as copies and sent together, because one edit
        // carries the whole mix. Pressing only M on a return with gain 0.8 and pan 0 sends 0.8, 0,
        // the flipped mute and the unchanged solo.
        double gain = route.gain;
        double pan = route.pan;
        bool mute = route.mute;
        bool solo = route.solo;
        bool mixed = false;
        inline_label(row, t, i18n::tr_in(lang, "Gain"));
        mixed |= parts::lcd_value(row, t, gain, {0.0, kMaxReturnGain}, {"", 0.01, 2}, kMixFieldWidth).changed();
        inline_label(row, t, i18n::tr_in(lang, "Pan"));
        mixed |= parts::lcd_value(row, t, pan, {-1.0, 1.0}, {"", 0.01, 2}, kMixFieldWidth).changed();
        if (parts::toggle_key(row, t, "M", mute, kToggleWidth).on_hover_text(i18n::tr_in(lang, "Mute")).clicked()) {
            mute = !mute;
            mixed = true;
        }
        if (parts::toggle_key(row, t, "S", solo, kToggleWidth).on_hover_text(i18n::tr_in(lang, "Solo")).clicked()) {
            solo = !solo;
            mixed = true;
        }
        if (mixed) {
            // The clamp keeps the values within the range of the fields before they are narrowed
            // to float.
            apply(state, racks::edit::SetReturnMix{route.id, float(std::clamp(gain, 0.0, kMaxReturnGain)),
                                                   float(std::clamp(pan, -1.0, 1.0)), mute, solo});
        }
        if (key(row, i18n::tr_in(lang, "Remove"), true).clicked()) {
            // The label is carried along so that the question can name the return; the id is what
            // identifies it.
            state.rack_routing.confirmation = wiring::confirm::RemoveReturn{route.label, route.id};
        }
    });
}

void returns_section(gui::Ui& ui, InstrumentsUi& state, std::span<const wiring::OutputBusChoice> choices) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    quova_ui::widgets::surfaces::section_heading(ui, t, i18n::tr_in(lang, "Returns"));
    // Copied because an edit made in one return's row can replace the list being walked.
    const auto returns = state.rack_routing.request->draft.returns;
    for (const auto& route : returns) {
        if (!state.rack_routing.request) {
            return;
        }
        return_editor(ui, state, route, choices);
    }
    if (!state.rack_routing.request) {
        return;
    }
    if (key(ui, i18n::tr_in(lang, "Add return"), true).clicked()) {
        // Read again from the state, since the rows above may have edited the draft. Its return
        // count gives the label, so with two returns the new one is called "Return 3".
        const auto& draft = state.rack_routing.request->draft;
        apply(state,
              racks::edit::AddReturn{i18n::tr_fmt_in(lang, "Return {}", {std::to_string(draft.returns.size() + 1)}),
                                     first_free_bus(draft)});
    }
}

// Validates the draft after this frame's edits, since the panel calls it last. Faults are listed
// in place of the ready line, while advisories appear beside either and do not hold back Apply.
void validation_lines(gui::Ui& ui, const racks::RackDraftApplyRequest& request) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const auto validation = racks::validate_draft(request.draft, request.runtime, request.catalog);
    for (const auto& fault : validation.faults) {
        ui.add(gui::Label(quova_app_shell::translated_fault_message(fault)).color(t.danger).wrap());
    }
    if (validation.faults.empty()) {
        ui.add(gui::Label(i18n::tr_in(lang, "Routing is ready to apply.")).color(t.chrome.led_green).wrap());
    }
    for (const auto& line : validation.advisories) {
        ui.add(gui::Label(i18n::tr_fmt_in(lang, "Advisory: {}", {advisory_text(lang, line)})).color(t.warn).wrap());
    }
}

}  // namespace

// Lists the buses the pickers offer, indexed from 0. The number comes from the best source at
// hand, names and default activity come from the catalog alone. The result is empty when neither
// source knows the layout, which makes `bus_picker` fall back to a number field.
std::vector<wiring::OutputBusChoice> output_bus_choices(const racks::RackDraftApplyRequest& request,
                                                        const std::vector<InstrumentInfo>& catalog) {
    const auto* row = catalog_row(catalog, request.draft);
    std::size_t count = 0;
    // The layout reported by the opened rack comes first, then the buses the catalog describes one
    // by one, and last the bare count in the catalog.
    if (request.runtime.bus_channels) {
        count = request.runtime.bus_channels->size();
    } else if (row && !row->capabilities.audio_outputs.empty()) {
        count = row->capabilities.audio_outputs.size();
    } else if (row && row->capabilities.audio_output_buses) {
        count = *row->capabilities.audio_output_buses;
    }
    // Bounds the list, and with it the popup, whatever count was reported.
    count = std::min(count, kMaxBusChoices);
    std::vector<wiring::OutputBusChoice> choices;
    choices.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        wiring::OutputBusChoice choice;
        choice.index = index;
        // With 4 runtime buses and 2 described in the catalog, choices 0 and 1 get a name and an
        // activity flag, while 2 and 3 keep only their index.
        if (row) {
            for (const auto& bus : row->capabilities.audio_outputs) {
                if (bus.index != index) {
                    continue;
                }
                choice.name = bus.name;
                // The main bus counts as active even when it is not flagged as active by default.
                choice.active_by_default = bus.is_main || bus.is_default_active;
                break;
            }
        }
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Lists the parts that could join the draft: those without a rack, those in a dedicated rack, and
// those that belong to the draft's own source rack. The last group matters after a detach, when
// the part has left the draft but the document still has it in the rack.
std::vector<std::size_t> attachable_parts(const racks::RackDraft& draft, const ShellState& shell) {
    std::vector<std::size_t> out;
    for (std::size_t part = 0; part < shell.parts.size(); ++part) {
        if (is_member(draft, part)) {
            continue;
        }
        const auto* rack = quova_app_shell::rack_routing_part(shell, part);
        if (!rack || quova_app_shell::is_dedicated_rack(*rack) || (draft.rack_id && rack->id == *draft.rack_id)) {
            out.push_back(part);
        }
    }
    return out;
}

// Counts the parts `attachable_parts` leaves out because another shared rack holds them. The two
// conditions are opposites, so a change to one needs the same change in the other, or a part would
// be offered and reported as held at once.
std::size_t parts_held_elsewhere(const racks::RackDraft& draft, const ShellState& shell) {
    std::size_t count = 0;
    for (std::size_t part = 0; part < shell.parts.size(); ++part) {
        if (is_member(draft, part)) {
            continue;
        }
        const auto* rack = quova_app_shell::rack_routing_part(shell, part);
        if (rack && !quova_app_shell::is_dedicated_rack(*rack) && !(draft.rack_id && rack->id == *draft.rack_id)) {
            ++count;
        }
    }
    return count;
}

// Returns the lowest bus index that neither a member nor a return uses. With members on 0 and 2
// and a return on 1 it returns 3. Members on the default mix reserve nothing, and the plug-in's
// bus count is not consulted, so the result can lie beyond it; validation judges the draft
// afterwards.
std::uint32_t first_free_bus(const racks::RackDraft& draft) {
    std::set<std::uint32_t> used;
    for (const auto& member : draft.members) {
        if (const auto* bus = std::get_if<racks::RackMemberOutput::Bus>(&member.output.value)) {
            used.insert(bus->output_bus);
        }
    }
    for (const auto& route : draft.returns) {
        used.insert(route.output_bus);
    }
    std::uint32_t bus = 0;
    while (used.contains(bus)) {
        ++bus;
    }
    return bus;
}

// Returns the newly picked bus, or nothing when the user left it alone or picked the current one
// again. Indices count from 0 inside and from 1 in the number field.
std::optional<std::uint32_t> bus_picker(gui::Ui& ui, gui::Id id, std::uint32_t current,
                                        std::span<const wiring::OutputBusChoice> choices) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    if (choices.empty()) {
        // Without known buses the user enters a number. Bus 2 is shown as 3, and entering 5
        // returns 4.
        double shown = double(current) + 1;
        std::optional<std::uint32_t> picked;
        ui.push_id(id, [&](gui::Ui& scoped) {
            if (parts::lcd_value(scoped, t, shown, {1.0, double(kMaxBusChoices)}, {"", 1, 0}, kNumberFieldWidth)
                    .changed()) {
                // Rounding comes before the clamp, and the lower limit of 1 keeps the subtraction
                // from wrapping around.
                const auto bus = std::uint32_t(std::clamp(std::round(shown), 1.0, double(kMaxBusChoices))) - 1;
                if (bus != current) {
                    picked = bus;
                }
            }
        });
        return picked;
    }
    // Used when the current bus is not among the choices, for instance bus 7 of a rack with four
    // known buses, shown as "Bus 8". Widening before the addition keeps the largest index from
    // wrapping to 0.
    std::string text = i18n::tr_fmt_in(lang, "Bus {}", {std::to_string(std::uint64_t(current) + 1)});
    for (const auto& choice : choices) {
        if (choice.index == current) {
            text = choice.label(lang);
        }
    }
    faderly::form::ComboField combo(id.value(), text);
    combo.width = kBusComboWidth;
    combo.theme = quova_ui::daw::daw_theme(t);
    std::optional<std::uint32_t> picked;
    combo.show(ui, [&](gui::Ui& popup) {
        for (const auto& choice : choices) {
            if (faderly::menu::option(popup, combo.theme, choice.index == current, choice.option_label(lang))
                    .clicked()) {
                picked = choice.index;
            }
        }
    });
    // Picking the entry that is already set counts as no change, so callers can turn each answer
    // into an edit.
    if (picked && *picked == current) {
        return std::nullopt;
    }
    return picked;
}

void rack_routing_panel(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell,
                        const std::vector<InstrumentInfo>& catalog, std::span<const std::string> part_names) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    namespace surfaces = quova_ui::widgets::surfaces;
    surfaces::section_heading(ui, t, i18n::tr_in(lang, "Rack routing"));
    caption(ui, i18n::tr_in(lang, "Experimental · explicit opt-in · ordinary assignments stay dedicated."));
    auto& routing = state.rack_routing;
    // Without a request there is nothing to edit: either a submitted one is still waiting to be
    // applied, or no rack has been chosen.
    if (!routing.request) {
        caption(ui, routing.awaiting_apply
                        ? i18n::tr_in(lang, "Waiting for the current rack owner to retire before applying routing…")
                        : i18n::tr_in(lang, "Choose New rack or edit an existing shared rack."));
        return;
    }
    const auto& request = *routing.request;
    ui.add(gui::Label(plugin_label(catalog, request.draft)).font(gui::FontId::proportional(14)).color(t.text));
    caption(ui, request.draft.plugin.path.string());
    evidence_captions(ui, lang, request, catalog);
    field::etched_rule(ui, t);
    surfaces::section_heading(ui, t, i18n::tr_in(lang, "Members"));
    caption(ui, i18n::tr_in(lang,
                            "Map each part to the MIDI channel configured inside the plug-in. Exposed names are "
                            "selectable labels, not automatic channel assignments."));

    // These lists are worked out once, before the widgets below can edit the draft, so an edit
    // made in this frame affects them only in the next one.
    const auto choices = output_bus_choices(request, catalog);
    const auto exposed = exposed_names_of(shell, request.draft);
    const auto attachable = attachable_parts(request.draft, shell);
    const bool channel_free = wiring::next_available_channel(request.draft).has_value();
    const std::size_t elsewhere = parts_held_elsewhere(request.draft, shell);
    attach_combo(ui, state, part_names, attachable, channel_free);
    if (!channel_free) {
        caption(ui, i18n::tr_in(lang, "All 16 MIDI channels are already assigned in this rack."));
    }
    // Explains why some parts are absent from the attach combo.
    if (elsewhere != 0) {
        caption(ui, i18n::tr_fmt_in(lang,
                                    "{} parts belong to another shared rack; detach them there before attaching "
                                    "them here.",
                                    {std::to_string(elsewhere)}));
    }
    if (!routing.request) {
        return;
    }
    members_grid(ui, state, part_names, choices, exposed);
    if (!routing.request) {
        return;
    }
    returns_section(ui, state, choices);
    if (routing.request) {
        validation_lines(ui, *routing.request);
    }
}

void rack_editor_actions(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell,
                         const std::vector<InstrumentInfo>& catalog, quova_app_shell::InstrumentRequests& requests) {
    auto& routing = state.rack_routing;
    if (!routing.request) {
        return;
    }
    const auto lang = i18n::active();
    const auto& draft = routing.request->draft;
    // The same check as in `validation_lines`, so Apply and Retry are enabled exactly when the
    // draft has no faults.
    const bool valid = racks::validate_draft(draft, routing.request->runtime, routing.request->catalog).faults.empty();
    const auto source = draft.rack_id;
    bool submit = false;
    ui.horizontal([&](gui::Ui& row) {
        // Only a draft that came from an existing rack has something to dissolve or convert; a new
        // rack is simply cancelled.
        if (source) {
            if (key(row, i18n::tr_in(lang, "Dissolve rack…"), true).clicked()) {
                (void)routing.request_submit_confirmation(racks::edit::Dissolve{}, wiring::SubmitKind::Dissolve,
                                                          std::nullopt);
            }
            if (key(row, i18n::tr_in(lang, "Convert to dedicated…"), true).clicked()) {
                (void)routing.request_submit_confirmation(racks::edit::ConvertToDedicated{},
                                                          wiring::SubmitKind::ConvertToDedicated, std::nullopt);
            }
        }
        // A retained notice means an earlier submission came back. Its reason decides which key
        // takes the place of Apply.
        const auto* retained = routing.notice ? std::get_if<wiring::notice::Retained>(&*routing.notice) : nullptr;
        const auto reason = retained ? std::optional<std::uint8_t>(retained->reason) : std::nullopt;
        constexpr auto kValidation = std::uint8_t(wiring::RackRetainReason::ValidationFailed);
        constexpr auto kRoutingChanged = std::uint8_t(wiring::RackRetainReason::RoutingChanged);
        // No retained notice gives Apply, failed validation gives a review, and changed routing
        // gives a fresh start. Any other reason leaves the draft usable, so the same request can
        // be sent again with Retry.
        if (!reason) {
            submit = key(row, i18n::tr_in(lang, "Apply"), valid, kActionWidth).clicked();
        } else if (*reason == kValidation) {
            if (key(row, i18n::tr_in(lang, "Review routing"), true, kActionWidth).clicked()) {
                routing.review_validation();
            }
        } else if (*reason == kRoutingChanged && source) {
            if (key(row, i18n::tr_in(lang, "Reopen routing"), true, kActionWidth).clicked()) {
                (void)routing.begin_edit(quova_app_shell::rack_document_view(shell), *source, catalog);
            }
        } else if (*reason == kRoutingChanged) {
            if (key(row, i18n::tr_in(lang, "Cancel and recreate"), true, kActionWidth).clicked()) {
                routing.reset_editor();
                routing.notice.reset();
            }
        } else {
            submit = key(row, i18n::tr_in(lang, "Retry"), valid, kActionWidth).clicked();
        }
        if (key(row, i18n::tr_in(lang, "Cancel"), true, kActionWidth).clicked()) {
            routing.reset_editor();
            routing.notice.reset();
        }
    });
    // The keys are handled before this point, so the request is tested once more in case one of
    // them ended the session in the same frame.
    if (submit && routing.request) {
        requests.rack_apply = std::move(*routing.request);
        // A moved-from optional still holds a value, so it has to be reset; otherwise the panel
        // would go on editing an emptied draft. The waiting flag then makes the panel show its
        // waiting caption.
        routing.request.reset();
        routing.awaiting_apply = true;
        routing.notice.reset();
    }
}

void native_editor_panel(gui::Ui& ui, std::optional<std::size_t> selected, const ShellState& shell,
                         const std::vector<InstrumentInfo>& catalog, quova_app_shell::InstrumentRequests& requests) {
    const auto lang = i18n::active();
    if (!selected) {
        caption(ui, i18n::tr_in(lang, "Select a part with an assigned instrument."));
        return;
    }
    std::size_t part = *selected;
    // Any member of a shared rack leads to the rack's first member, whose instrument entry is used
    // for the whole rack. With members 4, 5 and 6 in that order, selecting 5 opens the editor and
    // the presets of part 4.
    if (const auto* rack = quova_app_shell::rack_routing_part(shell, part);
        rack && !quova_app_shell::is_dedicated_rack(*rack) && !rack->members.empty()) {
        part = rack->members.front().part_index;
    }
    const auto& instruments = *shell.part_instruments;
    // The index is checked first because the instrument list may be shorter than the part number;
    // an empty entry means no instrument is assigned.
    if (part >= instruments.size() || !instruments[part]) {
        caption(ui, i18n::tr_in(lang, "Assign a plugin to open its native editor."));
        return;
    }
    const auto& instrument = *instruments[part];
    const bool has_editor = std::ranges::any_of(catalog, [&](const InstrumentInfo& row) {
        // An instrument with a component identity is matched by that alone, and catalog rows
        // without one do not count. Otherwise uid and path must both match. An instrument missing
        // from the catalog therefore has no editor to open.
        if (instrument.component) {
            return row.component && *row.component == *instrument.component && row.has_gui;
        }
        return row.uid == instrument.uid && row.path == instrument.path && row.has_gui;
    });
    caption(ui, i18n::tr_in(lang, "Parameters are available in the crash-isolated native editor."));
    // The button names the part whose editor opens, which for a shared rack is the first member
    // rather than the selected part.
    const std::string name = part < shell.parts.size() ? shell.parts[part].name : std::string();
    ui.horizontal([&](gui::Ui& row) {
        auto open = key(row, std::string(i18n::tr_in(lang, "Open native editor")) + " · " + name, has_editor);
        if (!has_editor) {
            open.on_hover_text_at_pointer(i18n::tr_in(
                lang, "The assigned instrument has no available native editor. Rescan or choose another instrument."));
        }
        if (open.clicked()) {
            requests.open_editor = part;
        }
        // Presets do not depend on a native editor, so this key stays enabled without one.
        if (key(row, i18n::tr_in(lang, "Presets…"), true)
                .on_hover_text(i18n::tr_in(lang, "Browse and load this instrument's factory and user presets"))
                .clicked()) {
            requests.open_presets = part;
        }
    });
}

}  // namespace quova_app_views_instruments
