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
}  // namespace

ThreadStarter normal_thread_start() {
    return [](std::string name, std::function<void()> body) {
        auto started = base::spawn(std::move(name), std::move(body));
        if (!started)
            return false;
        started->detach();
        return true;
    };
}

void detach_with_spawner(Job job, const ThreadStarter& start, std::string name) {
    auto slot = std::make_shared<detail::JobSlot>();
    slot->job = std::move(job);
    bool started = start(std::move(name), [thread_ref = slot]() mutable {
        {
            std::lock_guard lock(thread_ref->mutex);
            if (thread_ref->job) {
                Job j = std::move(*thread_ref->job);
                thread_ref->job.reset();
                j();
            }
        }
        thread_ref.reset();
    });
    if (!started)
        keep_forever(std::move(slot));
}

void detach(std::string name, Job job) {
    detach_with_spawner(std::move(job), normal_thread_start(), std::move(name));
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
    if (!slot_)
        return {};
    auto started = base::spawn(std::move(name), [thread_ref = slot_]() mutable {
        std::optional<Job> job;
        {
            std::lock_guard lock(thread_ref->mutex);
            job = std::move(thread_ref->job);
            thread_ref->job.reset();
        }
        if (job)
            (*job)();
        job.reset();
        thread_ref.reset();
    });
    if (!started)
        return base::fail(std::move(started).error());
    started->detach();
    slot_.reset();
    return {};
}

void Work::release() {
    if (!slot_)
        return;
    detach("quova-unstarted-work-retire", [slot = std::move(slot_)]() mutable { slot.reset(); });
}

}  // namespace quova_app_support::background_cleanup
