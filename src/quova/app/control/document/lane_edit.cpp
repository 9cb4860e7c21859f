/*
 * Turns a lane's new program or channel into new ABC text: edit_lane has the matching source
 * editor rewrite the text from the compiled score, puts the result in the source panel and applies
 * it. Both public functions take this one path and differ only in the LaneEdit they pass.
 */
#include "quova/app/control/document/lane_edit.h"

#include "quova/app/control/document/edit.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/support/i18n.h"
#include "quova/source/channel_edit.h"
#include "quova/source/instrument_edit.h"

namespace quova_app_control::document {

namespace {

enum class LaneEdit : std::uint8_t { Program, Channel };

void edit_lane(Documents& d, DocumentHost& host, std::string_view lane, std::uint8_t value, LaneEdit kind) {
    auto& shell = host.shell();
    // Edited means the panel holds text not yet applied, which set_source_text below would
    // overwrite.
    if (shell.transport == quova_app_shell::Transport::Playing ||
        shell.source_panel.status == quova_app_shell::SourceStatus::Edited) {
        return;
    }
    const auto* source = d.session.source.get();
    const auto* compiled = d.session.current_compiled();
    if (source == nullptr || compiled == nullptr) {
        return;
    }
    if (source->kind == model::SourceKind::MusicXml) {
        set_file_notice(d, std::string(quova_app_support::i18n::tr(
                               kind == LaneEdit::Program
                                   ? "General MIDI program edits require an ABC source. This MusicXML score is "
                                     "read-only; choose a plug-in sound instead."
                                   : "MIDI channel edits require an ABC source. This MusicXML score is read-only.")));
        host.request_redraw();
        return;
    }
    auto edited = kind == LaneEdit::Program ? quova_source::instrument_edit::set_lane_program(*compiled, lane, value)
                                            : quova_source::channel_edit::set_lane_channel(*compiled, lane, value);
    // Without a result, or when the rewritten text equals the source, nothing is set or applied.
    if (!edited || *edited == source->text) {
        return;
    }
    // The text must be in the panel first, because apply_source_edit is not handed any text.
    quova_app_shell::set_source_text(shell, std::move(*edited));
    apply_source_edit(d, host);
    host.request_redraw();
}

}  // namespace

void edit_lane_program(Documents& d, DocumentHost& host, std::string_view lane, std::uint8_t program) {
    edit_lane(d, host, lane, program, LaneEdit::Program);
}

void edit_lane_channel(Documents& d, DocumentHost& host, std::string_view lane, std::uint8_t channel) {
    edit_lane(d, host, lane, channel, LaneEdit::Channel);
}

}  // namespace quova_app_control::document
