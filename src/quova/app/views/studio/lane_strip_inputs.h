// The part lanes and the whole-score MusicXML text that strip requests carry, prepared from the open session's
// notation model on "quova-lane-inputs" (writing the text of a large score takes too long for the UI thread)
// and kept for the current document and compiled revision. A stopped worker is replaced by
// "quova-lane-inputs-supervisor"; every value the cache replaces is collected for release off the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvik/model/score.h"
#include "quova/app/views/studio/strip_service.h"

namespace quova_app_views_studio {

/// How long a failure is kept before the same key is tried again.
inline constexpr std::chrono::milliseconds kLaneInputsBackOff{25};
inline constexpr std::string_view kLaneInputsDisconnected = "lane preparation worker disconnected";
inline constexpr std::string_view kLaneInputsPanicked = "lane preparation worker panicked";

struct LaneStripRequestInputs {
    SharedLanes lanes;
    SharedText musicxml;
    std::uint64_t revision = 0;  ///< of the compiled source they were made from
};

/// What the cache reads of the open session.
struct SessionLaneSource {
    bool native_mode = false;
    /// The compiled revision (of the last good compile after a failed one); 0 without one.
    std::uint64_t revision = 0;
    /// The notation model the compile keeps; none when it keeps none.
    std::shared_ptr<const orvik_core::model::Score> score;
};

/// A replaced value waiting to be released elsewhere.
using LaneStripRetirement = std::shared_ptr<const void>;

struct LaneInputsFailure {
    std::string message;
    std::chrono::steady_clock::time_point retry_at;
    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
};

class LaneStripRequestInputsCache {
  public:
    LaneStripRequestInputsCache();
    ~LaneStripRequestInputsCache();
    LaneStripRequestInputsCache(const LaneStripRequestInputsCache&) = delete;
    LaneStripRequestInputsCache& operator=(const LaneStripRequestInputsCache&) = delete;

    /// The inputs once they are ready for the session's current revision; otherwise asks for them (at most
    /// once per key, and not before a failure's back-off has passed) and gives nothing. Never waits.
    [[nodiscard]] std::optional<LaneStripRequestInputs> for_session(const SessionLaneSource& session,
                                                                    std::chrono::steady_clock::time_point now,
                                                                    std::function<void()> repaint = {});
    /// Another document: what was prepared, asked for or answered so far is dropped.
    void invalidate();
    void record_failure(std::uint64_t epoch, std::uint64_t revision, std::string message,
                        std::chrono::steady_clock::time_point now);

    /// Everything replaced since the last call, for the application to release off the UI thread.
    [[nodiscard]] std::vector<LaneStripRetirement> take_retired() { return std::exchange(retired_, {}); }
    [[nodiscard]] const std::optional<LaneInputsFailure>& failure() const { return failure_; }
    [[nodiscard]] std::uint64_t epoch() const { return epoch_; }
    [[nodiscard]] bool worker_alive() const;

    struct Worker;

  private:
    struct Pending {
        std::uint64_t epoch = 0;
        std::uint64_t revision = 0;
    };
    void receive(std::uint64_t revision, std::chrono::steady_clock::time_point now);
    bool failure_backs_off(std::uint64_t revision, std::chrono::steady_clock::time_point now) const;
    void submit(const SessionLaneSource& session, std::chrono::steady_clock::time_point now,
                std::function<void()> repaint);

    std::unique_ptr<Worker> worker_;
    std::optional<Pending> pending_;
    std::vector<LaneStripRetirement> retired_;
    std::optional<LaneInputsFailure> failure_;
    std::uint64_t epoch_ = 0;
    std::optional<LaneStripRequestInputs> cached_;
};

}  // namespace quova_app_views_studio
