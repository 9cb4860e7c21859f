// Freezing a shared rack: its plug-in plays the merged events of every member part once, offline, on the thread
// "quova-rack-freeze", into one buffer per rack output, so that playback can play the audio in place of the live
// rack worker. A job dropped early is told to stop and is finished on "quova-rack-freeze-finish".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/freeze/job/freeze_progress.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/frozen_rack.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/rack_render.h"
#include "quova/performer/interpretation.h"
#include "quova/performer/style.h"

namespace quova_app_freeze_job {

inline constexpr std::string_view kRackNeedsComponentClassText =
    "a shared rack freeze requires an exact component class ID";
inline constexpr std::string_view kRackRendererSilentText = "the rack freeze renderer stopped without an answer";

/// Everything the render thread needs for one rack; made when the rack manager grants the freeze.
struct RackFreezeRequest {
    quova_app_racks::InstrumentRack rack;
    quova_audio::backend::NegotiatedOutputConfig output;
    std::chrono::nanoseconds budget{0};
    std::shared_ptr<const std::string> score_text;  // MusicXML
    quova_app_freeze::RackFreezeToken freeze_token{};
    std::size_t part = 0;  // the part whose freeze command started this one
    std::uint64_t document_generation = 0;
    std::uint64_t source_revision = 0;
    std::uint64_t output_generation = 0;
    std::size_t block_frames = 0;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    quova_performer::interpretation::InterpretationLayers layers;
    quova_performer::style::PlaybackStyle style = quova_performer::style::PlaybackStyle::Default;
};

struct RackFreezeFrozen {
    quova_audio::frozen_rack::FrozenRackArtifactSet artifacts;
    std::unique_ptr<quova_app_freeze::RackFreezeStamp> stamp;
};
struct RackFreezeCancelled {};
struct RackFreezeFailed {
    std::string message;
};
using RackFreezeOutcome = std::variant<RackFreezeFrozen, RackFreezeCancelled, RackFreezeFailed>;

/// The rack's offline render, which the tests replace.
using RackRender =
    std::function<base::Result<quova_audio::vst3_render::OfflineRackRender, quova_audio::vst3_render::Vst3RenderError>(
        const quova_audio::vst3_render::OfflineRackRequest&, const quova_audio::vst3_render::RenderObserver*)>;
[[nodiscard]] RackRender plugin_rack_render();

/// What a rack render gives: the set, and what its stamp records of the render.
struct RackFreezeRender {
    quova_audio::frozen_rack::FrozenRackArtifactSet artifacts;
    std::vector<std::pair<std::size_t, std::uint64_t>> member_midi_signatures;
    std::vector<quova_audio::rack_worker::RackOutputDestination> destinations;
};
using RackFreezeRenderError = std::variant<RackFreezeCancelled, RackFreezeFailed>;

/// The class the rack's plug-in is frozen with: a rack freeze always names its class.
[[nodiscard]] base::Result<kavlo::id::ClassId, std::string> rack_freeze_class(const quova_app_racks::RackClassRef& uid);

[[nodiscard]] base::Result<RackFreezeRender, RackFreezeRenderError> render_rack_freeze(
    const RackFreezeRequest& request, const quova_audio::vst3_render::RenderObserver& observer,
    const RackRender& render = plugin_rack_render());

/// The stamp of a finished render.
[[nodiscard]] quova_app_freeze::RackFreezeStamp rack_stamp_for(const RackFreezeRequest& request,
                                                               RackFreezeRender& render);

class RackFreezeJob {
  public:
    [[nodiscard]] static RackFreezeJob start(RackFreezeRequest request, RackRender render = plugin_rack_render());

    RackFreezeJob(RackFreezeJob&&) noexcept = default;
    /// The job this one held is told to stop and finished, as when dropped.
    RackFreezeJob& operator=(RackFreezeJob&&) noexcept = default;
    RackFreezeJob(const RackFreezeJob&) = delete;
    RackFreezeJob& operator=(const RackFreezeJob&) = delete;
    /// Tells the render to stop and finishes it on "quova-rack-freeze-finish"; never waits.
    ~RackFreezeJob() = default;

    [[nodiscard]] std::optional<RackFreezeOutcome> try_finish();
    /// Tells the render to stop and records the cancellation once.
    void cancel(Clock::time_point now);
    /// What is left of the deadline at `at`; while rendering at most 30 s.
    [[nodiscard]] Clock::duration phase_remaining_bound(RenderPhase phase, Clock::time_point at) const;
    /// "Rack freeze: {phase} ({elapsed} / {limit})".
    [[nodiscard]] std::string status_text(Clock::time_point now);

    [[nodiscard]] const std::vector<std::size_t>& parts() const { return parts_; }
    [[nodiscard]] quova_app_racks::RackId rack() const { return rack_; }
    [[nodiscard]] const quova_app_freeze::RackFreezeToken& freeze_token() const { return freeze_token_; }
    [[nodiscard]] std::size_t part() const { return part_; }
    [[nodiscard]] std::uint64_t document_generation() const { return document_generation_; }
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> progress() const { return run_.progress(); }
    [[nodiscard]] bool cancel_requested() const { return run_.cancel_requested(); }
    [[nodiscard]] const std::optional<FreezeCancelStatus>& cancel_status() const { return run_.cancel_status(); }
    [[nodiscard]] const RenderWindow& window() const { return run_.window(); }

  private:
    RackFreezeJob() = default;

    RunningRender<RackFreezeOutcome> run_;
    std::vector<std::size_t> parts_;
    quova_app_racks::RackId rack_ = 0;
    quova_app_freeze::RackFreezeToken freeze_token_{};
    std::size_t part_ = 0;
    std::uint64_t document_generation_ = 0;
};

}  // namespace quova_app_freeze_job
