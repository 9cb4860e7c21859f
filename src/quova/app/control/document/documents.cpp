/*
 * Builds documents ready to install, gathers notices for the musician and decides whether the open
 * document holds unsaved work. A clean baseline records revisions, change counters and a hash of
 * the settings; the dirty test reads the same values again and compares them, the costly hash
 * last. A stamp collects related values so that a later comparison shows whether the document
 * changed in between. Workers still running when the document state ends are told to stop and left
 * to finish alone.
 */
#include "quova/app/control/document/documents.h"

#include <bit>
#include <cstring>
#include <span>
#include <utility>

#include "base/siphash.h"
#include "base/utf8.h"
#include "quova/app/assistant/state.h"
#include "quova/app/control/document/part_rows.h"
#include "quova/app/control/document/save.h"
#include "quova/app/shell/projection.h"
#include "quova/app/source/source_sync.h"

namespace quova_app_control::document {

Documents::Documents() : save(std::make_unique<SaveState>()) {}

Documents::~Documents() {
    if (save && save->running) {
        std::move(*save->running).cancel_and_detach();
    }
    if (pending_open) {
        std::move(*pending_open).cancel_and_detach();
    }
}

void PendingSessionOpen::cancel_and_detach() && {
    // The flag is only a request to stop; nothing here waits for the worker to see it.
    cancel->store(true, std::memory_order_relaxed);
    if (thread) {
        thread->detach();
        thread.reset();
    }
    // Moved into a local so that the receiver is destroyed when this call returns, even if the
    // object itself lives on.
    auto dropped = std::move(outcome);
    request = {};
}

PreparedDocument PreparedDocument::from_source(model::SourceDocument source, std::optional<std::string_view> origin) {
    // Copied before the source is moved into the session, because the history row below needs the
    // text.
    std::string text = source.text;
    PreparedDocument prepared{ScoreSession::from_musicxml_source(std::move(source)), {}, std::nullopt};
    prepared.shell =
        quova_app_shell::from_part_rows(part_rows_from_session(prepared.session), prepared.session.studio.revision);
    // Must follow the line above, which replaces the whole shell and would wipe the synchronised
    // source.
    quova_app_source::sync_shell_source_from_session(prepared.shell, prepared.session.source_state());
    if (origin) {
        HistoryRows rows;
        quova_app_source::append_history_row_at(rows, *origin, text, quova_app_source::now_seconds());
        prepared.first_row = std::move(rows.front());
    }
    return prepared;
}

void set_file_notice(Documents& d, std::string text) {
    d.file_notice = std::move(text);
    ++d.file_notice_told;
}

void set_file_error(Documents& d, const std::filesystem::path& path, std::string_view detail) {
    std::string name = path.filename().empty() ? path.string() : path.filename().string();
    set_file_notice(d, base::utf8_lossy(name) + ": " + std::string(detail));
}

void push_file_notice(Documents& d, std::string text) {
    // An empty notice counts as none, so the text never starts with a blank line. Either branch
    // raises the counter once.
    if (d.file_notice && !d.file_notice->empty()) {
        *d.file_notice += "\n" + text;
        ++d.file_notice_told;
    } else {
        set_file_notice(d, std::move(text));
    }
}

void surface_bank_notices(Documents& d, quova_app_shell::ShellState& shell) {
    // The exchange empties the shell's queue, so each notice is told once.
    for (auto& notice : std::exchange(shell.rack_notices, {})) {
        push_file_notice(d, std::move(notice));
    }
}

namespace {

using SettingsHasher = base::SipHasher<1, 3>;

void feed_byte(SettingsHasher& h, std::uint8_t byte) {
    h.update(std::span<const std::uint8_t>(&byte, 1));
}

void feed_u32(SettingsHasher& h, std::uint32_t value) {
    // The lowest byte goes first whatever the machine's byte order: 0x01020304 is fed as 04, 03,
    // 02, 01.
    for (int i = 0; i < 4; ++i) {
        feed_byte(h, static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void feed_f32(SettingsHasher& h, float value) {
    // The bit pattern is hashed, so 0.0 and -0.0 count as different settings.
    feed_u32(h, std::bit_cast<std::uint32_t>(value));
}

// Mute and solo of each part hashed on their own and folded by exclusive-or, so that the order of the control
// entries does not matter and a part with neither set adds nothing.
std::uint64_t mute_solo_digest(const quova_app_shell::ShellState& s) {
    std::uint64_t folded = 0;
    for (const auto& entry : s.track_controls) {
        // Entries for parts beyond the current count are ignored.
        if (entry.part >= s.parts.size() || (!entry.controls.mute && !entry.controls.solo)) {
            continue;
        }
        SettingsHasher h(0, 0);
        h.update_u64(entry.part);
        feed_byte(h, entry.controls.mute ? 1 : 0);
        feed_byte(h, entry.controls.solo ? 1 : 0);
        // This relies on at most one entry for a part, since two identical ones would cancel out.
        // The part index is in the hash, so muting part 0 differs from muting part 1.
        folded ^= h.finish();
    }
    return folded;
}

}  // namespace

std::uint64_t persisted_settings_fingerprint(const quova_app_shell::ShellState& s) {
    SettingsHasher h(0, 0);
    feed_f32(h, s.master_volume);
    feed_byte(h, s.reverb ? 1 : 0);
    feed_byte(h, s.loop_enabled ? 1 : 0);
    h.update(saved_style_name(s.playback_style));
    // Marks the end of the name, whose length varies; 0xFF does not occur in UTF-8, so the name
    // cannot run into the values that follow.
    feed_byte(h, 0xFF);
    feed_byte(h, s.swing_percent);
    feed_byte(h, s.expression_percent);
    for (bool layer : s.interpretation) {
        feed_byte(h, layer ? 1 : 0);
    }
    h.update_u64(s.parts.size());
    for (std::size_t i = 0; i < s.parts.size(); ++i) {
        // A part without a stored mix is hashed with the default one, so 3 parts with 2 mixes give
        // the same result as with a third mix at its defaults.
        quova_app_shell::PartMix mix = i < s.part_mix.size() ? s.part_mix[i] : quova_app_shell::PartMix{};
        feed_f32(h, mix.gain);
        feed_f32(h, mix.pan);
    }
    h.update_u64(mute_solo_digest(s));
    // The leading 1 or 0 keeps a missing override apart from any override value.
    if (s.tempo_override_bpm) {
        h.update_u64(1);
        feed_u32(h, *s.tempo_override_bpm);
    } else {
        h.update_u64(0);
    }
    feed_byte(h, s.metronome_enabled ? 1 : 0);
    feed_f32(h, s.metronome_level);
    return h.finish();
}

std::uint64_t compiled_source_identity(const ScoreSession& session) {
    const auto* compiled = session.current_compiled();
    return compiled ? compiled->revision : 0;
}

DocumentStamp document_stamp(const Documents& d, DocumentHost& host) {
    const auto& shell = host.shell();
    // Given by position, so the order must follow the fields of `DocumentStamp`; two swapped
    // counters would still compile.
    return DocumentStamp{d.document_generation,
                         d.session.source ? d.session.source->revision : 0,
                         shell.source_panel.text_revision,
                         shell.source_panel.status == quova_app_shell::SourceStatus::Edited,
                         shell_change_counters(shell),
                         conversation_revision(host),
                         persisted_settings_fingerprint(shell)};
}

ShellChangeCounters shell_change_counters(const quova_app_shell::ShellState& shell) {
    return {shell.rack_generation, shell.effects_generation, shell.freeze_edit_generation};
}

std::uint64_t conversation_revision(DocumentHost& host) {
    const auto* vovidar = host.vovidar();
    return vovidar ? vovidar->persisted_revision : 0;
}

// Call it once the session and the shell are both in their final state, as any value that moves
// afterwards makes the document dirty.
void take_clean_baseline(Documents& d, DocumentHost& host) {
    const auto& shell = host.shell();
    d.document.saved_source_identity = compiled_source_identity(d.session);
    d.document.saved_source_change_count = shell.source_panel.text_revision;
    d.baseline.counters = shell_change_counters(shell);
    d.baseline.conversation_revision = conversation_revision(host);
    d.baseline.settings_fingerprint = persisted_settings_fingerprint(shell);
    // Forgets an earlier save of unapplied text, so text still marked as edited counts as unsaved
    // again.
    d.baseline.saved_editor_text_revision.reset();
}

bool document_dirty_now(const Documents& d, DocumentHost& host) {
    const auto& shell = host.shell();
    // Typed text not yet applied is unsaved work, unless a save wrote exactly that text.
    if (shell.source_panel.status == quova_app_shell::SourceStatus::Edited &&
        d.baseline.saved_editor_text_revision != shell.source_panel.text_revision) {
        return true;
    }
    // Text saved unapplied at revision 7 passes the test above while the revision stays 7, and
    // passes here only if the saved change count is 7 too. The next edit that raises the revision
    // to 8 fails both.
    if (compiled_source_identity(d.session) != d.document.saved_source_identity ||
        shell.source_panel.text_revision != d.document.saved_source_change_count ||
        shell_change_counters(shell) != d.baseline.counters ||
        conversation_revision(host) != d.baseline.conversation_revision) {
        return true;
    }
    // Computed last: only when everything cheaper matched.
    return persisted_settings_fingerprint(shell) != d.baseline.settings_fingerprint;
}

bool retirement_admits(DocumentHost& host) {
    return host.retirement().is_idle();
}

}  // namespace quova_app_control::document
