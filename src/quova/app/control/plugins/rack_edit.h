// Rack routing changes and part instrument changes reaching the running audio. A routing change is refused at
// once with its reason, or handed to the rack manager, which releases the workers of the racks it touches; it
// then waits here until their cleanup is done and is applied to the shell by the frame. A part's own
// instrument is changed through the editor side and the voice manager. Outcomes go to the Instruments dialog;
// what the dialog lets go of is released off the UI thread. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quova/app/control/plugins/editor_side.h"
#include "quova/app/racks/draft_validation.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/shell/state.h"
#include "quova/app/wiring/rack_routing_ui.h"

namespace quova_app_playback {
class AppAudio;
class RackReturnMixRetryQueue;
}  // namespace quova_app_playback
namespace quova_app_racks_voices {
class VoiceManager;
}  // namespace quova_app_racks_voices

namespace quova_app_control_plugins {

using quova_app_racks::RackDraftApplyRequest;
using quova_app_racks::RackId;
using quova_app_wiring::RackEditUiOutcome;
using quova_app_wiring::RackPendingAssignment;

/// Why a rack routing change was not begun; the values are the dialog's reason codes.
enum class RackEditRefusal : std::uint8_t {
    AlreadyPending = 0,
    InvalidDraft = 1,
    EditorBusy = 2,
    FreezeBusy = 3,
    FreezeRestoreBusy = 4,
    ExportBusy = 5,
    SaveBusy = 6,
    OpenBusy = 7,
    DocumentLoadBusy = 8,
    SourceApplyBusy = 9,
    AudioRefreshBusy = 10,
    RackManagerRefused = 11,
    RoutingChanged = 12,
    PlaybackRunning = 13,
};

inline constexpr std::string_view kEditAlreadyPending = "A rack routing change is already waiting for cleanup.";
inline constexpr std::string_view kEditInvalidDraft = "Rack routing was not applied: {}";
inline constexpr std::string_view kEditWaitsForEditorOrRender =
    "Rack routing is waiting for the current editor or offline render to finish.";
inline constexpr std::string_view kEditWaitsForDocumentWork =
    "Rack routing cannot change while export, save, open, source apply, or audio rebuild work is active.";
inline constexpr std::string_view kEditOwnershipChanged = "Rack routing ownership changed before cleanup began.";
inline constexpr std::string_view kEditRoutingChanged =
    "Rack routing was not applied because the instrument routing changed; review the retained draft, then reopen "
    "routing before applying.";
inline constexpr std::string_view kEditStopPlayback = "Stop playback to change wiring";
inline constexpr std::string_view kAssignmentWaitsForRetainedChange =
    "The new instrument was not assigned yet; it will be once the retained change applies.";
inline constexpr std::string_view kPartInSharedRack =
    "This part belongs to a shared rack. Use Rack Routing to change its instrument.";
inline constexpr std::string_view kAppliedOwnershipChanged =
    "Rack routing was applied, but lifecycle ownership changed before cleanup; audio will resynchronize.";
inline constexpr std::string_view kReturnRoutesRemoved =
    "Rack converted to dedicated instruments; {} return route(s) were removed.";

/// A routing change whose workers are being released.
struct PendingRackEdit {
    RackDraftApplyRequest request;
    std::vector<quova_app_racks_manager::RackRoutingEditToken> routing_edit;
    std::vector<std::size_t> affected_parts;
    quova_app_racks::RackRuntimeLayoutEvidence evidence;
    std::optional<RackPendingAssignment> held;
};

struct RackEditState {
    std::optional<PendingRackEdit> pending;
    /// The latest outcome, until the Instruments dialog takes it.
    std::optional<RackEditUiOutcome> outcome;
    /// A part's new instrument that the wiring parks while the routing change it depends on runs.
    std::optional<RackPendingAssignment> held_wiring_assignment;
    /// The same, once that change applied; the wiring queue takes it.
    std::optional<RackPendingAssignment> wiring_follow_up;
    /// The same, once that change was refused; the dialog keeps it with the retained draft.
    std::optional<RackPendingAssignment> retained_assignment;
    /// The drafts the Instruments dialog retained.
    std::vector<RackDraftApplyRequest> instruments_rack_drafts;
};

/// Other work that a routing change must not overlap, as the application sees it this frame.
struct OtherWork {
    bool export_running = false;
    bool save = false;  // a save job, request or step, the quit check, or a quit waiting for a save
    bool open = false;  // a session open job or a deferred open
    bool document_load = false;
    bool source_apply = false;
    bool audio_refresh = false;  // a playback refresh, a resume plan, or a refresh wanted
    bool freeze = false;         // the freeze slot is taken or a Freeze All batch exists
    bool freeze_restore = false;
    bool playing = false;
};

/// The document or audio work that refuses a routing change while it runs, in the order it is checked; none
/// when a change may start.
[[nodiscard]] std::optional<RackEditRefusal> other_work_refusal(const OtherWork& work);

/// The editor voice wait's part and its shared rack, when one waits.
struct EditorWaitFacts {
    std::size_t part = 0;
    std::optional<RackId> rack;
};

struct RackEditContext {
    quova_app_shell::ShellState& shell;
    RackEditState& state;
    quova_app_racks_voices::VoiceManager& voices;
    quova_app_racks_manager::RackManager& racks;
    quova_app_playback::AppAudio* audio = nullptr;
    EditorSide& editor;
    std::optional<std::string>& file_notice;
    OtherWork work;
    std::optional<EditorWaitFacts> editor_wait;
    /// The part has frozen audio in the store.
    std::function<bool(std::size_t)> part_has_frozen_audio;
    /// Drops the wiring changes still queued.
    std::function<void()> abandon_wiring_queue;
    /// A rack whose routing changed loses its frozen audio; its parts are no longer frozen.
    std::function<void(RackId)> drop_frozen_rack;
    quova_app_playback::RackReturnMixRetryQueue* return_mix_retry = nullptr;
    /// Counts each telling of the file notice, so that the same words told again are dated anew; uncounted when
    /// absent.
    std::uint64_t* file_notice_told = nullptr;
};

/// A one-member rack in the dedicated shape without bank data: the part's own instrument. Every other rack is
/// shared.
[[nodiscard]] bool is_dedicated(const quova_app_racks::InstrumentRack& rack);
/// The first rack with a member playing the part.
[[nodiscard]] const quova_app_racks::InstrumentRack* rack_of_part(const quova_app_shell::ShellState& shell,
                                                                  std::size_t part);

void begin_rack_edit(RackEditContext& context, RackDraftApplyRequest request);
void refuse_rack_edit(RackEditContext& context, RackEditRefusal reason, RackDraftApplyRequest request,
                      std::string notice);
void deliver_rack_edit_outcome(RackEditContext& context, RackEditUiOutcome outcome,
                               std::optional<RackPendingAssignment> held);
/// Stores the outcome; one the dialog did not take yet is released on a cleanup thread.
void set_rack_edit_outcome(RackEditState& state, RackEditUiOutcome outcome);
/// The frame's step for a pending routing change: releases its voices, waits for its cleanup, applies it.
void tick_rack_edit(RackEditContext& context);

/// Moves the dialog's retained drafts out; a non-empty list is released on a cleanup thread.
void retire_instruments_rack_drafts(RackEditState& state);

/// For every shared rack with a run-time snapshot that lists output buses, its id and bus indices.
[[nodiscard]] std::vector<std::pair<RackId, std::vector<std::size_t>>> bank_bus_layouts(
    const quova_app_shell::ShellState& shell, const quova_app_racks_manager::RackManager& racks);
/// The bank numbers of the listed racks that are banks, in list order, repeats kept.
[[nodiscard]] std::vector<std::uint16_t> rerouting_bank_numbers(const quova_app_shell::ShellState& shell,
                                                                std::span<const RackId> racks);

/// What a part's instrument change needs besides the routing change's context.
struct AssignmentHooks {
    /// Gives the part its live sound back after an editor let it go.
    std::function<void(std::size_t)> restore_live_voice;
    /// Starts the curated default preset of the part's new instrument, when one applies.
    std::function<void(std::size_t)> load_curated_default;
};
/// Changes one part's own instrument (none removes it).
void apply_track_plugin_assignment(RackEditContext& context, const AssignmentHooks& hooks, std::size_t part,
                                   std::optional<quova_app_racks::PartInstrument> instrument);

}  // namespace quova_app_control_plugins
