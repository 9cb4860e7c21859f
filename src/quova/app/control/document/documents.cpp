#include "quova/app/control/document/documents.h"

#include <bit>
#include <cstring>

#include "base/fnv1a.h"
#include "base/utf8.h"
#include "quova/app/control/document/part_rows.h"
#include "quova/app/control/document/save.h"
#include "quova/app/shell/projection.h"
#include "quova/app/source/source_sync.h"

namespace quova_app_control::document {

Documents::Documents() : save(std::make_unique<SaveState>()) {}

Documents::~Documents() {
    if (save && save->running) {
        save->running->cancel->store(true, std::memory_order_relaxed);
        if (save->running->thread)
            save->running->thread->detach();
    }
    if (pending_open) {
        pending_open->cancel->store(true, std::memory_order_relaxed);
        if (pending_open->thread)
            pending_open->thread->detach();
    }
}

PreparedDocument PreparedDocument::from_source(model::SourceDocument source, std::optional<std::string_view> origin) {
    std::string text = source.text;
    PreparedDocument prepared{ScoreSession::from_musicxml_source(std::move(source)), {}, std::nullopt};
    prepared.shell = quova_app_shell::from_part_rows(part_rows_from_studio_projection(prepared.session.studio.tracks),
                                                     prepared.session.studio.revision);
    quova_app_source::sync_shell_source_from_session(prepared.shell, prepared.session.source_state());
    if (origin) {
        HistoryRows rows;
        quova_app_source::append_history_row_at(rows, *origin, text, quova_app_source::now_seconds());
        prepared.first_row = std::move(rows.front());
    }
    return prepared;
}

void set_file_error(Documents& d, const std::filesystem::path& path, std::string_view detail) {
    std::string name = path.filename().empty() ? path.string() : path.filename().string();
    d.file_notice = base::utf8_lossy(name) + ": " + std::string(detail);
}

void push_file_notice(Documents& d, std::string text) {
    if (d.file_notice && !d.file_notice->empty())
        *d.file_notice += "\n" + text;
    else
        d.file_notice = std::move(text);
}

std::uint64_t persisted_settings_fingerprint(const quova_app_shell::ShellState& s) {
    base::Fnv1a64 h;
    auto f32 = [&](float v) { h.update_u64(std::bit_cast<std::uint32_t>(v)); };
    h.update_u64(s.part_mix.size());
    for (const auto& m : s.part_mix) {
        f32(m.gain);
        f32(m.pan);
    }
    h.update_u64(s.track_controls.size());
    for (const auto& c : s.track_controls) {
        h.update_u64(c.part);
        h.update_u64((c.controls.mute ? 1u : 0u) | (c.controls.solo ? 2u : 0u));
    }
    h.update_u64(s.tempo_override_bpm ? std::uint64_t{*s.tempo_override_bpm} + 1 : 0);
    f32(s.metronome_level);
    f32(s.master_volume);
    h.update_u64(s.swing_percent);
    h.update_u64(s.expression_percent);
    h.update_u64((s.loop_enabled ? 1u : 0u) | (s.metronome_enabled ? 2u : 0u) | (s.reverb ? 4u : 0u));
    for (bool flag : s.interpretation)
        h.update_u64(flag ? 1 : 0);
    h.update(s.playback_style);
    return h.value();
}

std::uint64_t compiled_source_identity(const ScoreSession& session) {
    const auto* compiled = session.current_compiled();
    return compiled ? compiled->revision : 0;
}

DocumentStamp document_stamp(const Documents& d, const quova_app_shell::ShellState& shell) {
    return DocumentStamp{
        d.document_generation, d.session.source ? d.session.source->revision : 0, shell.source_panel.text_revision,
        shell.source_panel.status == quova_app_shell::SourceStatus::Edited, persisted_settings_fingerprint(shell)};
}

void take_clean_baseline(Documents& d, const quova_app_shell::ShellState& shell) {
    d.document.saved_source_identity = compiled_source_identity(d.session);
    d.document.saved_source_change_count = shell.source_panel.text_revision;
    d.baseline.settings_fingerprint = persisted_settings_fingerprint(shell);
    d.baseline.saved_editor_text_revision.reset();
}

bool document_dirty_now(const Documents& d, const quova_app_shell::ShellState& shell) {
    // Typed text not yet applied is unsaved work, unless a save wrote exactly that text.
    if (shell.source_panel.status == quova_app_shell::SourceStatus::Edited &&
        d.baseline.saved_editor_text_revision != shell.source_panel.text_revision)
        return true;
    if (compiled_source_identity(d.session) != d.document.saved_source_identity ||
        shell.source_panel.text_revision != d.document.saved_source_change_count)
        return true;
    // Computed last: only when everything cheaper matched.
    return persisted_settings_fingerprint(shell) != d.baseline.settings_fingerprint;
}

bool retirement_admits(DocumentHost& host) {
    return host.retirement().is_idle();
}

}  // namespace quova_app_control::document
