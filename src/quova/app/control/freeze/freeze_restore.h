// Bringing back the frozen audio of an opened session: the parts whose stored freeze still describes them are
// decoded from their sidecar files on "quova-freeze-restore", within 2 GiB of samples, and installed by the frame
// step once they are still current. A part whose file is missing, damaged or foreign simply plays live. While a
// restore is pending, freezing and unfreezing wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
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
#include "quova/app/session_file/snapshot.h"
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

struct FreezeRestorePlan {
    std::vector<FreezeRestoreInput> parts;
};

struct RestoredFreeze {
    quova_app_freeze::FreezeStamp stamp;
    std::size_t part = 0;
    quova_audio::shared_pcm::SharedPcm pcm;
};

struct FreezeRestoreCancelled {};
struct FreezeRestoreFinished {
    std::vector<RestoredFreeze> parts;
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

/// The decoder's body: every input in order, each read within what is left of the budget.
[[nodiscard]] FreezeRestoreOutcome run_freeze_restore(const FreezeRestorePlan& plan, std::uint64_t generation,
                                                      const std::atomic<bool>& cancel);

struct QueuedFreezeRestore {
    FreezeRestorePlan plan;
    std::uint64_t document_generation = 0;
};
struct RunningFreezeRestore {
    std::optional<base::Receiver<FreezeRestoreOutcome>> outcome;
    std::optional<base::JoinHandle<void>> decoder;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t document_generation = 0;
};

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

/// Cancels and removes the pending restore, joining a running decoder; gives its outcome if it had sent one, for
/// the caller to retire.
[[nodiscard]] std::optional<FreezeRestoreOutcome> cancel_pending_freeze_restore_exact(FreezeRestore& restore);

/// The frame step: starts a queued plan, collects a finished decoder and installs the parts that are still
/// current. Gives whether the window should redraw.
bool tick_freeze_restore(FreezeRestore& restore, FreezeContext& context, bool retirement_idle, bool refresh_pending,
                         const std::function<void(std::string)>& file_notice,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace quova_app_control_freeze
