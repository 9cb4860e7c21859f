/*
 * Turns a session's score into lane specs and MusicXML text on a worker and hands them out by
 * polling. A for_session call first collects a delivered response, then returns the cached pair if
 * its revision matches, and otherwise submits a request unless one is pending or a failure still
 * backs off. Requests and responses carry an epoch and a revision; invalidate raises the epoch, so
 * late answers for the previous document no longer match. Replaced values gather in retired_. The
 * cache's own fields have no lock, so calls on one cache must not overlap.
 */
#include "quova/app/views/studio/lane_strip_inputs.h"

#include <utility>
#include <variant>

#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/latest_request_worker.h"
#include "quova/source/part_extract.h"

namespace quova_app_views_studio {
namespace {

namespace latest = quova_app_support::latest_request;
namespace part_extract = quova_source::part_extract;

struct PreparedLaneStripInputs {
    SharedLanes lanes;
    SharedText musicxml;
};

// Shares ownership of the score, so the model outlives a session that moves on while the worker
// still reads it.
struct PreparationRequest {
    std::shared_ptr<const orvik_core::model::Score> score;
    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
    std::uint64_t generation = 0;
    std::function<void()> repaint;
};

/// Prepared inputs, or why preparing them failed.
using PreparationResult = std::variant<PreparedLaneStripInputs, std::string>;

// The epoch and revision are copied from the request, which lets receive decide whether the answer
// still belongs to the current document.
struct PreparationResponse {
    PreparationResult result;
    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
};

latest::WorkerNames lane_inputs_names() {
    return {"quova-lane-inputs",
            "quova-lane-inputs-supervisor",
            "quova-lane-inputs-retire",
            kLaneInputsBackOff,
            std::string(kLaneInputsDisconnected),
            std::string(kLaneInputsDisconnected),
            "quova-lane-inputs-supervisor-finish"};
}

/// Lanes first, then the text, checking between the steps and inside the writer that the request still counts.
std::optional<PreparationResult> prepare(const orvik_core::model::Score& score, const latest::StaleProbe& probe) {
    // No value means the request was superseded and nobody needs an answer; a failure is the
    // string alternative instead.
    if (probe.stale()) {
        return std::nullopt;
    }
    auto lanes = part_extract::lane_specs_from_score(score);
    if (probe.stale()) {
        return std::nullopt;
    }
    auto text = part_extract::bare_full_musicxml_from_score_cancellable(score, [&probe] { return probe.stale(); });
    if (!text || probe.stale()) {
        return std::nullopt;
    }
    return PreparationResult{
        PreparedLaneStripInputs{std::make_shared<const std::vector<part_extract::LaneSpec>>(std::move(lanes)),
                                std::make_shared<const std::string>(std::move(*text))}};
}

latest::JobFactory<PreparationRequest, PreparationResponse> lane_inputs_job() {
    return [] {
        return [](PreparationRequest& request,
                  const latest::StaleProbe& probe) -> latest::JobOutcome<PreparationResponse> {
            // Taking the score out of the request lets this job's reference go on the worker
            // thread when the job returns.
            const auto score = std::exchange(request.score, nullptr);
            if (!score) {
                return std::nullopt;
            }
            // A failure message becomes an ordinary result, so it reaches receive like a success
            // and can arm the back-off there.
            auto result = latest::run_recovering<std::optional<PreparationResult>>(
                [&] { return prepare(*score, probe); },
                [](std::string message) { return std::optional<PreparationResult>(std::move(message)); },
                std::string(kLaneInputsPanicked));
            if (!result) {
                return std::nullopt;
            }
            return PreparationResponse{std::move(*result), request.epoch, request.revision};
        };
    };
}

// The pointer to const void still runs T's own destructor, because the shared control block
// remembers the type. That lets requests, responses and cached inputs share one list.
template <class T>
LaneStripRetirement boxed(T value) {
    return std::make_shared<const T>(std::move(value));
}

}  // namespace

struct LaneStripRequestInputsCache::Worker {
    latest::LatestRequestWorker<PreparationRequest, PreparationResponse> worker{lane_inputs_names(), lane_inputs_job()};
};

LaneStripRequestInputsCache::LaneStripRequestInputsCache() : worker_(std::make_unique<Worker>()) {}

LaneStripRequestInputsCache::~LaneStripRequestInputsCache() {
    // With nothing to release, no cleanup task is started.
    if (!cached_ && retired_.empty()) {
        return;
    }
    auto held = std::make_shared<std::pair<std::optional<LaneStripRequestInputs>, std::vector<LaneStripRetirement>>>(
        std::exchange(cached_, std::nullopt), std::exchange(retired_, {}));
    // The task empties the held values itself, so their release does not depend on which copy of
    // the pointer goes last.
    quova_app_support::background_cleanup::detach("quova-lane-cache-retire", [held] {
        held->first.reset();
        held->second.clear();
    });
}

bool LaneStripRequestInputsCache::worker_alive() const {
    return worker_->worker.worker_alive();
}

void LaneStripRequestInputsCache::record_failure(std::uint64_t epoch, std::uint64_t revision, std::string message,
                                                 std::chrono::steady_clock::time_point now) {
    // Clearing the pending key matters: for_session would otherwise take the failed request to be
    // still on its way and not ask again.
    pending_.reset();
    failure_ = LaneInputsFailure{std::move(message), now + kLaneInputsBackOff, epoch, revision};
}

bool LaneStripRequestInputsCache::failure_backs_off(std::uint64_t revision,
                                                    std::chrono::steady_clock::time_point now) const {
    // A failure recorded at 100 ms has retry_at 125 ms: at 124 ms it still holds requests back, at
    // 125 ms it no longer does. A failure of another epoch or revision does not count.
    return failure_ && failure_->epoch == epoch_ && failure_->revision == revision && now < failure_->retry_at;
}

void LaneStripRequestInputsCache::receive(std::uint64_t revision, std::chrono::steady_clock::time_point now) {
    auto delivery = worker_->worker.take_response();
    if (!delivery) {
        return;
    }
    auto& response = delivery->response;
    // Only the answer to the pending key clears it; an older answer leaves a newer request marked
    // as on its way.
    if (pending_ && pending_->epoch == response.epoch && pending_->revision == response.revision) {
        pending_.reset();
    }
    // If the session moved from revision 7 to 8 meanwhile, the answer for 7 is set aside and
    // for_session goes on to ask for 8.
    if (response.epoch != epoch_ || response.revision != revision) {
        retired_.push_back(boxed(std::move(response)));
        return;
    }
    if (auto* prepared = std::get_if<PreparedLaneStripInputs>(&response.result)) {
        if (cached_) {
            retired_.push_back(boxed(std::move(*cached_)));
        }
        cached_ = LaneStripRequestInputs{std::move(prepared->lanes), std::move(prepared->musicxml), revision};
        failure_.reset();
        return;
    }
    record_failure(epoch_, revision, std::get<std::string>(std::move(response.result)), now);
}

void LaneStripRequestInputsCache::submit(const SessionLaneSource& session, std::chrono::steady_clock::time_point now,
                                         std::function<void()> repaint) {
    if (!session.score) {
        return;
    }
    // A failure of the same key stays readable through failure() until a success replaces it.
    if (failure_ && (failure_->epoch != epoch_ || failure_->revision != session.revision)) {
        failure_.reset();
    }
    PreparationRequest request{session.score, epoch_, session.revision, 0, repaint};
    // The worker can end between the check in for_session and this one, so the request is retired
    // and the back-off armed.
    if (!worker_->worker.worker_alive()) {
        retired_.push_back(boxed(std::move(request)));
        record_failure(epoch_, session.revision, std::string(kLaneInputsDisconnected), now);
        return;
    }
    // A displaced request may hold the last reference to an old score, so it is retired rather
    // than destroyed here.
    if (auto displaced = worker_->worker.submit(std::move(request), std::move(repaint))) {
        retired_.push_back(boxed(std::move(*displaced)));
    }
    pending_ = Pending{epoch_, session.revision};
}

std::optional<LaneStripRequestInputs> LaneStripRequestInputsCache::for_session(
    const SessionLaneSource& session, std::chrono::steady_clock::time_point now, std::function<void()> repaint) {
    if (!session.native_mode) {
        return std::nullopt;
    }
    const std::uint64_t revision = session.revision;
    // Receiving comes first so that an answer which has just arrived is returned by this same
    // call.
    receive(revision, now);
    if (cached_ && cached_->revision == revision) {
        return cached_;
    }
    auto& worker = worker_->worker;
    if (worker.worker_alive()) {
        if (pending_ && pending_->epoch == epoch_ && pending_->revision == revision) {
            return std::nullopt;  // on its way
        }
        if (failure_backs_off(revision, now)) {
            return std::nullopt;
        }
    } else {
        // The first failure only arms the back-off; a replacement is asked for once it has passed.
        const auto recovery = worker.poll_recovery();
        if (!recovery.recovered) {
            if (!failure_backs_off(revision, now)) {
                record_failure(epoch_, revision, std::string(kLaneInputsDisconnected), now);
            }
            return std::nullopt;
        }
        // Recording the failure also clears the pending key, whose request the stopped worker can
        // no longer answer. The submit below then sets it anew.
        record_failure(epoch_, revision, std::string(kLaneInputsDisconnected), now);
    }
    submit(session, now, std::move(repaint));
    return std::nullopt;
}

void LaneStripRequestInputsCache::invalidate() {
    // A job already running keeps the old epoch, so its answer is rejected even if both documents
    // are at revision 3.
    ++epoch_;
    pending_.reset();
    failure_.reset();
    if (cached_) {
        retired_.push_back(boxed(std::move(*cached_)));
        cached_.reset();
    }
    auto [request, response] = worker_->worker.cancel_pending();
    if (request) {
        retired_.push_back(boxed(std::move(*request)));
    }
    if (response) {
        retired_.push_back(boxed(std::move(*response)));
    }
}

}  // namespace quova_app_views_studio
