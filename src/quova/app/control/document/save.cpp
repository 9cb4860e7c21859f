#include "quova/app/control/document/save.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/text_case.h"
#include "quova/app/assistant/state.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/session_file/session_rows.h"
#include "quova/app/session_file/writer.h"
#include "quova/app/shell/parked_racks.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace {

constexpr std::string_view kSaveRackRoutingPending =
    "Finish the pending rack routing change before saving the session.";

constexpr auto kSaveRetryDelay = std::chrono::milliseconds(250);
constexpr std::string_view kSessionExtension = "qsn";

bool env_set(const char* name) {
    return std::getenv(name) != nullptr;
}

// A screenshot review scene holds staged racks or banks that must never reach a file.
bool screenshot_review_scene() {
    if (!env_set("QUOVA_SCREENSHOT")) {
        return false;
    }
    if (const char* rack = std::getenv("QUOVA_SCREENSHOT_RACK_SCENE")) {
        std::string_view scene(rack);
        if (scene == "mixer" || scene == "dialog") {
            return true;
        }
    }
    return env_set("QUOVA_SCREENSHOT_BANK_SCENE");
}

bool has_session_extension(const std::filesystem::path& path) {
    auto ext = path.extension().string();
    return ext.size() == kSessionExtension.size() + 1 &&
           base::equal_ignoring_ascii_case(std::string_view(ext).substr(1), kSessionExtension);
}

std::string interpretation_flags(const std::array<bool, 9>& flags) {
    std::string text;
    for (bool f : flags) {
        text += f ? '1' : '0';
    }
    return text;
}

// The instrument of each part as the first rack routing it projects it.
std::shared_ptr<const std::vector<std::optional<quova_app_racks::PartInstrument>>> projected_part_instruments(
    const std::vector<quova_app_racks::InstrumentRack>* racks, std::size_t parts) {
    if (racks == nullptr || racks->empty()) {
        return nullptr;
    }
    std::vector<std::optional<quova_app_racks::PartInstrument>> projected(parts);
    for (const auto& rack : *racks) {
        for (const auto& member : rack.members) {
            if (member.part_index < parts && !projected[member.part_index]) {
                projected[member.part_index] = rack.project_part_instrument();
            }
        }
    }
    return std::make_shared<const std::vector<std::optional<quova_app_racks::PartInstrument>>>(std::move(projected));
}

// The path a save writes: the document's session file, else one chosen in the dialog.
std::optional<std::filesystem::path> choose_target(Documents& d, DocumentHost& host, bool always_ask) {
    if (auto retry = std::exchange(d.save->retry_target, std::nullopt); retry && !always_ask) {
        return retry;
    }
    if (!always_ask && d.document.path && has_session_extension(*d.document.path)) {
        return d.document.path;
    }
    auto* dialogs = host.dialogs();
    if (dialogs == nullptr) {
        set_file_notice(d, std::string(quova_app_support::i18n::tr("No file dialog can be shown on this desktop.")));
        return std::nullopt;
    }
    std::vector<platform::FileFilter> filters{{"quova session", {std::string(kSessionExtension)}}};
    auto chosen = dialogs->save_file(filters, d.document.title() + ".qsn");
    if (!chosen) {
        set_file_notice(d, chosen.error().text);
        return std::nullopt;
    }
    if (!*chosen) {
        return std::nullopt;
    }
    auto target = with_session_extension(**chosen);
    // The dialog confirmed replacing the name as typed; a name the extension made new is confirmed here.
    if (target != **chosen) {
        std::error_code error;
        if (std::filesystem::exists(target, error)) {
            auto replace = dialogs->confirm_replace(target);
            if (!replace) {
                set_file_notice(d, replace.error().text);
                return std::nullopt;
            }
            if (!*replace) {
                return std::nullopt;
            }
        }
    }
    return target;
}

// The persisted evidence of every rack identity the shell has verified, as the rows store it.
std::shared_ptr<const std::map<quova_app_racks::RackId, base::JsonValue>> verified_identity_evidence(
    const quova_app_shell::ShellState& shell) {
    auto evidence = std::make_shared<std::map<quova_app_racks::RackId, base::JsonValue>>();
    if (shell.rack_identities) {
        for (const auto& [id, identity] : *shell.rack_identities) {
            if (auto persisted = identity.persisted_verified_evidence()) {
                evidence->emplace(id, quova_app_racks::write_persisted_identity(*persisted));
            }
        }
    }
    return evidence;
}

// Frozen audio is written beside a session only while it belongs to the text the file holds: a change in the
// editor that was not applied would make the freezes stand for a score the file does not describe.
bool editor_holds_the_compiled_text(const Documents& d, const quova_app_shell::ShellState& shell) {
    const auto* compiled = d.session.current_compiled();
    const std::string_view compiled_text = compiled ? std::string_view(compiled->abc) : std::string_view();
    const std::string_view editor = shell.source_panel.text ? std::string_view(*shell.source_panel.text) : "";
    return compiled_text == editor;
}

SaveRequest build_request(const Documents& d, DocumentHost& host, const std::filesystem::path& target) {
    const auto& shell = host.shell();
    SaveRequest request;
    request.snapshot = session_snapshot_input(d, host);
    request.target = target;
    request.saved_compiled_revision = compiled_source_identity(d.session);
    request.source_change_count = shell.source_panel.text_revision;
    request.change_counters = shell_change_counters(shell);
    request.conversation_revision = conversation_revision(host);
    request.settings_fingerprint = persisted_settings_fingerprint(shell);
    request.document_generation = d.document_generation;
    request.editor_text = std::holds_alternative<std::shared_ptr<const std::string>>(request.snapshot.source);
    if (editor_holds_the_compiled_text(d, shell)) {
        request.freezes = host.part_freezes_to_save();
        request.rack_freezes = host.rack_freezes_to_save();
    }
    return request;
}

// The text a snapshot saved.
const std::string* saved_text(const SaveSnapshotInput& in) {
    if (const auto* doc = std::get_if<std::shared_ptr<const model::SourceDocument>>(&in.source)) {
        return *doc ? &(*doc)->text : nullptr;
    }
    const auto& text = std::get<std::shared_ptr<const std::string>>(in.source);
    return text ? text.get() : nullptr;
}

// A completion holds the whole snapshot and the frozen PCM of the saved parts: it goes to the retirement service,
// or to a clean-up thread of its own while the service is busy, never dropped here.
void release_completion(DocumentHost& host, std::unique_ptr<SaveCompletion> completion) {
    if (!completion) {
        return;
    }
    if (host.retirement().is_idle()) {
        host.retirement().retire(std::move(completion));
        return;
    }
    std::shared_ptr<SaveCompletion> shared(std::move(completion));
    quova_app_support::background_cleanup::detach("quova-save-drop", [shared]() mutable { shared.reset(); });
}

void finish_saved(Documents& d, DocumentHost& host, const PendingSave& save) {
    const auto& request = *save.request;
    // The save stored the current text as the newest "user" version; the History tab shows it too.
    if (const auto* text = saved_text(request.snapshot)) {
        auto rows = std::make_shared<HistoryRows>(*d.history);
        quova_app_source::append_history_row_at(*rows, "user", *text, quova_app_source::now_seconds());
        if (rows->size() != d.history->size()) {
            d.history = std::move(rows);
            quova_app_shell::set_source_history(host.shell(),
                                                quova_app_source::history_entries(*d.history, d.session.source.get()));
        }
    }
    d.document.mark_saved(request.target, request.saved_compiled_revision, request.source_change_count);
    d.baseline.counters = request.change_counters;
    d.baseline.conversation_revision = request.conversation_revision;
    d.baseline.settings_fingerprint = request.settings_fingerprint;
    d.baseline.saved_editor_text_revision.reset();
    if (request.editor_text) {
        d.baseline.saved_editor_text_revision = request.source_change_count;
    }
    d.recent.push(request.target);
    d.recent.save();
    d.file_notice.reset();
    host.set_window_title(quova_app_support::i18n::tr_fmt("quova — {}", {d.document.display_title()}));
}

}  // namespace

std::filesystem::path with_session_extension(std::filesystem::path chosen) {
    if (has_session_extension(chosen)) {
        return chosen;
    }
    chosen += ".qsn";
    return chosen;
}

std::string_view saved_style_name(std::string_view style) {
    auto it = std::find(kPlaybackStyleNames.begin(), kPlaybackStyleNames.end(), style);
    return it == kPlaybackStyleNames.end() ? kPlaybackStyleNames.front() : *it;
}

void PendingSave::cancel_and_detach() && {
    cancel->store(true, std::memory_order_relaxed);
    if (thread) {
        quova_app_support::background_cleanup::detach(
            "quova-save-retire",
            quova_app_support::retirement::detach_background_completion(std::move(outcome), std::move(*thread)));
        thread.reset();
    }
    resume.reset();
}

bool save_in_progress(const Documents& d) {
    return d.save->running.has_value() || d.save->capture_pending.has_value() || d.save->deferred.has_value();
}

SaveSnapshotInput session_snapshot_input(const Documents& d, DocumentHost& host) {
    const auto& shell = host.shell();
    SaveSnapshotInput in;
    const auto* source = d.session.source.get();
    bool musicxml = source && source->kind == model::SourceKind::MusicXml;
    if (musicxml && d.session.current_compiled()) {
        in.source = d.session.source;
    } else {
        in.source = shell.source_panel.text;
    }
    in.history = d.history;
    for (std::size_t i = 0; i < shell.parts.size(); ++i) {
        SaveTrackInput track;
        if (i < shell.part_mix.size()) {
            track.gain = shell.part_mix[i].gain;
            track.pan = shell.part_mix[i].pan;
        }
        auto c = std::find_if(shell.track_controls.begin(), shell.track_controls.end(),
                              [i](const auto& e) { return e.part == i; });
        if (c != shell.track_controls.end()) {
            track.mute = c->controls.mute;
            track.solo = c->controls.solo;
        }
        in.tracks.push_back(track);
    }
    in.playback_style = std::string(saved_style_name(shell.playback_style));
    in.interpretation = interpretation_flags(shell.interpretation);
    in.title = d.document.title();
    in.layout = host.layout_json();
    in.playhead_beats = shell.playhead_beats;
    in.tempo_override_bpm = shell.tempo_override_bpm;
    in.master_volume = shell.master_volume;
    in.reverb = shell.reverb;
    in.metronome_level = shell.metronome_level;
    in.metronome_enabled = shell.metronome_enabled;
    in.loop_enabled = shell.loop_enabled;
    in.expression_percent = shell.expression_percent;
    in.swing_percent = shell.swing_percent;
    in.source_format = musicxml ? "musicxml" : "abc";
    if (const auto* vovidar = host.vovidar()) {
        in.conversations = vovidar->conversations;
        in.active_conversation = vovidar->active_id;
    }
    in.racks = shell.racks;
    in.parked_racks = shell.parked_racks;
    in.unreadable_parked_banks = d.racks.unreadable_parked;
    in.effects = shell.effects;
    in.rack_identities = verified_identity_evidence(shell);
    in.rack_presets = shell.rack_presets;
    in.stored_part_freezes = d.racks.part_freezes;
    in.stored_rack_freezes = d.racks.rack_freezes;
    in.part_instruments = projected_part_instruments(shell.racks.get(), shell.parts.size());
    return in;
}

namespace {

// A save waiting for the plug-in editor's state: it starts with the shell's instruments once they hold the state,
// and fails without writing anything when the capture failed.
void poll_capture_pending_save(Documents& d, DocumentHost& host) {
    auto& jobs = *d.save;
    if (jobs.capture_pending->request.document_generation != d.document_generation) {
        jobs.capture_pending.reset();
        host.cancel_plugin_state_capture();
        return;
    }
    const auto outcome = host.poll_plugin_state_capture(jobs.capture_pending->instrument_revision);
    if (outcome == PluginStateCapture::Capturing) {
        return;
    }
    auto pending = std::move(*jobs.capture_pending);
    jobs.capture_pending.reset();
    host.request_redraw();
    if (outcome == PluginStateCapture::Failed) {
        host.cancel_plugin_state_capture();
        set_file_error(d, pending.request.target, "plug-in state capture failed; the session was not saved");
        if (pending.resume) {
            d.guarded = std::move(pending.resume);
        }
        return;
    }
    const auto& shell = host.shell();
    auto& snapshot = pending.request.snapshot;
    snapshot.racks = shell.racks;
    snapshot.parked_racks = shell.parked_racks;
    snapshot.rack_presets = shell.rack_presets;
    snapshot.part_instruments = projected_part_instruments(shell.racks.get(), shell.parts.size());
    pending.request.change_counters = shell_change_counters(shell);
    // The racks now hold the captured states, so their freezes are judged again; part freezes that changed
    // while the editors answered would not match what the file says.
    pending.request.rack_freezes.clear();
    if (editor_holds_the_compiled_text(d, shell)) {
        pending.request.rack_freezes = host.rack_freezes_to_save();
    }
    if (shell.frozen_generation != pending.frozen_generation) {
        pending.request.freezes.clear();
    }
    start_save_request(d, host, std::move(pending.request), std::move(pending.resume));
}

void show_notice_backlog(Documents& d) {
    for (const auto& notice : d.save->notice_backlog) {
        push_file_notice(d, notice);
    }
}

// The file keeps the parked instruments within their limit; what was let go is told now and with every later
// save of this document.
void take_session_notices(Documents& d, quova_app_shell::ShellState& shell) {
    quova_app_shell::evict_parked_over_cap(shell);
    auto& backlog = d.save->notice_backlog;
    for (auto& notice : std::exchange(shell.rack_notices, {})) {
        backlog.push_back(std::move(notice));
    }
    show_notice_backlog(d);
}

/// Whether a save was just asked for, or resumes after waiting for the live effect states.
enum class SaveOrigin : std::uint8_t { Asked, AfterEffects };

void resume_save_after_effects(Documents& d, DocumentHost& host, const std::filesystem::path& target);

SaveStart begin_save(Documents& d, DocumentHost& host, const std::filesystem::path& target, SaveOrigin origin) {
    if (host.rack_routing_pending()) {
        set_file_notice(d, std::string(kSaveRackRoutingPending));
        return SaveStart::Busy;
    }
    if (host.session_audio_loading()) {
        return SaveStart::AudioLoading;
    }
    // A save asked before the quit check began, and held back for the effects, still runs: the check waits for it.
    const bool quit_checking = d.quit_state != QuitState::Idle && origin == SaveOrigin::Asked;
    if (d.save->running || d.save->capture_pending || d.save->deferred || quit_checking) {
        return SaveStart::Busy;
    }
    // While effects are being prepared the save waits for the new graph and then captures its states, rather than
    // being refused without a word.
    switch (host.capture_effects_before(
        [target](Documents& later, DocumentHost& later_host) { resume_save_after_effects(later, later_host, target); },
        target)) {
        case EffectCapture::Proceed:
            break;
        case EffectCapture::Deferred:
            host.request_redraw();
            return SaveStart::Deferred;
        case EffectCapture::Dropped:
            // Another operation already waits behind the effects and the save will not run: nothing may be
            // parked behind it.
            host.request_redraw();
            return SaveStart::Busy;
    }
    take_session_notices(d, host.shell());
    auto request = build_request(d, host, target);
    if (auto revision = host.begin_plugin_state_capture()) {
        // The open plug-in editor's newest state is still in its worker: the save waits until it is in the shell.
        d.save->capture_pending =
            CapturePendingSave{std::move(request), std::nullopt, *revision, host.shell().frozen_generation};
        host.request_redraw();
        return SaveStart::Started;
    }
    start_save_request(d, host, std::move(request), std::nullopt);
    return SaveStart::Started;
}

// The save that waited for the live effect states: started now, with the operation parked behind it.
void resume_save_after_effects(Documents& d, DocumentHost& host, const std::filesystem::path& target) {
    auto held = std::exchange(d.save->parked_for_effects, std::nullopt);
    std::optional<PendingGuarded> parked;
    if (held && held->second == d.document_generation) {
        parked = std::move(held->first);
    }
    if (begin_save(d, host, target, SaveOrigin::AfterEffects) != SaveStart::Started || !parked) {
        return;
    }
    if (d.save->running) {
        d.save->running->resume = std::move(parked);
    } else if (d.save->capture_pending) {
        d.save->capture_pending->resume = std::move(parked);
    } else if (d.save->deferred) {
        d.save->deferred->resume = std::move(parked);
    }
}

}  // namespace

void keep_save_for_retry(Documents& d, std::filesystem::path target) {
    d.save->retry_target = std::move(target);
    // What waited behind the save stays with the unsaved-changes prompt.
    if (auto parked = std::exchange(d.save->parked_for_effects, std::nullopt);
        parked && parked->second == d.document_generation) {
        d.guarded = std::move(parked->first);
    }
}

SaveStart save_session(Documents& d, DocumentHost& host, bool always_ask) {
    if (screenshot_review_scene()) {
        set_file_notice(d, "Saving is disabled while a screenshot review scene is loaded.");
        return SaveStart::NotStarted;
    }
    if (host.rack_routing_pending()) {
        set_file_notice(d, std::string(kSaveRackRoutingPending));
        return SaveStart::Busy;
    }
    if (host.session_audio_loading()) {
        set_file_notice(d, "Session audio is still loading; save again when it finishes.");
        return SaveStart::AudioLoading;
    }
    if (d.save->running || d.save->capture_pending || d.quit_state != QuitState::Idle) {
        return SaveStart::Busy;
    }
    auto target = choose_target(d, host, always_ask);
    if (!target) {
        return SaveStart::NotStarted;
    }
    return begin_save_session_to(d, host, *target);
}

SaveStart begin_save_session_to(Documents& d, DocumentHost& host, const std::filesystem::path& target) {
    return begin_save(d, host, target, SaveOrigin::Asked);
}

void start_save_request(Documents& d, DocumentHost& host, SaveRequest request, std::optional<PendingGuarded> resume) {
    auto shared = std::make_shared<const SaveRequest>(std::move(request));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = base::make_channel<SaveWorkerOutcome>();
    auto thread = base::spawn(
        "quova-session-save", [shared, cancel, writer = d.save->writer, sender = std::move(sender)]() mutable {
            SaveWorkerOutcome outcome;
            if (cancel->load(std::memory_order_relaxed)) {
                outcome.outcome = SaveWorkerOutcome::Cancelled{};
            } else if (!writer) {
                outcome.outcome = SaveWorkerOutcome::Failed{"this build cannot write session files"};
            } else {
                auto written = base::guarded("quova-session-save", [&] { return writer(*shared, cancel); });
                if (!written) {
                    outcome.outcome = SaveWorkerOutcome::Failed{written.error().message()};
                } else if (!*written && written->error().cancelled) {
                    outcome.outcome = SaveWorkerOutcome::Cancelled{};
                } else if (!*written) {
                    outcome.outcome = SaveWorkerOutcome::Failed{written->error().message};
                } else {
                    outcome.outcome = SaveWorkerOutcome::Saved{std::move(**written)};
                }
            }
            (void)sender.send(std::move(outcome));
        });
    if (!thread) {
        set_file_error(d, shared->target, "could not start session save worker: " + thread.error().detail);
        d.save->deferred = DeferredSaveStart{*shared, std::move(resume), Clock::now() + kSaveRetryDelay};
        host.request_redraw();
        return;
    }
    d.save->deferred.reset();
    d.save->running =
        PendingSave{std::move(receiver), shared->target, std::move(resume), std::move(*thread), cancel, shared};
    host.request_redraw();
}

void poll_session_save(Documents& d, DocumentHost& host) {
    auto& jobs = *d.save;
    if (jobs.capture_pending) {
        poll_capture_pending_save(d, host);
        return;
    }
    if (!jobs.running) {
        if (jobs.deferred && Clock::now() >= jobs.deferred->due) {
            auto deferred = std::move(*jobs.deferred);
            jobs.deferred.reset();
            start_save_request(d, host, std::move(deferred.request), std::move(deferred.resume));
        }
        return;
    }
    auto received = jobs.running->outcome.try_receive();
    if (!received && received.error() == base::ReceiveError::Empty) {
        return;
    }
    auto save = std::move(*jobs.running);
    jobs.running.reset();
    if (save.thread) {
        (void)save.thread->join();
    }
    host.request_redraw();
    const bool current = save.request->document_generation == d.document_generation;
    if (received) {
        if (auto* saved = std::get_if<SaveWorkerOutcome::Saved>(&received->outcome)) {
            // The freezes the file now holds stand as saved; what no longer fits leaves with the completion.
            if (current && saved->completion) {
                saved->completion->freezes = host.install_saved_freezes(std::move(saved->completion->freezes));
            }
            release_completion(host, std::move(saved->completion));
        }
    }
    if (!current) {
        return;  // a save of a document no longer open
    }
    if (!received) {
        set_file_error(d, save.target, "session save worker disconnected");
        show_notice_backlog(d);
        return;
    }
    if (auto* failed = std::get_if<SaveWorkerOutcome::Failed>(&received->outcome)) {
        set_file_error(d, save.target, failed->message);
        show_notice_backlog(d);
        return;
    }
    if (!std::holds_alternative<SaveWorkerOutcome::Saved>(received->outcome)) {
        return;
    }
    finish_saved(d, host, save);
    show_notice_backlog(d);
    if (!save.resume) {
        return;
    }
    if (document_dirty_now(d, host)) {
        // Edits made while the file was written: ask again before carrying out what waited.
        d.guarded = std::move(save.resume);
        return;
    }
    resume_guarded_after_save(d, host, std::move(*save.resume));
}

void resume_guarded_after_save(Documents& d, DocumentHost& host, PendingGuarded guarded) {
    if (guarded.is_quit()) {
        apply_quit_preflight(d, host, begin_quit_preflight(d, host));
        return;
    }
    handle_file_command(d, host, std::get<FileCommand>(std::move(guarded.operation)));
}

}  // namespace quova_app_control::document

namespace quova_app_control::document {

namespace {

/// Why the copy of the previous file could not be made, as the musician reads it. The copy comes before anything
/// of the save is written, so a disk found full then has taken nothing of it.
std::string backup_failure(const std::error_code& error) {
    if (error == std::errc::no_space_on_device ||
        (error.category() == std::generic_category() && error.value() == EDQUOT)) {
        return "the disk is full, so nothing was saved";
    }
    return error.message();
}

quova_app_session_file::SessionSnapshot session_snapshot(const SaveRequest& request) {
    const auto& in = request.snapshot;
    quova_app_session_file::SessionSnapshot out;
    std::visit(
        [&](const auto& source) {
            using T = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<T, std::shared_ptr<const model::SourceDocument>>) {
                out.source = source ? source->text : std::string();
            } else {
                out.source = source ? *source : std::string();
            }
        },
        in.source);
    out.title = in.title;
    out.source_format = in.source_format;
    std::vector<quova_app_session_file::SourceRevisionRow> history;
    if (in.history) {
        for (const auto& row : *in.history) {
            history.push_back({static_cast<std::int64_t>(row.rev), row.ts, row.origin, row.text});
        }
    }
    out.history = quova_app_session_file::history_for_save(history, out.source, quova_app_source::now_seconds());
    std::vector<quova_app_session_file::TrackControls> tracks;
    tracks.reserve(in.tracks.size());
    for (const auto& t : in.tracks) {
        tracks.push_back({t.gain, t.pan, t.mute, t.solo});
    }
    static const std::vector<quova_app_racks::InstrumentRack> kNoRacks;
    const auto& racks = in.racks ? *in.racks : kNoRacks;
    out.tracks = quova_app_session_file::track_rows_for_save(
        tracks,
        in.part_instruments ? *in.part_instruments : std::vector<std::optional<quova_app_racks::PartInstrument>>{},
        racks);
    static const std::map<quova_app_racks::RackId, base::JsonValue> kNoIdentities;
    static const std::map<quova_app_racks::RackId, quova_app_presets::RackPreset> kNoPresets;
    const auto& identities = in.rack_identities ? *in.rack_identities : kNoIdentities;
    const auto& presets = in.rack_presets ? *in.rack_presets : kNoPresets;
    out.instrument_racks = quova_app_session_file::rack_rows_for_save(racks, identities, presets);
    if (in.parked_racks) {
        out.parked_banks = quova_app_session_file::rack_rows_for_save(*in.parked_racks, identities, presets);
    }
    if (in.unreadable_parked_banks) {
        out.parked_banks_unreadable = *in.unreadable_parked_banks;
    }
    if (in.effects) {
        out.effects = *in.effects;
    }
    if (in.stored_part_freezes) {
        for (const auto& [part, row] : *in.stored_part_freezes) {
            if (part < out.tracks.size()) {
                out.tracks[part].freeze = row;
            }
        }
    }
    if (in.stored_rack_freezes) {
        for (auto& row : *out.instrument_racks) {
            if (auto it = in.stored_rack_freezes->find(row.id); it != in.stored_rack_freezes->end()) {
                row.freeze = it->second;
            }
        }
    }
    out.style = in.playback_style;
    out.interpretation = in.interpretation;
    if (!in.layout.empty()) {
        out.layout = in.layout;
    }
    out.playback_tempo_override_bpm = in.tempo_override_bpm;
    out.playhead_beats = in.playhead_beats;
    out.master_volume = in.master_volume;
    out.metronome_level = in.metronome_level;
    out.reverb = in.reverb;
    out.loop_enabled = in.loop_enabled;
    out.metronome_enabled = in.metronome_enabled;
    out.swing_percent = in.swing_percent;
    out.expression_percent = in.expression_percent;
    if (in.conversations) {
        out.conversations =
            quova_app_session_file::conversation_rows(*in.conversations, quova_app_source::now_seconds());
    }
    out.active_vovidar_conversation = in.active_conversation;
    return out;
}

}  // namespace

base::Result<std::unique_ptr<SaveCompletion>, SaveWriteError> run_save_request(
    const SaveRequest& request, const std::shared_ptr<const std::atomic<bool>>& cancel) {
    namespace sf = quova_app_session_file;
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    auto stop = [] { return base::fail(SaveWriteError{{}, true}); };
    if (cancelled()) {
        return stop();
    }
    auto snapshot = session_snapshot(request);
    if (cancelled()) {
        return stop();
    }
    auto stored = sf::store_freeze_sidecars(request.target, snapshot, request.rack_freezes, request.freezes, cancel);
    if (!stored) {
        if (stored.error().cancelled) {
            return stop();
        }
        return base::fail(SaveWriteError{"rack freeze sidecar failed: " + stored.error().message});
    }
    if (cancelled()) {
        sf::remove_rack_sets(request.target, stored->rack_sets);
        return stop();
    }
    // The previous file is copied first. A copy that cannot be made fails the save, so that the musician learns of
    // it while the file on disk is still the one they had; a save that fails after it takes the copy back, so that
    // failed saves do not fill the folder (and a full disk further) with copies of one file.
    auto backup = sf::copy_backup(request.target);
    if (!backup) {
        sf::remove_rack_sets(request.target, stored->rack_sets);
        return base::fail(SaveWriteError{"backup failed: " + backup_failure(backup.error())});
    }
    auto saved = sf::save_qsn_inner(request.target, snapshot, cancel);
    if (!saved) {
        sf::remove_rack_sets(request.target, stored->rack_sets);
        if (*backup) {
            sf::take_back_backup(**backup);
        }
        if (saved.error().kind == sf::SessionErrorKind::Cancelled) {
            return stop();
        }
        return base::fail(SaveWriteError{saved.error().message()});
    }
    // The file is written: the copy joins the backups and the oldest beyond ten go. A prune that fails leaves one
    // backup too many until the next save, and the save has still succeeded.
    (void)sf::prune_backups(request.target);
    sf::prune_after_save(request.target, snapshot, stored->updates);
    return std::make_unique<SaveCompletion>(
        SaveCompletion{request.target, std::move(snapshot), std::move(stored->updates)});
}

}  // namespace quova_app_control::document
