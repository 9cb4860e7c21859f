// The musician's freeze commands for parts: whether a freeze may start, what its render needs, the one freeze at a
// time that waits for the part's live voice and then runs, Freeze All one part after another, Cancel and
// Unfreeze, and the per-frame step that starts and finishes them. Refusals become the application's note. UI
// thread only; rendered audio that is not installed goes to large-data retirement, never dropped here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/freeze/freeze_store.h"
#include "quova/app/freeze/job/freeze_outcomes.h"
#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/voices/voice_manager.h"
#include "quova/app/shell/state.h"
#include "quova/app/support/retirement.h"

namespace quova_app_control_freeze {

inline constexpr std::string_view kRackEditPending = "Finish the pending rack routing change before freezing.";
inline constexpr std::string_view kRestorePending = "Wait for session audio to finish loading, then freeze.";
inline constexpr std::string_view kFreezeRunning = "A freeze is already running.";
inline constexpr std::string_view kBatchRunning = "A freeze-all batch is already running.";
inline constexpr std::string_view kExportRunning = "Wait for the export to finish, then freeze.";
inline constexpr std::string_view kAlreadyFrozen = "This part is already frozen.";
inline constexpr std::string_view kEditorHoldsPart = "Close the plugin editor before freezing this part.";
inline constexpr std::string_view kNothingToFreeze = "This part has nothing to freeze yet.";
inline constexpr std::string_view kRackNotReady = "The rack is not ready to freeze yet.";
inline constexpr std::string_view kNothingToFreezeAll = "There is nothing to freeze right now.";
inline constexpr std::string_view kUnfreezeRackEditPending =
    "Finish the pending rack routing change before changing freeze state.";
inline constexpr std::string_view kUnfreezeRestorePending =
    "Wait for session audio to finish loading, then change freeze state.";

/// A render is given four times its length, never less than two minutes.
inline constexpr std::chrono::seconds kMinimumRenderDeadline{120};
inline constexpr std::uint64_t kRenderDeadlineFactor = 4;
[[nodiscard]] std::chrono::nanoseconds render_deadline(double render_seconds);

/// Freeze All: the parts still to freeze, taken from the front, and how far it got.
struct FreezeAllBatch {
    std::deque<std::size_t> queue;
    std::size_t total = 0;
    std::size_t done = 0;  // never above total
    void advance() { done = std::min(done + 1, total); }
};

/// The application's freeze state.
struct FreezeControl {
    quova_app_freeze_job::FreezeSlot slot;
    std::optional<FreezeAllBatch> batch;
    /// Frozen racks outside any coordinator, for the next one to adopt: taken out of a coordinator being replaced,
    /// or restored with a session.
    std::vector<quova_app_playback::CarriedFrozenRack> carried_racks;
};

/// What the shared-rack side of the commands borrows: the rack manager and the document it works on.
struct RackFreezeSide {
    quova_app_racks_manager::RackManager& manager;
    quova_app_racks_manager::RackDocument document;
    /// Where the manager retires rack workers; none without a coordinator thread.
    std::shared_ptr<quova_app_racks_manager::RackRetirementSink> sink;
    /// Raised with each output change that drops the frozen audio.
    std::uint64_t output_generation = 0;
    /// The output last open and its callback size, for the authority of frozen racks while none is open.
    std::optional<quova_audio::backend::NegotiatedOutputConfig> remembered_output;
    std::optional<std::uint64_t> remembered_block_frames;
};

/// What the commands borrow of the application for one call.
struct FreezeContext {
    quova_app_shell::ShellState& shell;
    quova_app_freeze::FrozenStemStore& stems;
    quova_app_freeze::FrozenRackStore& racks;
    quova_app_playback::AppAudio* audio = nullptr;  // null while no coordinator is installed
    const quova_app_racks_voices::VoiceManager& voices;
    /// Gives a part its live voice back as the voice manager opens it from the routing.
    quova_app_freeze_job::ReopenLiveVoice reopen;
    /// Replaces the application's note.
    std::function<void(std::string)> note;
    /// Hands a large value to retirement when it is admitted, else holds it for a later frame.
    std::function<void(quova_app_support::retirement::RetiredLargeValue)> retire;
    std::uint64_t document_generation = 0;
    std::uint64_t source_revision = 0;
    std::string_view musicxml;  // the compiled score's text; empty without one
    bool spanish = false;       // the texts the musician reads in translation
    bool export_running = false;
    bool restore_pending = false;
    bool rack_edit_pending = false;
    std::optional<std::size_t> editor_part;    // the part whose voice a plug-in editor holds
    std::optional<std::size_t> handover_part;  // the part of a pending editor voice hand-over
    /// Effect settling before a render: why the effects refuse a render now, and the effect guard, true while it
    /// holds the freeze back to begin it again once the live effect states are captured. None without effects.
    std::function<std::optional<std::string>()> effect_render_refusal;
    std::function<bool(std::size_t part, bool from_batch)> effects_hold_freeze;
    /// The sample rate and channels of the output last applied, for ingredients while no backend is open.
    std::optional<std::pair<std::uint32_t, std::size_t>> remembered_output;
    /// The shared-rack side; none where racks are not frozen (a part on a shared rack then cannot freeze).
    std::shared_ptr<RackFreezeSide> rack_side;
};

/// The output a rack freeze is valid for: the negotiated output and the frames of one device callback.
struct RackFreezeOutputAuthority {
    std::string device_id;
    std::string device_name;
    quova_audio::backend::OutputBufferRequest requested_buffer = quova_audio::backend::DefaultBuffer{};
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t block_frames = 0;
    friend bool operator==(const RackFreezeOutputAuthority&, const RackFreezeOutputAuthority&) = default;
};

/// The open output with its callback size, or while none is open the one remembered from the last, when its
/// callback size is known.
[[nodiscard]] std::optional<RackFreezeOutputAuthority> current_rack_freeze_output_authority(
    const quova_app_playback::AppAudio* audio,
    const std::optional<quova_audio::backend::NegotiatedOutputConfig>& remembered,
    std::optional<std::uint64_t> remembered_block_frames);

/// What a freeze of the part renders, when it can render now: an assigned instrument, a compiled score, a real-time
/// engine with a measured device callback.
[[nodiscard]] std::optional<quova_app_freeze_job::FreezeRequest> freeze_request(const FreezeContext& context,
                                                                                std::size_t part);

/// What a freeze of the part depends on now; none without an instrument or a known output.
[[nodiscard]] std::optional<quova_app_freeze::FreezeIngredients> current_freeze_ingredients(
    const FreezeContext& context, std::size_t part);

/// Starts freezing the part, or notes why it cannot; `from_batch` only when Freeze All asks.
void begin_freeze(FreezeControl& control, FreezeContext& context, std::size_t part, bool from_batch);

/// Freeze All: a batch of every part that can be frozen, started one part a frame.
void freeze_all(FreezeControl& control, FreezeContext& context);

/// Starts the next part of the batch while the slot is empty; an exhausted batch ends.
void tick_freeze_queue(FreezeControl& control, FreezeContext& context);

/// Cancel: the batch ends, a waiting freeze goes at once and a running one is told to stop.
void cancel_freeze(FreezeControl& control, FreezeContext& context);

/// The rack a waiting or running rack freeze holds; none otherwise.
[[nodiscard]] std::optional<quova_app_racks::RackId> rack_freeze_lock(const quova_app_freeze_job::FreezeSlot& slot);

/// Unfreezes the part, or notes why it cannot now.
void unfreeze(FreezeControl& control, FreezeContext& context, std::size_t part);

/// The frame step: a waiting freeze starts once its voice is out of the way, a running one is polled and its outcome
/// applied, and an empty slot takes the next part of the batch. Runs only while retirement is idle, so that what
/// a finished freeze gives up can be handed over. Gives whether the window should redraw.
bool tick_freeze_slot(FreezeControl& control, FreezeContext& context,
                      quova_app_support::retirement::LargeDataRetirement& retirement);

}  // namespace quova_app_control_freeze
