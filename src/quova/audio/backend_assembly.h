// The construction steps every kind of output backend shares once its engine state exists, and the small
// callback helpers of every kind: the host-clock start stamp and the published tick position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "quova/audio/backend.h"

namespace quova_audio::backend {

/// A callback's start on the host clock, when the telemetry can time it.
inline std::pair<bool, std::uint64_t> start_stamp(const CallbackControl& control) {
    if (control.telemetry.enabled() && control.telemetry.timebase_usable()) {
        return {true, backend_telemetry::CallbackClock::now_ticks()};
    }
    return {false, 0};
}

/// Quarter notes as 960ths, truncated; negative as 0, saturating.
inline std::uint64_t ticks_from_beat(double beat) {
    double ticks = beat * 960.0;
    if (!(ticks > 0.0)) {
        return 0;
    }
    if (ticks >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(ticks);
}

inline std::uint16_t width_of(const NegotiatedOutputConfig& config) {
    return std::max<std::uint16_t>(config.channels, 1);
}

struct BackendAssembly {
    /// The steps every kind shares once its engine state exists: the ring, revalidation, the stream.
    template <class MakeCallback>
    static base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError> open(
        const OutputSelection& selection, const ResolvedOutput& resolved, std::shared_ptr<CallbackControl> control,
        const tempo::BeatClock* beat_clock, MakeCallback make_callback) {
        auto [producer, consumer] = base::make_spsc_ring<command::EngineCommand>(command::kCommandRingSlots);
        ResolvedOutput fresh = TRY(revalidate_output_before_stream(selection, resolved.config));
        platform_audio::DataCallback data = make_callback(std::move(consumer));
        platform_audio::ErrorCallback error = [control](const platform_audio::StreamError& e) {
            control->telemetry.record_stream_error(e.kind);
        };
        auto stream = fresh.device->build_output_stream(fresh.stream, std::move(data), std::move(error));
        if (!stream) {
            return base::fail(AudioBackendError::backend(stream.error()));
        }
        if (auto frames = (*stream)->buffer_frames()) {
            control->telemetry.set_configured_frames(*frames);
        }
        std::unique_ptr<AudioOutputBackend> backend(new AudioOutputBackend());
        backend->config_ = fresh.config;
        if (beat_clock != nullptr) {
            backend->beat_clock_ = *beat_clock;
        }
        backend->stream_ = std::move(*stream);
        backend->control_ = std::move(control);
        backend->commands_.emplace(std::move(producer));
        backend->channels_ = width_of(fresh.config);
        backend->sample_rate_ = fresh.config.sample_rate;
        return backend;
    }

    /// The one way a prepared rack, live or frozen, goes into the engine: refused, with the install handed back,
    /// when the engine is gone or the returns it would then have overflow the peak slots; the new structure is
    /// published once the engine is put back. `needed_returns` counts the returns after the install, `install`
    /// puts it into the held engine.
    template <class Refusal, class Prepared, class Needed, class Install>
    static auto install_prepared(AudioOutputBackend& backend, std::unique_ptr<Prepared> boxed, Needed&& needed_returns,
                                 Install&& install)
        -> std::invoke_result_t<Install&, realtime_stems::RealtimeStemCore&, std::unique_ptr<Prepared>>;

    /// The one way a rack, live or frozen, leaves the engine: `take` removes it from the held engine and hands back
    /// what it removed, empty when it was not there. When something went, the returns are counted again and the new
    /// structure is published once the engine is put back.
    template <class Take>
    static auto remove_rack(AudioOutputBackend& backend, Take&& take)
        -> std::invoke_result_t<Take&, realtime_stems::RealtimeStemCore&>;
};

}  // namespace quova_audio::backend
