// Saving the open document as a session file. The UI thread checks that nothing forbids a save, chooses the path,
// and takes a snapshot of everything the file will hold; the worker "quova-session-save" writes the file from the
// snapshot alone. A finished save records the snapshot's values as the saved state, so edits made while the file
// was written stay unsaved, and then carries out the operation that waited for it (New, Open, Quit).
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "quova/app/assistant/conversation.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/presets/rack_preset.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/session_file/freeze_sidecars.h"
#include "quova/audio/fx.h"

namespace quova_app_control::document {

/// The playback styles a session names, by the shell's style index.
inline constexpr std::array<std::string_view, 9> kPlaybackStyleNames{"Default",    "Medieval",     "Renaissance",
                                                                     "Baroque",    "Classical",    "Romantic",
                                                                     "Pop / Rock", "Jazz / Swing", "AI Pianist"};

struct SaveTrackInput {
    float gain = 1;
    float pan = 0;
    bool mute = false;
    bool solo = false;
    bool operator==(const SaveTrackInput&) const = default;
};

/// The values of the open document at the moment of the snapshot.
struct SaveSnapshotInput {
    /// The session's document for a MusicXML source that compiled; otherwise the editor's text as it stands.
    std::variant<std::shared_ptr<const model::SourceDocument>, std::shared_ptr<const std::string>> source;
    std::shared_ptr<const HistoryRows> history;
    std::vector<SaveTrackInput> tracks;
    std::string playback_style;
    /// Nine characters "0" or "1".
    std::string interpretation;
    std::string title;
    /// The pane tree as JSON.
    std::string layout;
    double playhead_beats = 0;
    std::optional<std::uint32_t> tempo_override_bpm;
    float master_volume = 0;
    bool reverb = false;
    float metronome_level = 0;
    bool metronome_enabled = false;
    bool loop_enabled = false;
    std::uint8_t expression_percent = 100;
    std::uint8_t swing_percent = 100;
    /// "abc" or "musicxml".
    std::string source_format;
    /// The assistant's conversations, shared with it; each becomes its rows on the worker.
    std::shared_ptr<const std::vector<quova_app_assistant::VovidarConversation>> conversations;
    std::uint64_t active_conversation = 0;
    /// The session's racks and what goes with them; shared, never copied on the UI thread. Null is empty.
    std::shared_ptr<const std::vector<std::optional<quova_app_racks::PartInstrument>>> part_instruments;
    std::shared_ptr<const std::vector<quova_app_racks::InstrumentRack>> racks;
    std::shared_ptr<const std::vector<quova_app_racks::InstrumentRack>> parked_racks;
    /// Parked banks that did not read when the session was opened, written back as they were.
    std::shared_ptr<const std::vector<std::string>> unreadable_parked_banks;
    std::shared_ptr<const quova_audio::fx::EffectGraphConfig> effects;
    /// The persisted evidence of each rack's verified identity, and the preset each rack was loaded from.
    std::shared_ptr<const std::map<quova_app_racks::RackId, base::JsonValue>> rack_identities;
    std::shared_ptr<const std::map<quova_app_racks::RackId, quova_app_presets::RackPreset>> rack_presets;
    /// Freezes the session file held when it was opened; a freeze of this save replaces them.
    std::shared_ptr<const std::map<std::size_t, quova_app_session_file::FreezeRow>> stored_part_freezes;
    std::shared_ptr<const std::map<quova_app_racks::RackId, quova_app_session_file::RackFreezeManifestRow>>
        stored_rack_freezes;
};

struct SaveRequest {
    SaveSnapshotInput snapshot;
    std::filesystem::path target;
    /// The clean baseline values this save records when it succeeds.
    std::uint64_t saved_compiled_revision = 0;
    std::uint64_t source_change_count = 0;
    ShellChangeCounters change_counters;
    std::uint64_t conversation_revision = 0;
    std::uint64_t settings_fingerprint = 0;
    std::uint64_t document_generation = 0;
    /// The snapshot holds the editor's text rather than the session's document.
    bool editor_text = false;
    /// Frozen parts and racks whose audio goes beside the file; racks in ascending id order.
    std::vector<quova_app_session_file::SaveFreezeInput> freezes;
    std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freezes;
};

struct SaveWriteError {
    std::string message;  // shown after the file's name
    bool cancelled = false;
};

/// What a finished save wrote. Large, so it is boxed and released away from the UI thread.
struct SaveCompletion {
    std::filesystem::path path;
    quova_app_session_file::SessionSnapshot snapshot;
    /// Each part freeze stored, with the scale and hash of its file, so that the part can count as saved.
    std::vector<quova_app_session_file::SavedFreezeUpdate> freezes;
};

/// Writes one session file from a request.
using SessionWriter = std::function<base::Result<std::unique_ptr<SaveCompletion>, SaveWriteError>(
    const SaveRequest&, const std::shared_ptr<const std::atomic<bool>>& cancel)>;

struct SaveWorkerOutcome {
    struct Saved {
        std::unique_ptr<SaveCompletion> completion;
    };
    struct Failed {
        std::string message;
    };
    struct Cancelled {};
    std::variant<Saved, Failed, Cancelled> outcome;
};

struct PendingSave {
    base::Receiver<SaveWorkerOutcome> outcome;
    std::filesystem::path target;
    std::optional<PendingGuarded> resume;
    std::optional<base::JoinHandle<void>> thread;
    std::shared_ptr<std::atomic<bool>> cancel;
    /// The request, for the values a success records.
    std::shared_ptr<const SaveRequest> request;

    /// Abandons the save without waiting: the worker is asked to stop, and its outcome is awaited, its thread
    /// joined and both dropped on the detached thread "quova-save-retire", so that a completed save's values
    /// never drop on the UI thread. What waited for the save does not run.
    void cancel_and_detach() &&;
};

struct DeferredSaveStart {
    SaveRequest request;
    std::optional<PendingGuarded> resume;
    Clock::time_point due;
};

/// The session store's writer: the frozen audio stored beside the file, the previous file kept as a backup, the
/// request written as a session snapshot, and frozen audio that nothing refers to any more pruned.
[[nodiscard]] base::Result<std::unique_ptr<SaveCompletion>, SaveWriteError> run_save_request(
    const SaveRequest& request, const std::shared_ptr<const std::atomic<bool>>& cancel);

/// A save waiting for the open plug-in editor to deliver its state into the shell.
struct CapturePendingSave {
    SaveRequest request;
    std::optional<PendingGuarded> resume;
    std::uint64_t instrument_revision = 0;  // the capture is checked against it
    /// The shell's freeze counter when the request was made: frozen parts that changed meanwhile are not saved.
    std::uint64_t frozen_generation = 0;
};

/// The save jobs of the open document, each at most once.
struct SaveState {
    /// Writes the file on the save worker.
    SessionWriter writer = run_save_request;
    std::optional<PendingSave> running;
    std::optional<CapturePendingSave> capture_pending;
    std::optional<DeferredSaveStart> deferred;
    /// The destination of a save that waited behind an effect capture that could not finish: the next Save
    /// writes there without asking again.
    std::optional<std::filesystem::path> retry_target;
    /// The operation held back behind a save that waits for the live effect states, with the document
    /// generation it was parked under.
    std::optional<std::pair<PendingGuarded, std::uint64_t>> parked_for_effects;
    /// What the saves of this document had to tell (the parked instruments let go to keep within their limit),
    /// shown again with the outcome of every later save of it.
    std::vector<std::string> notice_backlog;
};

/// The outcome of starting a save.
enum class SaveStart : std::uint8_t { Started, Deferred, Busy, AudioLoading, NotStarted };

/// Saves, asking for a path when `always_ask` or the document has no session path.
SaveStart save_session(Documents& d, DocumentHost& host, bool always_ask);
SaveStart begin_save_session_to(Documents& d, DocumentHost& host, const std::filesystem::path& target);
[[nodiscard]] SaveSnapshotInput session_snapshot_input(const Documents& d, DocumentHost& host);
void start_save_request(Documents& d, DocumentHost& host, SaveRequest request, std::optional<PendingGuarded> resume);
/// The per-frame step: starts a save whose plug-in state was captured, starts a due deferred save, receives a
/// finished one and resumes what waited for it.
void poll_session_save(Documents& d, DocumentHost& host);
void resume_guarded_after_save(Documents& d, DocumentHost& host, PendingGuarded guarded);
[[nodiscard]] bool save_in_progress(const Documents& d);
/// A save that waited behind an effect capture that could not finish; Save retries it.
void keep_save_for_retry(Documents& d, std::filesystem::path target);

/// The chosen name with ".qsn" unless that already is its extension (in any letter case).
[[nodiscard]] std::filesystem::path with_session_extension(std::filesystem::path chosen);
/// One of the nine style names; an unknown style is saved as "Default".
[[nodiscard]] std::string_view saved_style_name(std::string_view style);

}  // namespace quova_app_control::document
