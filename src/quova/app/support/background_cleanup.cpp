#include "quova/app/support/background_cleanup.h"

#include <condition_variable>
#include <cstddef>
#include <vector>

namespace quova_app_support::background_cleanup {

namespace {
// The detached jobs not yet ended. Kept for the whole process, as threads may still end while it exits.
struct InFlight {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

InFlight& in_flight() {
    static auto* state = new InFlight();
    return *state;
}

/// Counts one detached job from its hand-over to the thread until the last copy of its body is gone, whether the
/// body ran or was dropped unstarted.
class InFlightMark {
  public:
    InFlightMark() {
        std::lock_guard lock(in_flight().mutex);
        ++in_flight().running;
    }
    ~InFlightMark() {
        auto& state = in_flight();
        std::lock_guard lock(state.mutex);
        if (--state.running == 0) {
            state.ended.notify_all();
        }
    }
    InFlightMark(const InFlightMark&) = delete;
    InFlightMark& operator=(const InFlightMark&) = delete;
};

// Jobs whose thread could not be started: kept alive for the rest of the process, never released here.
void keep_forever(std::shared_ptr<detail::JobSlot> slot) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<detail::JobSlot>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(slot));
}

void run_once(detail::JobSlot& slot) {
    std::lock_guard lock(slot.mutex);
    if (slot.job) {
        Job job = std::move(*slot.job);
        slot.job.reset();
        job();
    }
}

/// Puts `job` in a slot and starts it on a thread called `name`; answers the slot when no thread started.
std::shared_ptr<detail::JobSlot> start_detached(Job job, const ThreadStarter& start, std::string name) {
    auto slot = std::make_shared<detail::JobSlot>();
    slot->job = std::move(job);
    const bool started = start(std::move(name), [thread_ref = slot, mark = std::make_shared<InFlightMark>()]() mutable {
        run_once(*thread_ref);
        thread_ref.reset();
        mark.reset();
    });
    if (started) {
        return nullptr;
    }
    return slot;
}
}  // namespace

ThreadStarter normal_thread_start() {
    return [](std::string name, std::function<void()> body) {
        auto started = base::spawn(std::move(name), std::move(body));
        if (!started) {
            return false;
        }
        started->detach();
        return true;
    };
}

bool settle(std::chrono::milliseconds limit) {
    auto& state = in_flight();
    std::unique_lock lock(state.mutex);
    return state.ended.wait_for(lock, limit, [&state] { return state.running == 0; });
}

void detach_with_spawner(Job job, const ThreadStarter& start, std::string name) {
    if (auto unstarted = start_detached(std::move(job), start, std::move(name))) {
        keep_forever(std::move(unstarted));
    }
}

void detach(std::string name, Job job) {
    detach_with_spawner(std::move(job), normal_thread_start(), std::move(name));
}

void detach_or_run_here_with_spawner(Job job, const ThreadStarter& start, std::string name) {
    if (auto unstarted = start_detached(std::move(job), start, std::move(name))) {
        run_once(*unstarted);
    }
}

void detach_or_run_here(std::string name, Job job) {
    detach_or_run_here_with_spawner(std::move(job), normal_thread_start(), std::move(name));
}

Work::Work(Job job) : slot_(std::make_shared<detail::JobSlot>()) {
    slot_->job = std::move(job);
}

Work& Work::operator=(Work&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

Work::~Work() {
    release();
}

base::Result<void, base::ThreadFailure> Work::spawn(std::string name) {
    if (!slot_) {
        return {};
    }
    auto started =
        base::spawn(std::move(name), [thread_ref = slot_, mark = std::make_shared<InFlightMark>()]() mutable {
            std::optional<Job> job;
            {
                std::lock_guard lock(thread_ref->mutex);
                job = std::move(thread_ref->job);
                thread_ref->job.reset();
            }
            if (job) {
                (*job)();
            }
            job.reset();
            thread_ref.reset();
            mark.reset();
        });
    if (!started) {
        return base::fail(std::move(started).error());
    }
    started->detach();
    slot_.reset();
    return {};
}

void Work::release() {
    if (!slot_) {
        return;
    }
    detach("quova-unstarted-work-retire", [slot = std::move(slot_)]() mutable { slot.reset(); });
}

}  // namespace quova_app_support::background_cleanup
