/*
 * Carries an export from the request to the note about its end. begin_export tests the refusals,
 * snapshots the document and shell into ExportInputs, gets a target and starts the "quova-export"
 * thread, which works on its own inputs. The PendingExport kept in the state holds the receiving
 * ends of two channels, one for the outcome and one for questions about replacing files; the
 * cancel flag and the progress are shared with the thread. poll_export must be called again and
 * again on the UI thread: it answers the questions, on which the job blocks, and turns the outcome
 * into the note before it clears the pending export.
 */
#include "quova/app/control/export/begin_export.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::exporting {

namespace fs = std::filesystem;
using quova_app_export::ExportFormat;
using quova_app_support::i18n::tr;
using quova_app_support::i18n::tr_fmt;

namespace {

// Replaces whatever note stands, a failed one included.
void set_note(ExportState& state, document::DocumentHost& host, std::string text, Clock::time_point now,
              bool failed = false) {
    state.note = ExportNote{std::move(text), now, failed};
    host.request_redraw();
}

// A file name need not be valid UTF-8, so the conversion is lossy instead of failing.
std::string shown_name(const fs::path& path) {
    return base::utf8_lossy(path.filename().string());
}

/// How often a job waiting for the musician's answer looks at its cancel flag.
constexpr auto kAnswerPoll = std::chrono::milliseconds(20);

/// On the export thread: puts the question to the UI thread and waits for its answer, or for the cancel flag.
bool ask_to_replace(const base::Sender<ReplaceQuestion>& questions, std::span<const fs::path> paths,
                    const std::atomic<bool>* cancel) {
    // Each question gets a channel of its own, so an answer cannot be taken for that of another
    // question.
    auto [answer, answered] = base::make_channel<bool>();
    // Sending fails once the receiving end has gone with its PendingExport; nobody can agree then,
    // so it counts as no.
    if (!questions.send(ReplaceQuestion{{paths.begin(), paths.end()}, std::move(answer)})) {
        return false;
    }
    // Without a cancel flag the wait ends only with an answer or a closed channel. Relaxed order
    // is enough because the flag guards no other data.
    while (cancel == nullptr || !cancel->load(std::memory_order_relaxed)) {
        auto got = answered.receive_for(kAnswerPoll);
        if (got) {
            return *got;
        }
        // Closed means that the question was dropped unanswered and no answer can come any more. A
        // mere timeout goes round the loop to look at the cancel flag again.
        if (got.error() == base::ReceiveError::Closed) {
            return false;
        }
    }
    return false;
}

quova_app_export::ExportResult run_job(const quova_app_export::ExportInputs& inputs, ExportFormat format,
                                       const quova_app_export::ExportOptions& options, const fs::path& target,
                                       const std::atomic<bool>* cancel, ExportRenderProgress& progress,
                                       const base::Sender<ReplaceQuestion>& questions) {
    // The observer and the consent are handed over by address and refer to this call's arguments,
    // so they are valid only until write_export_cancellable returns.
    const quova_app_export::RenderProgress observer = [&progress](auto phase) { progress.observe(phase); };
    const quova_app_export::ReplaceConsent may_replace = [&questions, cancel](std::span<const fs::path> paths) {
        return ask_to_replace(questions, paths, cancel);
    };
    auto outcome = base::guarded("quova-export", [&] {
        return quova_app_export::write_export_cancellable(inputs, format, options, target, cancel, &observer,
                                                          &may_replace);
    });
    // Two layers of failure: the guard's own becomes an ordinary failed ExportResult here, so
    // poll_export needs a single path for both.
    if (!outcome) {
        return base::fail(outcome.error().message());
    }
    return std::move(*outcome);
}

/// Whether the export may write `target`, which the save dialog did not confirm because the musician typed it
/// without its extension: asks when a file stands there. Fails when the question cannot be shown.
base::Result<bool, platform::DialogError> may_write_unconfirmed(platform::FileDialogs& dialogs,
                                                                const fs::path& target) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link that points nowhere still counts as
    // something standing there and is asked about.
    if (!fs::exists(fs::symlink_status(target, error))) {
        return true;
    }
    return dialogs.confirm_replace(target);
}

/// The musician's answer to the job's question; a dialog that cannot be shown answers no.
void answer_question(ExportState& state, document::DocumentHost& host, const ReplaceQuestion& question,
                     Clock::time_point now) {
    platform::FileDialogs* dialogs = host.dialogs();
    // replace_declined stays false here and when the dialog fails, because the musician did not
    // decline; a failure the job then reports is shown.
    if (dialogs == nullptr) {
        (void)question.answer.send(false);
        return;
    }
    auto replace = dialogs->confirm_replace_files(question.paths);
    if (!replace) {
        (void)question.answer.send(false);
        set_note(state, host, tr_fmt("Export failed: {}", {replace.error().message()}), now, true);
        return;
    }
    // The latest answer counts: a yes to a later question clears the mark of an earlier no.
    state.pending->replace_declined = !*replace;
    (void)question.answer.send(*replace);
}

}  // namespace

std::optional<std::string> PendingExport::phase_status_text(Clock::time_point now) const {
    return progress ? progress->phase_status_text(now) : std::nullopt;
}

// Needs the cancel flag, which it gives up at its end, so it can be called once for each export.
void PendingExport::cancel_and_detach() && {
    // Raised before the handover, so that the job has been told to stop by the time the retiring
    // thread waits for it.
    cancel->store(true, std::memory_order_relaxed);
    if (thread) {
        quova_app_support::background_cleanup::detach(
            "quova-export-retire",
            quova_app_support::retirement::detach_background_completion(std::move(outcome), std::move(*thread)));
        // Moving the handle out leaves the optional engaged, so it is emptied to show that no
        // thread is held any more.
        thread.reset();
    }
    // The job holds its own references to the flag and the progress, so letting go of these does
    // not pull them from under it.
    cancel.reset();
    progress.reset();
}

// The flag is set before the members, the thread handle among them, are destroyed. A job waiting
// for an answer sees it at its next poll, within about 20 ms.
ExportState::~ExportState() {
    if (pending) {
        pending->cancel->store(true, std::memory_order_relaxed);
    }
}

// With the extension "pdf", the title "Suite: I/II" gives "Suite- I-II.pdf".
std::string export_file_name(std::string_view title, ExportFormat format) {
    std::string name(title);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '-');
    return name + "." + std::string(quova_app_export::format_info(format).extension);
}

std::string export_done_note(std::span<const fs::path> written) {
    if (written.empty()) {
        return std::string(tr("Export wrote no files"));
    }
    if (written.size() == 1) {
        return tr_fmt("Exported {}", {shown_name(written[0])});
    }
    const std::string count = std::to_string(written.size());
    // Only the first file's folder is looked at and only its last name shown: three files in
    // /music/Suite give "Exported 3 stems to Suite". Directly under the root that name is empty,
    // and the folder is left out.
    const std::string folder = shown_name(written[0].parent_path());
    if (folder.empty()) {
        return tr_fmt("Exported {} stems", {count});
    }
    return tr_fmt("Exported {} stems to {}", {count, folder});
}

std::optional<quova_app_export::ExportInputs> export_inputs(const document::Documents& d,
                                                            const quova_app_shell::ShellState& shell,
                                                            const quova_render::EngravingOptions& engraving) {
    const auto* compiled = d.session.current_compiled();
    // A compile that left no MusicXML, or only blank text, counts as no score.
    if (compiled == nullptr || !compiled->musicxml || base::is_blank(*compiled->musicxml)) {
        return std::nullopt;
    }
    quova_app_export::ExportInputs inputs;
    inputs.musicxml = compiled->musicxml;
    // A MusicXML document's editor shows MusicXML; its ABC is the one written back by the compile.
    inputs.abc = shell.source_read_only ? std::make_shared<const std::string>(compiled->abc) : shell.source_panel.text;
    // The shell counts pages from one and uses zero for none; the job counts from zero. Page 3
    // becomes 2, while 0 and 1 both become 0.
    inputs.current_page = shell.current_page == 0 ? 0 : shell.current_page - 1;
    inputs.engraving = engraving;
    for (const auto& part : shell.parts) {
        inputs.part_names.push_back(part.name);
    }
    // One strip a part index, as far as either the part rows or the part instruments reach.
    inputs.part_mixes.resize(std::max(shell.parts.size(), shell.part_instruments->size()));
    // With three part rows and five instruments there are five strips; if part_mix holds three
    // entries, the last two strips keep their default gain and pan.
    for (std::size_t p = 0; p < inputs.part_mixes.size(); ++p) {
        if (p < shell.part_mix.size()) {
            inputs.part_mixes[p].gain = shell.part_mix[p].gain;
            inputs.part_mixes[p].pan = shell.part_mix[p].pan;
        }
    }
    // Entries name their part by index and need not be in part order. One that points past the
    // strips is skipped, and of two for the same part the later wins.
    for (const auto& entry : shell.track_controls) {
        if (entry.part < inputs.part_mixes.size()) {
            inputs.part_mixes[entry.part].mute = entry.controls.mute;
            inputs.part_mixes[entry.part].solo = entry.controls.solo;
        }
    }
    inputs.part_instruments.assign(shell.part_instruments->begin(), shell.part_instruments->end());
    inputs.racks = shell.racks;
    inputs.effects = shell.effects;
    inputs.master_gain = shell.master_volume;
    inputs.reverb = shell.reverb;
    inputs.humanization = quova_app_playback::humanization_of(shell.playback_style, shell.swing_percent,
                                                              shell.expression_percent, shell.interpretation);
    return inputs;
}

// The rack routing and running export checks hold for every format, the others for audio alone: a
// running freeze does not hold back a format that is not audio.
std::optional<std::string> export_refusal(const ExportState& state, const ExportGuards& guards, ExportFormat format) {
    const bool audio = quova_app_export::is_audio_format(format);
    if (audio && guards.effect_render_refusal) {
        return guards.effect_render_refusal;
    }
    if (guards.rack_routing_pending) {
        return std::string("Finish the pending rack routing change before exporting.");
    }
    if (state.pending) {
        return std::string(tr("An export is already running."));
    }
    if (audio && guards.session_audio_loading) {
        return std::string(tr("Wait for session audio to finish loading, then export."));
    }
    if (audio && guards.editor_session) {
        return std::string(tr("Close the plugin editor before exporting audio."));
    }
    if (audio && guards.freeze_running) {
        return std::string(tr("Wait for the freeze to finish, then export."));
    }
    return std::nullopt;
}

void begin_export(ExportState& state, document::Documents& d, document::DocumentHost& host,
                  quova_app_export::ExportRequest request, const quova_render::EngravingOptions& engraving,
                  const ExportGuards& guards, Clock::time_point now) {
    if (auto refusal = export_refusal(state, guards, request.format)) {
        set_note(state, host, std::move(*refusal), now);
        return;
    }
    // The render plays the effects with the states they have now, not those of the graph's preparation.
    if (quova_app_export::is_audio_format(request.format) && guards.capture_effects_first &&
        guards.capture_effects_first()) {
        // Nothing has been snapshotted or asked yet, so a request started again after the capture
        // reads the captured states.
        return;
    }
    // Taken before the dialog, so that a missing score is reported before the musician has chosen
    // a file.
    auto inputs = export_inputs(d, host.shell(), engraving);
    if (!inputs) {
        set_note(state, host, std::string(tr("Nothing to export yet — compile a score first.")), now);
        return;
    }
    platform::FileDialogs* dialogs = host.dialogs();
    if (dialogs == nullptr) {
        return;
    }
    const auto& info = quova_app_export::format_info(request.format);
    const platform::FileFilter filter{
        std::string(info.filter_name),
        std::vector<std::string>(info.filter_extensions.begin(), info.filter_extensions.end())};
    auto chosen = dialogs->save_file({filter}, export_file_name(d.document.title(), request.format));
    // The outer result fails when the dialog itself did; an empty inner value means that it was
    // cancelled, which ends the request without a note.
    if (!chosen) {
        set_note(state, host, tr_fmt("Export failed: {}", {chosen.error().message()}), now, true);
        return;
    }
    if (!*chosen) {
        return;
    }
    fs::path target = std::move(**chosen);
    if (!target.has_extension()) {
        // The path changes after the dialog closed: a typed "Suite" becomes "Suite.pdf" for a PDF,
        // a file the dialog has not asked about.
        target += "." + std::string(info.extension);
        auto write = may_write_unconfirmed(*dialogs, target);
        if (!write) {
            set_note(state, host, tr_fmt("Export failed: {}", {write.error().message()}), now, true);
            return;
        }
        if (!*write) {
            return;
        }
    }

    auto [sender, receiver] = base::make_channel<ExportOutcome>();
    auto [asker, questions] = base::make_channel<ReplaceQuestion>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto progress = std::make_shared<ExportRenderProgress>();
    const std::uint64_t revision = d.session.current_compiled()->revision;
    // The inputs and both sending ends move into the thread, while the flag and the progress are
    // shared, so the job depends on nothing in this call's frame.
    auto thread =
        base::spawn("quova-export", [sender = std::move(sender), asker = std::move(asker), inputs = std::move(*inputs),
                                     target, request, cancel, progress, revision]() {
            auto result = run_job(inputs, request.format, request.options, target, cancel.get(), *progress, asker);
            (void)sender.send(ExportOutcome{std::move(result), inputs.tails_limited->load(), revision});
        });
    // The pending export is not set yet, so a failed start leaves the way free for another try.
    if (!thread) {
        set_note(state, host, tr_fmt("Export failed: {}", {"could not start export worker: " + thread.error().detail}),
                 now, true);
        return;
    }
    // From here until poll_export clears it, export_refusal turns away further exports. The job
    // may already have sent something; it waits in the channels for the first poll.
    state.pending = PendingExport{.outcome = std::move(receiver),
                                  .thread = std::move(*thread),
                                  .cancel = std::move(cancel),
                                  .progress = std::move(progress),
                                  .compiled_revision = revision,
                                  .questions = std::move(questions)};
    set_note(state, host, tr_fmt("Exporting {}…", {info.label}), now);
}

void poll_export(ExportState& state, document::DocumentHost& host, Clock::time_point now) {
    if (!state.pending) {
        return;
    }
    // Questions come before the outcome, so that a refusal is recorded by the time the job's
    // failure is judged below.
    if (auto question = state.pending->questions.try_receive()) {
        answer_question(state, host, *question, now);
    }
    auto outcome = state.pending->outcome.try_receive();
    // Empty means the job still runs; a closed channel goes on to the disconnected note, since no
    // outcome can follow.
    if (!outcome && outcome.error() == base::ReceiveError::Empty) {
        return;
    }
    if (!outcome) {
        set_note(state, host, std::string(tr("Export failed: worker disconnected")), now, true);
    } else if (outcome->result) {
        std::string note = export_done_note(*outcome->result);
        if (outcome->tails_limited) {
            note += tr(kTailsLimitedNote);
        }
        set_note(state, host, std::move(note), now);
    } else if (state.pending->replace_declined) {
        // Declining ends the export as cancelling its save dialog does: without a word.
        state.note.reset();
        host.request_redraw();
    } else {
        set_note(state, host, tr_fmt("Export failed: {}", {outcome->result.error()}), now, true);
    }
    // Reached only with an outcome or a closed channel, and it makes room for the next export.
    state.pending.reset();
}

}  // namespace quova_app_control::exporting
