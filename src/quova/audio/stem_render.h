// Renders one part's Standard MIDI File through one hosted instrument plug-in into interleaved float PCM, faster
// than real time: the plug-in is opened and warmed up, the events are played block by block with the transport of
// the score, the plug-in's latency is dropped from the front, and two seconds of tail follow the last event.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/id.h"
#include "quova/audio/instrument_component.h"
#include "quova/audio/render.h"
#include "quova/audio/render_progress.h"
#include "quova/audio/transport.h"
#include "quova/audio/vst3_render.h"

namespace quova_audio::vst3_render {

/// Receives each non-empty kept chunk of a streamed render; an error text ends the render.
using PcmChunkCallback = std::function<base::Result<void, std::string>(std::span<const float>)>;

/// Appends every kept chunk to one list, reserved for the whole render up front.
struct CollectPcm {
    std::vector<float>* pcm = nullptr;
};
struct ConsumePcm {
    PcmChunkCallback callback;
};
using PcmSink = std::variant<CollectPcm, ConsumePcm>;

/// Every input of the one render routine; the entries below fill it.
struct StemRenderRequest {
    std::span<const std::uint8_t> smf;
    std::filesystem::path bundle;  // empty for a component
    std::optional<kavlo::id::ClassId> class_id;
    std::optional<instrument_component::InstrumentComponent> component;
    std::optional<std::vector<std::uint8_t>> state;
    bool sampler_probe = false;  // the plug-in loads samples after opening: wait until a probe note sounds
    bool isolated = true;
    std::uint32_t sample_rate = 48000;
    std::size_t channels = 2;
    std::optional<transport::TempoContext> tempo;  // 120 BPM in 4/4 when absent
    bool fixed_block = false;
    std::size_t block_frames = 0;
    std::chrono::nanoseconds budget{std::chrono::seconds(30)};
};

/// A sample counts as sound above this magnitude.
inline constexpr float kAudibleSample = 1e-7f;
/// True when some sample is finite and louder than `kAudibleSample`.
[[nodiscard]] bool has_audible_sample(std::span<const float> pcm);

/// Two seconds after the last event let the instrument ring out.
inline constexpr std::uint32_t kStemTailSeconds = render::kRingOutSeconds;
/// The render budget of the entries that take none.
inline constexpr std::chrono::seconds kDefaultStemBudget{30};

/// The render routine: gives the frames delivered, which are round(end seconds × rate) plus two seconds; a file
/// without events gives 0 without opening the plug-in.
[[nodiscard]] base::Result<std::uint64_t, Vst3RenderError> render_instrument_stem_pcm_to_sink(
    const StemRenderRequest& request, const RenderObserver* observer, PcmSink sink);

[[nodiscard]] base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_for_class(
    std::span<const std::uint8_t> smf, const std::filesystem::path& bundle,
    const std::optional<kavlo::id::ClassId>& class_id, std::optional<std::vector<std::uint8_t>> state,
    bool sampler_probe, bool isolated, std::uint32_t sample_rate, std::size_t channels,
    const std::optional<transport::TempoContext>& tempo);

/// Always isolated, never probing.
[[nodiscard]] base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_for_component(
    std::span<const std::uint8_t> smf, const instrument_component::InstrumentComponent& component,
    std::optional<std::vector<std::uint8_t>> state, std::uint32_t sample_rate, std::size_t channels,
    const std::optional<transport::TempoContext>& tempo);

/// The caller's block shape, budget and observer.
[[nodiscard]] base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_observed_for_class(
    const StemRenderRequest& request, const RenderObserver* observer);
/// As above for the request's component, always isolated.
[[nodiscard]] base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_observed_for_component(
    StemRenderRequest request, const RenderObserver* observer);

/// Streams the chunks to `callback` within the export budget (30 s); gives the frames delivered.
[[nodiscard]] base::Result<std::uint64_t, Vst3RenderError> render_instrument_stem_pcm_chunks_observed_for_class(
    std::span<const std::uint8_t> smf, const std::filesystem::path& bundle,
    const std::optional<kavlo::id::ClassId>& class_id, std::optional<std::vector<std::uint8_t>> state,
    bool sampler_probe, bool isolated, std::uint32_t sample_rate, std::size_t channels,
    const std::optional<transport::TempoContext>& tempo, const RenderObserver* observer, PcmChunkCallback callback);

/// Reserves a whole render's PCM, or fails that render alone when it cannot be had.
[[nodiscard]] base::Result<void, Vst3RenderError> reserve_render_pcm(std::vector<float>& pcm, std::uint64_t frames,
                                                                     std::size_t channels);

}  // namespace quova_audio::vst3_render
