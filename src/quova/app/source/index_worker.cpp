/*
 * Runs one background thread per worker that takes index requests from a one-slot mailbox, builds
 * the ABC or MusicXML index and sends it back on the request's own channel. The thread shares the
 * mailbox and a finished flag with its owner but holds no reference to the owner. When the last
 * handle goes, the owner's destructor raises the stop flag, wakes the thread and then joins it in
 * place or hands the join to a detached thread. Stopping does not interrupt a running build; the
 * loop sees the flag at its next wait.
 */
#include "quova/app/source/index_worker.h"

#include "quova/app/support/background_cleanup.h"

namespace quova_app_source {

namespace {

std::optional<AbcIndexBuild> run_build(const AbcIndexRequest& r) {
    return quova_source_text::build_abc_index(*r.source, r.revision, r.cancel.get());
}
std::optional<XmlIndexBuild> run_build(const XmlIndexRequest& r) {
    return quova_source_text::build_xml_index(*r.source, r.revision, r.cancel.get());
}

// Waits for the next request; nothing once the worker is told to stop (which wins over a waiting request).
template <class Build>
std::unique_ptr<IndexRequest<Build>> next_request(IndexWorkerState<Build>& state) {
    std::unique_lock lock(state.mutex);
    state.wake.wait(lock, [&] { return state.slot.has_value() || state.stop.load(std::memory_order_acquire); });
    base::invariant(state.slot.has_value() || state.stop.load(), "worker woke for an index request");
    auto taken = state.slot ? std::make_unique<IndexRequest<Build>>(std::move(*state.slot)) : nullptr;
    state.slot.reset();
    if (state.stop.load(std::memory_order_acquire)) {
        // The request already taken is dropped on this path. Unlocking first lets its source and
        // reply channel be destroyed without holding up a submitter on the mailbox lock.
        lock.unlock();
        return nullptr;
    }
    return taken;
}

template <class Build>
void worker_loop(IndexWorkerState<Build>& state) {
    while (auto request = next_request(state)) {
        // Empty when the build yields nothing; no reply is sent then, and the sender goes with the
        // request at the end of this pass.
        std::optional<Build> build = run_build(*request);
        // The source goes first, so that an edit waiting for sole ownership of it can proceed.
        request->source.reset();
        // A build nobody waits for any more is dropped here, on this thread.
        if (build) {
            (void)request->reply.send(std::move(*build));
        }
    }
}

// Sets the flag from a destructor, so that it is raised however the thread's function is left.
struct FinishedMark {
    std::shared_ptr<std::atomic<bool>> flag;
    ~FinishedMark() { flag->store(true); }
};

}  // namespace

template <class Build>
struct IndexWorker<Build>::Inner {
    std::shared_ptr<State> state;
    std::mutex thread_mutex;
    std::optional<base::JoinHandle<void>> thread;
    std::shared_ptr<std::atomic<bool>> finished;
    WorkerRelease release = WorkerRelease::Join;

    ~Inner() {
        {
            // Under the mailbox lock, so that the wake-up cannot fall between the worker's check and its wait.
            std::lock_guard lock(state->mutex);
            state->stop.store(true, std::memory_order_release);
            state->wake.notify_all();
        }
        // The handle is moved out under the lock and joined after it, so that the lock is not held
        // for the length of a build.
        std::optional<base::JoinHandle<void>> handle;
        {
            std::lock_guard lock(thread_mutex);
            handle = std::move(thread);
            thread.reset();
        }
        if (!handle) {
            return;
        }
        // A thread that has raised its flag has left the loop, so joining it here is brief even
        // under Detach.
        if (release == WorkerRelease::Join || finished->load()) {
            (void)handle->join();
            return;
        }
        // Shared ownership keeps the closure copyable and lets its const call operator join the
        // handle.
        auto owned = std::make_shared<base::JoinHandle<void>>(std::move(*handle));
        quova_app_support::background_cleanup::detach("quova-xml-index-finish", [owned] { (void)owned->join(); });
    }
};

template <class Build>
base::Result<IndexWorker<Build>, base::ThreadFailure> IndexWorker<Build>::start(std::string name,
                                                                                WorkerRelease release) {
    auto inner = std::make_shared<Inner>();
    inner->state = std::make_shared<State>();
    inner->finished = std::make_shared<std::atomic<bool>>(false);
    inner->release = release;
    // Captures the two shared parts and not `inner`: a thread that owned `inner` would keep the
    // destructor that stops it from ever running.
    auto thread = base::spawn(std::move(name), [state = inner->state, finished = inner->finished] {
        FinishedMark mark{finished};
        worker_loop(*state);
    });
    if (!thread) {
        inner->finished->store(true);
        return base::fail(std::move(thread).error());
    }
    {
        std::lock_guard lock(inner->thread_mutex);
        inner->thread.emplace(std::move(*thread));
    }
    auto state = inner->state;
    return IndexWorker(std::move(inner), std::move(state));
}

template <class Build>
bool IndexWorker<Build>::running() const {
    std::lock_guard lock(inner_->thread_mutex);
    return inner_->thread.has_value() && !inner_->finished->load();
}

// The member definitions are in this source file, so each build type needs an instantiation here
// to link elsewhere.
template class IndexWorker<AbcIndexBuild>;
template class IndexWorker<XmlIndexBuild>;

base::Result<AbcIndexWorker, base::ThreadFailure> start_abc_index_worker() {
    return AbcIndexWorker::start("quova-abc-index", WorkerRelease::Join);
}

base::Result<XmlIndexWorker, base::ThreadFailure> start_xml_index_worker() {
    return XmlIndexWorker::start("quova-xml-index", WorkerRelease::Detach);
}

}  // namespace quova_app_source
