// The long-lived background threads that index large sources: one "quova-abc-index" per virtual ABC editor
// and one "quova-xml-index" per virtual MusicXML view. Each serves a one-slot mailbox in which the newest
// request replaces any that has not started (and cancels it); each build answers on a channel of its own. A
// worker lets go of its source as soon as its build ends, so that an edit waiting for sole ownership of the
// source can go ahead.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/result.h"
#include "base/thread.h"
#include "quova/source_text/abc_line_index.h"
#include "quova/source_text/xml_line_index.h"

namespace quova_app_source {

/// How long a failed start or reach of an index worker waits before it is tried again.
constexpr std::chrono::milliseconds kIndexRetryDelay{25};

using quova_source_text::AbcIndexBuild;
using quova_source_text::XmlIndexBuild;

/// One unit of work: the text to index, the revision it is known by, its cancel flag and where to answer.
template <class Build>
struct IndexRequest {
    base::Sender<Build> reply;
    std::shared_ptr<const std::string> source;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t revision = 0;
};

/// The mailbox a worker and its owner share.
template <class Build>
struct IndexWorkerState {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<IndexRequest<Build>> slot;
    std::atomic<bool> stop{false};

    /// Puts a request in the slot and wakes the worker; answers the request it displaced, cancelled.
    std::optional<IndexRequest<Build>> submit(IndexRequest<Build> request) {
        std::optional<IndexRequest<Build>> displaced;
        {
            std::lock_guard lock(mutex);
            displaced = std::exchange(slot, std::move(request));
            if (displaced) {
                displaced->cancel->store(true);
            }
            wake.notify_one();
        }
        return displaced;
    }
};

/// How a worker thread is let go of when its last handle is dropped.
enum class WorkerRelease : std::uint8_t {
    /// Joined where it is dropped: only ever on the retirement thread.
    Join,
    /// Joined on a detached thread named "quova-xml-index-finish"; the dropping thread never waits.
    Detach,
};

template <class Build>
class IndexWorker {
  public:
    using State = IndexWorkerState<Build>;

    /// Starts the thread on a fresh mailbox; fails with the system's error.
    static base::Result<IndexWorker, base::ThreadFailure> start(std::string name, WorkerRelease release);

    /// The thread was started and has not ended.
    [[nodiscard]] bool running() const;
    [[nodiscard]] State& state() const { return *state_; }

  private:
    struct Inner;
    IndexWorker(std::shared_ptr<Inner> inner, std::shared_ptr<State> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}
    std::shared_ptr<Inner> inner_;
    std::shared_ptr<State> state_;
};

using AbcIndexWorker = IndexWorker<AbcIndexBuild>;
using XmlIndexWorker = IndexWorker<XmlIndexBuild>;
using AbcIndexRequest = IndexRequest<AbcIndexBuild>;
using XmlIndexRequest = IndexRequest<XmlIndexBuild>;

/// Starts "quova-abc-index".
[[nodiscard]] base::Result<AbcIndexWorker, base::ThreadFailure> start_abc_index_worker();
/// Starts "quova-xml-index".
[[nodiscard]] base::Result<XmlIndexWorker, base::ThreadFailure> start_xml_index_worker();

/// The receiving side of one request, with the identity of what it indexes. The last copy raises the cancel
/// flag when it goes, so that a build nobody waits for stops.
template <class Build>
struct PendingIndex {
    std::shared_ptr<std::mutex> receiver_mutex;
    std::shared_ptr<base::Receiver<Build>> receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
    quova_source_text::TextIdentity source;
    std::uint64_t revision = 0;
    bool keep_edit = false;

    PendingIndex() = default;
    PendingIndex(PendingIndex&&) noexcept = default;
    PendingIndex& operator=(PendingIndex&& o) noexcept {
        raise();
        receiver_mutex = std::move(o.receiver_mutex);
        receiver = std::move(o.receiver);
        cancel = std::move(o.cancel);
        source = o.source;
        revision = o.revision;
        keep_edit = o.keep_edit;
        return *this;
    }
    ~PendingIndex() { raise(); }
    void raise() const {
        if (cancel) {
            cancel->store(true);
        }
    }
    /// A build, or why none came: `Empty` for not yet, `Closed` for never.
    base::Result<Build, base::ReceiveError> poll() const {
        std::lock_guard lock(*receiver_mutex);
        return receiver->try_receive();
    }
};

/// A request and its pending side for a text.
template <class Build>
std::pair<IndexRequest<Build>, PendingIndex<Build>> make_index_request(std::shared_ptr<const std::string> source,
                                                                       std::uint64_t revision, bool keep_edit) {
    auto [tx, rx] = base::make_channel<Build>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    PendingIndex<Build> pending;
    pending.receiver_mutex = std::make_shared<std::mutex>();
    pending.receiver = std::make_shared<base::Receiver<Build>>(std::move(rx));
    pending.cancel = cancel;
    pending.source = quova_source_text::TextIdentity::of(*source);
    pending.revision = revision;
    pending.keep_edit = keep_edit;
    IndexRequest<Build> request{std::move(tx), std::move(source), std::move(cancel), revision};
    return {std::move(request), std::move(pending)};
}

using PendingAbcIndex = PendingIndex<AbcIndexBuild>;
using PendingXmlIndex = PendingIndex<XmlIndexBuild>;

}  // namespace quova_app_source
