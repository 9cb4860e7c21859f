// Bringing back the frozen audio of an opened session: the parts whose stored freeze still describes them are
// decoded from their sidecar files on "quova-freeze-restore", within 2 GiB of samples, and installed by the frame
// step once they are still current. A part whose file is missing, damaged or foreign simply plays live. While a
// restore is pending, freezing and unfreezing wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/thread.h"
#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/session_file/snapshot.h"
#include "quova/audio/frozen_rack.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_control_freeze {

/// All the samples one restore may decode, at 4 bytes a sample.
inline constexpr std::uint64_t kRestoreDecodeBudgetBytes = 2'147'483'648;
/// How long a restore whose thread could not start waits before it tries again.
inline constexpr std::chrono::milliseconds kRestoreRetryDelay{250};

struct FreezeRestoreInput {
    std::size_t part = 0;
    std::filesystem::path path;  // the part's sidecar file
    quova_app_freeze::FreezeStamp stamp;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    float peak_scale = 1.0f;
};

/// A shared rack whose stored freeze still describes it, with the freeze token that keeps its live worker out of
/// play until the restore ends.
struct RackFreezeRestoreInput {
    quova_app_racks::RackId rack_id = 0;
    quova_app_racks::InstrumentRack rack;
    std::uint64_t source_revision = 0;
    std::uint64_t source_edits = 0;  // the shell's source-text edit counter when the plan was made
    quova_app_session_file::RackFreezeManifestRow manifest;
    /// The member MIDI signatures the rack has now.
    std::vector<std::pair<std::size_t, std::uint64_t>> member_midi_signatures;
    std::vector<quova_audio::rack_worker::RackOutputDestination> destinations;
    quova_audio::backend::NegotiatedOutputConfig output;  // the format to decode for
    std::uint64_t output_generation = 0;                  // of the output when the plan was made
    std::filesystem::path session;
    quova_app_freeze::RackFreezeToken token{};
};

struct FreezeRestorePlan {
    std::vector<FreezeRestoreInput> parts;
    std::vector<RackFreezeRestoreInput> racks;
    /// The freeze tokens of the rack inputs, in input order.
    [[nodiscard]] std::vector<quova_app_freeze::RackFreezeToken> rack_tokens() const;
    [[nodiscard]] bool empty() const { return parts.empty() && racks.empty(); }
};

struct RestoredFreeze {
    quova_app_freeze::FreezeStamp stamp;
    std::size_t part = 0;
    quova_audio::shared_pcm::SharedPcm pcm;
};

/// A decoded rack: its render as the rack plays it, with the input it was checked against.
struct RestoredRackFreeze {
    quova_audio::frozen_rack::FrozenRackArtifactSet artifacts;
    RackFreezeRestoreInput input;
};

struct FreezeRestoreCancelled {};
struct FreezeRestoreFinished {
    std::vector<RestoredFreeze> parts;
    std::vector<RestoredRackFreeze> racks;
    /// The tokens of the racks that could not be decoded, for their live workers to come back.
    std::vector<quova_app_freeze::RackFreezeToken> failed_tokens;
    std::uint64_t document_generation = 0;
};
using FreezeRestoreOutcome = std::variant<FreezeRestoreCancelled, FreezeRestoreFinished>;

/// Whether a stored freeze row still describes the part as it is now; never without a known output format.
[[nodiscard]] bool freeze_row_matches(const quova_app_session_file::FreezeRow& row, std::uint64_t source_revision,
                                      const quova_app_racks::PartInstrument& instrument, std::string_view style,
                                      std::uint8_t swing_percent, std::uint8_t expression_percent,
                                      std::string_view layers,
                                      std::optional<std::pair<std::uint32_t, std::size_t>> output_format);

/// The parts of an opened session whose stored freezes still fit: an instrument, the same effect chain and a
/// matching row. `output_format` is the output the audio plays on.
[[nodiscard]] FreezeRestorePlan part_restore_plan(const std::map<std::size_t, quova_app_session_file::FreezeRow>& rows,
                                                  const std::filesystem::path& session, const FreezeContext& context);

/// The decoder's body: every part and then every rack in order, each read within what is left of the budget.
/// `budget` is the bytes of samples the whole restore may decode.
[[nodiscard]] FreezeRestoreOutcome run_freeze_restore(const FreezeRestorePlan& plan, std::uint64_t generation,
                                                      const std::atomic<bool>& cancel,
                                                      std::uint64_t budget = kRestoreDecodeBudgetBytes);

using FreezeRestoreDecode =
    std::function<FreezeRestoreOutcome(const FreezeRestorePlan&, std::uint64_t, const std::atomic<bool>&)>;

/// The decoder thread's work: `decode` (by default `run_freeze_restore`), where a fault of its own ends the restore
/// with nothing restored and every rack token of the plan failed, so that each rack gets its live worker back.
[[nodiscard]] FreezeRestoreOutcome guarded_freeze_restore(const FreezeRestorePlan& plan, std::uint64_t generation,
                                                          const std::atomic<bool>& cancel,
                                                          const FreezeRestoreDecode& decode = {});

struct QueuedFreezeRestore {
    FreezeRestorePlan plan;
    std::uint64_t document_generation = 0;
};
struct RunningFreezeRestore {
    std::optional<base::Receiver<FreezeRestoreOutcome>> outcome;
    std::vector<quova_app_freeze::RackFreezeToken> rack_tokens;  // the plan's, taken when it started
    std::optional<base::JoinHandle<void>> decoder;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t document_generation = 0;
};

using PendingFreezeRestore = std::variant<QueuedFreezeRestore, RunningFreezeRestore>;

struct CancelledFreezeRestore {
    std::vector<quova_app_freeze::RackFreezeToken> rack_tokens;
    std::optional<FreezeRestoreOutcome> outcome;  // what a running decoder had sent
};

/// Stops a pending restore: a plan is dropped, a running decoder is told to stop and joined.
[[nodiscard]] CancelledFreezeRestore cancel_and_join(PendingFreezeRestore pending);

/// Gives a rack's live worker back after its freeze token ends without a frozen render.
using RackTokenRelease = std::function<void(const quova_app_freeze::RackFreezeToken&)>;

/// The application's restore state: at most one restore, and when a failed start may be tried again.
struct FreezeRestore {
    std::optional<std::variant<QueuedFreezeRestore, RunningFreezeRestore>> pending;
    std::optional<std::chrono::steady_clock::time_point> retry_at;
    [[nodiscard]] bool is_pending() const { return pending.has_value(); }
};

/// Starts the decoder, or queues the plan and notes "could not start frozen-audio restore worker: {}" for a retry
/// 250 ms later.
void spawn_freeze_restore_decoder(FreezeRestore& restore, FreezeRestorePlan plan, std::uint64_t generation,
                                  const std::function<void(std::string)>& file_notice,
                                  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// Places a new session's plan: queued while retirement is busy or a playback refresh is pending, else started.
void place_freeze_restore(FreezeRestore& restore, FreezeRestorePlan plan, FreezeContext& context, bool retirement_idle,
                          bool refresh_pending, const std::function<void(std::string)>& file_notice);

/// Cancels and removes the pending restore, joining a running decoder, and releases each of its rack tokens; gives
/// the decoder's outcome if it had sent one, for the caller to retire.
[[nodiscard]] std::optional<FreezeRestoreOutcome> cancel_pending_freeze_restore_exact(FreezeRestore& restore,
                                                                                      const RackTokenRelease& release);

/// Installs the decoded racks that are still current; releases the token of any other.
using RestoredRackApply = std::function<void(std::vector<RestoredRackFreeze>)>;

/// The frame step: starts a queued plan, collects a finished decoder and installs the parts that are still
/// current, hands the decoded racks to `apply_racks` and releases every rack token the restore no longer needs.
/// Gives whether the window should redraw.
bool tick_freeze_restore(FreezeRestore& restore, FreezeContext& context, bool retirement_idle, bool refresh_pending,
                         const std::function<void(std::string)>& file_notice, const RackTokenRelease& release,
                         const RestoredRackApply& apply_racks,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace quova_app_control_freeze
