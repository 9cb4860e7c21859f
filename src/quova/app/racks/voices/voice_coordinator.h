// The voice coordinator: one long-lived thread that owns the control of every running plug-in worker, dedicated
// voices and rack workers alike, and does everything on them that may block. It opens one worker at a time on a
// short-lived bootstrap thread, serving channel contexts meanwhile and deferring every other job in order, and
// retires each worker with the control it holds for the same owner and generation, so a worker ends once.
#pragma once

#include <map>

#include "quova/app/racks/voices/voice_jobs.h"

namespace quova_app_racks_voices {

/// How the coordinator opens workers and builds rack workers around them.
struct WorkerOpeners {
    VoiceOpener open;
    quova_audio::realtime_stems::RackWorkerBuilder build_rack;
};

/// The body of the coordinator thread: returns after `Shutdown` and its drain, or when every job sender is gone.
void run_voice_thread(base::Receiver<ThreadJob> jobs, base::Sender<ThreadResult> results, WorkerOpeners openers);

/// The control the coordinator keeps for one owner, with the owner generation of its worker. Dropped still
/// holding its control, it finishes the worker.
struct OwnedWorkerControl {
    WorkerControlPtr control;
    std::uint64_t generation = 0;

    OwnedWorkerControl(WorkerControlPtr c, std::uint64_t g) : control(std::move(c)), generation(g) {}
    OwnedWorkerControl(OwnedWorkerControl&&) noexcept = default;
    OwnedWorkerControl& operator=(OwnedWorkerControl&&) noexcept = default;
    ~OwnedWorkerControl();
};
using WorkerControls = std::map<WorkerOwnerKey, OwnedWorkerControl>;

/// Takes the owner's control out only when it belongs to a worker of this generation.
[[nodiscard]] WorkerControlPtr take_matching_control(WorkerControls& controls, const WorkerOwnerKey& owner,
                                                     std::uint64_t generation);

/// Hands rack workers to the coordinator for retirement.
class CoordinatorRetirementSink final : public quova_app_racks_manager::RackRetirementSink {
  public:
    explicit CoordinatorRetirementSink(base::Sender<ThreadJob> jobs) : jobs_(std::move(jobs)) {}
    std::variant<RetirementFence, quova_app_racks_manager::RackWorkerPtr> retire(
        quova_app_racks_manager::RackWorkerPtr worker) override;
    RetirementFence fence() override;

  private:
    base::Sender<ThreadJob> jobs_;
};

/// Debug lines for channel contexts go to standard error while this variable is set.
inline constexpr const char* kDebugChannelContextVariable = "QUOVA_DEBUG_CHANNEL_CONTEXT";

}  // namespace quova_app_racks_voices
