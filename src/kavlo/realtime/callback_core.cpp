#include "kavlo/realtime/callback_core.h"

#include <algorithm>
#include <limits>

namespace kavlo::realtime {
namespace {

namespace vst = sys::vst;

bool processing_accepted(vst::tresult result) {
    return result == vst::kResultOk || result == vst::kNotImplemented;
}

void count(std::atomic<std::uint64_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

template <class S>
CallbackCore<S>::CallbackCore(RealtimeToken<S> token) : source_(std::move(token)) {
    for (std::uint64_t channels : source_.storage().output_channels) {
        drained_channels_ += static_cast<std::size_t>(channels);
    }
    reported_channels_ =
        static_cast<std::uint16_t>(std::min<std::size_t>(drained_channels_, std::numeric_limits<std::uint16_t>::max()));
    output_bus_count_ = source_.storage().output_channels.size();
}

template <class S>
CallbackCore<S> CallbackCore<S>::new_planar(RealtimeToken<S> token) {
    return CallbackCore(std::move(token));
}

template <class S>
bool CallbackCore<S>::render_gate() {
    SharedRealtimeState& shared = *source_.shared();
    count(shared.callbacks_entered);
    bool closed = false;
    std::uint8_t quiesce = shared.quiesce.load(std::memory_order_acquire);
    if (shared.has_latched_fault() || quiesce == quiesce_stage::kAcknowledged) {
        source_.empty_emitted_ring();
        closed = true;
    } else if (quiesce == quiesce_stage::kRequested) {
        source_.empty_emitted_ring();
        if (source_.processing()) {
            source_.set_processing(false);
            vst::tresult result = source_.processor()->setProcessing(false);
            if (!processing_accepted(result)) {
                source_.latch({RealtimeFault::Kind::SetProcessingFailed, result});
            }
        }
        source_.empty_emitted_ring();
        shared.quiesce.store(quiesce_stage::kAcknowledged, std::memory_order_release);
        source_.empty_emitted_ring();
        closed = true;
    } else if (!begun_) {
        begun_ = true;
        vst::tresult result = source_.processor()->setProcessing(true);
        if (processing_accepted(result)) {
            source_.set_processing(true);
        } else {
            source_.empty_emitted_ring();
            source_.latch({RealtimeFault::Kind::SetProcessingFailed, result});
            source_.empty_emitted_ring();
            closed = true;
        }
    }
    if (closed) {
        count(shared.silent_callbacks);
    }
    return closed;
}

template <class S>
void CallbackCore<S>::silence(std::span<const std::span<S>> outputs, std::size_t from) {
    for (const auto& buffer : outputs) {
        if (from < buffer.size()) {
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(), S{0});
        }
    }
}

template <class S>
void CallbackCore<S>::copy_chunk(std::span<const std::span<S>> outputs, std::size_t offset, std::size_t frames) {
    const RtStorage<S>& storage = source_.storage();
    std::size_t planar = 0;
    for (std::size_t bus = first_output_bus_; bus < first_output_bus_ + output_bus_count_; ++bus) {
        const auto& channels = storage.outputs[bus];
        bool active = bus >= storage.output_active.size() || storage.output_active[bus];
        for (std::size_t c = 0; c < static_cast<std::size_t>(storage.output_channels[bus]); ++c, ++planar) {
            auto target = outputs[planar].subspan(offset, frames);
            if (active && c < channels.channel_count()) {
                std::copy_n(channels.channel(c).begin(), frames, target.begin());
            } else {
                std::ranges::fill(target, S{0});
            }
        }
    }
}

template <class S>
base::Result<std::size_t, audio_input::AudioInputError> CallbackCore<S>::render_planar_with_input(
    audio_input::AudioInput<S> inputs, std::span<const std::span<S>> outputs) {
    SharedRealtimeState& shared = *source_.shared();
    std::size_t frames = outputs.empty() ? 0 : outputs.front().size();
    bool ragged = std::ranges::any_of(outputs, [&](const auto& buffer) { return buffer.size() != frames; });
    if (drained_channels_ == 0 || outputs.size() != drained_channels_ || ragged) {
        count(shared.callbacks_entered);
        source_.empty_emitted_ring();
        source_.latch({RealtimeFault::Kind::ConversionFailed, 0});
        silence(outputs, 0);
        count(shared.silent_callbacks);
        return 0;
    }
    if (auto valid = source_.validate_audio_input(inputs, frames); !valid) {
        count(shared.callbacks_entered);
        silence(outputs, 0);
        count(shared.silent_callbacks);
        return base::fail(valid.error());
    }
    if (render_gate()) {
        silence(outputs, 0);
        return 0;
    }
    std::size_t done = 0;
    while (done < frames) {
        auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, source_.max_block_frames()));
        if (!source_.process_chunk_with_input(static_cast<std::uint32_t>(chunk), inputs, done, frames)) {
            silence(outputs, done);
            count(shared.silent_callbacks);
            return done;
        }
        copy_chunk(outputs, done, chunk);
        done += chunk;
    }
    return frames;
}

template class CallbackCore<float>;
template class CallbackCore<double>;

}  // namespace kavlo::realtime
