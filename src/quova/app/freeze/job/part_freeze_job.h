// Freezing one part: its performance rendered once through its plug-in instrument and its effect chain, on the
// thread "quova-freeze", so that playback can play the audio in place of a live voice. The UI thread polls the job
// without waiting; a job dropped early is told to stop and is finished on "quova-freeze-finish".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/freeze/job/freeze_progress.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/fx.h"
#include "quova/audio/stem_render.h"
#include "quova/performer/interpretation.h"
#include "quova/performer/style.h"

namespace quova_app_freeze_job {

inline constexpr std::string_view kNoStemText = "the compiled score has no stem for this part";
inline constexpr std::string_view kSilentRenderText =
    "the assigned instrument rendered silence; its sound library or preset may be unavailable";
inline constexpr std::string_view kLegacyAssignmentText =
    "legacy VST3 assignment has no exact component class ID; reselect the instrument";
inline constexpr std::string_view kEffectsNeedStereoText = "FX freeze requires stereo output.";
inline constexpr std::string_view kPartRendererSilentText = "the freeze renderer stopped without an answer";

/// Effects are given this long after the last event to ring out.
inline constexpr double kEffectTailSeconds = 30.0;

/// Everything the render thread needs for one part.
struct FreezeRequest {
    quova_audio::fx::EffectChain effects;  // empty when the part has none
    std::string score_text;                // MusicXML
    std::string uid;
    std::filesystem::path path;
    std::chrono::nanoseconds budget{0};
    quova_app_racks::SharedPluginState plugin_state;
    std::size_t part = 0;
    std::uint64_t document_generation = 0;
    std::uint64_t source_revision = 0;
    quova_app_racks::SharedComponent component;  // the exact component, when the assignment carries one
    std::size_t channels = 2;
    std::size_t block_frames = 0;
    std::uint32_t sample_rate = 48000;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    quova_performer::interpretation::InterpretationLayers layers;
    quova_performer::style::PlaybackStyle style = quova_performer::style::PlaybackStyle::Default;
};

/// The stamp of the audio a request renders; the sidecar's hash and scale are filled when it is written.
[[nodiscard]] quova_app_freeze::FreezeStamp stamp_for(const FreezeRequest& request);

struct FreezeFrozen {
    std::vector<float> pcm;  // interleaved, the stamp's channel count a frame
    quova_app_freeze::FreezeStamp stamp;
};
struct FreezeCancelled {};
struct FreezeFailed {
    std::string message;
};
using FreezeOutcome = std::variant<FreezeFrozen, FreezeCancelled, FreezeFailed>;

/// The instrument render, which the tests replace.
using InstrumentRender = std::function<base::Result<std::vector<float>, quova_audio::vst3_render::Vst3RenderError>(
    quova_audio::vst3_render::StemRenderRequest, const quova_audio::vst3_render::RenderObserver*)>;
/// Renders through the component when the request has one, else through the class in the bundle.
[[nodiscard]] InstrumentRender plugin_instrument_render();

/// Why a render gave no audio: cancelled, or a failure with its text.
using FreezeRenderError = std::variant<FreezeCancelled, FreezeFailed>;

/// The part's stem through its instrument and then its effect chain.
[[nodiscard]] base::Result<std::vector<float>, FreezeRenderError> render_freeze(
    const FreezeRequest& request, const quova_audio::vst3_render::RenderObserver& observer,
    const InstrumentRender& instrument = plugin_instrument_render());

class FreezeJob {
  public:
    /// Starts the render on "quova-freeze". A job whose thread cannot start is returned all the same and fails
    /// when polled.
    [[nodiscard]] static FreezeJob start(FreezeRequest request,
                                         InstrumentRender instrument = plugin_instrument_render());

    FreezeJob(FreezeJob&&) noexcept = default;
    /// The job this one held is told to stop and finished, as when dropped.
    FreezeJob& operator=(FreezeJob&&) noexcept = default;
    FreezeJob(const FreezeJob&) = delete;
    FreezeJob& operator=(const FreezeJob&) = delete;
    /// Tells the render to stop and finishes it on "quova-freeze-finish"; never waits.
    ~FreezeJob() = default;

    /// The outcome once there is one; a render thread gone without one is a failure.
    [[nodiscard]] std::optional<FreezeOutcome> try_finish();
    /// Tells the render to stop and records the cancellation once.
    void cancel(Clock::time_point now);
    /// How long a render cancelled now may still take: what is left of the deadline, and while rendering at most
    /// what is left of the budget, at most 30 s.
    [[nodiscard]] Clock::duration cancellation_bound(RenderPhase phase, Clock::time_point since,
                                                     Clock::time_point now) const;
    /// "Freeze: {phase} ({elapsed} / {limit})".
    [[nodiscard]] std::string status_text(Clock::time_point now);

    [[nodiscard]] std::size_t part() const { return part_; }
    [[nodiscard]] std::uint64_t document_generation() const { return document_generation_; }
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> progress() const { return run_.progress(); }
    [[nodiscard]] bool cancel_requested() const { return run_.cancel_requested(); }
    [[nodiscard]] const std::optional<FreezeCancelStatus>& cancel_status() const { return run_.cancel_status(); }
    [[nodiscard]] const RenderWindow& window() const { return run_.window(); }

  private:
    FreezeJob() = default;

    RunningRender<FreezeOutcome> run_;
    std::size_t part_ = 0;
    std::uint64_t document_generation_ = 0;
};

}  // namespace quova_app_freeze_job
