// The open document's lifecycle state on the application: the score session, its path and clean baseline, the
// source history, the file notice, the open that runs or waits, and the operation held back behind the
// unsaved-changes prompt. What the lifecycle needs of the window (the shell, the title, dialogs, the clipboard,
// redraws, the audio side, leaving the loop) it reaches through `DocumentHost`, so that it also runs in a test.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/json.h"
#include "base/thread.h"
#include "platform/clipboard.h"
#include "platform/file_dialogs.h"
#include "quova/app/assistant/conversation.h"
#include "quova/app/control/document/document_state.h"
#include "quova/app/control/document/score_session.h"
#include "quova/app/presets/rack_preset.h"
#include "quova/app/racks/bank_numbering.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/session_file/freeze_sidecars.h"
#include "quova/app/session_file/snapshot.h"
#include "quova/app/shell/file_command.h"
#include "quova/app/shell/layout_file.h"
#include "quova/app/shell/state.h"
#include "quova/app/source/history_restore.h"
#include "quova/app/support/retirement.h"

namespace quova_app_assistant {
struct VovidarState;
}  // namespace quova_app_assistant

namespace quova_app_control::document {

using Clock = std::chrono::steady_clock;
using HistoryRows = std::vector<quova_app_source::SourceRevisionRow>;

/// The rack freezes a session file holds, for deciding which of them still fit the document.
struct PreparedRackFreezeRows {
    std::vector<std::pair<quova_app_racks::RackId, quova_app_session_file::RackFreezeManifestRow>> manifests;
    /// The member MIDI signatures each frozen rack would have now.
    std::vector<std::pair<quova_app_racks::RackId, std::vector<std::pair<std::size_t, std::uint64_t>>>> signatures;
    /// 64-bit FNV-1a of the loaded source text, as a save records it.
    std::uint64_t source_hash = 0;
};

struct Documents;
class DocumentHost;

/// An operation on the document held back until the live effect states have been captured into the shell.
using DocumentContinuation = std::function<void(Documents&, DocumentHost&)>;

/// What the effect guard did with a held-back operation.
enum class EffectCapture : std::uint8_t {
    Proceed,   // no live effect graph and no effect operation: go on now
    Deferred,  // the operation runs once the live effect states are captured
    Dropped,   // another operation already waits behind the effects; the effects notice says so
};

/// Where the capture of the open plug-in editor's state stands, for a save or the quit check waiting on it.
enum class PluginStateCapture : std::uint8_t { Capturing, Captured, Failed };

/// What the document lifecycle needs of the application around it.
class DocumentHost {
  public:
    virtual ~DocumentHost() = default;
    [[nodiscard]] virtual quova_app_shell::ShellState& shell() = 0;
    [[nodiscard]] virtual quova_app_support::retirement::LargeDataRetirement& retirement() = 0;
    virtual void request_redraw() = 0;
    /// The main window's title; ignored without a window.
    virtual void set_window_title(const std::string& title) = 0;
    /// None when this desktop has no way to show one.
    [[nodiscard]] virtual platform::FileDialogs* dialogs() = 0;
    [[nodiscard]] virtual platform::Clipboard* clipboard() = 0;
    /// Stops playback on the output, if any.
    virtual void stop_audio() = 0;
    /// Replaces the audio coordinator by an empty one that the playback refresh rebuilds for the new score, after
    /// remembering the output that was open so that the rebuilt audio and the frozen audio match it.
    virtual void replace_audio() = 0;
    /// The score changed or is being replaced: a freeze restore stops, queued and part freezes are dropped and the
    /// frozen audio is retired.
    virtual void drop_document_freezes() {}
    /// The document is being replaced: the live plug-in voices leave the old audio and are retired, and the racks'
    /// workers go back to the rack manager.
    virtual void release_live_voices() {}
    /// The score was edited: the live plug-in voices and the racks' workers leave the old audio and wait for the
    /// audio rebuilt for the new score, which keeps those that still fit their parts.
    virtual void carry_live_voices() {}
    /// The document is being replaced: an effect preparation or operation of the old one is dropped.
    virtual void reset_effects_for_document() {}
    /// The document is being replaced: the lane inputs and the strip source are forgotten and the lane view is
    /// released; what they held joins the batch.
    virtual void invalidate_lane_views(std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) {
        (void)batch;
    }
    /// The new document's lanes are asked for at the current zoom; the lane inputs that request replaced join the
    /// batch.
    virtual void request_document_lanes(std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) {
        (void)batch;
    }
    /// Leaves the event loop (which saves the pane layout as it ends).
    virtual void quit() = 0;
    /// The pane tree as a session file keeps it.
    [[nodiscard]] virtual std::string layout_json() = 0;
    /// Replaces the pane tree by one a session kept.
    virtual void install_layout(quova_app_shell::panels::SavedLayout layout) = 0;
    /// A rack routing change waits for its workers; a save now would write racks that are about to change.
    [[nodiscard]] virtual bool rack_routing_pending() { return false; }
    /// An opened session's frozen audio is still being restored; a save now would leave it out.
    [[nodiscard]] virtual bool session_audio_loading() { return false; }
    /// The frozen part audio a save writes beside the session; none without frozen parts.
    [[nodiscard]] virtual std::vector<quova_app_session_file::SaveFreezeInput> part_freezes_to_save() { return {}; }
    /// A save of the open document ended: each part freeze it wrote that still stands is taken back with its
    /// sidecar's scale and hash; answers the updates that no longer fit, to be retired with the completion.
    [[nodiscard]] virtual std::vector<quova_app_session_file::SavedFreezeUpdate> install_saved_freezes(
        std::vector<quova_app_session_file::SavedFreezeUpdate> updates) {
        return updates;
    }
    /// The frozen shared racks a save writes beside the session, sharing their audio.
    [[nodiscard]] virtual std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freezes_to_save() { return {}; }
    /// The admission of a rack that receives fresh bank data when an opened session's racks are installed.
    [[nodiscard]] virtual quova_app_racks::BankAdmissionRule bank_admission_rule() {
        return quova_app_racks::plain_admission;
    }
    /// The document is being replaced: the plug-in editor closes while the old shell is still in place.
    virtual void close_plugin_editor() {}
    /// The document was replaced: the plug-in editor lets go of the part instruments of the shell it knew.
    virtual void forget_editor_part_instruments() {}
    /// The parts were renumbered: old part `i` is now `remap[i]` (none when it is gone), and the plug-in editor
    /// follows its part.
    virtual void editor_follows_part_reindex(std::span<const std::optional<std::size_t>> remap) { (void)remap; }
    /// The assistant's state of the open document, whose conversations the session file keeps; none when the
    /// application runs without the assistant.
    [[nodiscard]] virtual quova_app_assistant::VovidarState* vovidar() { return nullptr; }
    /// The document is being replaced: the assistant's running request is cancelled and its events dropped, and
    /// what the assistant kept for the old document joins the batch that is retired.
    virtual void retire_assistant_document(std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) {
        (void)batch;
    }
    /// Starts capturing the open plug-in editor's state into the shell before a save or the quit check: the
    /// instrument revision the capture is checked against, or none when no editor needs capturing.
    [[nodiscard]] virtual std::optional<std::uint64_t> begin_plugin_state_capture() { return std::nullopt; }
    [[nodiscard]] virtual PluginStateCapture poll_plugin_state_capture(std::uint64_t revision) {
        (void)revision;
        return PluginStateCapture::Failed;
    }
    /// The waiting save or quit check gave up on the capture.
    virtual void cancel_plugin_state_capture() {}
    /// The effect guard: the live effect states are captured into the shell before `then` runs. A save names
    /// its destination, kept for a retry when the capture cannot finish.
    // NOLINTBEGIN(performance-unnecessary-value-param): an override keeps the continuation and the destination.
    [[nodiscard]] virtual EffectCapture capture_effects_before(DocumentContinuation then,
                                                               std::optional<std::filesystem::path> save_target) {
        (void)then;
        (void)save_target;
        return EffectCapture::Proceed;
    }
    // NOLINTEND(performance-unnecessary-value-param)
    /// The musician gave up what waited for a failed effect operation's retry: its held-back actions and the
    /// save waiting behind it are dropped. True when such an operation was waiting.
    [[nodiscard]] virtual bool cancel_effect_retry_intent() { return false; }
    /// The audio coordinator holds a live effect graph.
    [[nodiscard]] virtual bool holds_live_effects() { return false; }
    /// The live effect states are being captured, or a save waits behind their capture.
    [[nodiscard]] virtual bool effect_capture_pending() { return false; }
    /// A session was opened with these stored part and rack freezes, so that the audio that still fits can be
    /// brought back.
    virtual void session_freezes_opened(const std::filesystem::path& session,
                                        const std::map<std::size_t, quova_app_session_file::FreezeRow>& rows,
                                        const PreparedRackFreezeRows& rack_rows) {
        (void)session;
        (void)rows;
        (void)rack_rows;
    }
};

using quova_app_shell::FileCommand;

/// The operation the unsaved-changes prompt holds: quitting, or a New, Open or Open path.
struct PendingGuarded {
    std::variant<std::monostate, FileCommand> operation;  // monostate: Quit
    [[nodiscard]] bool is_quit() const { return std::holds_alternative<std::monostate>(operation); }
    bool operator==(const PendingGuarded&) const = default;
};

enum class GuardChoice : std::uint8_t { Save = 0, Discard = 1, Cancel = 2 };

struct SaveState;

/// Where the quit check stands.
enum class QuitState : std::uint8_t { WaitingForSave = 0, Capturing = 1, Idle = 2 };
enum class QuitDecision : std::uint8_t { Wait = 0, Ask = 1, Quit = 2, Nothing = 3 };

/// The shell's counters of changes that the session file stores beside the source: the racks with their plug-in
/// states, and the effect chains.
struct ShellChangeCounters {
    std::uint64_t racks = 0;
    std::uint64_t effects = 0;
    std::uint64_t freezes = 0;
    bool operator==(const ShellChangeCounters&) const = default;
};
[[nodiscard]] ShellChangeCounters shell_change_counters(const quova_app_shell::ShellState& shell);

/// The values that identify the open document's state, compared to tell whether it changed: everything a save
/// would keep, so that an open that would replace a change made meanwhile can tell it was made.
struct DocumentStamp {
    std::uint64_t document_generation = 0;
    std::uint64_t session_source_revision = 0;
    std::uint64_t source_text_revision = 0;
    bool uncommitted_edit = false;
    ShellChangeCounters counters;
    std::uint64_t conversation_revision = 0;
    std::uint64_t settings_fingerprint = 0;
    bool operator==(const DocumentStamp&) const = default;
};

/// The values of the last open or save that the dirty rule compares with, beside `DocumentState`.
struct CleanBaseline {
    ShellChangeCounters counters;
    /// The assistant's count of changes to what the session stores of its conversations.
    std::uint64_t conversation_revision = 0;
    std::uint64_t settings_fingerprint = 0;
    /// A save wrote the editor's text as it stood at this text revision, applied or not.
    std::optional<std::uint64_t> saved_editor_text_revision;
};

/// A compiled document ready to install: the session, a fresh shell built from it, and its first history row.
struct PreparedDocument {
    ScoreSession session;
    quova_app_shell::ShellState shell;
    std::optional<quova_app_source::SourceRevisionRow> first_row;

    /// Compiles the source; with an origin the text becomes the first history row. Runs on any thread.
    [[nodiscard]] static PreparedDocument from_source(model::SourceDocument source,
                                                      std::optional<std::string_view> origin);
};

/// The racks of the open session and what goes with them, as the file gave them, so that the next save writes
/// them back. Shared and immutable: a save takes them without copying.
struct SessionRacks {
    std::shared_ptr<const std::vector<quova_app_racks::InstrumentRack>> racks;
    std::shared_ptr<const std::vector<quova_app_racks::InstrumentRack>> parked;
    /// Parked banks that did not rebuild, kept as their JSON text.
    std::shared_ptr<const std::vector<std::string>> unreadable_parked;
    std::shared_ptr<const quova_audio::fx::EffectGraphConfig> effects;
    /// Verified identity evidence and presets of active and parked racks, by rack id.
    std::shared_ptr<const std::map<quova_app_racks::RackId, base::JsonValue>> identities;
    std::shared_ptr<const std::map<quova_app_racks::RackId, quova_app_presets::RackPreset>> presets;
    /// The freezes the file recorded, by part index and by rack id, written back while nothing replaces them.
    std::shared_ptr<const std::map<std::size_t, quova_app_session_file::FreezeRow>> part_freezes;
    std::shared_ptr<const std::map<quova_app_racks::RackId, quova_app_session_file::RackFreezeManifestRow>>
        rack_freezes;
};

/// What an opened session gives the window and the assistant: the pane layout (none when the file keeps none or
/// it was refused), the conversations and the one shown.
struct PreparedSessionUi {
    std::optional<quova_app_shell::panels::SavedLayout> layout;
    std::vector<quova_app_assistant::VovidarConversation> conversations;
    std::uint64_t active_vovidar_conversation = 0;
};

/// An opened session: its document, and what the file holds beside the score.
struct PreparedSession {
    PreparedDocument document;
    quova_app_session_file::SessionSnapshot snapshot;
    SessionRacks racks;
    PreparedRackFreezeRows freeze_rows;
    PreparedSessionUi ui;
};

struct PreparedOpen {
    std::variant<PreparedDocument, PreparedSession> content;
};

struct SessionOpenWorkerOutcome {
    struct Prepared {
        std::unique_ptr<PreparedOpen> open;
    };
    struct Failed {
        std::string text;
    };
    struct Cancelled {};
    std::variant<Prepared, Failed, Cancelled> outcome;
};

struct SessionOpenRequest {
    std::filesystem::path path;
    std::uint64_t open_generation = 0;
    DocumentStamp stamp;
};

struct PendingSessionOpen {
    base::Receiver<SessionOpenWorkerOutcome> outcome;
    SessionOpenRequest request;
    std::optional<base::JoinHandle<void>> thread;
    std::shared_ptr<std::atomic<bool>> cancel;

    /// Abandons the open without waiting: the worker is asked to stop and runs on detached; its outcome is
    /// discarded when its send finds no receiver.
    void cancel_and_detach() &&;
};

struct Documents {
    ScoreSession session;
    DocumentState document;
    CleanBaseline baseline;
    RecentFiles recent;
    /// The source history, shared with saves; replaced, never changed in place while shared.
    std::shared_ptr<const HistoryRows> history = std::make_shared<const HistoryRows>();
    std::optional<std::string> file_notice;
    /// Rises each time a notice is told through `set_file_notice`, `set_file_error` or `push_file_notice`, so that
    /// the same words told again, as a save that fails twice for one reason, count as news.
    std::uint64_t file_notice_told = 0;
    /// Why the last open did not open its file, the file named first: the centre of the window says it, where the
    /// musician looks for the score, until the next open or document.
    std::optional<std::string> open_refusal;
    std::optional<PendingGuarded> guarded;
    /// The racks, parked banks and effects the session file held.
    SessionRacks racks;

    // ---- opening
    std::optional<PendingSessionOpen> pending_open;
    std::optional<SessionOpenRequest> deferred_open;
    std::optional<Clock::time_point> open_retry_at;
    std::optional<std::pair<model::SourceDocument, std::optional<std::filesystem::path>>> deferred_load;
    std::uint64_t open_generation = 0;
    std::uint64_t document_generation = 0;

    // ---- editing
    /// Apply had to wait: the dispatcher tries again on a later frame.
    bool apply_pending = false;
    std::optional<quova_app_shell::HistoryRestoreRequest> pending_restore;

    // ---- saving and quitting
    std::unique_ptr<SaveState> save;
    QuitState quit_state = QuitState::Idle;
    /// A quit was asked while a rack routing change was pending; it begins once the change has finished.
    bool quit_deferred = false;
    std::uint64_t quit_generation = 0;
    /// While the quit check waits for the plug-in editor's state: the instrument revision it is checked against.
    std::uint64_t quit_capture_revision = 0;
    /// The shell's effect change count when the quit check began or its capture started: effects that change
    /// while the editor's state is taken leave the decision to the musician.
    std::uint64_t quit_effect_changes = 0;

    Documents();
    Documents(const Documents&) = delete;
    Documents& operator=(const Documents&) = delete;
    /// Cancels a running open and lets its thread finish alone.
    ~Documents();
};

// ---- notices
/// The file notice becomes `text`, told anew even when it said the same before.
void set_file_notice(Documents& d, std::string text);
/// The file notice becomes "{file name}: {detail}" (the whole path when it has no file name).
void set_file_error(Documents& d, const std::filesystem::path& path, std::string_view detail);
/// Appends a line to a showing notice, else makes the text the notice.
void push_file_notice(Documents& d, std::string text);
/// The notices the shell's rack and bank operations queued join the file notice, one line each, in order.
void surface_bank_notices(Documents& d, quova_app_shell::ShellState& shell);

// ---- the dirty rule
/// A fingerprint of every shell setting a saved session keeps: equal values mean none of them changed.
[[nodiscard]] std::uint64_t persisted_settings_fingerprint(const quova_app_shell::ShellState& shell);
/// The session's compiled source revision, 0 without a compiled source.
[[nodiscard]] std::uint64_t compiled_source_identity(const ScoreSession& session);
[[nodiscard]] DocumentStamp document_stamp(const Documents& d, DocumentHost& host);
/// Records the current values as the saved ones.
void take_clean_baseline(Documents& d, DocumentHost& host);
/// Typed text not yet applied, or any value that differs from the clean baseline.
[[nodiscard]] bool document_dirty_now(const Documents& d, DocumentHost& host);
/// The assistant's conversation revision; 0 without the assistant.
[[nodiscard]] std::uint64_t conversation_revision(DocumentHost& host);

/// The retirement admits a batch now: polled, idle, nothing queued, a worker alive.
[[nodiscard]] bool retirement_admits(DocumentHost& host);

}  // namespace quova_app_control::document
