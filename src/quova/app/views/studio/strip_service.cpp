/*
 * Runs one strip engraver behind a worker that keeps the newest request, with a cache budget read
 * from the environment. The constructor gives the worker a factory that builds the engraver and
 * wraps it as a job; request_shared stamps each request with the current source generation, and
 * try_recv picks up the answer. invalidate_source raises that generation, which the engraver
 * compares with its own to refuse older requests and empty its cache. supervise_strip_worker runs
 * before a request, because request_shared refuses while no worker lives.
 */
#include "quova/app/views/studio/strip_service.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "quova/app/support/latest_request_worker.h"
#include "quova/app/views/studio/strip_worker.h"

namespace quova_app_views_studio {
namespace {

namespace latest = quova_app_support::latest_request;

constexpr std::uint64_t kDefaultCacheMegabytes = 256;
constexpr std::uint64_t kMinCacheMegabytes = 16;
constexpr std::uint64_t kMaxCacheMegabytes = 4096;
constexpr std::uint64_t kBytesPerMegabyte = 1'048'576;

latest::WorkerNames strip_worker_names() {
    return latest::WorkerNames{"quova-strip-worker",
                               "quova-strip-supervisor",
                               "quova-strip-retire",
                               kStripWorkerBackOff,
                               std::string(kLaneWorkerStopped),
                               std::string(kLaneWorkerStopped),
                               "quova-strip-supervisor-finish"};
}

}  // namespace

std::uint64_t strip_cache_budget_from(std::optional<std::string_view> megabytes) {
    std::uint64_t value = kDefaultCacheMegabytes;
    if (megabytes && !megabytes->empty()) {
        std::string_view digits = *megabytes;
        if (digits.front() == '+') {
            digits.remove_prefix(1);
        }
        std::uint64_t parsed = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // The whole text has to parse: "+512" gives 512 MiB and "8" is raised to 16, while
        // "512MB", "-5", a lone "+" and a number too big for 64 bits keep the default of 256
        // instead of being clamped.
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
            value = parsed;
        }
    }
    return std::clamp(value, kMinCacheMegabytes, kMaxCacheMegabytes) * kBytesPerMegabyte;
}

// Keeps the worker template out of the header. StripService's destructor is defined in this file
// because Worker is complete only here.
struct StripService::Worker {
    Worker(latest::WorkerNames names, latest::JobFactory<StripJobRequest, StripResponse> factory)
        : worker(std::move(names), std::move(factory)) {}
    latest::LatestRequestWorker<StripJobRequest, StripResponse> worker;
};

std::unique_ptr<StripService> StripService::spawn() {
    const char* value = std::getenv("QUOVA_STRIP_CACHE_MB");
    return std::make_unique<StripService>(
        strip_cache_budget_from(value ? std::optional<std::string_view>(value) : std::nullopt));
}

StripService::StripService(std::uint64_t cache_budget)
    : cache_budget_(cache_budget),
      cached_bytes_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      source_generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    // The engraver is made on the worker's own thread and lives there: its painter, cache and last layout.
    auto factory = [budget = cache_budget_, gauge = cached_bytes_]() -> latest::Job<StripJobRequest, StripResponse> {
        // Budget and gauge are captured by value, so the factory never reaches back into the
        // service from the worker's thread.
        auto engraver = std::make_shared<StripEngraver>(budget, gauge);
        if (!engraver->ready()) {
            throw std::runtime_error("the lane painter could not be built");
        }
        return [engraver](StripJobRequest& request, const latest::StaleProbe& probe) {
            // The probe is borrowed for this one call; serve hands the callback down but does not
            // keep it.
            return engraver->serve(request, [&probe] { return !probe.stale(); });
        };
    };
    worker_ = std::make_unique<Worker>(strip_worker_names(), std::move(factory));
}

StripService::~StripService() = default;

bool StripService::worker_alive() const {
    return worker_->worker.worker_alive();
}

bool StripService::request_shared(const StripKey& key, SharedLanes lanes, SharedText musicxml,
                                  std::function<void()> repaint) {
    if (!worker_alive()) {
        return false;
    }
    // The generation is fixed when the request is posted. `repaint` is copied into the request
    // here and moved from only in the next statement.
    StripJobRequest request{
        std::move(lanes), std::move(musicxml), key, source_generation_->load(std::memory_order_acquire), 0, repaint};
    auto displaced = worker_->worker.submit(std::move(request), std::move(repaint));
    (void)displaced;  // shared inputs only: releasing them here frees nothing large
    return true;
}

void StripService::invalidate_source() {
    source_generation_->fetch_add(1, std::memory_order_acq_rel);
    // The worker empties its cache only when it serves a request of the new generation; the gauge
    // drops to 0 ahead of that.
    cached_bytes_->store(0, std::memory_order_relaxed);
    auto [request, response] = worker_->worker.cancel_pending();
    if (response) {
        // A delivered set holds every image of its window; it is dropped away from the UI thread.
        auto held = std::make_shared<decltype(response)>(std::move(response));
        // The explicit reset frees the images on the cleanup thread, whichever copy of `held` is
        // the last to go.
        quova_app_support::background_cleanup::detach("quova-strip-retire", [held] { held->reset(); });
    }
}

std::optional<StripResponse> StripService::try_recv() {
    auto delivery = worker_->worker.take_response();
    if (!delivery) {
        return std::nullopt;
    }
    return std::move(delivery->response);
}

bool StripService::poll_recovery() {
    worker_->worker.poll_recovery();
    return worker_alive();
}

bool supervise_strip_worker(StripService& service, StripRequestState& state,
                            std::chrono::steady_clock::time_point now) {
    if (service.worker_alive()) {
        state.retry_at.reset();
        return true;
    }
    // Forgetting the request lets the strips be asked for again as soon as a worker is back, which
    // can be in this very call. The error stays set until a request is accepted.
    state.requested.reset();
    state.lane_error = std::string(kLaneWorkerStopped);
    if (service.poll_recovery()) {
        state.retry_at.reset();
        return true;
    }
    state.retry_at = now + kStripWorkerBackOff;
    return false;
}

}  // namespace quova_app_views_studio
