/*
 * Draws the bank template screens with an immediate-mode GUI: the template list, the preview of a
 * new bank, the save and delete dialogs, the menu that picks a template, and the notice line. The
 * state that lasts between frames sits in BanksUi: state.view selects the screen, and
 * state.templates holds the rename, save draft, pending deletion, preview request and notice.
 * Drawing code mostly records clicks in locals and acts on them once the widgets are drawn. A
 * chosen template goes through start_preview, which stamps the request with the current revisions,
 * then preview_view, then commit_preview, which hands a wiring change set to the requests. If
 * either revision has moved on in between, the preview is closed instead of applied.
 */
#include "quova/app/views/banks/bank_template_ui.h"

#include <algorithm>

#include "base/unicode.h"
#include "faderly/form.h"
#include "gui/modal.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/banks/template_capture.h"
#include "quova/app/racks/bank_numbering.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_table.h"
#include "quova/app/views/banks/bank_view_helpers.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/state_size.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_banks {

namespace {

namespace i18n = quova_app_support::i18n;
namespace banks = quova_app_banks;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
using quova_app_shell::ShellState;
using Theme = quova_ui::theme::Theme;
using ErrorKind = banks::TemplateError::Kind;

// Used both as the height of status lenses and as the least height of a detail cell, so that
// one-line and wrapped rows start level.
constexpr float kRowHeight = 26;
constexpr float kNameWidth = 210;
constexpr float kPluginWidth = 250;
constexpr float kStatusWidth = 108;
/// Room of the Apply and Delete keys after the status, with the gaps between the cells.
constexpr float kRowKeysRoom = 200;
constexpr float kColumnHeight = 300;
/// A column's section heading above its list.
constexpr float kHeadingRoom = 30;
constexpr float kChannelCell = 52;
constexpr float kLineNameCell = 118;
constexpr float kUnmatchedNameCell = 240;
constexpr float kDetailMinWidth = 40;
/// The size of the Banks window's row text.
constexpr float kDetailPoints = 13;
constexpr float kMenuMinWidth = 320;
constexpr float kSaveWidth = 460;
constexpr float kSaveNameWidth = 380;
constexpr float kDeleteWidth = 420;
constexpr float kNoticeCloseRoom = 40;
constexpr std::uint8_t kBackdropAlpha = 125;
constexpr std::string_view kNoTemplates = "No bank templates yet — open a bank's table and choose Save as template…";

using quova_ui::fonts::ui_font;

void heading(gui::Ui& ui, std::string_view text) {
    const auto t = quova_app_support::ui_theme::active();
    ui.add(gui::Label(text).font(ui_font(14)).color(t.text));
}

void warning(gui::Ui& ui, std::string_view text) {
    const auto t = quova_app_support::ui_theme::active();
    ui.add(gui::Label(text).font(ui_font(11)).color(t.warn).wrap());
}

/// The plug-in cell gives up width so that the keys of a row stay inside the window.
float plugin_width(const gui::Ui& ui) {
    // The fixed cells and keys take 210 + 108 + 200 = 518. With 700 available the plug-in cell
    // gets 182; from 768 upwards it stays at 250, and below 638 it stops shrinking at 120, so the
    // row is then wider than its area.
    return std::clamp(ui.available_width() - kNameWidth - kStatusWidth - kRowKeysRoom, 120.0f, kPluginWidth);
}

/// The scroll areas of the window grow with the screen, within bounds.
float list_height(const gui::Ui& ui) {
    // The 420 is taken off the screen height before clamping: a height of 768 gives 348, heights
    // up to 636 give 216, and heights from 852 give 432.
    return std::clamp(ui.ctx().screen_rect().height() - 420, 216.0f, 432.0f);
}

/// A name cut to its cell, with the whole name as its tooltip.
void name_cell(gui::Ui& ui, float width, const std::string& name, gui::Color colour) {
    cell(ui, width, [&](gui::Ui& c) { text(c, name, colour).on_hover_text(name); });
}

/// The detail of a line row: on the row's one line when it fits, else wrapped within the cell so that the whole
/// text stays readable; the row then grows by the extra lines.
void detail_cell(gui::Ui& ui, float width, const std::string& detail, gui::Color colour) {
    const auto font = ui_font(kDetailPoints);
    // Measured without wrapping to choose between the two layouts. The font has to match the one
    // the text is drawn with, or a line judged to fit could be cut.
    const auto one_line = ui.fonts().layout_no_wrap(detail, font, colour)->size();
    if (one_line.x <= width) {
        cell(ui, width, [&](gui::Ui& c) { text(c, detail, colour); });
        return;
    }
    const float pad = std::max((kRowHeight - one_line.y) / 2, 0.0f);
    ui.allocate_ui_with_layout({width, kRowHeight}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& c) {
        c.set_min_width(width);
        c.set_max_width(width);
        c.add_space(pad);
        c.add(gui::Label(detail).font(font).color(colour).wrap());
        c.add_space(pad);
    });
}

// One row of either preview column: the channel, the name and a muted detail. The name colour is
// the caller's, so that matched parts stand out and free channels are muted.
void line_row(gui::Ui& ui, std::uint8_t channel, const std::string& name, const std::string& detail,
              gui::Color name_colour) {
    const auto t = quova_app_support::ui_theme::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 6;
        cell(row, kChannelCell, [&](gui::Ui& c) {
            text(c, i18n::tr_fmt_in(i18n::active(), "Ch {}", {std::to_string(channel)}), t.text_muted);
        });
        name_cell(row, kLineNameCell, name, name_colour);
        // Taken after the two fixed cells are placed, so it is what remains of the row. The lower
        // bound leaves the wrapping layout a usable width even when the column is narrower than
        // its fixed cells.
        const float rest = std::max(row.available_width(), kDetailMinWidth);
        detail_cell(row, rest, detail, t.text_muted);
    });
}

// This number and parts_revision are stored in a preview request when it starts and compared for
// equality later. Both must be read through these helpers on both occasions, or a valid preview
// would count as stale.
std::uint64_t wiring_revision(const ShellState& shell) {
    return quova_app_shell::rack_document_view(shell).routing_revision;
}

// Tracked apart from the wiring revision, because the parts can change while the routing stays as
// it is, and a match between parts and channels depends on both.
std::uint64_t parts_revision(const ShellState& shell) {
    return quova_app_shell::rack_document_view(shell).projection_revision;
}

bool playing(const ShellState& shell) {
    return shell.transport == quova_app_shell::Transport::Playing;
}

/// The bank the save dialog saves: a loaded rack that is more than one part's own instrument, or a parked bank.
const racks::InstrumentRack* saved_bank(const ShellState& shell, racks::RackId id) {
    // Loaded racks are searched before parked ones. A dedicated rack with the wanted id is passed
    // over rather than returned. The result points into the shell's own lists, so use it only
    // within the frame.
    for (const auto& rack : *shell.racks) {
        if (rack.id == id && !quova_app_shell::is_dedicated_rack(rack)) {
            return &rack;
        }
    }
    // A parked rack counts only when its bank field is set; otherwise the search ends with null,
    // which makes save_dialog drop its draft.
    for (const auto& rack : *shell.parked_racks) {
        if (rack.id == id && rack.bank) {
            return &rack;
        }
    }
    return nullptr;
}

/// Why nothing may be written to the library now.
std::optional<std::string> library_refusal(TemplatesUi& templates) {
    const auto& lib = templates.loaded();
    // Tested first, so that the newer-version message wins when both flags are set. notice_ui
    // keeps the same order by offering recovery only for a library that is not read-only.
    if (lib.read_only) {
        return banks::TemplateError{ErrorKind::NewerVersion, {}, {}}.message(i18n::active());
    }
    if (lib.skipped_unreadable) {
        return banks::TemplateError{ErrorKind::SkippedUnreadable, {}, {}}.message(i18n::active());
    }
    return std::nullopt;
}

// ---- templates list

struct RenameOutcome {
    // The template's id travels with the new text because the rename runs after the row loop, when
    // the row itself is out of reach.
    std::string id;
    std::string text;
};

/// The name cell: the rename goes on while the field has focus and is committed when it loses it.
void name_field(gui::Ui& ui, TemplatesUi& templates, const TemplateRow& row, bool locked,
                std::optional<RenameOutcome>& committed) {
    const auto t = quova_app_support::ui_theme::active();
    // One rename buffer serves the whole list, and its owner tells which row it belongs to. Every
    // other row shows the name from the library.
    const bool editing = templates.rename.owner == row.id;
    // The buffer is moved out for the text well to edit and moved back below only while the edit
    // goes on. If it is not moved back, the shared buffer is left empty and the next frame shows
    // the library's name again.
    std::string buffer = editing ? std::exchange(templates.rename.buffer, {}) : row.name;
    parts::TextWellOptions options;
    options.hint = i18n::tr_in(i18n::active(), "Template name");
    cell(ui, kNameWidth, [&](gui::Ui& c) {
        c.scope_builder(gui::UiBuilder{}.with_disabled(locked), [&](gui::Ui& scoped) {
            // The widget id is built from the template's id and not from its place in the list, so
            // focus stays with the same template when rows are added, removed or reordered.
            const auto response = parts::text_well(
                scoped, t, gui::Id::of(std::make_tuple(std::string_view("bank_template_name"), row.id)), buffer,
                options, kNameWidth);
            const bool escape = scoped.input().key_pressed(gui::Key::Escape);
            // Compares the text with row.name, so leaving the field without a real change commits
            // nothing. Escape has to be passed in as well, since losing focus alone would look
            // like a commit.
            auto outcome = field_outcome(response.has_focus(), escape, response.lost_focus(), buffer, row.name);
            // An edit in progress stores both buffer and owner and returns early, which skips the
            // code that ends the rename.
            if (outcome.keep) {
                templates.rename.buffer = std::move(buffer);
                templates.rename.owner = row.id;
                return;
            }
            // Only the row that owned the rename ends it. Without this test, each idle row drawn
            // after the edited one would clear the owner and the typed text would be lost on the
            // next frame.
            if (editing) {
                templates.rename.owner.reset();
            }
            if (outcome.commit) {
                committed = RenameOutcome{row.id, std::move(*outcome.commit)};
            }
        });
    });
}

// The label is one of two fixed texts; the actual problem of a row appears only as the tooltip, on
// the lens as well as on the label.
void status_cell(gui::Ui& ui, const TemplateRow& row) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    cell(ui, kStatusWidth, [&](gui::Ui& c) {
        c.spacing_mut().item_spacing.x = 6;
        if (!row.problem) {
            parts::status_lens(c, t, parts::LensStatus::Ok, kRowHeight);
            text(c, i18n::tr_in(lang, "Ready"), t.text_muted);
            return;
        }
        parts::status_lens(c, t, parts::LensStatus::Fault, kRowHeight).on_hover_text(*row.problem);
        text(c, i18n::tr_in(lang, "Plug-in missing"), t.text_muted).on_hover_text(*row.problem);
    });
}

// Column titles for the rows below. It repeats the rows' cell widths and their gap of 6, so a
// change to either has to be made in templates_view too, or titles and cells drift apart.
void template_header(gui::Ui& ui) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 6;
        const std::array<std::pair<std::string_view, float>, 3> columns{
            {{"Template", kNameWidth}, {"Plug-in", plugin_width(row)}, {"Status", kStatusWidth}}};
        for (const auto& [title, width] : columns) {
            cell(row, width, [&](gui::Ui& c) {
                c.add(gui::Label(i18n::tr_in(lang, title)).font(ui_font(11)).color(t.text_muted));
            });
        }
    });
    field::etched_rule(ui, t);
}

// ---- preview

std::string_view basis_text(banks::MatchBasis basis) {
    // The returned words are English translation keys, which assignments_column passes through
    // tr_in. The return after the switch covers a value outside the enumeration; leaving a default
    // out lets compilers warn about a new enumerator.
    switch (basis) {
        case banks::MatchBasis::PartName:
            return "part name";
        case banks::MatchBasis::Instrument:
            return "instrument";
        case banks::MatchBasis::ScoreChannel:
            return "score channel";
    }
    return "part name";
}

// Collects what the match is computed from: template, chosen parts, library and catalog, both
// revisions, the rack and frozen generations and whether playback runs. The tick for loading saved
// instruments is left out because the cached preview does not depend on it, so ticking it costs no
// new match. A new input to the preview belongs in this key.
PreviewKey preview_key(const TemplatesUi& templates, const PreviewRequest& request, const ShellState& shell,
                       const TemplateCatalog& inputs) {
    return {request.template_id,   request.parts,         catalog_key(templates, inputs), wiring_revision(shell),
            parts_revision(shell), shell.rack_generation, shell.frozen_generation,        playing(shell)};
}

/// The cached preview of the request, computed again when anything it depends on changed; none when the
/// template is no longer in the library.
const std::tuple<PreviewKey, banks::BankTemplate, banks::TemplatePreview>* cached_preview(
    TemplatesUi& templates, const PreviewRequest& request, const ShellState& shell, const TemplateCatalog& inputs) {
    auto& lib = templates.loaded();
    auto key = preview_key(templates, request, shell, inputs);
    // The usual path: this runs on each frame of the preview, and as long as the key is equal
    // neither the plug-in nor the match is worked out again.
    if (templates.preview_cache && std::get<0>(*templates.preview_cache) == key) {
        return &*templates.preview_cache;
    }
    const auto* found = lib.find(request.template_id);
    // A missing template leaves the old cache entry alone and returns null, which sends
    // preview_view back to the template list.
    if (!found) {
        return nullptr;
    }
    const auto lang = i18n::active();
    // The cache keeps its own copy of the template, so a later rename or removal in the library
    // cannot reach into a stored preview.
    auto copy = *found;
    // The plug-in has to be resolved before the match, because preview takes the result as input.
    const auto resolved = banks::resolve_plugin(lang, copy, inputs.instruments, inputs.catalog, inputs.preferences);
    auto preview =
        banks::preview(lang, quova_app_shell::wiring_state(shell), inputs.catalog, resolved, copy, request.parts);
    // Replaces the one cached entry, which ends the life of whatever an earlier call returned a
    // pointer to. The key, copy and preview are stored together so that they always belong to the
    // same request.
    templates.preview_cache.emplace(std::move(key), std::move(copy), std::move(preview));
    return &*templates.preview_cache;
}

void assignments_column(gui::Ui& ui, const banks::TemplatePreview& preview) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    surfaces::section_heading(ui, t, i18n::tr_in(lang, "Channel assignments"));
    // The two columns need different id salts; with the same one they would share a scroll
    // position.
    gui::ScrollArea::vertical()
        .id_salt("template_preview_lines")
        .max_height(kColumnHeight)
        .show(ui, [&](gui::Ui& list) {
            if (preview.lines.empty()) {
                caption(list, i18n::tr_in(lang, "No part matches this template's channels."));
            }
            for (const auto& line : preview.lines) {
                // A plain match reads "matched by instrument". When the part gives up its own
                // instrument, the detail goes on with " · Replaces … (dedicated)", and this longer
                // text is what most often needs the wrapping in detail_cell.
                std::string detail = i18n::tr_fmt_in(lang, "matched by {}",
                                                     {std::string(i18n::tr_in(lang, basis_text(line.matched_by)))});
                if (line.replaces_dedicated) {
                    detail += " · " + i18n::tr_fmt_in(lang, "Replaces {} (dedicated)", {*line.replaces_dedicated});
                }
                line_row(list, line.channel, line.part_name, detail, t.text);
            }
        });
}

void unmatched_column(gui::Ui& ui, const banks::TemplatePreview& preview) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    surfaces::section_heading(ui, t, i18n::tr_in(lang, "Not matched"));
    gui::ScrollArea::vertical()
        .id_salt("template_preview_unmatched")
        .max_height(kColumnHeight)
        .show(ui, [&](gui::Ui& list) {
            // The reassuring caption needs all three lists to be empty; a skipped part alone is
            // enough to withhold it, although it is neither a free channel nor an unmatched part.
            if (preview.unmatched_slots.empty() && preview.unmatched_parts.empty() && preview.skipped_parts.empty()) {
                caption(list, i18n::tr_in(lang, "Every channel and part found a match."));
            }
            if (!preview.unmatched_slots.empty()) {
                caption(list, i18n::tr_in(lang, "Channels left free"));
                for (const auto& [channel, name] : preview.unmatched_slots) {
                    line_row(list, channel, name, std::string(i18n::tr_in(lang, "no matching part")), t.text_muted);
                }
                list.add_space(4);
            }
            if (!preview.unmatched_parts.empty()) {
                caption(list, i18n::tr_in(lang, "Parts that keep their current sound"));
                for (const auto& name : preview.unmatched_parts) {
                    list.horizontal([&](gui::Ui& row) {
                        row.spacing_mut().item_spacing.x = 6;
                        // An empty channel cell indents the names of unmatched parts, so that they
                        // line up with the names in the channel rows above.
                        cell(row, kChannelCell, [](gui::Ui&) {});
                        name_cell(row, kUnmatchedNameCell, name, t.text);
                    });
                }
                list.add_space(4);
            }
            // Skipped parts carry a reason each, so they are written as wrapped sentences, "name —
            // reason", and not as cells of fixed width.
            for (const auto& [name, reason] : preview.skipped_parts) {
                std::string text = name;
                text.append(" — ").append(reason);
                list.add(gui::Label(text).font(ui_font(11)).color(t.text_muted).wrap());
            }
        });
}

// Offers to load the plug-in state kept in the template. The caller must have an open preview
// request, since the tick is read from it; preview_view returns before this point when there is
// none.
void saved_instruments(gui::Ui& ui, BanksUi& state, const banks::BankTemplate& bank_template,
                       const banks::TemplatePreview& preview) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    // Zero bytes means that the template was saved without plug-in state, so there is nothing to
    // tick. commit_preview tests the same value before it loads anything.
    if (bank_template.state_bytes == 0) {
        caption(ui, i18n::tr_in(lang,
                                "This template keeps wiring only; the plug-in opens empty and you load its "
                                "instruments in its editor."));
        return;
    }
    const bool refused = preview.state_refusal.has_value();
    // A refusal shows the box as off without overwriting the stored choice. If the refusal goes
    // away while the request is still open, an earlier tick shows again; commit_preview tests the
    // refusal for itself.
    bool on = !refused && state.templates.preview_request->load_saved_instruments;
    ui.scope_builder(gui::UiBuilder{}.with_disabled(refused), [&](gui::Ui& scoped) {
        const auto response = field::led_check(scoped, t, on,
                                               i18n::tr_fmt_in(lang, "Load the saved instruments ({})",
                                                               {wiring::state_size(lang, bank_template.state_bytes)}));
        if (response.changed() && !refused && state.templates.preview_request) {
            state.templates.preview_request->load_saved_instruments = on;
        }
    });
    if (refused) {
        warning(ui, *preview.state_refusal);
    } else {
        caption(ui, i18n::tr_in(lang,
                                "Off: the plug-in opens empty. On: it opens with the instruments saved in the "
                                "template; their libraries must be installed on this computer."));
    }
}

// ---- save and delete dialogs

struct SaveWindowOutcome {
    bool save = false;
    bool cancel = false;
};

// Draws the dialog's contents and reports the keys pressed, nothing more. Name and include are
// edited in place through their references, and save_dialog decides what becomes of them.
SaveWindowOutcome save_window(gui::Ui& ui, const Theme& t, const std::string& label, std::string& name,
                              std::uint64_t state_bytes, const std::optional<std::string>& refusal, bool& include,
                              const std::optional<std::string>& error) {
    const auto lang = i18n::active();
    SaveWindowOutcome outcome;
    ui.set_width(kSaveWidth);
    heading(ui, i18n::tr_in(lang, "Save bank as template"));
    ui.add_space(8);
    caption(ui, i18n::tr_fmt_in(lang,
                                "Keeps {}'s plug-in, channels, outputs, instrument labels and part names so any score "
                                "can reuse this setup.",
                                {label}));
    ui.add_space(12);
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        text(row, i18n::tr_in(lang, "Name"), t.text);
        parts::TextWellOptions options;
        options.hint = i18n::tr_in(lang, "Template name");
        parts::text_well(row, t, gui::Id::of("bank_template_save_name"), name, options, kSaveNameWidth);
    });
    ui.add_space(8);
    // The size is shown only when there is something to keep; with no bytes the plain label avoids
    // a meaningless zero in brackets.
    const std::string check_label = state_bytes == 0 ? std::string(i18n::tr_in(lang, "Include loaded instruments"))
                                                     : i18n::tr_fmt_in(lang, "Include loaded instruments ({})",
                                                                       {wiring::state_size(lang, state_bytes)});
    ui.scope_builder(gui::UiBuilder{}.with_disabled(refusal.has_value()), [&](gui::Ui& scoped) {
        auto response = field::led_check(scoped, t, include, check_label);
        if (refusal) {
            response.on_hover_text_at_pointer(*refusal);
        }
    });
    if (refusal) {
        caption(ui, *refusal);
    } else {
        caption(ui,
                i18n::tr_in(lang,
                            "Off: the template keeps wiring only. On: it also keeps the plug-in's current state; the "
                            "libraries it uses must be installed wherever you apply it."));
    }
    if (error) {
        ui.add_space(8);
        warning(ui, *error);
    }
    ui.add_space(12);
    frames::dialog_footer(ui, t, [&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 10;
        outcome.save = key(row, true, t, i18n::tr_in(lang, "Save template")).clicked();
        outcome.cancel = key(row, true, t, i18n::tr_in(lang, "Cancel")).clicked();
    });
    return outcome;
}

struct DeleteWindowOutcome {
    bool remove = false;
    bool cancel = false;
};

// Only reports which key was pressed; the removal itself is done by delete_dialog once the modal
// has been drawn.
DeleteWindowOutcome delete_window(gui::Ui& ui, const Theme& t, const std::string& name) {
    const auto lang = i18n::active();
    DeleteWindowOutcome outcome;
    ui.set_width(kDeleteWidth);
    heading(ui, i18n::tr_fmt_in(lang, "Delete template “{}”?", {name}));
    ui.add_space(8);
    caption(ui, i18n::tr_in(lang,
                            "Banks already made from it keep working; only the template and its saved instruments "
                            "are removed."));
    ui.add_space(12);
    frames::dialog_footer(ui, t, [&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 10;
        outcome.remove = danger_key(row, i18n::tr_in(lang, "Delete template")).clicked();
        outcome.cancel = key(row, true, t, i18n::tr_in(lang, "Cancel")).clicked();
    });
    return outcome;
}

// Shared frame and backdrop of both dialogs. The body runs before this returns, which the callers
// rely on: their bodies fill locals by reference that are read straight afterwards. Each dialog
// needs an id of its own.
gui::ModalResponse show_modal(gui::Context& ctx, std::string_view id, const std::function<void(gui::Ui&)>& body) {
    const auto t = quova_app_support::ui_theme::active();
    return gui::Modal(gui::Id::of(id))
        .frame(frames::dialog_frame(t))
        .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
        .show(ctx, [&](gui::Ui& ui) { surfaces::dialog_body(ui, t, body); });
}

// Runs one frame of the save dialog, from drawing to writing the template. The draft must exist on
// entry; a failed save keeps it, with the error to show, while success or cancelling clears it.
void save_dialog(gui::Context& ctx, BanksUi& state, const ShellState& shell, const BanksContext& context) {
    auto& templates = state.templates;
    // A reference into the optional, so it dangles as soon as save_draft is reset. Each reset
    // below is therefore followed by a return or by code that no longer uses the draft.
    auto& draft = *templates.save_draft;
    const auto* bank = saved_bank(shell, draft.bank);
    // The bank can vanish or turn into a dedicated instrument while the dialog is open. The draft
    // then has nothing to save, and the dialog closes without a message.
    if (!bank) {
        templates.save_draft.reset();
        return;
    }
    const auto lang = i18n::active();
    const auto t = quova_app_support::ui_theme::active();
    const std::string label = wiring::rack_bank_label(lang, *bank);
    // Worked out anew each frame, because the plug-in's editor may be opened or its state may
    // change while the dialog is showing.
    const auto refusal = include_refusal(*bank, context.editor_part);
    std::string name = draft.name;
    bool include = draft.include_state && !refusal;
    SaveWindowOutcome clicked;
    const auto shown = show_modal(ctx, "bank_template_save", [&](gui::Ui& ui) {
        clicked = save_window(ui, t, label, name, bank->state.bytes().size(), refusal, include, draft.error);
    });
    // Compared before the draft takes the new name. An edited name removes the old error, which
    // may have been about the name just replaced.
    if (name != draft.name) {
        draft.error.reset();
    }
    draft.name = name;
    // A refusal is written into the draft, so it clears the tick for good: if the user had it on
    // and a refusal comes and goes, the box stays off until ticked again. The preview's tick
    // behaves differently and survives a refusal.
    draft.include_state = include && !refusal;
    // Save is looked at first, so it wins if the modal also asks to close in the same frame.
    if (!clicked.save) {
        if (clicked.cancel || shown.should_close) {
            templates.save_draft.reset();
        }
        return;
    }
    const bool editor_open =
        context.editor_part && std::ranges::any_of(bank->members, [&](const racks::RackMemberRoute& m) {
            return m.part_index == *context.editor_part;
        });
    // Captures from the live bank at the moment of the click, not from when the dialog was opened,
    // so wiring changes made in between are included.
    auto captured = banks::template_from_bank(lang, quova_app_shell::wiring_state(shell), context.catalog, *bank,
                                              draft.name, draft.include_state, editor_open);
    if (!captured) {
        draft.error = captured.error().message(lang);
        return;
    }
    auto& lib = templates.loaded();
    // Copied now because the template is moved into the library below, and the closing notice
    // still needs its name.
    const std::string saved_name = captured->bank_template.name;
    // Only a view into the captured state, so captured has to outlive the call to add. A template
    // without state passes an empty span.
    const auto state_bytes = captured->state ? captured->state->bytes() : std::span<const std::uint8_t>{};
    if (auto added = lib.add(std::move(captured->bank_template), state_bytes); !added) {
        // Assigned on every failed add and not only set, so an error of another kind withdraws an
        // earlier offer to reload.
        templates.offers_reload = added.error().kind == ErrorKind::ChangedElsewhere;
        draft.error = added.error().message(lang);
        return;
    }
    templates.save_draft.reset();
    templates.notice = i18n::tr_fmt_in(lang, "Saved template “{}”.", {saved_name});
}

// Asks before removing the template named by pending_delete, which must be set on entry.
void delete_dialog(gui::Context& ctx, BanksUi& state) {
    auto& templates = state.templates;
    const auto* found = templates.loaded().find(*templates.pending_delete);
    // The template may already be gone, for instance after the library was read again; the
    // question then has no subject and is dropped.
    if (!found) {
        templates.pending_delete.reset();
        return;
    }
    const auto t = quova_app_support::ui_theme::active();
    // A copy, since the entry that found points to goes away with the removal and the report still
    // names it.
    const std::string name = found->name;
    DeleteWindowOutcome clicked;
    const auto shown =
        show_modal(ctx, "bank_template_delete", [&](gui::Ui& ui) { clicked = delete_window(ui, t, name); });
    if (clicked.remove) {
        // Clears the pending id before removing, so the dialog closes whether or not the removal
        // works. A failure is reported through the notice instead of in the dialog.
        const auto id = std::exchange(templates.pending_delete, std::nullopt);
        auto removed = templates.loaded().remove(*id);
        if (removed) {
            templates.report(i18n::tr_fmt_in(i18n::active(), "Deleted template “{}”.", {name}));
        } else {
            templates.report(base::fail(std::move(removed).error()));
        }
    } else if (clicked.cancel || shown.should_close) {
        templates.pending_delete.reset();
    }
}

}  // namespace

// Narrows the window's context to the three inputs used for the rows, the cache key and resolving
// the plug-in, so that all of them work from the same data.
TemplateCatalog template_catalog(const BanksContext& context) {
    return {context.instruments, context.catalog, context.preferences};
}

// Tells why a bank's plug-in state cannot go into a template, or nothing if it can. The checks run
// in order: a member's editor is open, no state yet, too many bytes. A state of exactly
// kMaxTemplateStateBytes still passes and one byte more does not. Wiring can be saved in each of
// these cases.
std::optional<std::string> include_refusal(const racks::InstrumentRack& bank, std::optional<std::size_t> editor_part) {
    const auto lang = i18n::active();
    if (editor_part && std::ranges::any_of(bank.members, [&](const racks::RackMemberRoute& m) {
            return m.part_index == *editor_part;
        })) {
        return banks::TemplateError{ErrorKind::EditorOpen, {}, {}}.message(lang);
    }
    const std::uint64_t bytes = bank.state.bytes().size();
    if (bytes == 0) {
        return std::string(i18n::tr_in(lang, "Nothing is loaded in this bank's plug-in yet."));
    }
    if (bytes > banks::kMaxTemplateStateBytes) {
        return banks::TemplateError{ErrorKind::StateTooLarge, wiring::state_size(lang, bytes),
                                    wiring::state_size(lang, banks::kMaxTemplateStateBytes)}
            .message(lang);
    }
    return std::nullopt;
}

// Opens the preview for a template and replaces any request still open. The revisions should be
// those of the shell at the moment of choosing, since later frames compare against them to notice
// a change.
void start_preview(BanksUi& state, std::uint64_t wiring_revision, std::uint64_t parts_revision, std::string template_id,
                   std::optional<std::vector<std::size_t>> parts) {
    state.templates.preview_request =
        PreviewRequest::create(std::move(template_id), wiring_revision, parts_revision, std::move(parts));
    state.view = BanksView::Preview;
}

// Drops the request and returns to the table with a notice, because the match the user was looking
// at no longer fits. The reload offer is cleared so that its key does not appear beside this
// unrelated message.
void close_stale_preview(BanksUi& state) {
    state.templates.preview_request.reset();
    state.templates.notice = std::string(i18n::tr_in(i18n::active(),
                                                     "The parts or the wiring changed while the template preview was "
                                                     "open; it was closed — open the template again to review the new "
                                                     "match."));
    state.templates.offers_reload = false;
    state.view = BanksView::Table;
}

// Turns the previewed match into a wiring request. True means that a change set was handed over;
// false means that none was. After false the request may still be open, so that the user can try
// again, unless it was missing or stale.
bool commit_preview(BanksUi& state, const ShellState& shell, const banks::BankTemplate& bank_template,
                    const banks::TemplatePreview& preview, quova_app_shell::InstrumentRequests& requests) {
    auto& templates = state.templates;
    if (!templates.preview_request) {
        return false;
    }
    // A reference into the optional: it must not be used after close_stale_preview or the reset
    // near the end.
    const auto& request = *templates.preview_request;
    // Checked here as well as in preview_view, so that the function holds the rule by itself
    // whoever calls it: a match made for one set of parts is not applied to another.
    if (wiring_revision(shell) != request.wiring_revision || parts_revision(shell) != request.parts_revision) {
        close_stale_preview(state);
        return false;
    }
    std::optional<racks::SharedPluginState> saved;
    // The state is read from the library only now, and only if ticked, present and not refused. A
    // read error stops the whole apply and keeps the preview open, so the user does not get an
    // empty plug-in after asking for a filled one.
    if (request.load_saved_instruments && bank_template.state_bytes != 0 && !preview.state_refusal) {
        auto loaded = templates.loaded().load_state(request.template_id);
        if (!loaded) {
            templates.report(base::fail(std::move(loaded).error()));
            return false;
        }
        saved = std::move(*loaded);
    }
    // Built for the request's revisions, which were just found equal to the shell's. Without a
    // change set, nothing has been altered yet and the preview stays.
    auto change_set = preview.change_set_at(request.wiring_revision, request.parts_revision, std::move(saved));
    if (!change_set) {
        return false;
    }
    // The new bank does not exist yet, as the change set is only a request, so there is no id to
    // select and a number is noted instead. It is the lowest one free among loaded and parked
    // racks; none or 0 leaves no selection.
    const auto lowest = racks::lowest_free_bank_number(*shell.racks, *shell.parked_racks);
    state.select_bank_number = lowest && *lowest != 0 ? lowest : std::nullopt;
    // Ownership passes to the requests. Everything that could fail is behind this point, so the
    // request is cleared and the view switched only after a successful hand-over.
    requests.wiring_change_set = std::make_unique<wiring::WiringChangeSet>(std::move(*change_set));
    templates.preview_request.reset();
    state.view = BanksView::Table;
    return true;
}

// Lists the templates with rename, apply and delete. Renaming and applying take effect after the
// list is drawn, while Delete only marks the template, and template_modals then asks for
// confirmation.
void templates_view(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    auto& templates = state.templates;
    heading(ui, i18n::tr_in(lang, "Bank templates"));
    caption(ui, i18n::tr_in(lang,
                            "Templates are saved in Quova's settings and work in every score. Applying one creates a "
                            "new bank; it never changes the banks you already have."));
    ui.add_space(4);
    // Read once so that every row of the frame agrees. It disables renaming and deleting but not
    // Apply, which leaves the library as it is.
    const bool locked = templates.locked();
    const auto rows = templates.rows(template_catalog(context));
    if (rows.empty()) {
        caption(ui, i18n::tr_in(lang, kNoTemplates));
    } else {
        template_header(ui);
    }
    // Filled inside the row loop and acted on after it, so neither the library nor the view
    // changes while rows are still being drawn.
    std::optional<RenameOutcome> renamed;
    std::optional<std::string> apply;
    gui::ScrollArea::vertical()
        .id_salt("bank_templates_scroll")
        .max_height(list_height(ui))
        .show(ui, [&](gui::Ui& list) {
            // No vertical gap, so each row sits directly on the one-unit rule drawn beneath it.
            list.spacing_mut().item_spacing.y = 0;
            for (const auto& row : rows) {
                // The keys in all rows have the same labels; an id scope per template keeps their
                // interaction state apart.
                list.push_id(
                    gui::Id::of(std::make_tuple(std::string_view("bank_template_row"), row.id)), [&](gui::Ui& scoped) {
                        scoped.horizontal([&](gui::Ui& line) {
                            line.spacing_mut().item_spacing.x = 6;
                            name_field(line, templates, row, locked, renamed);
                            // Measured on the list and not on the line: the name cell has already
                            // used part of the line, and plugin_width subtracts the name's width
                            // itself, so it would be counted twice.
                            cell(line, plugin_width(list),
                                 [&](gui::Ui& c) { text(c, row.plugin_line, t.text).on_hover_text(row.plugin_line); });
                            status_cell(line, row);
                            auto apply_key = key(line, !row.problem, t, i18n::tr_in(lang, "Apply…"));
                            if (row.problem) {
                                apply_key.on_hover_text_at_pointer(*row.problem);
                            } else if (apply_key.clicked()) {
                                apply = row.id;
                            }
                            // Delete depends on the lock alone, so a template whose plug-in is
                            // missing can still be removed even though it cannot be applied.
                            if (danger_key(line, i18n::tr_in(lang, "Delete…"), !locked).clicked() && !locked) {
                                templates.pending_delete = row.id;
                            }
                        });
                    });
                gui::Rect r;
                // Reserves a strip one unit high for the rule, so that the line takes part in the
                // layout and is not painted over the next row.
                list.allocate_exact_size({list.available_width(), 1}, gui::Sense::hover(), &r);
                parts::etched_hline(list.painter(), t, r.left(), r.right(), r.center().y);
            }
        });
    if (renamed) {
        auto outcome = templates.loaded().rename(renamed->id, renamed->text);
        // A successful rename needs no message, as the list shows the new name, so an empty
        // optional is reported.
        if (outcome) {
            templates.report(std::optional<std::string>());
        } else {
            templates.report(base::fail(std::move(outcome).error()));
        }
    }
    if (apply) {
        // No list of parts is given from here, unlike new_from_template_menu, which passes on the
        // one its caller supplies.
        start_preview(state, wiring_revision(shell), parts_revision(shell), std::move(*apply), std::nullopt);
    }
    ui.add_space(8);
    if (key(ui, true, t, i18n::tr_in(lang, "Back to banks")).clicked()) {
        state.view = BanksView::Table;
    }
}

// Draws the match of the open request and carries out Cancel or Apply. The checks at the top must
// stay ahead of the drawing, since everything below assumes a current request and an existing
// template.
void preview_view(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context,
                  quova_app_shell::InstrumentRequests& requests) {
    auto& templates = state.templates;
    if (!templates.preview_request) {
        state.view = BanksView::Templates;
        return;
    }
    // Tested before the cache is asked. The revisions are part of the cache key, so a change would
    // otherwise quietly produce a new match under the user's eyes instead of closing the preview.
    if (wiring_revision(shell) != templates.preview_request->wiring_revision ||
        parts_revision(shell) != templates.preview_request->parts_revision) {
        close_stale_preview(state);
        return;
    }
    const auto* cached = cached_preview(templates, *templates.preview_request, shell, template_catalog(context));
    if (!cached) {
        templates.preview_request.reset();
        state.view = BanksView::Templates;
        return;
    }
    // The apply below may change the cache; the frame draws from its own copy.
    const auto bank_template = std::get<1>(*cached);
    const auto preview = std::get<2>(*cached);
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    heading(ui, i18n::tr_fmt_in(lang, "New bank from “{}”", {bank_template.name}));
    caption(ui, i18n::tr_fmt_in(lang,
                                "Creates {} · {}. Parts are matched to the template's channels by part name, then "
                                "instrument, then score channel. Nothing changes until you apply; every channel can "
                                "be changed afterwards in the bank table.",
                                {preview.bank_label, preview.plugin_name}));
    ui.add_space(4);
    if (preview.blocked) {
        warning(ui, *preview.blocked);
        ui.add_space(4);
    }
    ui.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
        // Two equal columns with the gap taken out first: 708 available and a gap of 8 give 350
        // each.
        const float half = (row.available_width() - row.spacing().item_spacing.x) / 2;
        const auto column = [&](const std::function<void(gui::Ui&)>& body) {
            // The height covers the heading and the list, 30 + 300, and is the same for both
            // columns so that the content below starts level.
            row.allocate_ui_with_layout({half, kColumnHeight + kHeadingRoom}, gui::Layout::top_down(gui::Align::Min),
                                        [&](gui::Ui& c) {
                                            c.set_width(half);
                                            body(c);
                                        });
        };
        column([&](gui::Ui& c) { assignments_column(c, preview); });
        column([&](gui::Ui& c) { unmatched_column(c, preview); });
    });
    ui.add_space(6);
    saved_instruments(ui, state, bank_template, preview);
    // Any line that replaces a dedicated instrument means losing its state, so it brings both the
    // warning and the danger key in place of the normal one.
    const bool replaces = std::ranges::any_of(
        preview.lines, [](const banks::TemplateLine& line) { return line.replaces_dedicated.has_value(); });
    if (replaces) {
        ui.add_space(4);
        std::string joined;
        // The comma goes before each entry except the first, so two entries read "A, B" and a
        // single one stands alone.
        for (const auto& line : preview.replaced_dedicated(lang)) {
            joined += (joined.empty() ? "" : ", ") + line;
        }
        warning(ui, std::string(i18n::tr_in(lang,
                                            "Applying replaces these dedicated instruments; their plug-in state and "
                                            "settings are discarded:")) +
                        " " + joined);
    }
    ui.add_space(8);
    // A match without any line cannot be applied either, since the new bank would have no part to
    // play.
    const bool can_apply = !preview.blocked && !preview.lines.empty();
    bool cancel = false;
    bool apply = false;
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        cancel = key(row, true, t, i18n::tr_in(lang, "Cancel")).clicked();
        // Laid out from the right, so the apply key sits at the far edge, away from Cancel.
        row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
            gui::Response response;
            if (replaces) {
                response = danger_key(right, i18n::tr_in(lang, "Replace and apply"), can_apply);
            } else {
                response = key(right, can_apply, t, i18n::tr_in(lang, "Apply template"));
            }
            // With no matched lines there is no blocking text to show; the assignments column
            // already says that no part matches.
            if (!can_apply && preview.blocked) {
                response.on_hover_text_at_pointer(*preview.blocked);
            }
            apply = can_apply && response.clicked();
        });
    });
    if (cancel) {
        templates.preview_request.reset();
        state.view = BanksView::Table;
    } else if (apply) {
        // The result can be ignored: on success the view has been switched, and on failure the
        // request has been kept or closed inside the call.
        commit_preview(state, shell, bank_template, preview, requests);
    }
}

// A menu key that starts a preview from a template or leads to the list. The parts are passed on
// unchanged to the preview, and a disabled reason both greys out the key and becomes its tooltip.
void new_from_template_menu(gui::Ui& ui, BanksUi& state, const ShellState& shell, const BanksContext& context,
                            std::string_view label, std::optional<std::vector<std::size_t>> parts,
                            std::optional<std::string> disabled_reason) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const auto rows = state.templates.rows(template_catalog(context));
    std::optional<std::string> chosen;
    bool manage = false;
    ui.scope_builder(gui::UiBuilder{}.with_disabled(disabled_reason.has_value()), [&](gui::Ui& scoped) {
        auto [response, ran] = parts::menu_key(scoped, t, label, [&](gui::Ui& menu) {
            quova_ui::menu::tighten(menu);
            menu.set_min_width(kMenuMinWidth);
            if (rows.empty()) {
                quova_ui::menu::note(menu, t, i18n::tr_in(lang, kNoTemplates));
            }
            for (const auto& row : rows) {
                auto entry = quova_ui::menu::MenuRow(row.name).with_theme(t);
                // The secondary text runs on after the name, so it is joined as the menus join a vendor.
                entry.suffix = " · " + row.plugin_line;
                // Templates with a problem stay visible but cannot be chosen, so the user can read
                // in the tooltip why one is unavailable.
                entry.enabled = !row.problem;
                auto clicked = entry.ui(menu);
                if (row.problem) {
                    clicked.on_hover_text_at_pointer(*row.problem);
                } else if (clicked.clicked()) {
                    chosen = row.id;
                    menu.close_menu();
                }
            }
            quova_ui::menu::separator(menu, t);
            if (quova_ui::menu::MenuRow(std::string(i18n::tr_in(lang, "Manage templates…")))
                    .with_theme(t)
                    .ui(menu)
                    .clicked()) {
                manage = true;
                menu.close_menu();
            }
        });
        (void)ran;
        if (disabled_reason) {
            response.on_hover_text_at_pointer(*disabled_reason);
        }
    });
    // Handled once the menu has been drawn. The parts are moved only here, when a template was
    // really chosen, and a choice goes before opening the list.
    if (chosen) {
        start_preview(state, wiring_revision(shell), parts_revision(shell), std::move(*chosen), std::move(parts));
    } else if (manage) {
        state.view = BanksView::Templates;
    }
}

// The key that begins a save for a bank. A library that cannot be written disables it altogether,
// whereas include_refusal only bars the plug-in state within the dialog.
void save_key(gui::Ui& ui, BanksUi& state, const racks::InstrumentRack& bank, const BanksContext& context) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const auto refusal = library_refusal(state.templates);
    auto response = key(ui, !refusal, t, i18n::tr_in(lang, "Save as template…"));
    if (refusal) {
        response.on_hover_text_at_pointer(*refusal);
        return;
    }
    response.on_hover_text(i18n::tr_in(lang,
                                       "Keep this bank's plug-in, channels, outputs and instrument labels as a "
                                       "template any score can reuse"));
    if (response.clicked()) {
        state.templates.start_save(bank, context.catalog);
    }
}

// The dialogs dereference their optionals without a test of their own, so these two checks are
// their precondition. Call it on each frame in which a dialog may show, since a modal exists only
// while it is drawn.
void template_modals(gui::Context& ctx, BanksUi& state, const ShellState& shell, const BanksContext& context) {
    if (state.templates.save_draft) {
        save_dialog(ctx, state, shell, context);
    }
    if (state.templates.pending_delete) {
        delete_dialog(ctx, state);
    }
}

// Shows the current notice with its close button and, where they apply, the keys that put the
// library right. Clicks are kept in locals, because acting on them replaces the notice that is
// being drawn.
void notice_ui(gui::Ui& ui, BanksUi& state) {
    auto& templates = state.templates;
    const auto& lib = templates.loaded();
    // Keeping the readable templates is offered only for a library that is not read-only, as a
    // newer file version refuses writes for another reason that this key would not lift.
    const bool recovery = lib.skipped_unreadable && !lib.read_only;
    if (!templates.notice) {
        return;
    }
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    bool dismiss = false;
    bool keep = false;
    bool reload = false;
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 8;
        // Leaves 40 for the close button, so that a long notice wraps instead of pushing the
        // button out. The lower bound avoids a zero or negative width in a very narrow window.
        const float width = std::max(row.available_width() - kNoticeCloseRoom, 1.0f);
        row.allocate_ui_with_layout({width, 0}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& area) {
            area.set_width(width);
            warning(area, *templates.notice);
        });
        dismiss = frames::close_button(row, t).on_hover_text(i18n::tr_in(lang, "Dismiss")).clicked();
    });
    if (recovery || templates.offers_reload) {
        ui.horizontal([&](gui::Ui& row) {
            row.spacing_mut().item_spacing.x = 8;
            if (recovery) {
                keep = key(row, true, t, i18n::tr_in(lang, "Keep readable templates"))
                           .on_hover_text(i18n::tr_in(lang,
                                                      "Back up the original file, then allow saving, renaming and "
                                                      "deleting templates again"))
                           .clicked();
            }
            if (templates.offers_reload) {
                reload = key(row, true, t, i18n::tr_in(lang, "Reload templates")).clicked();
            }
        });
    }
    ui.add_space(4);
    if (keep) {
        // There are three outcomes: an error, success with the name of a backup file, and success
        // without one. The last has nothing to tell and reports an empty optional.
        auto backup = templates.loaded().acknowledge_dropped();
        if (!backup) {
            templates.report(base::fail(std::move(backup).error()));
        } else if (*backup) {
            templates.report(i18n::tr_fmt_in(lang, "The original file was backed up as {}.", {**backup}));
        } else {
            templates.report(std::optional<std::string>());
        }
    }
    if (reload) {
        auto& library = templates.loaded();
        // Reading the file again may leave a notice in the library itself. It is taken out with
        // the exchange, so it moves to the window's notice and is not reported twice.
        library.read_file();
        templates.report(std::exchange(library.notice, std::nullopt));
    }
    // Dismissing also withdraws the reload offer; otherwise the key would come back beside the
    // next notice, whatever that is about.
    if (dismiss) {
        templates.notice.reset();
        templates.offers_reload = false;
    }
}

}  // namespace quova_app_views_banks
