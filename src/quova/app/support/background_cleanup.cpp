#include "quova/app/support/background_cleanup.h"

#include <vector>

namespace quova_app_support::background_cleanup {

namespace {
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
    const bool started = start(std::move(name), [thread_ref = slot]() mutable {
        run_once(*thread_ref);
        thread_ref.reset();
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
    auto started = base::spawn(std::move(name), [thread_ref = slot_]() mutable {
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
